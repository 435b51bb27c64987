/*
 * Loads one QML window, puts it into its test states, grabs it and counts the pixels of one exact
 * colour, once for each theme. The window is built a single time and shared by both data rows, so
 * a row switches the theme on a live window and has to close the menu it opened. States that QML
 * can declare, such as disabled or checked, are set in the page. Hover, focus and the open menu
 * are brought about from C++ before the grab.
 */
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "clientfeatures.h"
#include "design.h"
#include "qmlharness.h"

// Every control on one page, in its default, hovered, disabled and checked states, drawn on
// the X display in the light and the dark theme. A member the theme forgot would show in the
// placeholder fuchsia.

namespace {

// The test finds the aliases hoverTarget, menu and focusedField by name at run time, so renaming
// one here compiles but breaks the lookup. The raw string ends at the first closing parenthesis
// followed by a double quote: a label such as "Close (x)" would cut the page short. Keep new
// controls inside the window, since what lies outside is not drawn and so not checked. Across, the
// columns need 10 + 280 + 280 + 300 + 300 + 3 * 20 = 1230 of the 1240 pixels.
const QByteArray kGallery = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Templates 2.12 as T
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.target 1.0

Window {
    id: window
    width: 1240
    height: 940
    visible: true
    color: Style.mainBackgroundColor
    readonly property string theme: Theme.theme
    property alias hoverTarget: hoverTarget
    property alias menu: menu
    property alias focusedField: focusedField

    Row {
        x: 10
        y: 10
        spacing: 20

        Column {
            width: 280
            spacing: 6
            NormalText { text: "NormalText" }
            DetailText { text: "DetailText" }
            HintText { text: "HintText" }
            MediumText { text: "MediumText" }
            CrampedText { text: "CrampedText" }
            Title { text: "Title" }
            Subtitle { text: "Subtitle" }
            BillboardText { width: 260; text: "BillboardText" }
            SectionTitle { text: "SectionTitle" }
            SectionHeader { text: "SectionHeader" }
            ClickableText { text: "ClickableText" }
            QQC.Label { text: "Label with a <a href=mailto:someone@example.org>link</a>" }
            ValidationIndicator { text: "Acceptable"; acceptable: true }
            ValidationIndicator { text: "Not acceptable" }
            HorizontalLine { width: 260 }
            DialogHeader {
                width: 280
                title: "DialogHeader"
                canGoBack: true
                hasDetails: true
                canClose: true
                showSeparator: true
            }
            QQC.PageIndicator { count: 4; currentIndex: 1 }
            QQC.BusyIndicator { running: true }
            QQC.ProgressBar { value: 0.4 }
            QQC.ProgressBar { indeterminate: true }
            Slider { value: 0.5 }
            Slider { value: 0.3; enabled: false }
        }

        Column {
            width: 280
            spacing: 6
            Button { id: hoverTarget; text: "Hovered" }
            Button { text: "Button" }
            Button { text: "Disabled"; enabled: false }
            Button { text: "Destructive"; role: Style.RoleDestructive }
            Button { text: "Mirrored"; role: Style.RoleMirrored }
            TextButton { text: "TextButton" }
            TextButton { text: "Destructive"; role: Style.RoleDestructive }
            TextButton { text: "Disabled"; enabled: false }
            Row {
                spacing: 10
                ToolButton { iconName: "moreActions" }
                ToolButton { iconName: "moreActions"; activated: true }
                ToolButton { iconName: "moreActions"; enabled: false }
                ToolButton { text: "ToolButton" }
                IconButton { iconName: "close" }
                ThemeImage { iconName: "search16" }
                ThemeImage { iconName: "delete20"; role: Style.RoleDestructive }
            }
            Row {
                spacing: 10
                CheckIndicator {}
                CheckIndicator { checked: true }
                CheckIndicator { enabled: false }
                RadioIndicator {}
                RadioIndicator { checked: true }
                SwitchIndicator {}
                SwitchIndicator { checked: true }
            }
            QQC.CheckBox { text: "CheckBox" }
            QQC.CheckBox { text: "Checked"; checked: true }
            QQC.CheckBox { text: "Disabled"; enabled: false }
            QQC.RadioButton { text: "RadioButton"; checked: true }
            ItemDelegateBackground { width: 260; height: 20; hovered: true }
        }

        Column {
            width: 300
            spacing: 6
            TextField { width: 280; placeholderText: "TextField placeholder" }
            TextField {
                id: focusedField
                width: 280
                text: "Focused with a clear button"
                ClearTextButton {}
            }
            TextField { width: 280; text: "Disabled"; enabled: false }
            TextField { width: 280; text: "secret"; echoMode: TextInput.Password }
            SearchField { width: 280 }
            SearchField { width: 280; text: "Search text" }
            TextArea { width: 280; placeholderText: "TextArea placeholder" }
            TextAreaExtended { width: 280; label: "Inactive" }
            TextAreaExtended { width: 280; label: "Negative"; text: "wrong"; negativeHighlight: true }
            TextAreaExtended { width: 280; label: "Positive"; text: "right"; positiveHighlight: true }
            PopupBackground { width: 280; height: 40; radius: Style.largeRadius }
            QQC.Pane { width: 280; height: 40 }
        }

        Column {
            width: 300
            spacing: 0
            ItemDelegate { width: 300; text: "ItemDelegate"; itemIndex: 0; iconName: "devices" }
            ItemDelegate { width: 300; text: "Highlighted"; itemIndex: 1; highlighted: true }
            ItemDelegate { width: 300; text: "Checked"; itemIndex: 2; checkable: true; checked: true }
            ItemDelegate { width: 300; text: "Disabled"; itemIndex: 3; enabled: false }
            SmallItemDelegate { width: 300; text: "SmallItemDelegate"; itemIndex: 4 }
            RadioDelegate { width: 300; text: "RadioDelegate"; isFirstItem: true }
            RadioDelegate { width: 300; text: "Checked"; checked: true }
            SwitchDelegate { width: 300; text: "SwitchDelegate"; itemIndex: 0 }
            SwitchDelegate { width: 300; text: "Checked"; itemIndex: 1; checked: true }
            Item {
                width: 300
                height: 120
                ListView {
                    anchors.fill: parent
                    clip: true
                    model: 20
                    delegate: NormalText { text: "Row " + index }
                    QQC.ScrollBar.vertical: QQC.ScrollBar { policy: QQC.ScrollBar.AlwaysOn }
                }
            }
        }
    }

    Menu {
        id: menu
        // Leaves the focus to the field with the clear button.
        modal: false
        focus: false
        x: 900
        y: 700
        T.Action { text: "Reply"; icon.name: "copy20" }
        T.Action { text: "Hidden"; property bool hidden: true }
        T.Action { text: "Disabled"; icon.name: "cut20"; enabled: false }
        QQC.MenuSeparator {}
        T.Action { text: "Delete"; icon.name: "delete20"; property int role: Style.RoleDestructive }
    }
}
)";

// Counts pixels that are exactly 255, 0, 255; a blended edge pixel such as 255, 0, 254 is not
// counted. A null image has no rows and gives 0, the same result as a page without fuchsia, so the
// caller must rule out a null image first.
int fuchsiaPixels(const QImage& image) {
    // The conversion gives four bytes per pixel whatever format the grab has, which is what makes
    // reading a scan line as QRgb valid.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // The comparison is a bool, which adds 1 or 0 to the count.
            count += qRed(line[x]) == 255 && qGreen(line[x]) == 0 && qBlue(line[x]) == 255;
        }
    }
    return count;
}

}  // namespace

class TestControlsGallery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void gallery_data();
    void gallery();

private:
    // The order of these members matters: they are destroyed in reverse, so the window goes first,
    // then the harness, and the two objects whose addresses were handed to registerTheme go last.
    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> root_;
};

// Runs once before the data rows. The theme is registered before the page is created, because the
// page's bindings read Style and Theme while it loads. If creation fails, QtTest skips the gallery
// rows, so they can rely on root_.
void TestControlsGallery::initTestCase() {
    qmltest::registerTheme(&design_, &features_);
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
    root_ = harness_->create(kGallery);
    QVERIFY(root_);
}

// The row name and the theme are the same word, so a failure names the theme. The dark row runs
// second, on the window the light row has used.
void TestControlsGallery::gallery_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
}

// Each step waits for its state to be reached before the next one starts, as menu, focus and hover
// must hold together at the moment of the grab. A failed check returns from the slot at once.
void TestControlsGallery::gallery() {
    QFETCH(QString, theme);
    design_.setTheme(theme);
    auto* window = qobject_cast<QQuickWindow*>(root_.get());
    QVERIFY(qmltest::activate(window));
    QObject* menu = qvariant_cast<QObject*>(root_->property("menu"));
    // The menu is a QML type used here without a C++ class, so it is opened by method name. Its
    // opened property turns true only once the enter transition has ended, which keeps a
    // half-faded menu out of the picture.
    QMetaObject::invokeMethod(menu, "open");
    QTRY_VERIFY(menu->property("opened").toBool());
    auto* field = qvariant_cast<QQuickItem*>(root_->property("focusedField"));
    // Focus is taken after the menu has opened, so that opening it cannot come in between. The
    // clear button is then drawn in a field that has active focus.
    field->forceActiveFocus();
    QTRY_VERIFY(field->hasActiveFocus());
    auto* hovered = qvariant_cast<QQuickItem*>(root_->property("hoverTarget"));
    // The button sits inside a Column inside a Row, while the mouse event needs window
    // coordinates. The second column starts at x = 10 + 280 + 20 = 310 and y = 10, so a button of
    // 100 by 40 would get the point 360, 30.
    const QPoint centre =
        hovered->mapToScene(QPointF(hovered->width() / 2, hovered->height() / 2)).toPoint();
    QTest::mouseMove(window, centre);
    // Hover arrives through the event loop, so the property is polled rather than read once.
    QTRY_VERIFY(hovered->property("hovered").toBool());
    // Let the colour animations of the switch and the hover settle.
    QTest::qWait(400);
    const QImage image = qmltest::grab(window);
    QVERIFY(!image.isNull());
    // Saved before the pixel check, so that a run which fails on fuchsia still leaves its picture.
    // The theme in the name, as in controls-light, keeps the two rows apart.
    qmltest::saveScreenshot(image, QStringLiteral("controls-") + theme);
    QCOMPARE(fuchsiaPixels(image), 0);
    // Leaves the menu closed for the next row, which opens it again under its own theme.
    QMetaObject::invokeMethod(menu, "close");
}

int main(int argc, char** argv) {
    // Passes a factory instead of an object, so the test and its Design and ClientFeatures members
    // are constructed inside screensMain and not before it.
    return qmltest::screensMain(argc, argv, [] { return std::make_unique<TestControlsGallery>(); });
}

#include "tst_controlsgallery.moc"
