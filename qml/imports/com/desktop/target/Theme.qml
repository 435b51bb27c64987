pragma Singleton
import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The active theme for the screens: named colours, derived styles, the catalogue of themed
// images and the sounds. Every change of theme rebuilds the catalogue and pushes the themed
// values into the controls' Style.
QtObject {
    id: root

    enum ImageType {
        Hoverable = 1,
        Activatable = 2,
        Disablable = 4
    }

    readonly property string theme: Design.theme
    onThemeChanged: initTheme()
    Component.onCompleted: initTheme()

    readonly property ColorScheme colors: ColorScheme {}

    readonly property color colorBlue5: "#37678c"
    readonly property color colorGray3: "#babebf"
    readonly property color informativeRedBackgroundColor: "#fd7e70"
    readonly property color informativeOrangeBackgroundColor: "#f0c140"
    readonly property color informativeGreenBackgroundColor: "#7cd6b5"
    readonly property color informativeNormalBackgroundColor: "#babbbb"
    readonly property color colorInvalid: "#f7f7f7"
    readonly property color colorShadow1: colors.colorShadow1
    readonly property color colorShadow2: colors.colorShadow2

    // The colours of avatars without a picture.
    readonly property var predefinedColors: [colors.other1, colors.other2, colors.other3,
        colors.other4, colors.other5, colors.other6, colors.other7, colors.other8]

    readonly property int pageHeaderBaseHeight: 72
    readonly property int pageHeaderBaseContentHeight: 72 - 2 * Style.largePadding
    readonly property int pageFooterBaseHeight: 56
    readonly property int sidebarSize: 80
    readonly property real bigSidebarElementBackgroundRadius: Style.extraBigIconRadius

    readonly property QtObject notificationStyle: QtObject {
        readonly property int popupWidth: 375
        readonly property int popupHeight: 86
        readonly property int radius: 2
    }

    readonly property font buttonFont: Qt.font({
        family: Style.fontFamily, styleName: Style.fontStyleNormal,
        pixelSize: Style.fontSizeMedium, bold: true })
    readonly property font textButtonFont: Qt.font({
        family: Style.fontFamily, styleName: Style.fontStyleNormal,
        pixelSize: Style.fontSizeMedium, bold: false })
    // The initials of avatars without a picture.
    readonly property string avatarFontFamily: "Comfortaa"

    readonly property var predefinedAvatarProperties: ({
        small: { width: Style.icon32Width, radius: Style.icon32Radius, padding: 0,
                 fontSize: Style.fontSizeExtraSmall, borderWidth: 0 },
        medium: { width: Style.icon48Width, radius: Style.icon48Radius, padding: 0,
                  fontSize: 18, borderWidth: 0 },
        big: { width: Style.extraBigIconWidth, radius: Style.extraBigIconRadius, padding: 0,
               fontSize: 40, borderWidth: 0 }
    })

    readonly property QtObject chatEntryDelegateStyle: QtObject {
        readonly property int normalWidth: 320
        readonly property int normalHeight: 74
        readonly property color background: Style.mainBackgroundColor
        readonly property color backgroundHovered: Qt.rgba(background.r, background.g,
                                                           background.b, 0.65)
        readonly property color backgroundTransparent: Qt.rgba(background.r, background.g,
                                                               background.b, 0)
        readonly property color backgroundHighlighted: Style.backgroundHighlightedColor
        readonly property color shadowColor: Style.shadowColor
        readonly property int shadowHorizontalOffset: 0
        readonly property int shadowVerticalOffset: 2
        readonly property color secondaryTextColor: Style.secondaryTextColor
        readonly property color badgeColor: colors.eight
        readonly property color badgeTextColor: Style.mainTextActiveColor
        readonly property int badgeHeight: 18
        readonly property real badgeRadius: Style.smallRadius
        readonly property int borderHeight: Style.itemBorderWidth
    }

    readonly property MessageStyle incomingMessageStyle: MessageStyle {
        iconNameSuffix: "Blue"
        decorationColor: colors.seven
        decorationColorMapping: "1=7"
        deliveryTextColor: colors.seven
        headerTextColor: colors.seven
        headerTextSize: Style.fontSizeExtraSmall
        backgroundColor: colors.nine
        backgroundShadowColor: colors.eleven
        backgroundRadius: Style.mediumRadius
        deletedMessageTextColor: decorationColor
        deletedReplyTextColor: decorationColor
    }
    readonly property MessageStyle incomingSelectedMessageStyle: MessageStyle {
        iconNameSuffix: "Blue"
        decorationColor: colors.seven
        decorationColorMapping: "1=7"
        deliveryTextColor: colors.twentyFive
        headerTextColor: colors.twentyFive
        headerTextSize: Style.fontSizeExtraSmall
        backgroundColor: colors.nine
        backgroundShadowColor: colors.eleven
        backgroundRadius: Style.mediumRadius
        deletedMessageTextColor: decorationColor
        deletedReplyTextColor: decorationColor
    }
    readonly property MessageStyle outgoingMessageStyle: MessageStyle {
        iconNameSuffix: "Green"
        decorationColor: colors.one
        deliveryTextColor: colors.one
        headerTextColor: colors.one
        headerTextSize: Style.fontSizeExtraSmall
        backgroundColor: colors.eight
        backgroundShadowColor: colors.ten
        backgroundRadius: Style.mediumRadius
        deletedMessageTextColor: decorationColor
        deletedReplyTextColor: decorationColor
    }
    readonly property MessageStyle outgoingSelectedMessageStyle: MessageStyle {
        iconNameSuffix: "Green"
        decorationColor: colors.one
        deliveryTextColor: colors.twentyFive
        headerTextColor: colors.twentyFive
        headerTextSize: Style.fontSizeExtraSmall
        backgroundColor: colors.eight
        backgroundShadowColor: colors.ten
        backgroundRadius: Style.mediumRadius
        deletedMessageTextColor: decorationColor
        deletedReplyTextColor: decorationColor
    }

    readonly property int messageViewSpacing: Style.largePadding
    readonly property color messagePageBackgroundColor: colors.four
    readonly property color messageHighlightColor: colors.twentyTwo
    readonly property color messageBubbleIncomingDeliveryTextColor: colors.seven
    readonly property color messageBubbleDateTimeBackgroundColor: colors.nine
    readonly property color messageBubbleOutgoingDeliveryTextColor: colors.one

    readonly property size filePreviewSize: Style.icon48Size
    readonly property real filePreviewRadius: 6
    readonly property string filePreviewColorMappingTextFile: "1=other-1"
    readonly property string filePreviewColorMappingVideoFile: "1=other-2"
    readonly property string filePreviewColorMappingAudioFile: "1=other-3"
    readonly property string filePreviewColorMappingImageFile: "1=other-4"
    readonly property string filePreviewColorMappingDocumentFile: "1=other-5"
    readonly property string filePreviewColorMappingOtherFile: "1=other-6"

    readonly property int callWindowBorderSize: 2
    readonly property color callTextColor: colors.six
    readonly property color callSubTextColor: colors.three
    readonly property color callWindowBorderColor: colors.nine
    readonly property color callWindowBackgroundColor: colors.four
    readonly property color callButtonBackgroundColor: "transparent"
    readonly property color callDisabledButtonBackgroundColor: colors.nine
    readonly property color callHoveredButtonBackgroundColor: colors.nine
    readonly property color callActiveButtonBackgroundColor: colors.one
    readonly property color callAcceptButtonBackgroundColor: colors.one
    readonly property color callRejectButtonBackgroundColor: colors.thirteen
    readonly property color callAcceptHoveredButtonBackgroundColor: colors.two
    readonly property color callRejectHoveredButtonBackgroundColor: colors.thirteen

    readonly property var sounds: ({
        busy: Qt.resolvedUrl("sounds/busy.wav"),
        dialing: Qt.resolvedUrl("sounds/dialing.wav"),
        ending: Qt.resolvedUrl("sounds/ending.wav"),
        reconnecting: Qt.resolvedUrl("sounds/reconnecting.wav"),
        ringing: Qt.resolvedUrl("sounds/ringing.wav"),
        notification: Qt.resolvedUrl("sounds/notification.wav")
    })

    // The catalogue of themed images: for each name its "icon" URL for the active theme, the
    // URL without query (name + "Path"), its size (name + "Size") and the URLs of its hovered,
    // activated and disabled states where it has them.
    property var images: ({})
    property var catalogue: ({})

    function initTheme() {
        Style.prepareThemeChange()
        colors.themeName = root.theme
        initImages()
        initStyle()
        Style.completeThemeChange()
    }

    // Millimetres to pixels.
    function dp(value) {
        var screens = Qt.application.screens
        return screens.length > 0 ? value * screens[0].pixelDensity : value
    }

    function iconPath(sourceName) {
        return String(Qt.resolvedUrl("images/" + sourceName + ".svg")).replace(/^qrc:/, "icon://")
    }

    function themedIconUrl(sourceName) {
        return iconPath(sourceName) + "?theme=" + root.theme
    }

    function composeImageData(imageName, sourceName, size, type, colorMap) {
        if (sourceName === undefined || sourceName === null || sourceName === "")
            sourceName = imageName
        if (type !== undefined && type !== null) {
            if (colorMap === undefined || colorMap === null)
                colorMap = {}
            // Hoverable, Activatable
            if ((type & 1) && colorMap.hovered === undefined)
                colorMap.hovered = "3=1"
            if ((type & 2) && colorMap.activated === undefined)
                colorMap.activated = "3=1&9=8"
        }
        if (colorMap && colorMap.normal !== undefined) {
            ["hovered", "activated", "disabled"].forEach(function (state) {
                if (colorMap[state] === undefined)
                    colorMap[state] = colorMap.normal
            })
        }
        var themed = themedIconUrl(sourceName)
        catalogue[imageName + "Path"] = iconPath(sourceName)
        catalogue[imageName] = colorMap && colorMap.normal ? themed + "&" + colorMap.normal : themed
        catalogue[imageName + "Size"] = size
        // A name defined again keeps only what its last definition gives it.
        var states = { hovered: "Hovered", activated: "Activated", disabled: "Disabled" }
        for (var state in states) {
            if (colorMap && colorMap[state])
                catalogue[imageName + states[state]] = themed + "&" + colorMap[state]
            else
                delete catalogue[imageName + states[state]]
        }
    }

    function initImages() {
        catalogue = {}
        var H = 1  // Theme.ImageType.Hoverable
        var A = 2  // Theme.ImageType.Activatable
        var D = 4  // Theme.ImageType.Disablable
        var small = Style.smallIconSize
        var button = Style.iconButtonSize
        var i14 = Style.icon14Size
        var i16 = Style.icon16Size
        var i20 = Style.icon20Size
        var xs = Style.extraSmallIconSize
        var big = Style.bigIconSize
        var i32 = Style.icon32Size
        var i48 = Style.icon48Size
        var xl = Style.extraBigIconSize
        var empty = Qt.size(136, 136)
        var normal = function (mapping) { return { normal: mapping } }

        composeImageData("appIcon", "app_icon", CustomImages.appIconSize)
        composeImageData("logo", CustomImages.logo, CustomImages.logoSize)
        composeImageData("logoForOpenContainer", CustomImages.logoForOpenContainer,
                         CustomImages.logoForOpenContainerSize)
        composeImageData("logoDetailed", CustomImages.logoDetailed, CustomImages.logoDetailedSize)
        composeImageData("logoDetailedLarge", CustomImages.logoDetailedLarge,
                         CustomImages.logoDetailedLargeSize)
        composeImageData("notificationPattern", "notification-pattern_100", Qt.size(100, 24))
        composeImageData("notificationPositionMonitor", "notification-position-monitor_326",
                         Qt.size(326, 222))
        composeImageData("cryptocontainerBanner", "cryptocontainer-banner", Qt.size(375, 750))
        composeImageData("onboardingSecretChats", "onboarding/secret-chats",
                         CustomImages.onboardingSecretChatsSize)
        composeImageData("onboardingEncryption", "onboarding/encryption",
                         CustomImages.onboardingEncryptionSize)
        composeImageData("onboardingPrivacy", "onboarding/privacy",
                         CustomImages.onboardingPrivacySize)
        composeImageData("onboardingSecurity", "onboarding/security",
                         CustomImages.onboardingSecuritySize)
        composeImageData("updateBanner", CustomImages.updateImageFile, CustomImages.updateBannerSize)
        composeImageData("logoForImportingContacts", "importing-account-data", Qt.size(256, 235))
        composeImageData("blockedContactListEmpty", "no-blocked-contacts", empty)
        composeImageData("chatListEmpty", "no-messages", empty)
        composeImageData("contactListEmpty", "no-contacts", empty)
        composeImageData("fileInfoListEmpty", "no-files-and-media", empty)
        composeImageData("nothingFound", "no-result", empty)
        composeImageData("profilePhotoPlaceholder", "no-photo-profile", xl)
        composeImageData("addChat", "plus_20", button, H)
        composeImageData("openChat", "newchat_24", big)
        composeImageData("openChatWhite", "newchat_24", small, undefined, normal("1=4"))
        composeImageData("joinChat", "newchat_24", small)
        composeImageData("openPrivateChat", "favourites_24", small)
        composeImageData("openSecurityOptions", "security_24", small)
        composeImageData("technicalInfo", "help_24", small)
        composeImageData("blockedContactList", "blockuser_24", small)
        composeImageData("fonts24", "fonts_24", small)
        composeImageData("openSupportChat", "support_24", small)
        composeImageData("devices", "device_24", small)
        composeImageData("pickTheme", "picktheme_24", small)
        composeImageData("notificationSettings", "notificationssettings_24", small)
        composeImageData("autoDownloadSettings", "autodownloading_24", small)
        composeImageData("cryptocontainerSettings", "cryptocontainer_24", small)
        composeImageData("logout", "leave_24", small)
        composeImageData("groupChat", "group", Qt.size(18, 18))
        composeImageData("mutedChat", "notificationoff_14", Qt.size(14, 14))
        composeImageData("multimediaViewerLoadIndicator", "status-sending_14", small)
        composeImageData("importantSign", "important_32", i32, undefined, normal("3=13"))
        composeImageData("filesIcon", "files_20_light", i20, undefined, normal("3=1"))
        composeImageData("messageStatusSending", "status-sending_14", xs, undefined, normal("3=1"))
        composeImageData("messageStatusSent", "statussent_14", xs, undefined, normal("3=1"))
        composeImageData("messageStatusDelivered", "ok_20", xs, undefined, normal("3=1"))
        composeImageData("messageStatusRead", "statusdelivered_14", xs, undefined, normal("3=1"))
        composeImageData("messageStatusError", "statuserror_14", xs, undefined, normal("3=13"))
        composeImageData("selectedMessageStatusSending", "status-sending_14", xs, undefined,
                         normal("3=23"))
        composeImageData("selectedMessageStatusSent", "statussent_14", xs, undefined,
                         normal("3=23"))
        composeImageData("selectedMessageStatusDelivered", "ok_20", xs, undefined, normal("3=23"))
        composeImageData("selectedMessageStatusRead", "statusdelivered_14", xs, undefined,
                         normal("3=23"))
        composeImageData("selectedMessageStatusError", "statuserror_14", xs, undefined,
                         normal("13=23"))
        composeImageData("android", "fillandroid_16", i16)
        composeImageData("apple", "fillapple_16", i16)
        composeImageData("linux", "filllinux_16", i16)
        composeImageData("windows", "fillwin_16", i16)
        composeImageData("password", "password_24", small)
        composeImageData("changeCodeWord", "changecodeword_24", small)
        composeImageData("changePassword", "changepassword_24", small)
        composeImageData("lock", "twofa_24", small)
        composeImageData("attachmentCancelIcon", "no_20", button)
        composeImageData("attachmentDownloadIcon", "attachment-download_20", button, undefined,
                         normal("4=15"))
        composeImageData("attachmentBackground", "attachment-background_48", i48)
        composeImageData("multimediaViewerGoLeft", "arrowleft_20", button, H,
                         { normal: "3=15", hovered: "3=15" })
        composeImageData("multimediaViewerGoRight", "arrowright_20", button, H,
                         { normal: "3=15", hovered: "3=15" })
        composeImageData("back", "arrowleft_20", button, H)
        composeImageData("close", "exit_20", button, H)
        composeImageData("closeWhite", "exit_20", button, D, normal("3=15"))
        composeImageData("edit", "edit_20", button, H | A)
        composeImageData("plus", "plus_20", button)
        composeImageData("addFiles", "add_20", button, H)
        composeImageData("mention14", "mention_14", i14)
        composeImageData("arrowUpRight14Blue", "arrowsquareright-14-light-blue", i14)
        composeImageData("arrowUpRight14Green", "arrowsquareright-14-light-green", i14)
        composeImageData("arrowRight16Blue", "arrow-right-16-blue", i16)
        composeImageData("arrowRight16Green", "arrow-right-16-green", i16)
        composeImageData("arrowBlueRight", "arrow-blue-right", small)
        composeImageData("arrowGreenRight", "arrow-green-right", small)
        composeImageData("arrowUp", "arrowup_20", button)
        composeImageData("arrowSimpleRight14", "arrowsimpleright_14", i14)
        composeImageData("arrowDown24", "arrowdown_24", small, undefined, normal("3=15"))
        composeImageData("abort24", "exit_24", small, undefined, normal("3=15"))
        composeImageData("busy24", "busy_24", small, undefined, normal("3=1"))
        composeImageData("close16", "exit_16", i16)
        composeImageData("redCross16", "exit_16", i16, H, { hovered: "3=13" })
        composeImageData("clear16", "exit_16", i16, H)
        composeImageData("search16", "search_16", i16)
        composeImageData("bold20", "bold_20", i20)
        composeImageData("copy20", "copy_20", i20)
        composeImageData("copyEmail20", "mention_20", i20)
        composeImageData("copyLink20", "link_20", i20)
        composeImageData("phone20", "phone_20", i20)
        composeImageData("copySelection20", "copyselect_20", i20)
        composeImageData("createLink20", "addlink_20", i20)
        composeImageData("cut20", "cut_20", i20)
        composeImageData("delete20", "delete_20", i20)
        composeImageData("edit20", "edit_20", i20)
        composeImageData("editLink20", "editlink_20", i20)
        composeImageData("favorites20", "favourites_20", i20)
        composeImageData("formatting20", "formatting_20", i20)
        composeImageData("forward20", "arrowsquareright_20", i20)
        composeImageData("info20", "help_20", i20)
        composeImageData("italic20", "italic_20", i20)
        composeImageData("markAsRead20", "markasread_20", i20)
        composeImageData("notificationOff20", "notificationoff_20", i20)
        composeImageData("notificationOn20", "notificationon_20", i20)
        composeImageData("paste20", "paste_20", i20)
        composeImageData("redo20", "arrowcircleright_20", i20)
        composeImageData("reply20", "arrowsquarerighttop_20", i20)
        composeImageData("saveAs20", "saveas_20", i20)
        composeImageData("select20", "ok_20", i20)
        composeImageData("selectAll20", "selectall_20", i20)
        composeImageData("undo20", "arrowcircleleft_20", i20)
        composeImageData("goToMessage20", "tomessage_20", i20)
        composeImageData("link24", "link_24", small)
        composeImageData("mention24", "mention_24", i14)
        composeImageData("favorites24", "favourites_24", small)
        composeImageData("clearTextButton", "clear-button", xs)
        composeImageData("searchContentImageSource", "search_20", button)
        composeImageData("openFilesAction", "filesandmedia_24", small)
        composeImageData("joinLinkAction", "link_20", small)
        composeImageData("joinLinkArrow", "arrowsquareright_24", small)
        composeImageData("group-members", "user_24", small)
        composeImageData("notifications", "notificationon_24", small)
        composeImageData("acceptAction", "yes_20", button)
        composeImageData("action-add-contact", "plus_24", small)
        composeImageData("action-call", "phone_24", small)
        composeImageData("clearAction", "refresh_24", small)
        composeImageData("closeAction", "no_24", small)
        composeImageData("deleteAction", "delete_24", small)
        composeImageData("leaveAction", "leave_24", small)
        composeImageData("addContactAction", "add_24", small)
        composeImageData("addContactActionBig", "add_48", i48)
        composeImageData("blockContactAction", "contact-action-block", small)
        composeImageData("deleteContactAction", "delete_24", small)
        composeImageData("sideMenu", "menu_20", button, H)
        composeImageData("calls", "phone_20", small, H)
        composeImageData("calls", "phone_24", small)
        composeImageData("chats", "chats_24", small, A)
        composeImageData("files", "filesandmedia_20", button)
        composeImageData("channel", "channel_24", small)
        composeImageData("contacts", "contacts_24", small)
        composeImageData("favorites", "favourites_24", small)
        composeImageData("group", "users_24", small)
        composeImageData("settings", "settings_24", small)
        composeImageData("share", "share_24", small)
        composeImageData("photo", "photo_20", button)
        composeImageData("photoIcon", "photo_42", big)
        composeImageData("photoDelete", "delete_42", big)
        composeImageData("attach", "attach_20", button, H | A)
        composeImageData("sendMessage", "fillsend_20", button, A)
        composeImageData("scrollToBottom", "arrowdown_20", button)
        composeImageData("fileSorting", "filter_20", Qt.size(20, 20), H | A)
        composeImageData("moreActions", "morehorizont_20", button, H | A)
        composeImageData("openMenu", "morevertical_20", Qt.size(12, 20), H)
        composeImageData("searchContent", "search_20", Qt.size(20, 20), H | A)
        composeImageData("microphone", "microphone_20", button, H)
        composeImageData("playPlayback", "fillplay_20", button)
        composeImageData("pausePlayback", "fillpause_20", button)
        composeImageData("speaker", "fillloud_24_light", small, undefined, normal("3=15"))
        composeImageData("speakerDisabled", "fillloudoff_24_light", small, undefined,
                         normal("3=15"))
        composeImageData("rewindBack", "rewindleft_24_light", small, undefined, normal("3=15"))
        composeImageData("rewindForward", "rewindright_24_light", small, undefined,
                         normal("3=15"))
        composeImageData("play", "fillplay_32_light", i32, undefined, normal("3=15"))
        composeImageData("pause", "fillpause_32_light", i32, undefined, normal("3=15"))
        composeImageData("audioPlayer", "audioplayer_light", Qt.size(192, 250), undefined,
                         normal("3=15"))
        composeImageData("callMicMute", "fillmicrophonemute_24", small, undefined,
                         { activated: "3=15" })
        composeImageData("acceptCall", "fillcall_24", small, undefined, normal("3=4"))
        composeImageData("rejectCall", "fillcallend_24", small, undefined, normal("3=4"))
        composeImageData("callBackground1", "call-background-1_210", Qt.size(210, 210), A)
        composeImageData("callBackground2", "call-background-2_440", Qt.size(440, 440), A)
        composeImageData("callBackground3", "call-background-3_352", Qt.size(352, 352), A)
        composeImageData("callBackground4", "call-background-4_440", Qt.size(440, 440), A)
        composeImageData("callIncomingSuccessful", "arrowleftdown_16", i16, undefined,
                         normal("3=1"))
        composeImageData("callIncomingCanceled", "arrowleftdown_16", i16)
        composeImageData("callIncomingDeclined", "arrowleftdown_16", i16, undefined,
                         normal("3=13"))
        composeImageData("callOutgoingSuccessful", "arrowleftup_16", i16, undefined,
                         normal("3=1"))
        composeImageData("callOutgoingCanceled", "arrowleftup_16", i16)
        composeImageData("callOutgoingDeclined", "arrowleftup_16", i16, undefined,
                         normal("3=13"))
        composeImageData("callsEmpty", "empty-calls", xl)
        composeImageData("callIncoming", "callstatusin_48", i48)
        composeImageData("callOutgoing", "callstatusout_48", i48)
        composeImageData("callLoadIndicator", "status-sending_42", big)
        composeImageData("callProfile", "phone_42", big)
        composeImageData("search", "search_20", button, H | A)
        if (Features.contains(Features.ExternalWebAuth))
            composeImageData("webAuthLogo", "lock_180", Qt.size(180, 180), undefined,
                             normal("1=11"))

        catalogue["background"] = String(Qt.resolvedUrl("."))
        catalogue["onboardingImageSize"] = Qt.size(256, 256)
        catalogue["activityActive"] = String(Qt.resolvedUrl("images/activity_active.gif"))
        catalogue["attachmentIconSize"] = Qt.size(20, 20)
        catalogue["sendMessageDisabled"] = themedIconUrl("send_20")
        images = catalogue
    }

    function getImageWithMappedColors(imageName, colorMapping) {
        var url = images[imageName]
        return colorMapping ? url + "&" + colorMapping : url
    }

    function getDestructiveIcon(name) {
        return images[name + "Path"] + "?theme=" + root.theme + "&3=13"
    }

    function getActivatedIcon(name) {
        return images[name + "Path"] + "?theme=" + root.theme + "&3=1&9=8"
    }

    function getCustomColorIdIcon(name, customColorId) {
        return images[name + "Path"] + "?theme=" + root.theme + "&3=" + customColorId
    }

    function initStyle() {
        var c = colors
        var set = function (value, names) {
            names.forEach(function (name) { Style[name] = value })
        }
        Style.fontFamily = "Lato"
        var sizes = Design.fontSize["normal"]
        Style.fontSizeExtraLarge = sizes["extra-large"]
        Style.fontSizeLarge = sizes["large"]
        Style.fontSizeMedium = sizes["medium"]
        Style.fontSizeSmall = sizes["small"]
        Style.fontSizeExtraSmall = sizes["extra-small"]

        set(c.one, ["mainThemeColor", "searchFieldFocusedBackgroundBorderColor",
                    "outgoingVoiceWaveProgressColor", "colorImageDefaultColor", "buttonColor",
                    "textButtonTextColor", "pageIndicatorActiveColor", "sliderIndicatorColor",
                    "sliderProgressFillColor"])
        set(c.two, ["buttonHoveredColor", "pageIndicatorActiveHoverColor"])
        set(c.three, ["mainTextHintColor", "subTextHintColor", "mainTextInactiveHintColor",
                      "mainTextInactiveColor", "secondaryTextColor", "dialogHeaderTextColor",
                      "indicatorBackgroundColor", "itemDelegateBackgroundPressedEffectColor",
                      "messageBubbleDateTimeTextColor", "buttonTextDisabledColor",
                      "pageIndicatorInactiveColor", "pageIndicatorInactiveHoverColor",
                      "menuItemPressedEffectColor", "sliderIndicatorDisabledColor"])
        set(c.four, ["mainTextActiveColor", "mainBackgroundColor", "itemDelegateBackgroundColor"])
        set(c.six, ["mainTextSelectedColor", "mainTextColor", "subtitleTextColor",
                    "titleTextColor", "scrollbarColor"])
        set(c.seven, ["incomingVoiceWaveProgressColor", "buttonMirroredColor"])
        set(c.eight, ["chatDelegateHoveredBackgroundColor"])
        set(c.nine, ["borderColor", "mainAlternativeBackgroundColor",
                     "itemDelegateBackgroundHoveredColor", "itemDelegateBackgroundPressedColor",
                     "itemDelegateBackgroundCurrentItemColor", "backgroundHighlightedColor",
                     "searchFieldBackgroundColor", "textFieldFocusedBackgroundColor",
                     "buttonDisabledColor", "textButtonHoveredBackgroundColor",
                     "menuItemHoverColor", "menuItemPressedColor",
                     "destructiveActionBackgroundColor", "sliderProgressColor"])
        set(c.twelve, ["textLinkColor"])
        set(c.thirteen, ["buttonCriticalColor", "buttonHoveredCriticalColor",
                         "destructiveActionTextColor", "informativeRedColor"])
        set(c.fourteenth, ["informativeGreenColor"])
        set(c.fifteen, ["indicatorTextColor", "toastTextColor", "buttonTextColor"])
        set(c.sixteen, ["indicatorBackgroundMutedColor"])
        set(c.seventeen, ["multimediaViewerButtonBackgroundColor"])
        set(c.eighteen, ["multimediaViewerMenuBackgroundColor"])
        set(c.nineteen, ["multimediaViewerMenuBackgroundHoveredColor"])
        set(c.twentyTwo, ["mainSelectionColor", "messageSelectionColor"])
        set(c.other6, ["indicatorBaseColor"])
        set(c.colorShadow1, ["shadowColor", "mainShadowColor"])
        set(c.colorShadow2, ["popupShadowColor"])
        set(c.colorDimmer, ["mainModalDimmerColor", "mainDimmerColor"])
        set(colorGray3, ["mainTextDisabledColor"])
        set(colorBlue5, ["buttonHoveredMirroredColor"])
        set(Qt.rgba(c.seventeen.r, c.seventeen.g, c.seventeen.b, 0.7), ["toastBackgroundColor"])
        set(Qt.rgba(c.sixteen.r, c.sixteen.g, c.sixteen.b, 0.3), ["toastBorderColor"])
        set("#fce80b", ["warningColor"])
        set("#caf3bb", ["outgoingVoiceWaveBackgroundColor"])
        set("#c2d9eb", ["incomingVoiceWaveBackgroundColor"])
        set("transparent", ["iconButtonBackgroundColor", "searchFieldFocusedBackgroundColor",
                            "textFieldBackgroundColor", "toolButtonBackgroundColor",
                            "toolButtonBackgroundHoveredColor",
                            "toolButtonCriticalBackgroundHoveredColor"])
        set(1, ["itemBorderWidth", "textFieldBackgroundBorderWidth"])
        set(2, ["controlBorderWidth", "progressBarHeight"])
        Style.textFieldExtendedHeight = 56
        Style.textFieldExtendedWidth = 200
        set(Style.radiusHalfWidth, ["iconButtonBackgroundRadius",
                                    "toolButtonSmallBackgroundRadius",
                                    "toolButtonMediumBackgroundRadius"])
        Style.textFieldBackgroundRadius = Style.largePadding
        Style.textFieldBackgroundBorderColor = Style.borderColor
        Style.smallIconRadius = Style.smallIconWidth / 2
        Style.icon32Radius = Style.icon32Width / 2
        Style.bigIconRadius = Style.bigIconWidth / 2
        Style.icon48Radius = Style.icon48Width / 2
        Style.extraBigIconRadius = Style.extraBigIconWidth / 2
        Style.smallActionDelegateIconWidth = Style.smallIconWidth
        Style.smallActionDelegateIconHeight = Style.smallIconHeight
        Style.buttonFont = buttonFont
        Style.textButtonFont = textButtonFont
        Style.busyIndicatorImageSource = images["busy24"]
        Style.busyIndicatorImageSourceSize = Style.smallIconSize
        Style.clearTextButtonImageSource = images["clearTextButton"]
        Style.clearTextButtonHoveredImageSource = images["clearTextButton"]
        Style.searchFieldImageSource = images["searchContentImageSource"]
        Style.pageHeaderCloseIconName = "close"
    }
}
