/*
 * Builds message delegates in one shared QML window and compares their sizes, texts, visibility
 * and signals with expected values. Most tests call make() to create a delegate from its file name
 * and a property literal, then child() to find a part by object name and eval() to read or change
 * the rest. The picture tests use whole rows and lists instead, fed by script arrays or small C++
 * models, with an image provider that logs every request. The window outlives each test, so a test
 * clears the logs it reads and takes its model away before that model is destroyed.
 */
#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QMutex>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include "entries/callmessageentry.h"
#include "entries/messageentry.h"
#include "entries/voicemessageentry.h"
#include "qmlwindowtest.h"

// The rows of pictures, files, voice messages, calls and chat cards offscreen: the picture's box,
// what a file's state allows and says, the voice time and the run of voice messages played
// through, the call icon's colour and where a chat card's link leads.

namespace {

// Shared by all tests. The item property holds the one delegate under test, and make() and
// makeRow() destroy the former one first. The arrays played and links are logs: the presenter adds
// to the first, a delegate's openLink signal to the second. When a component does not load, make()
// prints the reason and returns false, so the test stops there and not at a null item later.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.project 1.0
import com.desktop.target 1.0
import "qrc:/qml/MainWindow/ChatList"

Window {
    id: window
    width: 900
    height: 700
    visible: true
    property var item: null
    property var played: []
    property var links: []

    function make(name, properties) {
        if (item)
            item.destroy()
        var component = Qt.createComponent("qrc:/qml/MainWindow/ChatList/" + name + ".qml")
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return false
        }
        item = component.createObject(column, properties)
        if (item.openLink)
            item.openLink.connect(function(link) { links.push(link) })
        return item !== null
    }

    readonly property QtObject presenter: QtObject {
        function playVoiceMessage(id, url) { played.push(String(id) + " " + url) }
    }

    VoicePlaybackChain {
        id: chain
        objectName: "voiceChain"
        presenter: window.presenter
    }
    property alias chain: chain

    Column { id: column; width: 800 }

    // A picture's row as the message list makes it: the host loads the delegate, then hands
    // it the row's values one after another.
    ListView { id: rowList; width: 800; height: 1; signal scrolled() }

    // Rows of pictures in a list that builds them far beyond its view, as the chat's does.
    property var pictureRows: []
    property alias pictureList: pictureList
    ListView {
        id: pictureList
        // Under the other functions' rows, which take the clicks.
        z: -1
        y: 10
        width: 800
        height: 300
        cacheBuffer: 10000
        model: window.pictureRows.length
        signal scrolled()
        delegate: MessageRowHost {
            listView: pictureList
            modelData: window.pictureRows[index]
            messagePosition: index
        }
    }
    // Pictures in the chat's own list, which keeps what they draw only near its view.
    property var chatRows: null
    property alias chatList: chatList
    MessageListView {
        id: chatList
        z: -1
        y: 320
        width: 800
        height: 300
        model: window.chatRows
        delegate: MessageRowHost {
            listView: ListView.view
            modelData: model
            messagePosition: index
        }
    }

    function makeRow(modelData) {
        if (item)
            item.destroy()
        var component = Qt.createComponent("qrc:/qml/MainWindow/ChatList/MessageRowHost.qml")
        item = component.createObject(column, { listView: rowList, modelData: modelData,
                                                messagePosition: 0 })
        return item !== null
    }
}
)";

// Pictures answered at the size asked for, every request noted. Called on the image threads.
class CountingPictures : public QQuickImageProvider {
public:
    // The Image type makes the engine ask through requestImage().
    CountingPictures() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
        // isEmpty() is true when either side is 0 or less, so a request for 446 x 0 also gets the
        // 64 x 40 picture, while the log below still notes the size as asked.
        QImage picture(requested.isEmpty() ? QSize(64, 40) : requested, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        // Guards the log alone: the test's thread empties it in takeRequests() while loader
        // threads may be adding to it.
        QMutexLocker locker(&lock_);
        // The query is cut off, so the id picture?id=1 asked at 406 by 271 is noted as "picture at
        // 406x271".
        requests_.append(QStringLiteral("%1 at %2x%3")
                             .arg(id.section(QLatin1Char('?'), 0, 0))
                             .arg(requested.width())
                             .arg(requested.height()));
        *size = picture.size();
        return picture;
    }
    QStringList takeRequests() {
        QMutexLocker locker(&lock_);
        QStringList requests;
        // The swap hands over the log and empties it in one step under the lock, so the next data
        // row starts from nothing.
        requests.swap(requests_);
        return requests;
    }

private:
    QMutex lock_;
    QStringList requests_;
};

// Rows of the message list as the chat's model numbers its roles.
class VoiceRows : public QAbstractListModel {
public:
    struct Row {
        int type;
        int direction;
        qint64 id;
    };
    // Filled before the model is given to the chain; changing it directly sends no model signals.
    QList<Row> rows;

    int rowCount(const QModelIndex& = {}) const override { return rows.size(); }
    QVariant data(const QModelIndex& index, int role) const override {
        const Row& row = rows.at(index.row());
        // The role numbers stand here and in roleNames(), and the two must agree: QML reads by
        // name, C++ code by number.
        switch (role) {
            case 0: return row.type;
            case 1: return row.id;
            case 5: return row.direction;
            // The URL carries the row's id, so the log of played messages shows which row was
            // started.
            case 11: return QVariantMap{{"voiceUrl", QString("voice:%1").arg(row.id)}};
        }
        return {};
    }
    QHash<int, QByteArray> roleNames() const override {
        return {{0, "type"}, {1, "identificator"}, {5, "direction"}, {11, "content"}};
    }
};

// Pictures as the chat's model gives them, with the paging calls the message list makes, every
// page already in: fetched ones and, every other row, one still to download.
class PictureRows : public QAbstractListModel {
    Q_OBJECT
public:
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: a valid parent is a row, and rows have no children. The model tester checks
        // this.
        return parent.isValid() ? 0 : 40;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // An invalid index has row -1, which would otherwise be answered with a picture's values.
        if (!checkIndex(index)) return {};
        const int row = index.row();
        switch (role) {
            case 0:
                return int(MessageEntry::Image);
            case 1:
                return qlonglong(row + 1);
            case 5:
                return int(MessageEntry::Incoming);
            case 11:
                return QVariantMap{
                    {"fileName", QString("sea%1.jpg").arg(row)},
                    {"fileSize", 2048000},
                    {"fileContentState", int(row % 2 ? MessageEntry::ContentAvailableForDownload
                                                     : MessageEntry::ContentAvailable)}};
            case 19:
                return QSize(2400, 1600);
        }
        return {};
    }
    QHash<int, QByteArray> roleNames() const override {
        return {{0, "type"},
                {1, "identificator"},
                {5, "direction"},
                {11, "content"},
                {19, "imageSize"}};
    }
    // Nothing is left to page in, so the three slots below have no work and need only be there to
    // be called.
    Q_INVOKABLE bool canFetchPrevious() const { return false; }
    Q_INVOKABLE bool canFetchNext() const { return false; }
public slots:
    void fetchPrevious() {}
    void fetchNext() {}
    void fetchNextOtherwisePrevious() {}
};

}  // namespace

class TestMediaDelegateLogic : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    // When initTestCase() fails QtTest skips the other tests, so they can count on the window.
    void initTestCase() { QVERIFY(openWindow(kWindow)); }

    void pictureBox_data();
    void pictureBox();
    void pictureOverlays();
    void pictureRowAsksOnce_data();
    void pictureRowAsksOnce();
    void transferTurnsOnlyInView();
    void picturesFarFromTheViewDropTheirMask();
    void fileStates_data();
    void fileStates();
    void fileClick();
    void fileThumbnailAtItsDrawnSize();
    void blurredThumbnailAtItsDrawnSize_data();
    void blurredThumbnailAtItsDrawnSize();
    void fileNameWidth_data();
    void fileNameWidth();
    void voiceTime_data();
    void voiceTime();
    void voiceDeliveryInfoEndsWithTheWave_data();
    void voiceDeliveryInfoEndsWithTheWave();
    void voiceButtonIcon_data();
    void voiceButtonIcon();
    void voiceRunPlaysThrough_data();
    void voiceRunPlaysThrough();
    void callIcon_data();
    void callIcon();
    void callLineClearsDeliveryInfo_data();
    void callLineClearsDeliveryInfo();
    void chatCardLink_data();
    void chatCardLink();
    void sharedContactCard();
    void sharedContactOfNobody();
    void captchaIsNotForwarded();

private:
    // The properties are the text of a JavaScript object, pasted into a call of the window's
    // make(). Both parts go into one arg() call, which replaces them in a single pass, so a
    // percent sign with a digit inside the properties is left alone.
    bool make(const QString& name, const QString& properties) {
        return eval(QStringLiteral("make(\"%1\", %2)").arg(name, properties)).toBool();
    }
    // The current item is asked for at each call, since make() replaces it; a missing item or name
    // gives null, so callers check the result before they rely on it.
    QQuickItem* child(const char* name) {
        QObject* item = eval(QStringLiteral("item")).value<QObject*>();
        return item ? item->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }
    // A picture of 3000 x 2000 saved as "large.png" in dir; empty when it could not be.
    static QString largePicture(const QTemporaryDir& dir) {
        QImage picture(3000, 2000, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QString path = dir.filePath(QStringLiteral("large.png"));
        return dir.isValid() && picture.save(path) ? path : QString();
    }
    // A picture decoded with one side at its drawn size at most.
    static bool coversNoMoreThanDrawn(const QQuickItem* image) {
        // The implicit size is the decoded one. The picture covers its area with its shape kept,
        // so one side may be longer than drawn but not both. Drawn at 406 x 271, a picture decoded
        // at 407 x 271 gives min(1, 0) = 0 and passes, while one left at 3000 x 2000 gives
        // min(2594, 1729) = 1729 and fails.
        return qMin(image->implicitWidth() - qCeil(image->width()),
                    image->implicitHeight() - qCeil(image->height())) <= 0;
    }
    static QString decodedAndDrawn(const QQuickItem* image) {
        return QStringLiteral("%1x%2 drawn at %3x%4")
            .arg(image->implicitWidth())
            .arg(image->implicitHeight())
            .arg(image->width())
            .arg(image->height());
    }
};

void TestMediaDelegateLogic::pictureBox_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("drawn");
    // The expected values follow one rule: a picture is only scaled down, until its longer side is
    // 406, and a side of the box is never under 150. Here 1000 * 406 / 3000 = 135.3, so the
    // picture is drawn 135 high in a box of 150.
    QTest::newRow("wide") << QSize(3000, 1000) << QSize(406, 150) << QSize(406, 135);
    QTest::newRow("tall") << QSize(300, 900) << QSize(150, 406) << QSize(135, 406);
    QTest::newRow("small") << QSize(100, 80) << QSize(150, 150) << QSize(100, 80);
    QTest::newRow("wide photo") << QSize(4060, 2030) << QSize(406, 203) << QSize(406, 203);
    // Both limits at once: 1015 shrinks to 406, a factor of 0.4, which makes the width 80, while
    // the box stays 150 wide.
    QTest::newRow("strip") << QSize(200, 1015) << QSize(150, 406) << QSize(80, 406);
    QTest::newRow("icon") << QSize(60, 60) << QSize(150, 150) << QSize(60, 60);
    // Exactly at the limit nothing is scaled and the box is the picture's own size.
    QTest::newRow("square at the limit") << QSize(406, 406) << QSize(406, 406) << QSize(406, 406);
    QTest::newRow("just below") << QSize(405, 200) << QSize(405, 200) << QSize(405, 200);
    // Scaled below half a pixel, a side still shows one.
    QTest::newRow("thread") << QSize(1, 10000) << QSize(150, 406) << QSize(1, 406);
    QTest::newRow("hair") << QSize(10000, 1) << QSize(406, 150) << QSize(406, 1);
}

void TestMediaDelegateLogic::pictureBox() {
    QFETCH(QSize, picture);
    QFETCH(QSize, box);
    QFETCH(QSize, drawn);
    QVERIFY(make("MessageEntryImage", QStringLiteral("{ width: 800, imageSize: Qt.size(%1, %2) }")
                                          .arg(picture.width())
                                          .arg(picture.height())));
    QCOMPARE(eval("item.constantWidth").toInt(), box.width());
    QCOMPARE(eval("item.constantHeight").toInt(), box.height());
    QQuickItem* shown = child("pictureImage");
    QVERIFY(shown);
    // Compared as real numbers, so a drawn side left at a fraction such as 135.3 would fail.
    QCOMPARE(QSizeF(shown->width(), shown->height()), QSizeF(drawn));
    // The picture box reaches the bubble's edges: 2 pixels around the picture's frame.
    QQuickItem* frame = child("pictureBox");
    QVERIFY(frame);
    QCOMPARE(QSizeF(frame->width(), frame->height()), QSizeF(box.width(), box.height() + 4));
    // Centred in its box, on whole pixels.
    QVERIFY(qAbs(shown->x() - (box.width() - 4 - drawn.width()) / 2.0) <= 0.5);
}

void TestMediaDelegateLogic::pictureOverlays() {
    // The progress of 0.25 is there from the start, although no transfer runs: it is the state,
    // not the progress, that must bring up the info box.
    QVERIFY(make("MessageEntryImage",
                 QStringLiteral("{ width: 800, imageSize: Qt.size(800, 600), direction: %1,"
                                " deliveryStatus: %2, content: { fileName: \"sea.jpg\","
                                " fileSize: 2048, fileContentState: %3, fileProgress: 0.25 } }")
                     .arg(int(MessageEntry::Outgoing))
                     .arg(int(MessageEntry::StatusUploaded))
                     .arg(int(MessageEntry::ContentAvailable))));
    QQuickItem* info = child("pictureInfoBox");
    QVERIFY(info);
    // Shown only while hovered, a transfer runs or the sending failed.
    QVERIFY(!info->isVisible());
    QVERIFY(!eval("item.deliveryInfoVisible").toBool());
    // The whole content object is assigned again, because writing a single key inside it sends no
    // change signal and the delegate's bindings would keep their old values.
    eval(QStringLiteral("item.content = { fileName: \"sea.jpg\", fileSize: 2048,"
                        " fileContentState: %1, fileProgress: 0.25 }")
             .arg(int(MessageEntry::ContentDownloading)));
    QVERIFY(info->isVisible());
    QVERIFY(child("pictureLoadIndicator")->isVisible());
    // The text belongs to the box's content item; a progress of 0.25 is shown as 25%.
    QCOMPARE(info->property("contentItem").value<QObject*>()->property("text").toString(),
             QStringLiteral("25%"));
    // The transfer ends and the sending fails in the same step, so the box has to stay visible for
    // the second reason alone.
    eval(QStringLiteral("item.content = { fileName: \"sea.jpg\", fileSize: 2048,"
                        " fileContentState: %1 }; item.deliveryStatus = %2")
             .arg(int(MessageEntry::ContentAvailable))
             .arg(int(MessageEntry::StatusError)));
    QVERIFY(info->isVisible());
    QVERIFY(child("pictureDeliveryBox")->isVisible());
    QVERIFY(!child("pictureLoadIndicator")->isVisible());
    // The type and the size once no transfer runs.
    QCOMPARE(info->property("contentItem").value<QObject*>()->property("text").toString(),
             QString::fromUtf8("jpg \u2219 2.0 KiB"));
}

void TestMediaDelegateLogic::pictureRowAsksOnce_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("values");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("requests");
    // The places stand for the picture's size, its state, the number in the thumbnail's URL and
    // the picture's URL. Each data row uses a number of its own.
    const QString picture = QStringLiteral(
        "imageSize: Qt.size(%1), content: { fileName: \"sea.jpg\", fileSize: 2048,"
        " fileContentState: %2, thumbnailUrl: \"image://counted/thumbnail?id=%3\","
        " imageUrl: \"%4\" }");
    const QString fetched = QString::number(int(MessageEntry::ContentAvailable));
    // 1600 * 406 / 2400 = 270.7, so both requests must ask for 406 x 271, the size at which the
    // picture is drawn. The expected names are listed in sorted order, as the test sorts what it
    // receives.
    QTest::newRow("fetched") << int(MessageEntry::Image)
                             << picture.arg("2400, 1600", fetched, "1",
                                            "image://counted/picture?id=1")
                             << "pictureImage"
                             << QStringList{"picture at 406x271", "thumbnail at 406x271"};
    QTest::newRow("portrait") << int(MessageEntry::Image)
                              << picture.arg("1200, 1800", fetched, "2",
                                             "image://counted/picture?id=2")
                              << "pictureImage"
                              << QStringList{"picture at 271x406", "thumbnail at 271x406"};
    // With the file still to download there is no picture URL, so the thumbnail is the one thing
    // to ask for and the item to wait on.
    QTest::newRow("to download") << int(MessageEntry::Image)
                                 << picture.arg("2400, 1600",
                                                QString::number(
                                                    int(MessageEntry::ContentAvailableForDownload)),
                                                "3", "")
                                 << "pictureThumbnail" << QStringList{"thumbnail at 406x271"};
    QTest::newRow("link card") << int(MessageEntry::TextWithPreview)
                               << "content: { url: \"http://127.0.0.1/page\", title: \"A page\","
                                  " thumbnailUrl: \"image://counted/card?id=4\" }"
                               << "cardThumbnail" << QStringList{"card at 446x234"};
}

// A row of a picture is made each time it comes near the view again: it asks for its picture
// and its thumbnail once, at the size they are drawn. Before, a picture's row asked for each at
// 1 x 1 while it had its content and not yet its size, and at a width of 406 by 1 while the
// width was set and not yet the height; the picture's three requests each exported the file
// from the container and decoded it. A link card asked for its picture at its width by 0
// before it had its height.
void TestMediaDelegateLogic::pictureRowAsksOnce() {
    QFETCH(int, type);
    QFETCH(QString, values);
    QFETCH(QString, shown);
    QFETCH(QStringList, requests);
    // Static, so that one provider serves all data rows: it is added to the engine once, and the
    // engine owns it from then on.
    static CountingPictures* pictures = nullptr;
    if (!pictures) {
        pictures = new CountingPictures;
        harness_->engine().addImageProvider(QStringLiteral("counted"), pictures);
    }
    // Each row's URLs are its own: none is in the image cache from an earlier row.
    QVERIFY(
        eval(QStringLiteral("makeRow({ type: %1, identificator: 7, %2 })").arg(type).arg(values))
            .toBool());
    QQuickItem* host = eval(QStringLiteral("item")).value<QQuickItem*>();
    QVERIFY(host);
    QQuickItem* image = host->findChild<QQuickItem*>(shown);
    QVERIFY(image);
    // Waits for the item this row shows to be loaded; the pause after it gives a superfluous
    // second request the time to arrive and be counted.
    QTRY_COMPARE(image->property("status").toInt(), 1);  // Image.Ready
    // Anything asked for late has come by now.
    QTest::qWait(100);
    QStringList asked = pictures->takeRequests();
    // The requests come from loader threads in no fixed order, so they are sorted first. A
    // repeated request stays in the list and makes the comparison fail.
    asked.sort();
    QCOMPARE(asked.join(QStringLiteral(", ")), requests.join(QStringLiteral(", ")));
}

// Twelve pictures, the first one downloading: its arc turns while it is in the view, not while
// the list shows the last ones and keeps it built above them. Before, it turned there too, and
// the running animation kept the window drawing a frame every vsync with nothing new to show.
void TestMediaDelegateLogic::transferTurnsOnlyInView() {
    // Only the first row is downloading; the others wait for their download, so they have no
    // running transfer that could keep the window drawing.
    QVERIFY(eval(QStringLiteral(
                     "(function() { var rows = []; for (var i = 0; i < 12; ++i)"
                     " rows.push({ type: %1, identificator: i + 1, imageSize: Qt.size(2400, 1600),"
                     " content: { fileName: \"sea\" + i + \".jpg\", fileSize: 2048000,"
                     " fileProgress: 0.3, fileContentState: i === 0 ? %2 : %3 } });"
                     " pictureRows = rows; return true })()")
                     .arg(int(MessageEntry::Image))
                     .arg(int(MessageEntry::ContentDownloading))
                     .arg(int(MessageEntry::ContentAvailableForDownload)))
                .toBool());
    auto* list = eval(QStringLiteral("pictureList")).value<QQuickItem*>();
    QVERIFY(list);
    // Answers in words so the cases stay apart: "not built" when the list holds no such row,
    // "none" when the row has no indicator, otherwise whether its animation runs. The search goes
    // down the visual children and stops at the first match.
    const auto turning = [&] {
        return eval(QStringLiteral(
                        "(function() { var row = pictureList.itemAtIndex(0);"
                        " if (!row || !row.item) return 'not built';"
                        " var i = null; var find = function(o) {"
                        " if (o.objectName === 'pictureLoadIndicator') i = o;"
                        " for (var c = 0; c < o.children.length && !i; ++c) find(o.children[c]) };"
                        " find(row.item); return i ? String(i.animationRunning) : 'none' })()"))
            .toString();
    };
    QTRY_COMPARE(turning(), QStringLiteral("true"));
    // The greatest position the list allows: the last rows fill the view.
    eval(QStringLiteral("pictureList.contentY = pictureList.contentHeight - pictureList.height"));
    // The first row lies wholly above the view, built still.
    QVERIFY(list->property("contentY").toDouble() > 1000);
    // The list builds the rows of its cache buffer a moment after it moved.
    QTRY_VERIFY(turning() != QLatin1String("not built"));
    // Once the move has settled nothing changes, and the window draws no frames.
    QTest::qWait(1500);
    QSignalSpy frames(window_, &QQuickWindow::frameSwapped);
    QTest::qWait(300);
    // A Qt Quick window draws only when something asks for a frame, so none in 300 ms shows that
    // no animation is running anywhere in it.
    QCOMPARE(frames.count(), 0);
    QCOMPARE(turning(), QStringLiteral("false"));
    eval(QStringLiteral("pictureList.contentY = pictureList.originY"));
    // Compared at once, without waiting: the animation must be back by the time the new position
    // is set, before a frame could show the arc standing still. The position starts from originY
    // because a list's content need not begin at 0.
    QCOMPARE(turning(), QStringLiteral("true"));
    // Empties the list, so that its rows do not stay on in the window for the tests that follow.
    eval(QStringLiteral("pictureRows = []"));
}

// A picture's rounded frame and its blurred thumbnail each draw through a texture of their
// own: the rows the chat's list builds far beyond its view hold none, and a row that comes into
// view has both before a frame shows it. Before, every built row held them, nearly a megabyte
// a picture.
void TestMediaDelegateLogic::picturesFarFromTheViewDropTheirMask() {
    PictureRows pictures;
    // Watches the model for as long as it is in use and ends the run at the first breach of the
    // item model rules, so a list failure cannot be the model's doing unnoticed.
    QAbstractItemModelTester tester(&pictures,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    root_->setProperty("chatRows", QVariant::fromValue<QObject*>(&pictures));
    auto* list = eval(QStringLiteral("chatList")).value<QQuickItem*>();
    QVERIFY(list);
    // The list's rows are visual children of its content item, next to any other items the list
    // puts there.
    auto* content = list->property("contentItem").value<QQuickItem*>();
    QVERIFY(content);
    // A missing item and a layer that is off both give false. The checks on visible rows, which
    // need true, are what prove that the two names exist.
    const auto layerOn = [](QQuickItem* row, const char* name) {
        const auto* item = row->findChild<QQuickItem*>(QLatin1String(name));
        const auto* layer = item ? item->property("layer").value<QObject*>() : nullptr;
        return layer && layer->property("enabled").toBool();
    };
    // Masked and blurred where they show; neither two views' heights beyond it or farther.
    const auto check = [&](int* far) {
        const double top = list->property("contentY").toDouble();
        const double height = list->height();
        for (QQuickItem* row : content->childItems()) {
            // Passes over children that are no message rows, and rows without a height yet, which
            // cannot be placed against the view.
            if (!row->property("messagePosition").isValid() || row->height() <= 0) continue;
            const QString where = QStringLiteral("row %1 at %2, the view at %3")
                                      .arg(row->property("messagePosition").toInt())
                                      .arg(row->y())
                                      .arg(top);
            // Three zones, here for a view 300 high at position 1000. Rows touching 1000 to 1300
            // must have both layers; rows ending above 400 or starting below 1900 must have
            // neither. Rows in between are not checked, which leaves the list free to choose how
            // early it switches them on.
            if (row->y() + row->height() > top && row->y() < top + height) {
                QVERIFY2(layerOn(row, "pictureFrame"), qPrintable(where));
                QVERIFY2(layerOn(row, "pictureThumbnail"), qPrintable(where));
            } else if (row->y() + row->height() < top - 2 * height || row->y() > top + 3 * height) {
                QVERIFY2(!layerOn(row, "pictureFrame"), qPrintable(where));
                QVERIFY2(!layerOn(row, "pictureThumbnail"), qPrintable(where));
                // Counted so that the test cannot pass merely because no row was built far away;
                // the callers ask for more than 10.
                ++*far;
            }
        }
    };
    // At the newest rows, with the others built above.
    QTRY_VERIFY(content->childItems().size() > 30);
    // The end of the content, measured from originY, less one view height, which brings the last
    // rows to the bottom.
    list->setProperty("contentY", list->property("contentHeight").toDouble() +
                                      list->property("originY").toDouble() - list->height());
    int far = 0;
    check(&far);
    // The checks in the lambda return from the lambda only, so a failure there must be looked up
    // here to end the test.
    if (QTest::currentTestFailed()) return;
    QVERIFY(far > 10);
    // At the oldest at once, as a drag of the scroll bar goes: the rows now in view have both
    // before the window draws them there.
    list->setProperty("contentY", list->property("originY").toDouble() + 200);
    far = 0;
    check(&far);
    if (QTest::currentTestFailed()) return;
    QVERIFY(far > 10);
    // The model is a local variable, so the window lets go of it before it is destroyed.
    root_->setProperty("chatRows", QVariant::fromValue<QObject*>(nullptr));
}

void TestMediaDelegateLogic::fileStates_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<bool>("saveAs");
    // The columns after the state are the text of its line and whether forwarding, deleting and
    // saving are offered.
    QTest::newRow("to download") << int(MessageEntry::ContentAvailableForDownload) << "Download"
                                 << false << true << false;
    QTest::newRow("to upload") << int(MessageEntry::ContentAvailableForUpload) << "Upload"
                               << false << true << false;
    QTest::newRow("downloading") << int(MessageEntry::ContentDownloading) << "Cancel" << false
                                 << false << false;
    QTest::newRow("uploading") << int(MessageEntry::ContentUploading) << "Cancel" << false
                               << false << false;
    // The only running state that can be forwarded; deleting is off for it as for a download or an
    // upload in progress.
    QTest::newRow("exporting") << int(MessageEntry::ContentExporting) << "Cancel" << true << false
                               << false;
    // The only state in which a file can be saved under another name, and the only one that allows
    // all three actions.
    QTest::newRow("available") << int(MessageEntry::ContentAvailable) << "Open" << true << true
                               << true;
    QTest::newRow("download failed") << int(MessageEntry::ContentDownloadError) << "Error" << false
                                     << true << false;
    // A canceled transfer is shown like a failed one and can still be deleted.
    QTest::newRow("canceled") << int(MessageEntry::ContentCanceled) << "Error" << false << true
                              << false;
}

void TestMediaDelegateLogic::fileStates() {
    QFETCH(int, state);
    QFETCH(QString, line);
    QFETCH(bool, forward);
    QFETCH(bool, remove);
    QFETCH(bool, saveAs);
    QVERIFY(make("MessageEntryAttachment",
                 QStringLiteral("{ width: 800, content: { fileName: \"report.pdf\", fileSize: 5000,"
                                " fileContentState: %1 } }")
                     .arg(state)));
    QCOMPARE(child("attachmentStateLine")->property("text").toString(), line);
    QCOMPARE(eval("item.forwardEnabled").toBool(), forward);
    QCOMPARE(eval("item.deleteEnabled").toBool(), remove);
    QCOMPARE(eval("item.saveAsEnabled").toBool(), saveAs);
    // The row host's own answer on forwarding wins over the state.
    eval("item.forwardable = true");
    QVERIFY(eval("item.forwardEnabled").toBool());
    // Never wider than 406 with its paddings, never narrower than its parts.
    const double width = eval("item.resultWidth + item.leftPadding + item.rightPadding").toDouble();
    // The measured width takes in both paddings, so the limit applies to the bubble as a whole and
    // not just to its content.
    QVERIFY2(width <= 406 && width > 100, qPrintable(QString::number(width)));
}

void TestMediaDelegateLogic::fileClick() {
    QVERIFY(make("MessageEntryAttachment",
                 QStringLiteral("{ width: 800, content: { fileName: \"report.pdf\", fileSize: 5000,"
                                " fileContentState: %1 } }")
                     .arg(int(MessageEntry::ContentAvailableForDownload))));
    QObject* item = eval("item").value<QObject*>();
    // The signals are declared in QML and have no C++ member to point at, so the spies name them
    // by signature.
    QSignalSpy attachment(item, SIGNAL(attachmentClicked()));
    QSignalSpy message(item, SIGNAL(messageClicked(int)));
    click(child("attachmentStateLine"));
    click(child("attachmentFileRow"));
    // One signal for each click: the state line and the file row lead to the same action, and
    // neither click is also reported as a click on the message.
    QCOMPARE(attachment.count(), 2);
    QCOMPARE(message.count(), 0);
    // In selection mode a click selects, it does not download.
    eval("item.selectionMode = true");
    click(child("attachmentFileRow"));
    QCOMPARE(attachment.count(), 2);
    QCOMPARE(message.count(), 1);
}

// A peer's thumbnail may be a picture of many megapixels; the row keeps it at its icon's size.
void TestMediaDelegateLogic::fileThumbnailAtItsDrawnSize() {
    QTemporaryDir dir;
    const QString path = largePicture(dir);
    QVERIFY(!path.isEmpty());
    QVERIFY(make("MessageEntryAttachment",
                 QStringLiteral("{ width: 800, content: { fileName: \"large.png\", fileSize: 5000,"
                                " fileContentState: %1, thumbnailUrl: \"%2\" } }")
                     .arg(int(MessageEntry::ContentAvailable))
                     .arg(QUrl::fromLocalFile(path).toString())));
    // The thumbnail is drawn inside the load indicator, in the place of the file's icon.
    QQuickItem* thumbnail = child("loadIndicatorThumbnail");
    QVERIFY(thumbnail);
    // The implicit size is that of the loaded picture, so it can be judged only once loading is
    // done.
    QTRY_COMPARE(thumbnail->property("status").toInt(), 1);  // Image.Ready
    QVERIFY(thumbnail->width() > 0);
    // Cropped to its square: one side as drawn, the other no shorter.
    QVERIFY2(coversNoMoreThanDrawn(thumbnail), qPrintable(decodedAndDrawn(thumbnail)));
}

void TestMediaDelegateLogic::blurredThumbnailAtItsDrawnSize_data() {
    QTest::addColumn<QString>("delegate");
    QTest::addColumn<QString>("properties");
    QTest::addColumn<QByteArray>("thumbnail");
    // The properties end inside the content object, which is left open on purpose: the test
    // appends thumbnailUrl there and closes both braces. A new data row has to end in content too.
    QTest::newRow("picture") << "MessageEntryImage"
                             << "width: 800, imageSize: Qt.size(3000, 2000), content: {"
                                " fileName: \"large.png\", fileSize: 5000, fileContentState: " +
                                    QString::number(int(MessageEntry::ContentAvailableForDownload))
                             << QByteArray("pictureThumbnail");
    QTest::newRow("link card") << "MessageEntryTextWithPreview"
                               << "width: 800, content: { url: \"http://127.0.0.1/page\","
                                  " title: \"A page\""
                               << QByteArray("cardThumbnail");
}

// The thumbnail that stands blurred for a picture is a peer's bytes too, of any size: it is
// decoded no larger than it is drawn (before, at its own 3000 x 2000).
void TestMediaDelegateLogic::blurredThumbnailAtItsDrawnSize() {
    QFETCH(QString, delegate);
    QFETCH(QString, properties);
    QFETCH(QByteArray, thumbnail);
    QTemporaryDir dir;
    const QString path = largePicture(dir);
    QVERIFY(!path.isEmpty());
    // The two closing braces end the content object and then the property object that the data row
    // opened.
    QVERIFY(make(delegate, QStringLiteral("{ %1, thumbnailUrl: \"%2\" } }")
                               .arg(properties, QUrl::fromLocalFile(path).toString())));
    QQuickItem* shown = child(thumbnail.constData());
    QVERIFY(shown);
    QTRY_COMPARE(shown->property("status").toInt(), 1);  // Image.Ready
    // Without a drawn size the comparison below would say nothing about how far the decoding was
    // limited.
    QVERIFY(shown->width() > 0 && shown->height() > 0);
    // Covering what is drawn at most: one side as drawn, the other no longer than needed.
    QVERIFY2(coversNoMoreThanDrawn(shown), qPrintable(decodedAndDrawn(shown)));
}

void TestMediaDelegateLogic::fileNameWidth_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("whole");
    QTest::newRow("short") << "a.txt" << true;
    QTest::newRow("no extension") << "README_NOEXT" << true;
    QTest::newRow("blanks and unicode")
        << QString::fromUtf8("\u00fcn\u00efc\u00f6d\u00e9 file \u2713.txt") << true;
    // 204 characters, far more than fit into 406 pixels.
    QTest::newRow("longer than the bubble") << QString(200, QLatin1Char('a')) + ".txt" << false;
}

// The bubble widens for the file's name up to its largest width, and only a name wider than
// that is cut.
void TestMediaDelegateLogic::fileNameWidth() {
    QFETCH(QString, name);
    QFETCH(bool, whole);
    QVERIFY(make("MessageEntryAttachment",
                 QStringLiteral("{ width: 800, content: { fileName: \"%1\", fileSize: 6,"
                                " fileContentState: %2 } }")
                     .arg(name)
                     .arg(int(MessageEntry::ContentAvailable))));
    QQuickItem* label = child("fileRowName");
    QVERIFY(label);
    QCOMPARE(label->property("text").toString(), name);
    // The label's own truncated flag tells whether text was left out; its text property keeps the
    // full name either way.
    QCOMPARE(label->property("truncated").toBool(), !whole);
    const double width = eval("item.resultWidth + item.leftPadding + item.rightPadding").toDouble();
    QVERIFY2(width <= 406, qPrintable(QString::number(width)));
    // A name may be cut only after the bubble has used up all its room, so its width must then be
    // the full 406 and not merely below it.
    if (!whole) QCOMPARE(width, 406.0);
}

void TestMediaDelegateLogic::voiceTime_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("duration");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("time");
    const int playing = int(VoiceMessageEntry::State::Playing);
    const int paused = int(VoiceMessageEntry::State::Paused);
    const int stopped = int(VoiceMessageEntry::State::Stopped);
    // Durations are in milliseconds: 65000 is 01:05. While stopped, the progress of 0.5 does not
    // show.
    QTest::newRow("stopped") << stopped << 65000 << 0.5 << "01:05";
    QTest::newRow("twelve minutes") << stopped << 720000 << 0.0 << "12:00";
    // While playing or paused the elapsed time goes in front: 0.4 * 5000 = 2000 ms, shown as 00:02
    // of 00:05.
    QTest::newRow("playing") << playing << 5000 << 0.4 << "00:02 / 00:05";
    QTest::newRow("paused") << paused << 65000 << 1.0 << "01:05 / 01:05";
    // After an error only the length is shown, as when stopped, whatever the progress.
    QTest::newRow("error") << int(VoiceMessageEntry::State::Error) << 3000 << 0.5 << "00:03";
}

void TestMediaDelegateLogic::voiceTime() {
    QFETCH(int, state);
    QFETCH(int, duration);
    QFETCH(double, progress);
    QFETCH(QString, time);
    QVERIFY(make("MessageEntryVoice",
                 QStringLiteral("{ width: 800, content: { state: %1, duration: %2,"
                                " playbackProgress: %3 } }")
                     .arg(state)
                     .arg(duration)
                     .arg(progress)));
    QCOMPARE(child("voiceTime")->property("text").toString(), time);
    // The bubble's width is the same for all data rows, so a longer time text does not widen it.
    QCOMPARE(eval("item.constantWidth").toInt(), 350);
}

void TestMediaDelegateLogic::voiceDeliveryInfoEndsWithTheWave_data() {
    QTest::addColumn<int>("direction");
    QTest::newRow("incoming") << int(MessageEntry::Incoming);
    QTest::newRow("outgoing") << int(MessageEntry::Outgoing);
}

// The bubble has no paddings of its own: the time and status keep off its edge, in line with the
// wave's end.
void TestMediaDelegateLogic::voiceDeliveryInfoEndsWithTheWave() {
    QFETCH(int, direction);
    QVERIFY(make("MessageEntryVoice",
                 QStringLiteral("{ width: 800, direction: %1, deliveryStatus: %2,"
                                " timestamp: \"7:11 PM\", content: { duration: 3000 } }")
                     .arg(direction)
                     .arg(int(MessageEntry::StatusDelivered))));
    QQuickItem* item = eval("item").value<QQuickItem*>();
    QQuickItem* info = child("deliveryInfo");
    QQuickItem* wave = child("voiceWave");
    QQuickItem* bubble = child("payload");
    QVERIFY(item && info && wave && bubble);
    // The parts have different parents, so their own x values cannot be compared; each right edge
    // is mapped into the delegate's coordinates first.
    const auto right = [item](QQuickItem* child) {
        return child->mapRectToItem(item, QRectF(0, 0, child->width(), child->height())).right();
    };
    // Positions can settle after creation, when the layout runs, so the comparison is repeated
    // until it holds.
    QTRY_COMPARE(right(info), right(wave));
    // Strictly less: lining up with the wave must also leave room before the bubble's edge.
    QVERIFY(right(info) < right(bubble));
}

void TestMediaDelegateLogic::voiceButtonIcon_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("icon");
    QTest::newRow("stopped") << int(VoiceMessageEntry::State::Stopped) << "playPlayback";
    QTest::newRow("playing") << int(VoiceMessageEntry::State::Playing) << "pausePlayback";
    // A paused message offers play again, the same picture as a stopped one.
    QTest::newRow("paused") << int(VoiceMessageEntry::State::Paused) << "playPlayback";
}

// The play and pause pictures load from the theme and keep their size on the round button.
void TestMediaDelegateLogic::voiceButtonIcon() {
    QFETCH(int, state);
    QFETCH(QString, icon);
    QVERIFY(make("MessageEntryVoice",
                 QStringLiteral("{ width: 800, content: { state: %1, duration: 5000 } }").arg(state)));
    QQuickItem* button = child("voicePlayButton");
    QQuickItem* shown = child("voicePlayIcon");
    QVERIFY(button && shown);
    QCOMPARE(shown->property("iconName").toString(), icon);
    QCOMPARE(QSizeF(button->width(), button->height()), QSizeF(42, 42));
    // The icon item draws through its first visual child; value(0) gives null when it has none.
    QQuickItem* image = shown->childItems().value(0);
    QVERIFY(image);
    const QString source = image->property("source").toUrl().toString();
    // The source must be the theme's own entry for this icon, compared as text.
    QCOMPARE(source, eval(QStringLiteral("Theme.images.%1").arg(icon)).toString());
    QVERIFY2(source.startsWith(QStringLiteral("icon:")), qPrintable(source));
    QTRY_COMPARE(image->property("status").toInt(), 1);  // Image.Ready
    // The painted size is what the picture covers after scaling, which can be smaller than its
    // item; a squeezed icon would show up here.
    QCOMPARE(image->property("paintedWidth").toDouble(), 24.0);
    QCOMPARE(image->property("paintedHeight").toDouble(), 24.0);
    // 24 x 24 in the middle of the button: the button's own paddings once left it no room.
    QCOMPARE(QSizeF(shown->width(), shown->height()), QSizeF(24, 24));
    // The icon's middle at 12, 12 must fall on the middle of the 42 pixel button, at 21, 21.
    QCOMPARE(shown->mapToItem(button, QPointF(12, 12)), QPointF(21, 21));
}

void TestMediaDelegateLogic::voiceRunPlaysThrough_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("previous");
    QTest::addColumn<int>("next");
    QTest::addColumn<QString>("played");
    const int playing = int(VoiceMessageEntry::State::Playing);
    const int paused = int(VoiceMessageEntry::State::Paused);
    const int stopped = int(VoiceMessageEntry::State::Stopped);
    const int error = int(VoiceMessageEntry::State::Error);
    // Row 0 has id 1. When it goes from playing to stopped, the next row is voice from the same
    // side, so id 2 is played with its URL.
    QTest::newRow("first ends") << 0 << playing << stopped << "2 voice:2";
    // A message that was paused when it stopped carries the run on in the same way as one that was
    // playing.
    QTest::newRow("paused and ended") << 1 << paused << stopped << "3 voice:3";
    // Row 2 is the last incoming message; the next voice message is outgoing, so the run ends.
    QTest::newRow("the other side's next") << 2 << playing << stopped << "";
    // Row 4 is a text. The run stops at it and does not jump to the outgoing voice message in row
    // 5.
    QTest::newRow("a text next") << 3 << playing << stopped << "";
    QTest::newRow("the last row") << 5 << playing << stopped << "";
    // Ending in an error does not count as played to the end, although row 1 could follow.
    QTest::newRow("failed") << 0 << playing << error << "";
    // Row 1 would be next here too, but without an earlier playing or paused state nothing has
    // ended.
    QTest::newRow("stopped without playing") << 0 << stopped << stopped << "";
}

void TestMediaDelegateLogic::voiceRunPlaysThrough() {
    QFETCH(int, row);
    QFETCH(int, previous);
    QFETCH(int, next);
    QFETCH(QString, played);
    const int voice = int(MessageEntry::Voice);
    const int in = int(MessageEntry::Incoming);
    const int out = int(MessageEntry::Outgoing);
    VoiceRows rows;
    // The ids are one above the row numbers, so a row passed where an id belongs would show in the
    // log.
    rows.rows = {{voice, in, 1}, {voice, in, 2}, {voice, in, 3},  {voice, out, 4},
                 {int(MessageEntry::Text), out, 5}, {voice, out, 6}};
    QObject* chain = eval("chain").value<QObject*>();
    QVERIFY(chain);
    chain->setProperty("model", QVariant::fromValue<QObject*>(&rows));
    eval("played = []");
    // The first call gives the chain the state to remember and the second reports the change,
    // which is when the next message may start. The arguments go as QVariant because a QML
    // function's untyped parameters have that type.
    QMetaObject::invokeMethod(chain, "stateChanged", Q_ARG(QVariant, row), Q_ARG(QVariant, previous));
    QMetaObject::invokeMethod(chain, "stateChanged", Q_ARG(QVariant, row), Q_ARG(QVariant, next));
    QCOMPARE(eval("played.join(',')").toString(), played);
    // The presenter only writes the log and reports no playing state for the message it was asked
    // to start, so the chain must not claim that one is playing.
    QVERIFY(!chain->property("isPlayingVoiceMessage").toBool());
    // The rows are a local variable, so the chain is given no model before they are destroyed.
    chain->setProperty("model", QVariant());
}

void TestMediaDelegateLogic::callIcon_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("line");
    QTest::newRow("missed") << int(CallMessageEntry::State::Missed) << 0 << "13" << "Missed";
    QTest::newRow("accepted") << int(CallMessageEntry::State::Accepted) << 75000 << "14"
                              << "01:15";
    QTest::newRow("declined") << int(CallMessageEntry::State::Declined) << 0 << "3" << "Declined";
    QTest::newRow("busy") << int(CallMessageEntry::State::Busy) << 0 << "3" << "Busy";
}

void TestMediaDelegateLogic::callIcon() {
    QFETCH(int, state);
    QFETCH(int, duration);
    QFETCH(QString, colour);
    QFETCH(QString, line);
    QVERIFY(make("MessageEntryCall",
                 QStringLiteral("{ width: 800, content: { state: %1, duration: %2, stateText: \"%3\","
                                " isIncoming: true, text: \"Incoming call\" } }")
                     .arg(state)
                     .arg(duration)
                     .arg(line)));
    QQuickItem* icon = child("callIcon");
    QVERIFY(icon);
    // The colour is named by an id and compared as text, so the test depends on the id chosen for
    // the state and not on the colour a theme gives it.
    QCOMPARE(icon->property("customColorId").toString(), colour);
    QCOMPARE(icon->property("iconName").toString(), QStringLiteral("callIncoming"));
    const QString shown = child("callStateText")->property("text").toString();
    // A call without a duration shows its state text word for word.
    if (duration == 0) {
        QCOMPARE(shown, line);
    } else {
        QVERIFY2(shown.contains(QStringLiteral("1")), qPrintable(shown));
        QVERIFY(shown != line || line == "01:15");
    }
    QVERIFY(!eval("item.forwardEnabled").toBool());
    QCOMPARE(eval("item.constantWidth").toInt(), 222);
}

void TestMediaDelegateLogic::callLineClearsDeliveryInfo_data() {
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("duration");
    QTest::addColumn<QString>("timestamp");
    QTest::addColumn<bool>("lineBelow");
    const int in = int(MessageEntry::Incoming);
    const int out = int(MessageEntry::Outgoing);
    // The duration in milliseconds makes the text long or short: 98000 is 1 min 38 s, too wide to
    // stand beside the time, so the time and status need a line below.
    QTest::newRow("outgoing, 1 min 38 secs") << out << 98000 << "7:10 PM" << true;
    QTest::newRow("incoming, 5 secs") << in << 5000 << "7:10 PM" << false;
    // 3599000 ms is 59 min 59 s, one second short of an hour, combined with a longer time of day.
    QTest::newRow("incoming, an hour") << in << 3599000 << "12:59 PM" << true;
    QTest::newRow("outgoing, declined") << out << 0 << "7:10 PM" << false;
}

void TestMediaDelegateLogic::callLineClearsDeliveryInfo() {
    QFETCH(int, direction);
    QFETCH(int, duration);
    QFETCH(QString, timestamp);
    QFETCH(bool, lineBelow);
    // The state follows from the duration: 0 gives a declined call with its state text, anything
    // else an accepted one.
    QVERIFY(make("MessageEntryCall",
                 QStringLiteral("{ width: 800, direction: %1, deliveryStatus: %2, timestamp: \"%3\","
                                " content: { state: %4, duration: %5, stateText: \"Declined\","
                                " isIncoming: %6, textPreview: \"Outgoing call\" } }")
                     .arg(direction)
                     .arg(int(MessageEntry::StatusDelivered))
                     .arg(timestamp)
                     .arg(int(duration ? CallMessageEntry::State::Accepted
                                       : CallMessageEntry::State::Declined))
                     .arg(duration)
                     .arg(direction == int(MessageEntry::Incoming) ? "true" : "false")));
    QQuickItem* item = eval("item").value<QQuickItem*>();
    QQuickItem* line = child("callStateText");
    QQuickItem* info = child("deliveryInfo");
    QVERIFY(item && line && info);
    // The width is given by the caller: the text is measured by its implicit width, the room it
    // needs in full, because the item itself may be narrower or wider than its text.
    const auto rectOf = [item](QQuickItem* child, qreal width) {
        return child->mapRectToItem(item, QRectF(0, 0, width, child->height()));
    };
    // Laid out at the next polish.
    QTRY_VERIFY2(!rectOf(line, line->implicitWidth()).intersects(rectOf(info, info->width())),
                 qPrintable(QStringLiteral("the line ends at %1,%2, the time starts at %3,%4")
                                .arg(rectOf(line, line->implicitWidth()).right())
                                .arg(rectOf(line, line->implicitWidth()).bottom())
                                .arg(rectOf(info, info->width()).left())
                                .arg(rectOf(info, info->width()).top())));
    // Inside the bubble, and a line of its own only when the line needs it.
    QQuickItem* bubble = child("payload");
    QVERIFY(bubble);
    // Moving the time out of the text's way must not push it over the bubble's edge.
    QVERIFY(rectOf(bubble, bubble->width()).contains(rectOf(info, info->width())));
    QQuickItem* below = child("callDeliveryLine");
    QVERIFY(below);
    QCOMPARE(below->isVisible(), lineBelow);
}

void TestMediaDelegateLogic::chatCardLink_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("internal");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("followed");
    // With both links present the internal one is followed, although the short one is what gets
    // copied.
    QTest::newRow("internal first") << "Sailing" << "nuvaro://join/abc" << "Sailing"
                                    << "nuvaro://join/abc";
    // An empty internal link falls back to the short URL.
    QTest::newRow("no internal link") << "Sailing" << "" << "Sailing" << "https://n.io/abc";
    // Without a name the short URL also serves as the title.
    QTest::newRow("no name") << "" << "" << "https://n.io/abc" << "https://n.io/abc";
}

void TestMediaDelegateLogic::chatCardLink() {
    QFETCH(QString, name);
    QFETCH(QString, internal);
    QFETCH(QString, title);
    QFETCH(QString, followed);
    QVERIFY(make("MessageEntryMiniBubble",
                 QStringLiteral("{ width: 800, content: { chatDisplayName: \"%1\","
                                " shortUrl: \"https://n.io/abc\", internalUrl: \"%2\","
                                " chatDescription: \"A club\" } }")
                     .arg(name, internal)));
    QQuickItem* titleRow = child("miniBubbleTitle");
    QVERIFY(titleRow);
    // The log belongs to the window and may still hold links from an earlier data row.
    eval("links = []");
    click(child("miniBubbleArrow"));
    QCOMPARE(eval("links.join(',')").toString(), followed);
    // The copied link is the short URL in every row, also where a click follows the internal one.
    QCOMPARE(eval("item.linkToCopy").toString(), QStringLiteral("https://n.io/abc"));
    QCOMPARE(titleRow->childItems().value(0)->property("text").toString(), title);
    QVERIFY(eval("item.updateOnLoad").toBool());
}

void TestMediaDelegateLogic::sharedContactCard() {
    // The avatar is a small QML object with just the two properties given here, created with the
    // window's column as its parent so that it outlives the expression.
    QVERIFY(make("MessageEntryContact",
                 "{ width: 800, content: { sharedContactId: 12 },"
                 " sharedAvatar: Qt.createQmlObject('import QtQuick 2.0; QtObject {"
                 " property string displayName: \"Ann Lee\"; property url avatarUrl }', column) }"));
    QCOMPARE(eval("item.textPreview").toString(), QStringLiteral("Ann Lee"));
    QCOMPARE(eval("String(item.sharedContactId)").toString(), QStringLiteral("12"));
    QCOMPARE(eval("item.constantWidth").toInt(), 222);
    QObject* item = eval("item").value<QObject*>();
    // The spy is made before the click, as it records only what is sent after it exists.
    QSignalSpy open(item, SIGNAL(openSharedContactDetails()));
    QQuickItem* openText = child("contactOpen");
    QVERIFY(openText);
    QCOMPARE(openText->property("text").toString(), QStringLiteral("Open"));
    click(openText);
    QCOMPARE(open.count(), 1);
}

// What another program shared names no account this device could find: the card says so and
// opens no contact.
void TestMediaDelegateLogic::sharedContactOfNobody() {
    QVERIFY(make("MessageEntryContact", "{ width: 800, content: { sharedContactId: 0 } }"));
    QQuickItem* name = child("contactName");
    QVERIFY(name);
    // The id 0 stands for no account, so the card shows a general word in place of a name.
    QCOMPARE(name->property("text").toString(), QStringLiteral("Contact"));
    QVERIFY(name->isVisible());
    QQuickItem* openText = child("contactOpen");
    QVERIFY(openText);
    // The text item exists in this case as well but is hidden, which takes away the place to
    // click.
    QVERIFY(!openText->isVisible());
}

void TestMediaDelegateLogic::captchaIsNotForwarded() {
    QVERIFY(make("MessageEntryCaptcha",
                 "{ width: 800, content: { text: \"Type the letters\","
                 " textPreview: \"Type the letters\" } }"));
    QVERIFY(!eval("item.forwardEnabled").toBool());
    QVERIFY(child("captchaPicture"));
    // The row must have a width of its own and stay within the room it is given.
    QVERIFY(eval("item.resultWidth > 0 && item.resultWidth <= item.availableWidth").toBool());
}

int main(int argc, char** argv) {
    return qmltest::main(argc, argv, [] { return std::make_unique<TestMediaDelegateLogic>(); },
                         [] { return std::make_unique<TestMediaDelegateLogic>(); });
}

#include "tst_mediadelegatelogic.moc"
