pragma Singleton
import QtQuick 2.12

// Every colour, font, size and duration the controls draw with. The themed members start at
// loud placeholders until the theme assigns them, so that a member the theme forgets shows.
QtObject {
    id: style

    enum ControlRole {
        RoleNone,
        RoleCritical,
        RoleDestructive,
        RoleMirrored,
        RoleInvalid
    }

    readonly property string fontStyleBold: "Bold"
    readonly property string fontStyleNormal: "Regular"
    readonly property string fontStyleMedium: "Medium"
    readonly property string passwordMaskCharacter: "\u2022"
    readonly property string textSeparator: "\u2219"
    readonly property string spacedTextSeparator: " " + textSeparator + " "
    // Prefixed to rich texts whose links act as buttons.
    readonly property string textButtonCss: "<style type=\"text/css\">a { text-decoration: none; color: "
                                            + textButtonTextColor + "; }</style>"

    readonly property color defaultUglyColor: "fuchsia"
    readonly property font defaultUglyFont: Qt.font({ pixelSize: 100, bold: true })
    readonly property int defaultUsuallySmallValue: 50

    // Fixed geometry and timing.
    readonly property int largePadding: 20
    readonly property int extraLargePadding: 2 * largePadding
    readonly property int normalPadding: 16
    readonly property int mediumPadding: 12
    readonly property int smallPadding: 6
    readonly property int extraSmallPadding: 4
    readonly property int largeHorizontalMargin: largePadding
    readonly property int largeVerticalMargin: largePadding
    property int extraLargeAdaptiveHorizontalMargin: extraLargePadding
    property int extraLargeAdaptiveVerticalMargin: extraLargePadding

    readonly property int extraSmallIconWidth: 14
    readonly property int extraSmallIconHeight: 14
    readonly property size extraSmallIconSize: Qt.size(extraSmallIconWidth, extraSmallIconHeight)
    readonly property size icon14Size: extraSmallIconSize
    readonly property size icon16Size: Qt.size(16, 16)
    readonly property int icon20Width: 20
    readonly property int icon20Height: 20
    readonly property size icon20Size: Qt.size(icon20Width, icon20Height)
    readonly property int smallIconWidth: 24
    readonly property int smallIconHeight: 24
    readonly property size smallIconSize: Qt.size(smallIconWidth, smallIconHeight)
    readonly property int icon32Width: 32
    readonly property int icon32Height: 32
    readonly property size icon32Size: Qt.size(icon32Width, icon32Height)
    readonly property int bigIconWidth: 42
    readonly property int bigIconHeight: 42
    readonly property size bigIconSize: Qt.size(bigIconWidth, bigIconHeight)
    readonly property int icon48Width: 48
    readonly property int icon48Height: 48
    readonly property size icon48Size: Qt.size(icon48Width, icon48Height)
    readonly property int extraBigIconWidth: 144
    readonly property int extraBigIconHeight: 144
    readonly property size extraBigIconSize: Qt.size(extraBigIconWidth, extraBigIconHeight)
    readonly property int iconButtonWidth: 20
    readonly property int iconButtonHeight: 20
    readonly property size iconButtonSize: Qt.size(iconButtonWidth, iconButtonHeight)

    // Round avatars get half their width from the theme.
    property real smallIconRadius: 0
    property real icon32Radius: 0
    property real bigIconRadius: 0
    property real icon48Radius: 0
    property real extraBigIconRadius: 0
    readonly property real extraLargeRadius: 16
    readonly property real largeRadius: 12
    readonly property real mediumRadius: 8
    readonly property real smallRadius: 3
    // Stands for half the item's width; getStyledRadius resolves it.
    readonly property real radiusHalfWidth: -1

    readonly property int smallEntryHeight: 56
    readonly property int mediumEntryHeight: 70
    readonly property int mediumEntryLineHeight: 18
    readonly property int sectionHeaderHeight: 48
    readonly property int sectionHeaderTopPadding: 26
    readonly property int switchDelegateWidth: 50
    readonly property int switchDelegateHeight: 30
    readonly property int switchDelegateBorderWidth: 2
    readonly property int switchDelegateCheckedBorderWidth: 0
    readonly property int switchDelegatePinSize: 26
    readonly property int switchDelegateAnimationDuration: 80
    readonly property int sliderProgressHeight: 4
    readonly property size sliderIndicationSize: Qt.size(12, 12)
    readonly property int menuItemHorizontalInset: 8
    readonly property int textButtonHorizontalPadding: mediumPadding
    readonly property int textButtonVerticalPadding: extraSmallPadding
    readonly property int toastAnimationDuration: 200
    readonly property int delayedAnimationPauseDuration: 500
    readonly property int delayedAnimationDuration: 1000
    // 0 while a theme switch recolours everything at once; ordinary changes fade.
    property int shortColorAnimationDuration: 0
    property int textFieldBackgroundBorderWidth: 0
    property real textFieldBackgroundRadius: 0
    readonly property string pageHeaderBackIconName: "back"
    property string pageHeaderCloseIconName: "close"

    // Themed fonts.
    property string fontFamily: defaultUglyFont.family
    property int fontSizeExtraLarge: defaultUsuallySmallValue
    property int fontSizeLarge: defaultUsuallySmallValue
    property int fontSizeMedium: defaultUsuallySmallValue
    property int fontSizeSmall: defaultUsuallySmallValue
    property int fontSizeExtraSmall: defaultUsuallySmallValue
    property font buttonFont: defaultUglyFont
    property font textButtonFont: defaultUglyFont
    // The leading of text areas.
    readonly property FontMetrics fontMetricsSizeSmall: FontMetrics {
        font.family: style.fontFamily
        font.pixelSize: style.fontSizeSmall
        font.styleName: "Regular"
    }

    // Themed colours.
    property color mainTextColor: defaultUglyColor
    property color mainTextActiveColor: defaultUglyColor
    property color mainTextHintColor: defaultUglyColor
    property color subTextHintColor: defaultUglyColor
    property color mainTextInactiveHintColor: defaultUglyColor
    property color mainTextInactiveColor: defaultUglyColor
    property color mainTextDisabledColor: defaultUglyColor
    property color mainTextSelectedColor: defaultUglyColor
    property color secondaryTextColor: defaultUglyColor
    property color textLinkColor: defaultUglyColor
    property color titleTextColor: defaultUglyColor
    property color subtitleTextColor: defaultUglyColor
    property color dialogHeaderTextColor: defaultUglyColor
    property color mainThemeColor: defaultUglyColor
    property color mainBackgroundColor: defaultUglyColor
    property color mainAlternativeBackgroundColor: defaultUglyColor
    property color backgroundHighlightedColor: defaultUglyColor
    property color chatDelegateHoveredBackgroundColor: defaultUglyColor
    property color mainSelectionColor: defaultUglyColor
    property color messageSelectionColor: defaultUglyColor
    property color mainModalDimmerColor: defaultUglyColor
    property color mainDimmerColor: defaultUglyColor
    property color warningColor: defaultUglyColor
    property color borderColor: defaultUglyColor
    property color shadowColor: defaultUglyColor
    property color mainShadowColor: defaultUglyColor
    property color popupShadowColor: defaultUglyColor
    property color scrollbarColor: defaultUglyColor
    property color messageBubbleDateTimeTextColor: defaultUglyColor
    property color colorImageDefaultColor: defaultUglyColor
    property color itemDelegateBackgroundColor: defaultUglyColor
    property color itemDelegateBackgroundHoveredColor: defaultUglyColor
    property color itemDelegateBackgroundPressedColor: defaultUglyColor
    property color itemDelegateBackgroundPressedEffectColor: defaultUglyColor
    property color itemDelegateBackgroundCurrentItemColor: defaultUglyColor
    property color menuItemHoverColor: defaultUglyColor
    property color menuItemPressedColor: defaultUglyColor
    property color menuItemPressedEffectColor: defaultUglyColor
    property color buttonColor: defaultUglyColor
    property color buttonMirroredColor: defaultUglyColor
    property color buttonCriticalColor: defaultUglyColor
    property color buttonDisabledColor: defaultUglyColor
    property color buttonHoveredColor: defaultUglyColor
    property color buttonHoveredMirroredColor: defaultUglyColor
    property color buttonHoveredCriticalColor: defaultUglyColor
    property color buttonTextColor: defaultUglyColor
    property color buttonTextDisabledColor: defaultUglyColor
    property color textButtonTextColor: defaultUglyColor
    property color textButtonHoveredBackgroundColor: defaultUglyColor
    property color destructiveActionTextColor: defaultUglyColor
    property color destructiveActionBackgroundColor: defaultUglyColor
    property color toolButtonBackgroundColor: defaultUglyColor
    property color toolButtonBackgroundHoveredColor: defaultUglyColor
    property color toolButtonCriticalBackgroundHoveredColor: defaultUglyColor
    property color iconButtonBackgroundColor: defaultUglyColor
    property color indicatorTextColor: defaultUglyColor
    property color indicatorBaseColor: defaultUglyColor
    property color indicatorBackgroundColor: defaultUglyColor
    property color indicatorBackgroundMutedColor: defaultUglyColor
    property color informativeRedColor: defaultUglyColor
    property color informativeGreenColor: defaultUglyColor
    property color pageIndicatorActiveColor: defaultUglyColor
    property color pageIndicatorActiveHoverColor: defaultUglyColor
    property color pageIndicatorInactiveColor: defaultUglyColor
    property color pageIndicatorInactiveHoverColor: defaultUglyColor
    property color sliderIndicatorColor: defaultUglyColor
    property color sliderIndicatorDisabledColor: defaultUglyColor
    property color sliderProgressColor: defaultUglyColor
    property color sliderProgressFillColor: defaultUglyColor
    property color textFieldBackgroundColor: defaultUglyColor
    property color textFieldFocusedBackgroundColor: defaultUglyColor
    property color textFieldBackgroundBorderColor: defaultUglyColor
    property color searchFieldBackgroundColor: defaultUglyColor
    property color searchFieldFocusedBackgroundColor: defaultUglyColor
    property color searchFieldFocusedBackgroundBorderColor: defaultUglyColor
    property color toastBackgroundColor: defaultUglyColor
    property color toastBorderColor: defaultUglyColor
    property color toastTextColor: defaultUglyColor
    property color outgoingVoiceWaveProgressColor: defaultUglyColor
    property color outgoingVoiceWaveBackgroundColor: defaultUglyColor
    property color incomingVoiceWaveProgressColor: defaultUglyColor
    property color incomingVoiceWaveBackgroundColor: defaultUglyColor
    property color multimediaViewerMenuBackgroundColor: defaultUglyColor
    property color multimediaViewerMenuBackgroundHoveredColor: defaultUglyColor
    property color multimediaViewerButtonBackgroundColor: defaultUglyColor
    // Themed sizes.
    property int itemBorderWidth: defaultUsuallySmallValue
    property int controlBorderWidth: defaultUsuallySmallValue
    property int progressBarHeight: defaultUsuallySmallValue
    property int textFieldExtendedWidth: defaultUsuallySmallValue
    property int textFieldExtendedHeight: defaultUsuallySmallValue
    property real iconButtonBackgroundRadius: defaultUsuallySmallValue
    property real toolButtonSmallBackgroundRadius: smallRadius
    property real toolButtonMediumBackgroundRadius: mediumRadius
    property int smallActionDelegateIconWidth: defaultUsuallySmallValue
    property int smallActionDelegateIconHeight: defaultUsuallySmallValue

    // Themed images.
    property string busyIndicatorImageSource: ""
    property size busyIndicatorImageSourceSize: Qt.size(defaultUsuallySmallValue,
                                                        defaultUsuallySmallValue)
    property string clearTextButtonImageSource: Qt.resolvedUrl("images/clear_button.svg")
    property string clearTextButtonHoveredImageSource: Qt.resolvedUrl("images/clear_button_hovered.svg")
    property string searchFieldImageSource: Qt.resolvedUrl("images/search-content.svg")
    readonly property string validationCheckImageSource: Qt.resolvedUrl("images/green-check-icon.svg")
    readonly property string validationCrossImageSource: Qt.resolvedUrl("images/red-cross-icon.svg")
    readonly property string validationErrorImageSource: Qt.resolvedUrl("images/inline-error.svg")

    function getStyledRadius(radius, item) {
        return radius === radiusHalfWidth ? item.width / 2 : radius
    }

    function prepareThemeChange() {
        shortColorAnimationDuration = 0
    }

    function completeThemeChange() {
        shortColorAnimationDuration = 200
    }
}
