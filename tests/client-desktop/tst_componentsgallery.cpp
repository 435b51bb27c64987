/*
 * Draws three QML pages in a light and a dark theme and fails if a pixel of the result is pure
 * fuchsia. gallery_data pairs the page names with the themes, and for each pair gallery sets the
 * theme, builds the page, opens the dialogs it lists, grabs the window, saves the picture and
 * counts the pixels. The theme objects and the harness are shared by the rows, while each page is
 * built anew. initTestCase has to run first, because it makes the harness that builds the pages.
 */
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "clientfeatures.h"
#include "design.h"
#include "qmlharness.h"

// The shared components, the theme's components and every small dialog drawn on the X display
// in the light and the dark theme. A member the theme forgot would show in the placeholder
// fuchsia.

namespace {

// Sets the states of one control side by side, such as a LoadIndicator in four states, so that one
// picture covers them. An item that starts out closed has to be opened by the page or by gallery,
// or the pixel check can't see it; the Toast opens itself when it is completed.
const QByteArray kCommon = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0

Window {
    width: 1000
    height: 760
    visible: true
    color: Style.mainBackgroundColor
    readonly property string theme: Theme.theme

    Row {
        x: 10
        y: 10
        spacing: 20

        Column {
            width: 300
            spacing: 8
            Row {
                spacing: 8
                Avatar {}
                Avatar { text: "Ada Lovelace" }
                Avatar { text: "Grace Hopper"; size: Avatar.Size.Medium }
                Avatar { text: "Alan Turing"; size: Avatar.Size.Big }
            }
            Row {
                spacing: 8
                DeliveryStatusIcon { deliveryStatus: 1 }
                DeliveryStatusIcon { deliveryStatus: 2 }
                DeliveryStatusIcon { deliveryStatus: 3 }
                DeliveryStatusIcon { deliveryStatus: 5 }
                MessageDeliveryInfo { timestamp: "12:45"; deliveryStatus: 3 }
            }
            Row {
                spacing: 8
                UnreadIndicator { text: "7" }
                UnreadIndicator { text: "1.2K" }
                UnreadIndicator { text: "3"; highlighted: false }
                MentionIndicator {}
                MentionIndicator { highlighted: false }
            }
            Row {
                spacing: 8
                LoadIndicator { status: LoadIndicator.Status.AvailableForDownload; contentFileType: "pdf" }
                LoadIndicator { status: LoadIndicator.Status.Downloading; progress: 0.4 }
                LoadIndicator { status: LoadIndicator.Status.Ready; contentFileType: "zip" }
                LoadIndicator { status: LoadIndicator.Status.Paused; progress: 0.7 }
                ImageLoadIndicator { progress: 0.3; backgroundColor: "black"; backgroundOpacity: 0.5 }
            }
            FileInfoItemDelegate { width: 300; fileName: "annual-report.pdf"; fileSize: 123456; fileState: MessageEntry.ContentAvailable }
            FileInfoItemDelegate { width: 300; fileName: "photo.png"; fileSize: 4096; fileState: MessageEntry.ContentDownloading; fileProgress: 0.5 }
            MessageText { width: 300; text: "A message text that wraps over more than one line of the column." }
            MessageHeaderText { text: "Ada Lovelace"; style: Theme.incomingMessageStyle }
            OnImageControl { contentItem: DetailText { text: "12:45"; color: "white" } }
        }

        Column {
            width: 300
            spacing: 8
            PanelHeader { width: 300; title: "Chats"; button.iconName: "addChat" }
            WorkspaceHeader { width: 300; title: "Workspace"; canClose: true }
            PanelNotification { width: 300; text: "Authentication required"; role: Style.RoleCritical; showCloseButton: true }
            PanelNotification { width: 300; text: "New version is available" }
            AuthenticatorCodeInput {}
            Row {
                spacing: 8
                ButtonInput { width: 80; text: "15" }
                ButtonInput { width: 80; text: "20"; active: true }
                SwitchableButton { text: "3" }
                SwitchableButton { text: "5"; active: true }
                SwitchableButton { text: "9"; enabled: false }
            }
            FooterTextButton { text: "FooterTextButton" }
            // The toast places itself inside its parent.
            Item {
                width: 300
                height: 60
                Toast { text: "Link copied"; expireTimeout: -1; Component.onCompleted: open() }
            }
        }

        Column {
            width: 320
            spacing: 0
            MediumEntryDelegate { width: 320; itemIndex: 0 }
            SmallActionDelegate { width: 320; text: "SmallActionDelegate"; icon.name: "devices" }
            SmallCheckBoxDelegate { width: 320; text: "SmallCheckBoxDelegate"; checked: true }
            SmallEntryDelegate { width: 320; text: "SmallEntryDelegate"; avatarText: "Bob" }
            SmallSliderDelegate { width: 320; from: 0; to: 10; value: 4 }
            MediumEntryExtendedCheckableDelegate { width: 320; checkable: true; checked: true }
            ViewPlaceholder { width: 320; height: 220; iconName: "chatListEmpty"; text: "No chats yet" }
        }
    }
}
)";

// The ChatDelegate rows cover an unread incoming message, a draft with activity text, and a muted
// chat with a mention and an outgoing image. Two of them use new Date(), so the saved picture can
// differ from run to run. The check doesn't mind, since it looks for one colour and compares with
// no stored picture.
const QByteArray kTarget = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0

Window {
    width: 1260
    height: 520
    visible: true
    color: Style.mainBackgroundColor
    readonly property string theme: Theme.theme

    Row {
        x: 10
        y: 10
        spacing: 20

        Column {
            width: 320
            spacing: 0
            ChatDelegate { width: 320; chatName: "Ada Lovelace"; avatarText: chatName; lastMessageText: "See you"; unreadMessageCount: 3; lastMessageDirection: MessageEntry.Incoming; lastMessageType: MessageEntry.Text; lastMessageDateTime: new Date() }
            ChatDelegate { width: 320; chatName: "Team"; avatarText: chatName; draftText: "unfinished"; activityText: "typing" }
            ChatDelegate { width: 320; chatName: "Muted"; isChatMuted: true; unreadMentionCount: 1; unreadMessageCount: 12; prefixText: "Bob"; lastMessageText: "Photo"; lastMessageType: MessageEntry.Image; lastMessageDirection: MessageEntry.Outgoing; lastMessageDeliveryStatus: 3; lastMessageDateTime: new Date() }
            ChatDelegateBackground { width: 320; height: 30; highlighted: true; showShadow: true }
            ContactDelegate { width: 320; contactName: "Grace Hopper"; avatarText: contactName; details: "online"; checkable: true; checked: true }
            ContactDelegate { width: 320; contactName: "Alan Turing" }
            Row {
                spacing: 10
                FloatingIconButton { iconName: "addChat" }
                MessageBubbleBackground { width: 120; style: Theme.incomingMessageStyle }
                MessageBubbleBackground { width: 120; style: Theme.outgoingMessageStyle }
            }
        }

        Column {
            spacing: 10
            TextFieldExtended { label: "Inactive" }
            TextFieldExtended { label: "Filled"; text: "Ada" }
            TextFieldExtended { label: "Negative"; text: "wrong"; negativeHighlight: true; horizontalAlignment: Qt.AlignLeft }
            TextFieldExtended { label: "Positive"; text: "right"; positiveHighlight: true }
            WorkspaceHeaderBackground { width: 200; height: 20 }
        }

        CallBackground { status: CallBackground.Status.Connecting }
        CallBackground { status: CallBackground.Status.Talking }
    }
}
)";

// Each popup has an empty Item as its parent, which gives it a cell of its own: a to c fill the
// upper row, d and e the lower one from y 350. NoAutoClose keeps a popup open while the others
// open. Popups start closed, and gallery opens those named in the dialogs property, so a new
// dialog has to be added to that list as well.
const QByteArray kDialogs = R"(
import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0

Window {
    width: 1000
    height: 700
    visible: true
    color: Style.mainBackgroundColor
    readonly property string theme: Theme.theme
    property var dialogs: [alert, authorization, confirmation, simple, popup]

    Item { id: a; x: 0; y: 0; width: 330; height: 350 }
    Item { id: b; x: 340; y: 0; width: 330; height: 350 }
    Item { id: c; x: 680; y: 0; width: 320; height: 350 }
    Item { id: d; x: 0; y: 350; width: 330; height: 350 }
    Item { id: e; x: 340; y: 350; width: 330; height: 350 }

    Alert { id: alert; parent: a; modal: false; closePolicy: QQC.Popup.NoAutoClose }
    AuthorizationErrorMessageBox { id: authorization; parent: b; modal: false; closePolicy: QQC.Popup.NoAutoClose; text: "Your session has ended. Please sign in again." }
    ConfirmationDialog { id: confirmation; parent: c; modal: false; closePolicy: QQC.Popup.NoAutoClose; text: "Delete the chat for everyone?"; acceptButtonText: "Delete"; acceptButtonRole: Style.RoleDestructive }
    SimpleDialog { id: simple; parent: d; modal: false; closePolicy: QQC.Popup.NoAutoClose; title: "Saved"; description: "The file is in your Downloads folder." }
    CountryCodePopup { id: popup; parent: e; width: 300; height: 330; closePolicy: QQC.Popup.NoAutoClose }
}
)";

// Counts exact matches: 255, 0, 255 counts and 254, 0, 255 does not, so a fuchsia area is counted
// by its unblended pixels. An image without pixels gives 0.
int fuchsiaPixels(const QImage& image) {
    // After the conversion a pixel is one 32-bit QRgb, which the cast of the scan line below
    // relies on.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            count += qRed(line[x]) == 255 && qGreen(line[x]) == 0 && qBlue(line[x]) == 255;
        }
    }
    return count;
}

}  // namespace

class TestComponentsGallery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test finds the rows for gallery by this name, so the two names have to change together.
    void gallery_data();
    void gallery();

private:
    // Both objects are handed out by address in initTestCase. They stand before harness_ so that
    // they outlive it, since members are destroyed in reverse order.
    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
};

void TestComponentsGallery::initTestCase() {
    qmltest::registerTheme(&design_, &features_);
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
}

void TestComponentsGallery::gallery_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("theme");
    // Three pages times two themes give six rows, named like common-dark. gallery puts the same
    // name together for the screenshot.
    for (const char* page : {"common", "target", "dialogs"}) {
        for (const char* theme : {"light", "dark"}) {
            QTest::addRow("%s-%s", page, theme) << page << theme;
        }
    }
}

void TestComponentsGallery::gallery() {
    QFETCH(QString, page);
    QFETCH(QString, theme);
    // Set before the page is built, so the page starts in the theme of its row. design_ still
    // holds the theme of the row before.
    design_.setTheme(theme);
    // A name other than common and target ends at kDialogs, so a new page needs a case here as
    // well as its entry in gallery_data.
    const QByteArray& qml = page == "common" ? kCommon : page == "target" ? kTarget : kDialogs;
    // root owns the page, so the window goes when the row ends, after a failed check too.
    const std::unique_ptr<QObject> root = harness_->create(qml);
    QVERIFY(root);
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    QVERIFY(qmltest::activate(window));
    // Just the dialogs page has this property. For the other two the value is invalid, the list is
    // empty and the loop is skipped.
    const QVariantList dialogs = root->property("dialogs").toList();
    for (const QVariant& dialog : dialogs) {
        QObject* popup = qvariant_cast<QObject*>(dialog);
        QMetaObject::invokeMethod(popup, "open");
        // opened turns true when the entry transition is over, so one popup stands before the next
        // is opened. A call to open that failed would show here as a timeout.
        QTRY_VERIFY(popup->property("opened").toBool());
    }
    // Let the entry and colour animations settle.
    QTest::qWait(500);
    const QImage image = qmltest::grab(window);
    // A null image has no lines to scan, so the count below would be 0 and the row would pass with
    // nothing drawn.
    QVERIFY(!image.isNull());
    // Saved before the comparison, because a failing QCOMPARE returns at once and the picture is
    // then needed to find the item.
    qmltest::saveScreenshot(image, page + QLatin1Char('-') + theme);
    QCOMPARE(fuchsiaPixels(image), 0);
}

int main(int argc, char** argv) {
    // The test object, and Design and ClientFeatures with it, is made when the lambda is called,
    // not before screensMain starts.
    return qmltest::screensMain(argc, argv, [] { return std::make_unique<TestComponentsGallery>(); });
}

#include "tst_componentsgallery.moc"
