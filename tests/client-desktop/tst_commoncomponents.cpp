/*
 * Builds one QML window holding the shared controls and checks them from C++ by evaluating
 * JavaScript expressions against it. initTestCase registers the theme objects and creates the
 * window; after that the test functions go through eval, both to change a control and to read it
 * back. The controls live as long as the test object, so a property that one function sets is
 * still set when the next begins. Results that need the event loop, such as loaded images or
 * delayed bars, are awaited with the QTRY macros, while bindings are compared straight after the
 * assignment that drives them.
 */
#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "clientfeatures.h"
#include "design.h"
#include "qmlharness.h"

// The shared presentation pieces: generated avatars and their picture URLs, the turning
// delivery mark, the load indicator's looks, the delayed progress bar and the message text.

namespace {

// The ids are the names the expressions use. The child() helper looks through direct children only
// and returns null for an unknown objectName, so renaming or nesting a part inside a control
// breaks the expression that reads it. The avatar in closedMenu starts under an invisible parent,
// which lets a test change it while nothing of it is shown.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0

Window {
    width: 400
    height: 400
    visible: true
    readonly property string theme: Theme.theme

    function child(parent, name) {
        for (var i = 0; i < parent.children.length; ++i) {
            if (parent.children[i].objectName === name)
                return parent.children[i]
        }
        return null
    }

    Column {
        Avatar { id: empty }
        Avatar { id: ada; text: "Ada" }
        Avatar { id: ada2; text: "Ada"; size: Avatar.Size.Medium }
        Avatar { id: pictured; text: "Grace Hopper" }
        Item {
            id: closedMenu
            width: 64
            height: 64
            visible: false
            Avatar { id: hidden; text: "Dora Test" }
        }
        DeliveryStatusIcon { id: status }
        LoadIndicator { id: load }
        IndeterminateProgressBar { id: bar }
        FileInfoItemDelegate { id: file; width: 300; fileName: "report.pdf"; fileSize: 2048 }
        MessageText { id: message; width: 300 }
    }
}
)";

}  // namespace

// Qt Test runs initTestCase first and then the private slots in the order of their declaration. A
// slot ending in _data is not a test of its own: it supplies the rows for the function of the same
// name, which runs once for each row.
class TestCommonComponents : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void avatarWithoutTextOrPicture();
    void generatedAvatarColour();
    void avatarPictureUrl();
    void pictureRemovedWhileHiddenLeavesTheColour();
    void uploadingMarkTurnsThenStandsUpright();
    void deliveryStatusWithoutPicture();
    void loadIndicatorLooks_data();
    void loadIndicatorLooks();
    void fileActionLabels_data();
    void fileActionLabels();
    void shortOperationShowsNoProgressBar();
    void shownProgressBarFinishesItsCycle();
    void messageTextFollowsItsText();
    void messageTextForwardsPressesAndSelects();

private:
    // Works only once initTestCase has filled harness_ and root_. The expression may assign, call
    // or read; its value comes back as a QVariant that the caller converts.
    QVariant eval(const QString& expression) { return harness_->evaluate(root_.get(), expression); }

    // Members are destroyed in reverse order, so the window goes first, then the harness, and last
    // the two objects whose addresses were handed to registerTheme. Moving these below root_ would
    // destroy them while the window still exists.
    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
};

void TestCommonComponents::initTestCase() {
    // The theme comes before the window, because bindings on Theme are evaluated while the window
    // is being created.
    qmltest::registerTheme(&design_, &features_);
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    root_ = harness_->create(kWindow);
    // A failed check here returns at once, so eval is not reached with a null root, and Qt Test
    // then skips the test functions.
    QVERIFY(root_);
    QVERIFY(eval("theme").toString() != QString());
}

// With neither text nor picture the avatar stays in its base state, whose name in QML is the empty
// string, and shows only the background in the invalid colour.
void TestCommonComponents::avatarWithoutTextOrPicture() {
    QCOMPARE(eval("empty.state").toString(), QString());
    QCOMPARE(eval("child(empty, 'background').color").value<QColor>(),
             eval("Theme.colorInvalid").value<QColor>());
    QVERIFY(!eval("child(empty, 'initials').visible").toBool());
    QVERIFY(!eval("child(empty, 'image').visible").toBool());
}

// The two avatars share a text and differ in size, so equal colours show that size plays no part.
// In both sums below the index is the remainder over seven plus one: 262 = 37 * 7 + 3 gives index
// 4, and 70 = 10 * 7 + 0 gives index 1.
void TestCommonComponents::generatedAvatarColour() {
    QCOMPARE(eval("ada.state").toString(), QStringLiteral("generated"));
    QTRY_VERIFY(eval("child(ada, 'initials').visible").toBool());
    QCOMPARE(eval("child(ada, 'initials').text").toString(), QStringLiteral("A"));
    const QColor colour = eval("child(ada, 'background').color").value<QColor>();
    QCOMPARE(eval("child(ada2, 'background').color").value<QColor>(), colour);
    QVERIFY(colour != eval("Theme.colorInvalid").value<QColor>());
    // "A", "d", "a" add up to 262, which leaves 3 over seven: the set's fifth colour.
    QCOMPARE(colour, eval("Theme.predefinedColors[4]").value<QColor>());
    // Bytes summing to a multiple of seven give the second colour.
    eval("ada2.text = 'F'");  // 70
    QCOMPARE(eval("child(ada2, 'background').color").value<QColor>(),
             eval("Theme.predefinedColors[1]").value<QColor>());
}

void TestCommonComponents::avatarPictureUrl() {
    eval("pictured.url = 'image://nuvaro/contact?unique=1&id=4'");
    // The address already has a query, so the size is appended with '&'. At the default size that
    // is a width of 32 and a radius of half of it, 16.
    QCOMPARE(eval("child(pictured, 'image').source.toString()").toString(),
             QStringLiteral("image://nuvaro/contact?unique=1&id=4&width=32&radius=16"));
    // An empty address stays empty; with parameters added it would no longer count as having no
    // picture.
    QCOMPARE(eval("pictured.addToUrlImageParameters('')").toString(), QString());
    // No such provider here: the picture never comes and the initials stay.
    QTRY_COMPARE(eval("pictured.status").toInt(), 3);  // Image.Error
    // A failed load leaves the state at preloaded instead of loaded, and in that state the
    // initials and their generated colour are what the user sees.
    QCOMPARE(eval("pictured.state").toString(), QStringLiteral("preloaded"));
    QTRY_VERIFY(eval("child(pictured, 'initials').visible").toBool());
    QCOMPARE(eval("child(pictured, 'background').color").value<QColor>(),
             eval("pictured.genColor('Grace Hopper')").value<QColor>());
    // A replacement picture turns the generated look off.
    eval("pictured.replacementImageUrl = 'qrc:/none.png'");
    // The replacement address is used as it stands, without the width and radius parameters.
    QCOMPARE(eval("child(pictured, 'image').source.toString()").toString(),
             QStringLiteral("qrc:/none.png"));
    QVERIFY(!eval("pictured.enableGeneratedAvatar").toBool());
}

// The own avatar of a closed side menu or of a dialog under another one: its picture comes and
// goes while it is hidden, and once shown again the initials stand on their colour (before, the
// background stayed hidden and the white initials stood on nothing).
void TestCommonComponents::pictureRemovedWhileHiddenLeavesTheColour() {
    // A real image file lets the load succeed, so the avatar reaches the loaded state although its
    // parent is hidden. The folder is deleted when this object goes out of scope, also after a
    // failed check.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString path = folder.filePath(QStringLiteral("dora.png"));
    QVERIFY(picture.save(path));
    eval(QStringLiteral("hidden.url = '%1'").arg(QUrl::fromLocalFile(path).toString()));
    QTRY_COMPARE(eval("hidden.state").toString(), QStringLiteral("loaded"));
    // In Qt Quick, visible reads false for an item under a hidden parent, whatever its own
    // setting. The parts can therefore be told apart only while closedMenu is shown.
    eval("closedMenu.visible = true");
    QVERIFY(eval("child(hidden, 'image').visible").toBool());
    QVERIFY(!eval("child(hidden, 'background').visible").toBool());
    eval("closedMenu.visible = false");
    eval("hidden.url = ''");
    // The state has to change here, with the menu still hidden; the checks after the next line
    // then show that the parts followed it.
    QCOMPARE(eval("hidden.state").toString(), QStringLiteral("generated"));
    eval("closedMenu.visible = true");
    QVERIFY(eval("child(hidden, 'background').visible").toBool());
    QCOMPARE(eval("child(hidden, 'background').color").value<QColor>(),
             eval("hidden.genColor('Dora Test')").value<QColor>());
    QTRY_VERIFY(eval("child(hidden, 'initials').visible").toBool());
    QVERIFY(!eval("child(hidden, 'image').visible").toBool());
}

void TestCommonComponents::uploadingMarkTurnsThenStandsUpright() {
    eval("status.deliveryStatus = MessageEntry.StatusUploading");
    QVERIFY(eval("child(status, 'picture').source.toString()").toString().contains("status-sending_14"));
    // Any angle above zero proves the turning has begun; the exact value depends on timing.
    QTRY_VERIFY(eval("child(status, 'picture').rotation").toReal() > 0);
    eval("status.deliveryStatus = MessageEntry.StatusDelivered");
    // The angle must be zero as soon as the status changes, and still zero 100 ms later, which
    // shows that no turn is left running to tilt the new picture.
    QCOMPARE(eval("child(status, 'picture').rotation").toReal(), 0.0);
    QTest::qWait(100);
    QCOMPARE(eval("child(status, 'picture').rotation").toReal(), 0.0);
    QVERIFY(eval("child(status, 'picture').source.toString()").toString().contains("ok_20"));
    eval("status.styleAsSelected = true");
    QCOMPARE(eval("child(status, 'picture').source.toString()").toString(),
             eval("Theme.images.selectedMessageStatusDelivered").toString());
    // A mark gone while it turned (its row scrolled away, its chat closed) lets the clock stop.
    QCOMPARE(eval("(function(){ var m = Qt.createQmlObject('import com.desktop.common 1.0;"
                  " DeliveryStatusIcon { deliveryStatus: 4 }', status.parent);"
                  " var held = TurnClock.holders; m.destroy(); return held })()")
                 .toInt(),
             1);
    QTRY_COMPARE(eval("TurnClock.holders").toInt(), 0);
    QVERIFY(!eval("TurnClock.timer.running").toBool());
}

void TestCommonComponents::deliveryStatusWithoutPicture() {
    // Values without a picture, a negative one included, must give an empty source. The mark
    // showed a delivered picture before, so the first value also proves that an old picture is not
    // kept.
    for (const char* value : {"0", "6", "-1"}) {
        eval(QStringLiteral("status.deliveryStatus = %1").arg(value));
        QCOMPARE(eval("child(status, 'picture').source.toString()").toString(), QString());
    }
}

// The first column is the name of a MessageEntry value, pasted into the expression as text.
// ContentAvailable is listed twice because its look depends on the percentage flag: ready without
// it, inProgress with it.
void TestCommonComponents::loadIndicatorLooks_data() {
    QTest::addColumn<QString>("contentState");
    QTest::addColumn<bool>("percentageOnReady");
    QTest::addColumn<QString>("state");
    QTest::newRow("absent") << "ContentAbsent" << false << "ready";
    QTest::newRow("download error") << "ContentDownloadError" << false << "invalid";
    QTest::newRow("error") << "ContentError" << false << "invalid";
    QTest::newRow("canceled") << "ContentCanceled" << false << "invalid";
    QTest::newRow("downloadable") << "ContentAvailableForDownload" << false << "availableForDownload";
    QTest::newRow("uploadable") << "ContentAvailableForUpload" << false << "availableForUpload";
    QTest::newRow("downloading") << "ContentDownloading" << false << "inProgress";
    QTest::newRow("importing") << "ContentImporting" << false << "inProgress";
    QTest::newRow("available") << "ContentAvailable" << false << "ready";
    QTest::newRow("available with percentage") << "ContentAvailable" << true << "inProgress";
}

void TestCommonComponents::loadIndicatorLooks() {
    QFETCH(QString, contentState);
    QFETCH(bool, percentageOnReady);
    QFETCH(QString, state);
    // The flag is written for each row, since the same indicator serves them all, and before the
    // status, whose look depends on it.
    eval(QStringLiteral("load.showPercentageOnReady = %1").arg(percentageOnReady ? "true" : "false"));
    eval(QStringLiteral("load.status = load.getLoadIndicatorStatusByContentState(MessageEntry.%1)")
             .arg(contentState));
    QCOMPARE(eval("load.state").toString(), state);
    if (state == QLatin1String("inProgress")) {
        // Progress is a fraction, so 1 must read as 100%.
        eval("load.progress = 1");
        QCOMPARE(eval("child(load, 'text').text").toString(), QStringLiteral("100%"));
        QVERIFY(eval("child(load, 'overlay').visible").toBool());
    }
    if (state == QLatin1String("invalid")) {
        QVERIFY(!eval("child(load, 'text').visible").toBool());
        QVERIFY(!eval("child(load, 'overlay').visible").toBool());
    }
}

// The label names the action that a click offers, so both states with work under way, exporting
// and downloading, read Cancel.
void TestCommonComponents::fileActionLabels_data() {
    QTest::addColumn<QString>("contentState");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("inProgress");
    QTest::newRow("downloadable") << "ContentAvailableForDownload" << "Download" << false;
    QTest::newRow("uploadable") << "ContentAvailableForUpload" << "Upload" << false;
    QTest::newRow("exporting") << "ContentExporting" << "Cancel" << true;
    QTest::newRow("downloading") << "ContentDownloading" << "Cancel" << true;
    QTest::newRow("available") << "ContentAvailable" << "Open" << false;
    QTest::newRow("absent") << "ContentAbsent" << "Error" << false;
}

void TestCommonComponents::fileActionLabels() {
    QFETCH(QString, contentState);
    QFETCH(QString, label);
    QFETCH(bool, inProgress);
    // The label function is checked with the state passed as an argument; the progress flag is
    // checked through the fileState property, which has to be assigned first.
    QCOMPARE(eval(QStringLiteral("file.contentStateToText(MessageEntry.%1)").arg(contentState))
                 .toString(),
             label);
    eval(QStringLiteral("file.fileState = MessageEntry.%1").arg(contentState));
    QCOMPARE(eval("file.isFileOperationInProgress").toBool(), inProgress);
    QCOMPARE(eval("file.makeBold('x')").toString(), QStringLiteral("<b>x</b>"));
    // The width must exceed that of the icon alone, so the text beside it is counted too.
    QVERIFY(eval("file.lastLineWidth").toReal() > eval("Style.icon48Width").toReal());
}

void TestCommonComponents::shortOperationShowsNoProgressBar() {
    // The spy catches a bar that appears and vanishes again during the waits, which the final look
    // at visible would miss.
    QSignalSpy shown(qvariant_cast<QObject*>(eval("bar")), SIGNAL(visibleChanged()));
    eval("bar.active = true");
    QTest::qWait(500);
    eval("bar.active = false");
    // The wait runs past the moment a delayed start would have shown the bar, so one not cancelled
    // by clearing active would be counted.
    QTest::qWait(1000);
    QCOMPARE(shown.count(), 0);
    QVERIFY(!eval("bar.visible").toBool());
}

void TestCommonComponents::shownProgressBarFinishesItsCycle() {
    eval("bar.active = true");
    // Waits out the delay before the bar appears; clearing active earlier would keep it from
    // showing at all.
    QTRY_VERIFY(eval("bar.visible").toBool());
    eval("bar.active = false");
    // The cycle under way runs to its end before the bar goes.
    QVERIFY(eval("bar.visible").toBool());
    QTRY_VERIFY_WITH_TIMEOUT(!eval("bar.visible").toBool(), 5000);
    // Set again while shown it does not start another delay.
    eval("bar.active = true");
    QTRY_VERIFY(eval("bar.visible").toBool());
    eval("bar.active = false");
    QTRY_VERIFY_WITH_TIMEOUT(!eval("bar.visible").toBool(), 5000);
}

void TestCommonComponents::messageTextFollowsItsText() {
    eval("message.text = 'Hello there'");
    // getText returns the characters without markup, so the comparison holds however the text is
    // formatted inside the control.
    QCOMPARE(eval("message.textEdit.getText(0, message.textEdit.length)").toString(),
             QStringLiteral("Hello there"));
    eval("message.text = 'Second'");
    QCOMPARE(eval("message.textEdit.getText(0, message.textEdit.length)").toString(),
             QStringLiteral("Second"));
    eval("message.selectAll()");
    QCOMPARE(eval("message.selectedText").toString(), QStringLiteral("Second"));
    // The same point is asked about before and after deselecting, so the answer must come from the
    // selection and not merely from text lying there.
    QVERIFY(eval("message.isSelectionAtPosition(1, 1)").toBool());
    eval("message.deselect()");
    QVERIFY(!eval("message.isSelectionAtPosition(1, 1)").toBool());
}

void TestCommonComponents::messageTextForwardsPressesAndSelects() {
    auto* window = qobject_cast<QQuickWindow*>(root_.get());
    QVERIFY(qmltest::activate(window));
    auto* message = qvariant_cast<QQuickItem*>(eval("message"));
    // The QML signals carry an untyped argument, which the meta-object system knows as QVariant;
    // the signature has to be spelled that way for the spy to connect.
    QSignalSpy pressed(message, SIGNAL(mousePressed(QVariant)));
    QSignalSpy released(message, SIGNAL(mouseReleased(QVariant)));
    eval("message.text = 'Press and drag over this text'");
    // Scene coordinates are also window coordinates, which is what the simulated mouse needs.
    const QPoint start = message->mapToScene(QPointF(2, 5)).toPoint();
    const QPoint end = message->mapToScene(QPointF(120, 5)).toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    // The drag goes in two steps, to x = 42 and then x = 120 in the item's own coordinates, so the
    // control sees movement with the button held before the release.
    QTest::mouseMove(window, QPoint(start.x() + 40, start.y()));
    QTest::mouseMove(window, end);
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
    // Exactly one of each: the moves in between must not be forwarded as further presses, and
    // selecting text must not swallow the release.
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(released.count(), 1);
    QVERIFY(!eval("message.selectedText").toString().isEmpty());
    eval("message.deselect()");
}

// Passes functions that build the test object instead of a finished one, so its theme objects and
// harness are constructed only when qmltest::main calls them.
int main(int argc, char** argv) {
    return qmltest::main(argc, argv, [] { return std::make_unique<TestCommonComponents>(); },
                         [] { return std::make_unique<TestCommonComponents>(); });
}

#include "tst_commoncomponents.moc"
