import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The settings hub: one row per settings page, with the current value where there is one.
StackableDialog {
    id: root
    objectName: "settingsDialog"

    signal openSecurityOptions()
    signal openTechnicalInfo()
    signal openBlockedContactList()
    signal openSupportChat()
    signal openFontSettings()
    signal openThemeColorPicker()
    signal openAutoDownloadSettings()
    signal openNotificationSettings()
    signal openCryptocontainerSettings()

    readonly property string autoDownloadHint: {
        var images = ApplicationSettings.autoDownloadImages
        var files = ApplicationSettings.autoDownloadFiles
        if (images && files)
            return qsTr("Photos, Files")
        if (files)
            return qsTr("Files")
        if (images)
            return qsTr("Photos")
        return qsTr("Off")
    }
    // Read again whenever the hub becomes visible, as the backup pages may have changed it.
    // The read waits for the container's thread and serves this thread's events meanwhile, so it
    // runs after the dialog stack has finished going back: the dialog left may go during it.
    property string containerSizeHint: ""

    function activateRow(name) {
        switch (name) {
        case "securityOptions": openSecurityOptions(); break
        case "technicalInfo": openTechnicalInfo(); break
        case "blockedContacts": openBlockedContactList(); break
        case "supportChat": openSupportChat(); break
        case "textSize": openFontSettings(); break
        case "themeColor": openThemeColorPicker(); break
        case "autoDownload": openAutoDownloadSettings(); break
        case "notifications": openNotificationSettings(); break
        case "cryptocontainer": openCryptocontainerSettings(); break
        }
    }

    function readContainerSize() {
        containerSizeHint = FormatUtils.formatFileSize(AppUtils.getContainerSize())
    }

    title: qsTr("Settings")
    showHeaderSeparator: flickable.contentY > 0
    onVisibleChanged: {
        if (visible)
            Qt.callLater(readContainerSize)
    }
    Component.onCompleted: readContainerSize()

    contentItem: Flickable {
        id: flickable
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight

        Column {
            id: column
            width: root.availableWidth

            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Personal")
            }

            Repeater {
                model: [
                    { name: "securityOptions", text: qsTr("Security Options"), icon: "openSecurityOptions",
                      shown: true, hint: "" },
                    { name: "technicalInfo", text: qsTr("Technical Info"), icon: "technicalInfo",
                      shown: true, hint: "" },
                    { name: "blockedContacts", text: qsTr("Blocked Contacts"), icon: "blockedContactList",
                      shown: true, hint: "" },
                    { name: "supportChat", text: qsTr("Tech support chat"), icon: "openSupportChat",
                      shown: Features.contains(Features.TechSupport), hint: "" },
                    { name: "textSize", text: qsTr("Text size"), icon: "fonts24", shown: true,
                      hint: ApplicationSettings.getFontSizeName(ApplicationSettings.fontSize) },
                    { name: "themeColor", text: qsTr("Theme color"), icon: "pickTheme",
                      shown: Features.contains(Features.ThemePicker), hint: Design.themeName },
                    { name: "autoDownload", text: qsTr("Auto-download"), icon: "autoDownloadSettings",
                      shown: true, hint: root.autoDownloadHint },
                    { name: "notifications", text: qsTr("Notifications"), icon: "notificationSettings",
                      shown: true,
                      hint: ApplicationSettings.showNotifications ? qsTr("On") : qsTr("Off") },
                    { name: "cryptocontainer", text: qsTr("Cryptocontainer"),
                      icon: "cryptocontainerSettings", shown: true, hint: root.containerSizeHint }
                ]

                delegate: SmallActionDelegate {
                    objectName: "settingsRow_" + modelData.name
                    readonly property string hint: modelData.hint
                    width: column.width
                    visible: modelData.shown
                    height: visible ? implicitHeight : 0
                    itemIndex: index
                    text: modelData.text
                    icon.name: modelData.icon
                    onClicked: root.activateRow(modelData.name)

                    HintText {
                        objectName: "hint"
                        anchors.right: parent.right
                        anchors.rightMargin: Style.normalPadding
                        anchors.verticalCenter: parent.verticalCenter
                        font.pixelSize: Style.fontSizeMedium
                        text: parent.hint
                    }
                }
            }

            Spacer { height: Style.largePadding }
        }
    }
}
