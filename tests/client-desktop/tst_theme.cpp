/*
 * Checks that colours, sizes, fonts, texts and icon URLs read from QML match fixed expected
 * values, and that they change when the theme of a C++ Design object is switched. TestTheme
 * evaluates expressions against one small probe object and compares the results as plain values.
 * TestThemeScreens opens a window, grabs it and measures the colours of the pixels drawn. Each
 * class registers its own Design and ClientFeatures before it builds its harness, and drives the
 * theme through Design::setTheme. The TestTheme functions share one probe and one Style, so their
 * order matters: the placeholder test has to come first.
 */
#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "clientfeatures.h"
#include "design.h"
#include "qmlharness.h"

// The theme as the screens see it: the Theme singleton's colours and catalogue of themed images
// following Design, the controls' Style taking the themed values, the product's texts; and, on
// screen, a themed icon drawn in the theme's colours.

namespace {

// Prefix of the expected themed image URLs. What follows it is a file name, then "?theme=" with
// the theme name, then optional "&N=M" pairs that draw colour N of the image as colour M.
const QString kIcons = QStringLiteral("icon:///qml/imports/com/desktop/target/images/");

// Expressions are evaluated in the scope of this object, which is why they can name Style, Theme,
// CustomTexts and durations without qualification. It watches Style but does not mention Theme:
// touching Theme here would replace the placeholders before styleStartsWithPlaceholders can read
// them.
const QByteArray kProbe = R"(
import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0

QtObject {
    // shortColorAnimationDuration at each recolouring of the main background.
    property var durations: []
    property Connections watcher: Connections {
        target: Style
        function onMainBackgroundColorChanged() {
            durations.push(Style.shortColorAnimationDuration)
        }
    }
}
)";

// HexRgb leaves out alpha, so a translucent colour compares equal to its opaque form; tests that
// care about alpha check it separately. A value that is not a colour becomes an invalid QColor,
// whose name is "#000000".
QString colorName(const QVariant& value) {
    return value.value<QColor>().name(QColor::HexRgb);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. styleStartsWithPlaceholders must
// stay the first test, because the switch from placeholders to themed values happens once for the
// shared Style. Later tests that read only Style, such as styleTakesTheThemedValues, count on that
// switch having happened.
class TestTheme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void styleStartsWithPlaceholders();
    void themeFollowsDesign();
    void styleTakesTheThemedValues_data();
    void styleTakesTheThemedValues();
    void styledRadius();
    void derivedStyles();
    void catalogue_data();
    void catalogue();
    void catalogueFollowsTheTheme();
    void customTexts();

private:
    // Evaluates in the probe's context, so an assignment such as "durations = []" changes the
    // probe and is seen by later calls.
    QVariant eval(const QString& expression) {
        return harness_->evaluate(probe_.get(), expression);
    }

    // Members are destroyed in reverse order: the probe goes before the harness that created it,
    // and design_ and features_, whose addresses were given to registerTheme, go last. Keep this
    // order when adding members.
    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
    std::unique_ptr<QObject> probe_;
};

// Registration comes before the probe is created, since the probe's imports are resolved at that
// point.
void TestTheme::initTestCase() {
    qmltest::registerTheme(&design_, &features_);
    harness_ = std::make_unique<qmltest::Harness>();
    probe_ = harness_->create(kProbe);
    // A failure here, for example from a QML error in the probe, makes Qt Test skip the test
    // functions, so none of them evaluates against a null object.
    QVERIFY(probe_);
}

// Qt Test calls this after each test function and after each data row, even when a comparison
// failed and returned early. Tests may therefore switch to dark and simply end; the next one
// starts in light.
void TestTheme::cleanup() {
    design_.setTheme(QStringLiteral("light"));
}

void TestTheme::styleStartsWithPlaceholders() {
    // Before the theme is first used, every themed member shows its placeholder.
    QCOMPARE(colorName(eval("Style.mainBackgroundColor")), QStringLiteral("#ff00ff"));
    // These sizes are placeholders too: buttonFont.pixelSize is 100 here and 16 in derivedStyles,
    // once the theme is in use.
    QCOMPARE(eval("Style.fontSizeMedium").toInt(), 50);
    QCOMPARE(eval("Style.buttonFont.pixelSize").toInt(), 100);
    QCOMPARE(eval("Style.shortColorAnimationDuration").toInt(), 0);
    // This is the first expression to touch Theme, and reading it is what fills Style in. The same
    // background colour read above as #ff00ff is #ffffff on the next line, so the placeholder
    // checks cannot be moved below this one.
    QCOMPARE(eval("Theme.theme").toString(), QStringLiteral("light"));
    QCOMPARE(colorName(eval("Style.mainBackgroundColor")), QStringLiteral("#ffffff"));
    QCOMPARE(eval("Style.shortColorAnimationDuration").toInt(), 200);
    // The placeholder itself stays for whatever the theme does not set.
    QCOMPARE(colorName(eval("Style.defaultUglyColor")), QStringLiteral("#ff00ff"));
}

// Compares each palette entry with the Style member that shows the same colour: four with the main
// background, three with the secondary text. Checking both sides in both themes shows whether a
// fault lies in the palette or in its hand-over to Style.
void TestTheme::themeFollowsDesign() {
    QCOMPARE(colorName(eval("Theme.colors.four")), QStringLiteral("#ffffff"));
    QCOMPARE(colorName(eval("Style.mainBackgroundColor")), QStringLiteral("#ffffff"));
    QCOMPARE(colorName(eval("Theme.colors.three")), QStringLiteral("#9598b0"));
    QCOMPARE(colorName(eval("Style.secondaryTextColor")), QStringLiteral("#9598b0"));
    // The probe lives through all tests, so it may already hold entries from the first filling of
    // Style or from theme switches made by earlier tests. Clearing it leaves only what the next
    // setTheme causes.
    eval("durations = []");
    design_.setTheme(QStringLiteral("dark"));
    QCOMPARE(eval("Theme.theme").toString(), QStringLiteral("dark"));
    QCOMPARE(colorName(eval("Theme.colors.four")), QStringLiteral("#181d24"));
    QCOMPARE(colorName(eval("Style.mainBackgroundColor")), QStringLiteral("#181d24"));
    QCOMPARE(colorName(eval("Style.secondaryTextColor")), QStringLiteral("#a6b4c6"));
    // Recoloured at once during the switch; ordinary changes fade afterwards.
    QCOMPARE(eval("durations").toList(), QVariantList{0});
    // The single 0 above shows that the background changed once and that the duration was already
    // 0 at that moment. Had Style changed the colour before dropping the duration, the list would
    // hold 200. This line checks that the duration is put back afterwards.
    QCOMPARE(eval("Style.shortColorAnimationDuration").toInt(), 200);
}

// Each row names a Style member and its colour in both themes. Where the two columns are equal, as
// for "main theme", the row checks that switching leaves the colour alone. Where they differ, as
// for "text" with #020202 and #ffffff, it checks that the member follows the switch.
void TestTheme::styleTakesTheThemedValues_data() {
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");
    QTest::newRow("main theme") << "mainThemeColor"
                                << "#009fe3"
                                << "#009fe3";
    QTest::newRow("button hovered") << "buttonHoveredColor"
                                    << "#0287c0"
                                    << "#0287c0";
    QTest::newRow("text") << "mainTextColor"
                          << "#020202"
                          << "#ffffff";
    QTest::newRow("mirrored") << "buttonMirroredColor"
                              << "#3a6d94"
                              << "#009fe3";
    QTest::newRow("chat hovered") << "chatDelegateHoveredBackgroundColor"
                                  << "#e6f4ff"
                                  << "#1e4f68";
    QTest::newRow("border") << "borderColor"
                            << "#eff3f6"
                            << "#262d35";
    QTest::newRow("field border") << "textFieldBackgroundBorderColor"
                                  << "#eff3f6"
                                  << "#262d35";
    QTest::newRow("link") << "textLinkColor"
                          << "#3996ff"
                          << "#3996ff";
    QTest::newRow("destructive") << "destructiveActionTextColor"
                                 << "#f44336"
                                 << "#f44336";
    QTest::newRow("green") << "informativeGreenColor"
                           << "#1fe77b"
                           << "#1fe77b";
    QTest::newRow("button text") << "buttonTextColor"
                                 << "#ffffff"
                                 << "#ffffff";
    QTest::newRow("muted") << "indicatorBackgroundMutedColor"
                           << "#9598b0"
                           << "#434a54";
    QTest::newRow("viewer button") << "multimediaViewerButtonBackgroundColor"
                                   << "#000000"
                                   << "#000000";
    QTest::newRow("viewer menu") << "multimediaViewerMenuBackgroundColor"
                                 << "#181d24"
                                 << "#181d24";
    QTest::newRow("viewer hovered") << "multimediaViewerMenuBackgroundHoveredColor"
                                    << "#262d35"
                                    << "#262d35";
    QTest::newRow("selection") << "messageSelectionColor"
                               << "#8fdeff"
                               << "#0287c0";
    QTest::newRow("indicator base") << "indicatorBaseColor"
                                    << "#63abdf"
                                    << "#63abdf";
    QTest::newRow("disabled text") << "mainTextDisabledColor"
                                   << "#babebf"
                                   << "#babebf";
    QTest::newRow("hovered mirrored") << "buttonHoveredMirroredColor"
                                      << "#37678c"
                                      << "#37678c";
    QTest::newRow("dimmer") << "mainDimmerColor"
                            << "#53627b"
                            << "#53627b";
    QTest::newRow("warning") << "warningColor"
                             << "#fce80b"
                             << "#fce80b";
    QTest::newRow("outgoing wave") << "outgoingVoiceWaveBackgroundColor"
                                   << "#caf3bb"
                                   << "#caf3bb";
    QTest::newRow("incoming wave") << "incomingVoiceWaveBackgroundColor"
                                   << "#c2d9eb"
                                   << "#c2d9eb";
}

// Reads the member in light, switches, and reads it again through a fresh evaluation. The light
// check relies on cleanup() having restored the theme after the previous row.
void TestTheme::styleTakesTheThemedValues() {
    QFETCH(QString, member);
    QFETCH(QString, light);
    QFETCH(QString, dark);
    QCOMPARE(colorName(eval("Style." + member)), light);
    design_.setTheme(QStringLiteral("dark"));
    QCOMPARE(colorName(eval("Style." + member)), dark);
}

void TestTheme::styledRadius() {
    // radiusHalfWidth is resolved against the item passed in: a width of 30 gives 15. mediumRadius
    // ignores the width and gives 8 for the same item.
    QCOMPARE(eval("Style.getStyledRadius(Style.radiusHalfWidth, {width: 30})").toDouble(), 15.0);
    QCOMPARE(eval("Style.getStyledRadius(Style.mediumRadius, {width: 30})").toDouble(), 8.0);
    QCOMPARE(eval("Style.iconButtonBackgroundRadius").toDouble(), -1.0);
    QCOMPARE(eval("Style.icon48Radius").toDouble(), 24.0);
    QCOMPARE(eval("Style.textFieldBackgroundRadius").toDouble(), 20.0);
    QCOMPARE(eval("Style.textFieldBackgroundBorderWidth").toInt(), 1);
    QCOMPARE(eval("Style.progressBarHeight").toInt(), 2);
    QCOMPARE(eval("Style.textFieldExtendedHeight").toInt(), 56);
    QCOMPARE(eval("Style.smallActionDelegateIconWidth").toInt(), 24);
    const QColor toast = eval("Style.toastBackgroundColor").value<QColor>();
    // name() drops alpha, so black is checked here and the opacity on its own below. The tolerance
    // absorbs rounding when alpha is stored as an integer: 0.7 of 255 is 178.5, and 179 / 255
    // reads back as about 0.702.
    QCOMPARE(toast.name(), QStringLiteral("#000000"));
    QVERIFY(qAbs(toast.alphaF() - 0.7) < 0.01);
    QVERIFY(qAbs(eval("Style.toastBorderColor").value<QColor>().alphaF() - 0.3) < 0.01);
    QCOMPARE(eval("Style.iconButtonBackgroundColor").value<QColor>().alpha(), 0);
    // These sources are Style members but hold themed icon URLs, so they also show that images,
    // not only colours, are handed over to Style.
    QCOMPARE(eval("Style.busyIndicatorImageSource").toString(),
             kIcons + "busy_24.svg?theme=light&3=1");
    QCOMPARE(eval("Style.busyIndicatorImageSourceSize").toSizeF(), QSizeF(24, 24));
    QCOMPARE(eval("Style.clearTextButtonImageSource").toString(),
             kIcons + "clear-button.svg?theme=light");
    QCOMPARE(eval("Style.pageHeaderCloseIconName").toString(), QStringLiteral("close"));
    QCOMPARE(eval("Style.validationErrorImageSource").toString(),
             QStringLiteral("qrc:/qml/imports/com/desktop/controls/images/inline-error.svg"));
}

// Covers values that are fixed or built from the palette: fonts, avatar sizes, message styles,
// sounds. All but the last check run in the light theme.
void TestTheme::derivedStyles() {
    QCOMPARE(eval("Style.fontFamily").toString(), QStringLiteral("Lato"));
    QCOMPARE(eval("Style.fontSizeExtraLarge").toInt(), 24);
    QCOMPARE(eval("Style.fontSizeExtraSmall").toInt(), 12);
    QCOMPARE(eval("Style.buttonFont.pixelSize").toInt(), 16);
    QVERIFY(eval("Style.buttonFont.bold").toBool());
    QVERIFY(!eval("Style.textButtonFont.bold").toBool());
    QCOMPARE(eval("Theme.avatarFontFamily").toString(), QStringLiteral("Comfortaa"));
    QCOMPARE(eval("Theme.predefinedColors.length").toInt(), 8);
    QCOMPARE(colorName(eval("Theme.predefinedColors[1]")), QStringLiteral("#f0dd51"));
    QCOMPARE(eval("Theme.predefinedAvatarProperties.medium.width").toInt(), 48);
    QCOMPARE(eval("Theme.predefinedAvatarProperties.medium.radius").toInt(), 24);
    QCOMPARE(eval("Theme.predefinedAvatarProperties.big.fontSize").toInt(), 40);
    QCOMPARE(eval("Theme.pageHeaderBaseContentHeight").toInt(), 32);
    QVERIFY(qAbs(eval("Theme.chatEntryDelegateStyle.backgroundHovered").value<QColor>().alphaF() -
                 0.65) < 0.01);
    QCOMPARE(eval("Theme.incomingMessageStyle.arrowRightIconName").toString(),
             QStringLiteral("arrowRight16Blue"));
    QCOMPARE(eval("Theme.outgoingSelectedMessageStyle.arrowUpRightIconName").toString(),
             QStringLiteral("arrowUpRight14Green"));
    // The mapping has the same "N=M" form as the pairs in icon URLs. Incoming messages recolour 1
    // as 7, while outgoing ones have no mapping and give an empty string.
    QCOMPARE(eval("Theme.incomingMessageStyle.decorationColorMapping").toString(),
             QStringLiteral("1=7"));
    QCOMPARE(eval("Theme.outgoingMessageStyle.decorationColorMapping").toString(), QString());
    QCOMPARE(colorName(eval("Theme.incomingSelectedMessageStyle.headerTextColor")),
             QStringLiteral("#3a6d94"));
    QCOMPARE(colorName(eval("Theme.outgoingMessageStyle.backgroundShadowColor")),
             QStringLiteral("#cbe8ff"));
    QCOMPARE(eval("Theme.outgoingMessageStyle.headerTextSize").toInt(), 12);
    QVERIFY(eval("Theme.outgoingMessageStyle.headerTextBold").toBool());
    QCOMPARE(colorName(eval("Theme.incomingMessageStyle.deletedReplyTextColor")),
             QStringLiteral("#3a6d94"));
    QCOMPARE(eval("Theme.sounds.ringing").toString(),
             QStringLiteral("qrc:/qml/imports/com/desktop/target/sounds/ringing.wav"));
    QCOMPARE(eval("Theme.filePreviewColorMappingAudioFile").toString(),
             QStringLiteral("1=other-3"));
    QCOMPARE(colorName(eval("Theme.callRejectButtonBackgroundColor")), QStringLiteral("#f44336"));
    // Message styles have to follow the theme as well, so one nested member is read again after
    // the switch.
    design_.setTheme(QStringLiteral("dark"));
    QCOMPARE(colorName(eval("Theme.outgoingMessageStyle.backgroundColor")),
             QStringLiteral("#1e4f68"));
}

// Each row pairs an expression with the value it must give in the light theme. An invalid QVariant
// as the expected value means that the catalogue must have no such entry.
void TestTheme::catalogue_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QVariant>("expected");
    // Builds the full URL from the part that differs between rows.
    const auto icon = [](const char* rest) { return QVariant(kIcons + QLatin1String(rest)); };
    QTest::newRow("close") << "Theme.images.close" << icon("exit_20.svg?theme=light");
    // The Path form is the bare file URL, without the theme query.
    QTest::newRow("closePath") << "Theme.images.closePath" << icon("exit_20.svg");
    QTest::newRow("closeHovered") << "Theme.images.closeHovered"
                                  << icon("exit_20.svg?theme=light&3=1");
    // Not every image has every variant: close has a hovered form but no activated one, and calls
    // has no hovered one. These rows keep such names undefined.
    QTest::newRow("closeActivated") << "Theme.images.closeActivated" << QVariant();
    // Several pairs are joined by "&": this variant draws colour 3 as 1 and colour 9 as 8.
    QTest::newRow("editActivated")
        << "Theme.images.editActivated" << icon("edit_20.svg?theme=light&3=1&9=8");
    QTest::newRow("calls") << "Theme.images.calls" << icon("phone_24.svg?theme=light");
    QTest::newRow("callsHovered") << "Theme.images.callsHovered" << QVariant();
    QTest::newRow("busy24Size") << "Theme.images.busy24Size" << QVariant(QSizeF(24, 24));
    QTest::newRow("closeWhite") << "Theme.images.closeWhite"
                                << icon("exit_20.svg?theme=light&3=15");
    // The disabled form has the same URL as closeWhite in the row above.
    QTest::newRow("closeWhiteDisabled")
        << "Theme.images.closeWhiteDisabled" << icon("exit_20.svg?theme=light&3=15");
    QTest::newRow("goLeftHovered") << "Theme.images.multimediaViewerGoLeftHovered"
                                   << icon("arrowleft_20.svg?theme=light&3=15");
    QTest::newRow("redCross16") << "Theme.images.redCross16" << icon("exit_16.svg?theme=light");
    QTest::newRow("redCross16Hovered")
        << "Theme.images.redCross16Hovered" << icon("exit_16.svg?theme=light&3=13");
    QTest::newRow("callMicMute") << "Theme.images.callMicMute"
                                 << icon("fillmicrophonemute_24.svg?theme=light");
    QTest::newRow("callMicMuteActivated") << "Theme.images.callMicMuteActivated"
                                          << icon("fillmicrophonemute_24.svg?theme=light&3=15");
    QTest::newRow("audioPlayer") << "Theme.images.audioPlayer"
                                 << icon("audioplayer_light.svg?theme=light&3=15");
    QTest::newRow("onboarding") << "Theme.images.onboardingPrivacy"
                                << icon("onboarding/privacy.svg?theme=light");
    QTest::newRow("logo") << "Theme.images.logo" << icon("app_icon.svg?theme=light");
    // The hyphen rules out dot access in JavaScript, hence the brackets.
    QTest::newRow("group-members")
        << "Theme.images['group-members']" << icon("user_24.svg?theme=light");
    // This pair remaps colour 13 rather than 3, which the other single-pair rows use.
    QTest::newRow("selected error") << "Theme.images.selectedMessageStatusError"
                                    << icon("statuserror_14.svg?theme=light&13=23");
    QTest::newRow("sendMessageDisabled")
        << "Theme.images.sendMessageDisabled" << icon("send_20.svg?theme=light");
    QTest::newRow("webAuthLogo") << "Theme.images.webAuthLogo" << QVariant();
    // An animation is served from qrc rather than through an icon URL, so it carries no theme and
    // catalogueFollowsTheTheme skips it.
    QTest::newRow("activityActive")
        << "Theme.images.activityActive"
        << QVariant("qrc:/qml/imports/com/desktop/target/images/activity_active.gif");
    QTest::newRow("background") << "Theme.images.background"
                                << QVariant("qrc:/qml/imports/com/desktop/target/");
    QTest::newRow("sizes: open menu") << "Theme.images.openMenuSize" << QVariant(QSizeF(12, 20));
    QTest::newRow("sizes: player") << "Theme.images.audioPlayerSize" << QVariant(QSizeF(192, 250));
    QTest::newRow("sizes: mention24") << "Theme.images.mention24Size" << QVariant(QSizeF(14, 14));
    QTest::newRow("sizes: placeholder")
        << "Theme.images.profilePhotoPlaceholderSize" << QVariant(QSizeF(144, 144));
    QTest::newRow("sizes: status")
        << "Theme.images.messageStatusReadSize" << QVariant(QSizeF(14, 14));
    QTest::newRow("sizes: logo") << "Theme.images.logoSize" << QVariant(QSizeF(100, 100));
    QTest::newRow("sizes: onboarding")
        << "Theme.images.onboardingImageSize" << QVariant(QSizeF(256, 256));
    // From here on the rows call functions that add a mapping to a catalogue entry: for 'close'
    // the destructive form adds 3=13 and the activated form adds 3=1&9=8.
    QTest::newRow("destructive") << "Theme.getDestructiveIcon('close')"
                                 << icon("exit_20.svg?theme=light&3=13");
    QTest::newRow("activated") << "Theme.getActivatedIcon('close')"
                               << icon("exit_20.svg?theme=light&3=1&9=8");
    QTest::newRow("custom id") << "Theme.getCustomColorIdIcon('close', 7)"
                               << icon("exit_20.svg?theme=light&3=7");
    // The image's own mapping is kept and the caller's is appended: 3=13 from the catalogue, then
    // 9=8 from the argument.
    QTest::newRow("mapped") << "Theme.getImageWithMappedColors('importantSign', '9=8')"
                            << icon("important_32.svg?theme=light&3=13&9=8");
    // An empty mapping must leave the URL as it was, with no trailing "&".
    QTest::newRow("mapped, none") << "Theme.getImageWithMappedColors('close', '')"
                                  << icon("exit_20.svg?theme=light");
}

void TestTheme::catalogue() {
    QFETCH(QString, expression);
    QFETCH(QVariant, expected);
    const QVariant value = eval(expression);
    // A missing entry is tested by validity, because an invalid QVariant converts to an empty
    // string and a text comparison could not tell it from an entry that is present but empty.
    if (!expected.isValid()) {
        QVERIFY2(!value.isValid(), qPrintable(value.toString()));
    } else if (expected.userType() == QMetaType::QSizeF) {
        // Sizes are compared as QSizeF, since a size variant has no useful text form and two
        // different sizes would both turn into an empty string.
        QCOMPARE(value.toSizeF(), expected.toSizeF());
    } else {
        QCOMPARE(value.toString(), expected.toString());
    }
}

// Goes over the whole catalogue instead of chosen rows, to catch an entry that keeps the old theme
// after a switch.
void TestTheme::catalogueFollowsTheTheme() {
    // Gives the names of entries that carry a theme other than %1. Sizes are not strings and plain
    // paths have no "?theme=", so both are passed over. Returning names rather than a count makes
    // a failure show which images are stale.
    const QString others = QStringLiteral(
        "Object.keys(Theme.images).filter(function (k) { var v = Theme.images[k];"
        " return typeof v === 'string' && v.indexOf('?theme=') >= 0"
        " && v.indexOf('?theme=%1') < 0 })");
    const QString themed = QStringLiteral(
        "Object.keys(Theme.images).filter(function (k) { var v = Theme.images[k];"
        " return typeof v === 'string' && v.indexOf('?theme=') >= 0 }).length");
    const int count = eval(themed).toInt();
    // Guards the empty-list checks below: with an empty catalogue, or one whose URLs lost their
    // theme query, those would pass without testing anything.
    QVERIFY(count > 200);
    QCOMPARE(eval(others.arg("light")).toStringList(), QStringList());
    design_.setTheme(QStringLiteral("dark"));
    QCOMPARE(eval(others.arg("dark")).toStringList(), QStringList());
    // An entry that lost its "?theme=" in the switch would drop out of the list of stale names
    // unnoticed; the unchanged count rules that out.
    QCOMPARE(eval(themed).toInt(), count);
    QCOMPARE(eval("Theme.images.close").toString(), kIcons + "exit_20.svg?theme=dark");
}

void TestTheme::customTexts() {
    QCOMPARE(eval("CustomTexts.getText('UpdateRequiredTitle')").toString(),
             QStringLiteral("Update Nuvaro"));
    QCOMPARE(eval("CustomTexts.getText('PrivacyTitle')").toString(), QStringLiteral("Privacy"));
    // An unknown key gives an undefined value, not an empty string or the key itself.
    QVERIFY(!eval("CustomTexts.getText('NoSuchText')").isValid());
    QCOMPARE(eval("CustomImages.updateImageFile").toString(), QStringLiteral("update-banner"));
    QCOMPARE(eval("CustomImages.onboardingSecuritySize").toSizeF(), QSizeF(256, 235));
}

// On an X display: a themed icon drawn by a QML Image in the theme's colours.
class TestThemeScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void iconsDrawInTheThemeColours();

private:
    Design design_;
    ClientFeatures features_;
    std::unique_ptr<qmltest::Harness> harness_;
};

// Unlike TestTheme, which only compares URLs as text, this class loads the images, so it also
// calls serveIcons before any window is created.
void TestThemeScreens::initTestCase() {
    qmltest::registerTheme(&design_, &features_);
    harness_ = std::make_unique<qmltest::Harness>();
    harness_->serveIcons(&design_);
}

namespace {

// The colour most of the icon's opaque pixels have, on the white window.
QColor inkOf(const QImage& image, const QRect& area) {
    // Counting exact colours works because the flat inside of an icon repeats one value, while its
    // smoothed edges spread over many blends with white, each with few pixels.
    QMap<QRgb, int> counts;
    // QRect::bottom() and right() are the last row and column inside the rectangle, so "<=" is
    // right: an area at 10 with height 60 covers rows 10 to 69. The area must lie within the
    // image.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            // Forces alpha to opaque, so that pixels differing only in alpha count as one colour
            // and white always equals the constant below.
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            if (pixel != 0xffffffffu) {
                ++counts[pixel];
            }
        }
    }
    // Stays white if nothing was drawn, which then fails the comparison with the expected colour
    // and shows up as #ffffff in the message.
    QRgb best = 0xffffffffu;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // On a tie the strict comparison keeps the first key, the numerically lowest colour, so
        // the result does not vary between runs.
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    }
    return QColor(best);
}

// Allows 6 steps per channel for rounding while drawing, yet keeps the themes apart: the greys
// #9598b0 and #a6b4c6 differ by 17 in red alone (149 and 166), so an icon left in the old theme
// fails.
bool near(const QColor& a, const QColor& b) {
    return qAbs(a.red() - b.red()) <= 6 && qAbs(a.green() - b.green()) <= 6 &&
           qAbs(a.blue() - b.blue()) <= 6;
}

}  // namespace

// Draws the same icon twice, once as the catalogue gives it and once with 3=13. The plain one must
// show colour three of the current theme, and the mapped one #f44336 in both themes.
void TestThemeScreens::iconsDrawInTheThemeColours() {
    std::unique_ptr<QObject> object = harness_->create(R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.target 1.0

Window {
    width: 160; height: 80
    visible: true
    color: "white"
    property bool ready: plain.status === Image.Ready && mapped.status === Image.Ready
    property int failures: (plain.status === Image.Error ? 1 : 0) + (mapped.status === Image.Error ? 1 : 0)
    Image { id: plain; x: 10; y: 10; width: 60; height: 60; sourceSize: Qt.size(60, 60)
            source: Theme.images.plus }
    Image { id: mapped; x: 90; y: 10; width: 60; height: 60; sourceSize: Qt.size(60, 60)
            source: Theme.getImageWithMappedColors("plus", "3=13") }
}
)");
    // Only a view of the object; the unique_ptr above keeps ownership and closes the window at the
    // end of the test.
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    QVERIFY(window);
    // These repeat the position and size of the two Image items in the QML above and must be
    // changed together with them. They are used directly as pixel positions in the grabbed
    // picture.
    const QRect plainArea(10, 10, 60, 60);
    const QRect mappedArea(90, 10, 60, 60);
    // Both passes use the same window, so the second also shows that images already on screen are
    // redrawn when the theme changes. The theme stays dark after the loop, as this class has no
    // cleanup().
    for (const auto& [theme, grey] : {std::pair<QString, QString>{"light", "#9598b0"},
                                      std::pair<QString, QString>{"dark", "#a6b4c6"}}) {
        design_.setTheme(theme);
        // The wait also ends when an image fails to load, so that the check below reports the
        // error at once instead of after the full 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(
            window->property("ready").toBool() || window->property("failures").toInt() > 0, 10000);
        QCOMPARE(window->property("failures").toInt(), 0);
        const QImage shot = qmltest::grab(window);
        // Saved before the colour checks, because a failing QVERIFY2 returns from the function and
        // would leave no picture to look at.
        qmltest::saveScreenshot(shot, QStringLiteral("themed-icons-") + theme);
        const QColor plain = inkOf(shot, plainArea);
        const QColor mapped = inkOf(shot, mappedArea);
        QVERIFY2(near(plain, QColor(grey)), qPrintable(plain.name() + " for " + theme));
        QVERIFY2(near(mapped, QColor("#f44336")), qPrintable(mapped.name() + " for " + theme));
    }
}

// Passes factories rather than objects, so a test object and the Design inside it are constructed
// only when qmltest::main calls for them, not before it starts.
int main(int argc, char** argv) {
    return qmltest::main(
        argc, argv, [] { return std::make_unique<TestTheme>(); },
        [] { return std::make_unique<TestThemeScreens>(); });
}

#include "tst_theme.moc"
