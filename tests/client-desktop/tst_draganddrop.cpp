/*
 * Tests dragging and sending files on two levels. TestDragRules builds Qt drag events, sends them
 * straight to a small QML window and reads the outcome from its own ShareHelper and from the zone
 * bound to it. TestSendDialog drives the running program by expressions and clicks, then checks
 * which messages arrive at bob. Its tests share one signed-in session and one chat, so messages
 * pile up: imagesAndFileAreSentOnce() expects an exact total and has to stay the first that sends,
 * while later tests compare with a count taken at their start.
 */
#include <QBuffer>
#include <QDir>
#include <QQmlComponent>
#include <QImage>
#include <QMimeData>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include "qmlwindowtest.h"
#include "sendfilesfixture.h"
#include "utils/sharehelper.h"

// The drop zone of a chat with synthetic drags offscreen: what each kind of drag hands to the
// share helper, and what leaving and dropping do. With --screens the send dialog in the real
// program signed in as alice, sending to bob (the peer program), screenshots kept.

namespace {

// `helper` starts as null and is filled from C++ once the window is up. The two colour properties
// let the test compare the status text with the style's own values instead of fixed ones.
// statusText is bound to acceptableDrop, so the text shown tells which verdict the zone reached.
const QByteArray kZone = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0
import "qrc:/qml/DragAndDrop"

Window {
    // The theme, as the program has it, gives the style its colours.
    readonly property var theme: Theme
    property var helper: null
    readonly property alias zone: zone
    readonly property color refusedColor: Style.informativeRedColor
    readonly property color acceptedColor: Style.mainTextHintColor
    width: 300
    height: 200
    DragAndDrop {
        id: zone
        shareHelper: helper
        statusText: acceptableDrop ? "Drop here" : "Not this"
    }
}
)";

// A complete encoded PNG of 6 by 4 pixels. The tests compare it byte for byte, so the helper has
// to pass on what was dragged and not a picture encoded again.
QByteArray smallPng() {
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

class TestDragRules : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dragsFeedTheHelper_data();
    void dragsFeedTheHelper();
    void statusShownInItsColour_data();
    void statusShownInItsColour();
    void leavingClearsTheHelper();
    void droppingSubmits();
    void dropAnswersTheSource_data();
    void dropAnswersTheSource();
    void screensCompile_data();
    void screensCompile();

private:
    void enter(QMimeData* data);
    void drop(QMimeData* data);
    QMimeData* mime(const QString& kind);

    // One helper serves all tests of the class, so init() resets it before each data row.
    ShareHelper helper_;
    QTemporaryDir files_;
    QByteArray png_ = smallPng();
};

void TestDragRules::initTestCase() {
    QVERIFY(files_.isValid());
    for (const char* name : {"a.txt", "b.txt"}) {
        QFile file(files_.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    // root_ is used right below, so there is nothing to go on with when the window did not open.
    if (!openWindow(kZone)) return;
    root_->setProperty("helper", QVariant::fromValue<QObject*>(&helper_));
}

void TestDragRules::init() {
    helper_.clear();
    helper_.setDragging(false);
}

// A drag a failed check left over the zone leaves now.
void TestDragRules::cleanup() {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window_, &leave);
}

// The caller owns the result. A kind without a branch here gives empty data, so a new name in a
// data table needs its branch as well.
QMimeData* TestDragRules::mime(const QString& kind) {
    auto* data = new QMimeData;
    if (kind == "link with bytes") {
        data->setUrls({QUrl("https://pictures.example/cat.png")});
        data->setData("application/octet-stream", png_);
    } else if (kind == "link with png") {
        data->setUrls({QUrl("https://pictures.example/cat.png")});
        data->setData("image/png", png_);
    } else if (kind == "two files") {
        data->setUrls({QUrl::fromLocalFile(files_.filePath("a.txt")),
                       QUrl::fromLocalFile(files_.filePath("b.txt"))});
    } else if (kind == "two links with bytes") {
        data->setUrls({QUrl("https://a.example/1.png"), QUrl("https://a.example/2.png")});
        data->setData("application/octet-stream", png_);
    } else if (kind == "png") {
        data->setData("image/png", png_);
    } else if (kind == "text") {
        data->setText("just some words");
    } else if (kind == "link alone") {
        data->setUrls({QUrl("http://pictures.example/cat.png")});
    } else if (kind == "folder") {
        // A local file URL like those of the two files, but one that leads to a directory.
        data->setUrls({QUrl::fromLocalFile(files_.path())});
    }
    return data;
}

// (150, 100) is the middle of the 300 by 200 window, so the drag lands on the zone. The event only
// borrows the data; sendEvent() delivers before it returns, and the caller must keep the data
// alive until the drag has left or dropped.
void TestDragRules::enter(QMimeData* data) {
    const QPoint centre(150, 100);
    QDragEnterEvent enterEvent(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_, &enterEvent);
}

// Qt Quick hands a drop to the items that took the drag when it entered, so a drop without the
// enter before it would reach nobody.
void TestDragRules::drop(QMimeData* data) {
    const QPoint centre(150, 100);
    QDragEnterEvent enterEvent(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_, &enterEvent);
    QDropEvent dropEvent(centre, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window_, &dropEvent);
}

// In `input`, "bytes" stands for the PNG, "urls 2" for a list of two links, and other text for the
// very string the helper must have been given. A status of -1 means that the row makes no claim
// about the status.
void TestDragRules::dragsFeedTheHelper_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("input");  // what the helper was handed
    QTest::addColumn<int>("status");

    // One web link carrying its bytes: the bytes, as a picture.
    QTest::newRow("https link with bytes") << "link with bytes"
                                           << "bytes" << int(ShareHelper::Acceptable);
    QTest::newRow("two file urls") << "two files"
                                   << "urls 2" << -1;
    // More than one link: the links, whatever bytes come along.
    QTest::newRow("two links with bytes") << "two links with bytes"
                                          << "urls 2" << -1;
    // A single link without bytes counts as no link at all.
    QTest::newRow("link with png") << "link with png"
                                   << "bytes" << int(ShareHelper::Acceptable);
    QTest::newRow("png only") << "png"
                              << "bytes" << int(ShareHelper::Acceptable);
    QTest::newRow("link alone") << "link alone"
                                << "FALSE INPUT" << int(ShareHelper::InvalidInput);
    QTest::newRow("plain text") << "text"
                                << "FALSE INPUT" << int(ShareHelper::InvalidInput);
}

void TestDragRules::dragsFeedTheHelper() {
    QFETCH(QString, kind);
    QFETCH(QString, input);
    QFETCH(int, status);

    const std::unique_ptr<QMimeData> data(mime(kind));
    enter(data.get());
    QVERIFY(helper_.dragging());
    const QVariant handed = helper_.input();
    if (input == "bytes") {
        QCOMPARE(handed.toByteArray(), png_);
        QCOMPARE(helper_.imageData().value("data").toByteArray(), png_);
    } else if (input.startsWith("urls")) {
        // The links can arrive as a QVariantList or as a QList<QUrl>, so the type is asked first
        // and the size is read from the matching one.
        const int count = handed.userType() == QMetaType::QVariantList
                              ? handed.toList().size()
                              : handed.value<QList<QUrl>>().size();
        // section(' ', 1) takes what follows the first space: "urls 2" gives "2".
        QCOMPARE(count, input.section(' ', 1).toInt());
    } else {
        // A refused drag hands over a marker string in place of data, and no picture may be left
        // in the helper.
        QCOMPARE(handed.toString(), input);
        QVERIFY(helper_.imageData().isEmpty());
    }
    if (status >= 0) QCOMPARE(int(helper_.status()), status);
    // The zone must repeat the helper's verdict and not reach one of its own.
    QCOMPARE(eval("zone.dropStatus").toInt(), int(helper_.status()));
    QCOMPARE(eval("zone.acceptableDrop").toBool(), helper_.status() == ShareHelper::Acceptable);
    // Ends the drag here, while the data it refers to is still alive.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window_, &leave);
}

void TestDragRules::statusShownInItsColour_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain text") << "text" << true;
    QTest::newRow("link alone") << "link alone" << true;
    QTest::newRow("png") << "png" << false;
}

// While a drag is over the zone its frame shows the verdict: a refused drag in the theme's red,
// an acceptable one in the hint colour.
void TestDragRules::statusShownInItsColour() {
    QFETCH(QString, kind);
    QFETCH(bool, refused);
    auto* status = root_->findChild<QQuickItem*>(QStringLiteral("dropStatusText"));
    QVERIFY(status);
    QVERIFY(!status->isVisible());
    // The dotted outline paints an image of the zone's size: it exists only during a drag.
    const auto outlines = [this] {
        int count = 0;
        for (const QQuickItem* item : root_->findChildren<QQuickItem*>()) {
            count += item->inherits("QQuickCanvasItem") ? 1 : 0;
        }
        return count;
    };
    QCOMPARE(outlines(), 0);

    const std::unique_ptr<QMimeData> data(mime(kind));
    enter(data.get());
    QTRY_COMPARE(outlines(), 1);
    // Checks the helper first, then the zone, then the text and its colour, so the first failure
    // tells at which step the verdict was lost.
    QCOMPARE(helper_.status() != ShareHelper::Acceptable, refused);
    QCOMPARE(eval("zone.acceptableDrop").toBool(), !refused);
    QTRY_VERIFY(status->isVisible());
    QCOMPARE(status->property("text").toString(),
             refused ? QStringLiteral("Not this") : QStringLiteral("Drop here"));
    const QColor red = eval("refusedColor").value<QColor>();
    const QColor hint = eval("acceptedColor").value<QColor>();
    // The theme gave both, and the error colour is a red.
    QVERIFY2(red != QColor(Qt::magenta) && hint != QColor(Qt::magenta) && red != hint,
             qPrintable(red.name() + ' ' + hint.name()));
    // Red has to be more than twice as strong as green and as blue: (230, 70, 70) passes with 230
    // > 140, (200, 120, 60) fails as 200 is below 240.
    QVERIFY2(red.red() > 2 * red.green() && red.red() > 2 * red.blue(), qPrintable(red.name()));
    const QColor expected = refused ? red : hint;
    QCOMPARE(status->property("color").value<QColor>(), expected);

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window_, &leave);
    QTRY_VERIFY(!status->isVisible());
    QTRY_COMPARE(outlines(), 0);
}

// Leaving has to undo all that entering did: the status, the dragging flag and the picture.
void TestDragRules::leavingClearsTheHelper() {
    const std::unique_ptr<QMimeData> data(mime("png"));
    enter(data.get());
    QCOMPARE(helper_.status(), ShareHelper::Acceptable);
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window_, &leave);
    QCOMPARE(helper_.status(), ShareHelper::NoInput);
    QVERIFY(!helper_.dragging());
    QVERIFY(helper_.imageData().isEmpty());
}

void TestDragRules::droppingSubmits() {
    // Set up before the drop, since a spy records only what is emitted after it was made.
    QSignalSpy images(&helper_, &ShareHelper::submitImageData);
    const std::unique_ptr<QMimeData> data(mime("link with bytes"));
    drop(data.get());
    QCOMPARE(images.size(), 1);
    // first().first() is the first argument of the first emission, a map with the picture's bytes
    // under "data".
    QCOMPARE(images.first().first().toMap().value("data").toByteArray(), png_);
    QVERIFY(!helper_.dragging());
}

using namespace uitest;

// QObject has to stay the first base class, as moc requires with multiple inheritance.
class TestSendDialog : public QObject, public SendFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }
    void cleanup() { removeHarness(); }

    void imagesAndFileAreSentOnce();
    void missingFileFailsOnlyItsRow();
    void rowsNotSentAreNamed();
    void removingTheLastRowRejects();
    void chooserOfTheWorkspaceSends();
    void pastedPictureIsSentAsImage();
    void refusedDragOverTheChat();
    void dropZoneLiesOverTheChat();

private:
    QString workspace(const QString& expression) {
        return on(QStringLiteral("mainwindow"),
                  QStringLiteral("o.topWorkspace ? (function(w){ return (%1) })(o.topWorkspace)"
                                 " : '<none>'").arg(expression));
    }
    // Picks the chat by its place, the second row of the list, not by name, so it depends on the
    // order of the chats. Opening takes time: the wait ends once a workspace exists, or gives
    // false after 10 seconds.
    bool openChatWithBob() {
        on(QStringLiteral("mainwindow"),
           QStringLiteral("(function(){ o.openChat("
                          "o.chatsPanelStack.chatsPanel.chatList.itemAtIndex(1).chatId); return 1 })()"));
        return QTest::qWaitFor([&] { return workspace("w.objectName") != "<none>"; }, 10000);
    }
};

void TestSendDialog::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_draganddrop"));
    // A failed check inside the fixture leaves only that function, so the result has to be asked
    // for before going on.
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
    QVERIFY(startChatWithBob());
    // These four files stay for the whole run and are used by several tests. A test that needs a
    // file to vanish writes one of its own.
    QVERIFY(writePng("red.png", 64, 48, Qt::red));
    QVERIFY(writePng("green.png", 40, 40, Qt::green));
    QVERIFY(writeFile("terms.pdf", "%PDF-1.4\n% terms of use\n"));
    QVERIFY(writeFile("notes.txt", "notes"));
}

void TestSendDialog::imagesAndFileAreSentOnce() {
    QVERIFY(openSendDialog({"red.png", "green.png", "terms.pdf"}));
    const QString title = QStringLiteral("dragAndDropTitle");
    QCOMPARE(on(title, "o.text"), QStringLiteral("Send 3 files"));
    QCOMPARE(on("compressImages", "o.visible && o.checked"), QStringLiteral("true"));
    // Counts the rows shown as pictures: two of the three, as the PDF stays a file. Answers from
    // the program are compared as text, hence "2" and "true".
    QCOMPARE(on("dragAndDropList", "(function(){ var n = 0; for (var i = 0; i < o.count; ++i)"
                                   " if (o.itemAtIndex(i).asImage) ++n; return n })()"),
             QStringLiteral("2"));
    settleAndShoot(QStringLiteral("three-files"));

    // Unticking swaps the rows in place; ticking again brings the pictures back.
    QVERIFY(driver_->click(QStringLiteral("compressImages")));
    QTRY_COMPARE(on("dragAndDropList", "o.itemAtIndex(0).asImage"), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("three-files-uncompressed"));
    QVERIFY(driver_->click(QStringLiteral("compressImages")));
    QTRY_COMPARE(on("dragAndDropList", "o.itemAtIndex(0).asImage"), QStringLiteral("true"));

    QVERIFY(driver_->click(QStringLiteral("dragAndDropSend")));
    // A second click right after the first, as in a hasty double click. Its result is ignored
    // because the button may already be gone; what counts is that `imports` stays at 1.
    driver_->click(QStringLiteral("dragAndDropSend"));
    QVERIFY2(QTest::qWaitFor([&] { return harness("o.finished") == "true"; }, 60000), output());
    QCOMPARE(harness("o.imports"), QStringLiteral("1"));
    QCOMPARE(harness("o.rows"), QStringLiteral("red.png:ok,green.png:ok,terms.pdf:ok"));
    QTRY_VERIFY(dialogClosed());

    // The pictures go as image messages, the PDF as a file, in list order.
    QCOMPARE(harness("o.sent.join(',')"), QStringLiteral("image,image,file"));

    // Bob's greeting and the three; one import, so nothing is sent twice.
    QStringList kinds;
    QVERIFY2(bobHasMessages(4, &kinds), qPrintable(kinds.join(' ')));
    QCOMPARE(kinds.last(), QStringLiteral("application/octet-stream"));
    // Leaves a duplicate time to arrive. Counted straight away, the total could be 4 with a fifth
    // message still on its way.
    QTest::qWait(1500);
    QCOMPARE(bobsMessageKinds().size(), 4);
}

// The file exists when the dialog opens and is gone when sending starts, so its row is listed but
// cannot be read. Three rows give two messages: notes.txt as a file and red.png as an image, hence
// before + 2.
void TestSendDialog::missingFileFailsOnlyItsRow() {
    const QStringList before = bobsMessageKinds();
    QVERIFY(writeFile("gone.pdf", "%PDF-1.4\n"));
    QVERIFY(openSendDialog({"gone.pdf", "notes.txt", "red.png"}));
    QVERIFY(QFile::remove(filePath("gone.pdf")));
    QVERIFY(driver_->click(QStringLiteral("dragAndDropSend")));
    QVERIFY2(QTest::qWaitFor([&] { return harness("o.finished") == "true"; }, 60000), output());
    QCOMPARE(harness("o.rows"), QStringLiteral("gone.pdf:Error,notes.txt:ok,red.png:ok"));
    QCOMPARE(harness("o.sent.join(',')"), QStringLiteral("file,image"));
    QTRY_VERIFY(dialogClosed());
    QStringList kinds;
    QVERIFY2(bobHasMessages(before.size() + 2, &kinds), qPrintable(kinds.join(' ')));
    QTest::qWait(1500);
    QCOMPARE(bobsMessageKinds().size(), before.size() + 2);
}

// The dialog closes as after a send when a row fails: alice was never told that it did not go.
void TestSendDialog::rowsNotSentAreNamed() {
    QVERIFY(openChatWithBob());
    QVERIFY(writeFile("lost.pdf", "%PDF-1.4\n"));
    // Named as a picture, but no picture: its row draws no picture, and says no more than that
    // it cannot be sent as one.
    QVERIFY(writeFile("notes-as.jpg", "notes, not a picture"));
    // Builds the text of a JavaScript list, which goes into the expression below as it is.
    const QString urls = quotedList({QUrl::fromLocalFile(filePath("lost.pdf")).toString(),
                                     QUrl::fromLocalFile(filePath("notes.txt")).toString(),
                                     QUrl::fromLocalFile(filePath("notes-as.jpg")).toString()});
    workspace(QStringLiteral("(function(){ w.openDragAndDropDialog({ urls: %1 }); return 1 })()")
                  .arg(urls));
    QVERIFY2(sendDialogShown(), output());
    // Drawn as a file too, with "Compress images" off for a while.
    QVERIFY(driver_->click(QStringLiteral("compressImages")));
    QTRY_COMPARE(on("dragAndDropList", "o.itemAtIndex(2).asImage"), QStringLiteral("false"));
    QTest::qWait(500);
    QVERIFY(driver_->click(QStringLiteral("compressImages")));
    QTRY_COMPARE(on("dragAndDropList", "o.itemAtIndex(2).asImage"), QStringLiteral("true"));
    // Removed only now, once the dialog has listed it, so the failure comes while sending.
    QVERIFY(QFile::remove(filePath("lost.pdf")));
    QVERIFY(driver_->click(QStringLiteral("dragAndDropSend")));
    // The notice replaces the send dialog as the current one, after the attempt to send has ended.
    QTRY_COMPARE_WITH_TIMEOUT(currentDialog(), QStringLiteral("simpleDialog"), 15000);
    // Two rows are named for different reasons: lost.pdf is gone and notes-as.jpg holds no
    // picture. notes.txt is not in the list.
    QCOMPARE(driver_->eval(QStringLiteral("(function(d){ return d.title + ': ' + d.description })"
                                          "(DialogStack.currentStackableDialog)")),
             QStringLiteral("Some files are not acceptable: lost.pdf, notes-as.jpg"));
    // The send dialog must not wait beneath the notice, or closing the notice would bring it back.
    QVERIFY(!driver_->exists(QStringLiteral("dragAndDropSend")));
    driver_->key(QStringLiteral("Escape"));
    QTRY_VERIFY(dialogClosed());
}

void TestSendDialog::removingTheLastRowRejects() {
    QVERIFY(openSendDialog({"notes.txt"}));
    QCOMPARE(on("compressImages", "o.visible"), QStringLiteral("false"));
    // Emits the signal of the row's remove button instead of clicking it. With no row left the
    // dialog has to close without an import.
    on("dragAndDropList", "(function(){ o.itemAtIndex(0).item.removeClicked(); return 1 })()");
    QTRY_VERIFY(dialogClosed());
    QCOMPARE(harness("o.imports"), QStringLiteral("0"));
}

// `taken` is the answer the source must get. The folder shows that a local file URL alone is not
// enough.
void TestDragRules::dropAnswersTheSource_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("taken");
    QTest::newRow("png") << "png" << true;
    QTest::newRow("https link with bytes") << "link with bytes" << true;
    QTest::newRow("plain text") << "text" << false;
    QTest::newRow("link alone") << "link alone" << false;
    QTest::newRow("folder") << "folder" << false;
}

// A source that offers a copy or a move and proposes the move, as a text editor does (Shift
// proposes it here), and takes the answer to the pointer's moves as the outcome, as X11 sources
// do: a drag the chat takes is answered as a copy, one it refuses as not taken, so the source
// never deletes what it dragged.
void TestDragRules::dropAnswersTheSource() {
    QFETCH(QString, kind);
    QFETCH(bool, taken);
    const std::unique_ptr<QMimeData> data(mime(kind));
    const QPoint centre(150, 100);
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    // Offering both actions while Shift is held makes Qt propose the move, so a zone that just
    // accepted the proposal would answer with a move.
    QDragEnterEvent enterEvent(centre, offered, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(window_, &enterEvent);
    QDragMoveEvent moveEvent(centre + QPoint(5, 5), offered, data.get(), Qt::LeftButton,
                             Qt::ShiftModifier);
    // Guards the premise: if the event proposed a copy, the check for a copy below would prove
    // nothing.
    QCOMPARE(moveEvent.proposedAction(), Qt::MoveAction);
    QCoreApplication::sendEvent(window_, &moveEvent);
    QCOMPARE(moveEvent.isAccepted(), taken);
    // The drop action has a meaning only for an accepted event, so refused rows skip it.
    if (taken) QCOMPARE(moveEvent.dropAction(), Qt::CopyAction);
    // Still held while it hovers, refused or not, so the zone shows its verdict.
    QVERIFY(helper_.dragging());
    QDropEvent dropEvent(centre + QPoint(5, 5), offered, data.get(), Qt::LeftButton,
                         Qt::ShiftModifier);
    QCoreApplication::sendEvent(window_, &dropEvent);
    QCOMPARE(dropEvent.isAccepted(), taken);
    if (taken) QCOMPARE(dropEvent.dropAction(), Qt::CopyAction);
    // The drop ends the drag for a refused source as well.
    QVERIFY(!helper_.dragging());
}

// Makes a row for each QML file found in the three folders, so a new screen is covered without a
// change here. QDir reads the resources under ":/qml/", while the engine wants the same path as a
// URL: X.qml in ChatFiles becomes qrc:/qml/ChatFiles/X.qml.
void TestDragRules::screensCompile_data() {
    QTest::addColumn<QString>("file");
    for (const char* folder : {"DragAndDrop", "ChatFiles", "MultimediaViewer"}) {
        const QString path = QStringLiteral(":/qml/") + folder;
        for (const QString& name : QDir(path).entryList({"*.qml"}, QDir::Files))
            QTest::newRow(qPrintable(name)) << QStringLiteral("qrc:/qml/%1/%2").arg(folder, name);
    }
}

// Every type and import of these screens resolves.
void TestDragRules::screensCompile() {
    QFETCH(QString, file);
    // The component is compiled but no object is created from it, so the screen needs none of the
    // data it would work with. Loading may go on after the constructor, hence the wait for the
    // status.
    QQmlComponent component(&harness_->engine(), QUrl(file));
    QTRY_VERIFY(component.status() != QQmlComponent::Loading);
    QVERIFY2(component.status() == QQmlComponent::Ready, qPrintable(component.errorString()));
}

void TestSendDialog::chooserOfTheWorkspaceSends() {
    const int before = bobsMessageKinds().size();
    QVERIFY(openChatWithBob());
    workspace("(function(){ w.openAttachmentDialog(false); return 1 })()");
    QTest::qWait(1500);
    settleAndShoot(QStringLiteral("chooser"));
    // The folder first, then the three names at once.
    driver_->type(files_.path() + "/");
    driver_->key(QStringLiteral("Return"));
    QTest::qWait(500);
    driver_->type(QStringLiteral("\"red.png\" \"green.png\" \"terms.pdf\""));
    driver_->key(QStringLiteral("Return"));
    QVERIFY2(sendDialogShown(), output());
    QCOMPARE(on("dragAndDropTitle", "o.text"), QStringLiteral("Send 3 files"));
    QCOMPARE(on("compressImages", "o.checked"), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("chooser-send-dialog"));
    // `before` was read at the start, so three files mean before + 3, whatever earlier tests have
    // sent.
    QVERIFY(sendAndWaitForClose());
    QStringList kinds;
    QVERIFY2(bobHasMessages(before + 3, &kinds), qPrintable(kinds.join(' ')));
    QCOMPARE(kinds.last(), QStringLiteral("application/octet-stream"));
}

void TestSendDialog::pastedPictureIsSentAsImage() {
    const int before = bobsMessageKinds().size();
    QVERIFY(openChatWithBob());
    // Puts the PNG on the clipboard of the test's own display under the type image/png, as a
    // copied picture and not as a file. execute() returns the exit code, or a negative value if
    // xclip cannot be started, so a machine without it fails here.
    QCOMPARE(QProcess::execute(QStringLiteral("xclip"),
                               {"-display", display_->name(), "-selection", "clipboard", "-t",
                                "image/png", "-i", filePath("green.png")}),
             0);
    // The key press goes to whatever has the focus, so the message editor must have it before
    // ctrl+v is sent.
    workspace("(function(){ w.messageEditor.forceActiveFocus(); return 1 })()");
    QTRY_COMPARE(workspace("w.messageEditor.activeFocus"), QStringLiteral("true"));
    driver_->key(QStringLiteral("ctrl+v"));
    QVERIFY2(sendDialogShown(), output());
    QCOMPARE(on("dragAndDropTitle", "o.text"), QStringLiteral("Send 1 file"));
    QCOMPARE(on("dragAndDropList", "o.itemAtIndex(0).asImage"), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("pasted-picture"));
    QVERIFY(sendAndWaitForClose());
    QStringList kinds;
    QVERIFY2(bobHasMessages(before + 1, &kinds), qPrintable(kinds.join(' ')));
    // The same pause as after the first send: it gives a second copy time to show up before the
    // exact count.
    QTest::qWait(1500);
    QCOMPARE(bobsMessageKinds().size(), before + 1);
}

// What the share helper makes of a drag of plain text, over alice's chat: the chat's drop zone
// shows the chat's words for it in the theme's red.
void TestSendDialog::refusedDragOverTheChat() {
    QVERIFY(openChatWithBob());
    QTRY_COMPARE(on("dropOverlay", "o.visible"), QStringLiteral("true"));
    QCOMPARE(on("dropStatusText", "o.visible"), QStringLiteral("false"));
    // Sets the helper's state by hand, with the same marker string that a refused drag hands over
    // in the offscreen tests.
    driver_->eval(QStringLiteral(
        "(function(){ ShareHelper.dragging = true; ShareHelper.input = 'FALSE INPUT'; return 1 })()"));
    QTRY_COMPARE(on("dropStatusText", "o.visible"), QStringLiteral("true"));
    QCOMPARE(on("dropStatusText", "o.text"), QStringLiteral("Files format\nis not supported"));
    QCOMPARE(on("dropStatusText", "Qt.colorEqual(o.color, Style.informativeRedColor)"),
             QStringLiteral("true"));
    settleAndShoot(QStringLiteral("refused-drag"));
    // Both have to be reset, as the program keeps running and the next test would otherwise begin
    // with a refused drag over the chat.
    driver_->eval(
        QStringLiteral("(function(){ ShareHelper.clear(); ShareHelper.dragging = false; return 1 })()"));
    QTRY_COMPARE(on("dropStatusText", "o.visible"), QStringLiteral("false"));
}

// The chat's drop zone lies over the chat alone, also once the chats column was widened by its
// handle or by a larger window: a file dropped on a row of the chat list is not the open chat's.
void TestSendDialog::dropZoneLiesOverTheChat() {
    // Gives an item's place in the window as text, "x,y,width,height", for example
    // "300,0,700,700". Rounding keeps fractions of a pixel in the layout from failing the
    // comparison.
    const QString rect = QStringLiteral(
        "(function(p){ return [p.x, p.y, o.width, o.height].map(Math.round).join(',') })"
        "(o.mapToItem(null, 0, 0))");
    const auto chatRect = [&] { return on(QStringLiteral("chatWorkspace"), rect); };
    const auto zoneRect = [&] { return on(QStringLiteral("dropOverlay"), rect); };
    QVERIFY(resizeWindow(QSize(1000, 700)));
    QVERIFY(openChatWithBob());
    QTRY_COMPARE(on("dropOverlay", "o.visible"), QStringLiteral("true"));
    QTRY_COMPARE(zoneRect(), chatRect());

    // The handle between the columns, dragged 120 pixels to the right.
    const QStringList at =
        on(QStringLiteral("panelDragStrip"),
           QStringLiteral("(function(p){ return Math.round(p.x) + ',' + Math.round(p.y) })"
                          "(o.mapToGlobal(o.width / 2, o.height / 2))"))
            .split(QLatin1Char(','));
    // Anything but two numbers means that the strip gave no position, and at[1] below would be out
    // of range.
    QCOMPARE(at.size(), 2);
    const QString before = chatRect();
    const QPoint from(at[0].toInt(), at[1].toInt());
    driver_->dragFromTo(from, from + QPoint(120, 0));
    // Waits until the chat has really moved. Without this the zone could match the old layout and
    // pass before the drag took effect.
    QTRY_VERIFY(chatRect() != before);
    QTRY_COMPARE(zoneRect(), chatRect());

    const QString narrower = chatRect();
    // Changes width and height together, and again the chat has to change before the zone is
    // compared with it.
    QVERIFY(resizeWindow(QSize(1250, 1000)));
    QTRY_VERIFY(chatRect() != narrower);
    QTRY_COMPARE(zoneRect(), chatRect());
}

// The first factory is for the offscreen run, the second for the run with --screens. Both return a
// unique_ptr to QObject, though the two classes have different bases.
int main(int argc, char** argv) {
    return qmltest::main(
        argc, argv, [] { return std::unique_ptr<QObject>(new TestDragRules); },
        [] { return std::unique_ptr<QObject>(new TestSendDialog); });
}

#include "tst_draganddrop.moc"
