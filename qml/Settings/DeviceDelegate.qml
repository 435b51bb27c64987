import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// One signed-in device: its system with icon, its name and address; hovering or the keys on it
// offer the close button that asks to end its session.
ItemDelegate {
    id: root

    property alias closeButton: closeButton_
    property int os: Device.Unknown
    property string deviceName
    property string ip

    signal close()

    readonly property string osName: {
        switch (os) {
        case Device.Windows:
        case Device.Linux:
        case Device.Mac:
            return "Desktop"
        case Device.Ios:
            return "iOS"
        case Device.Android:
            return "Android"
        default:
            return "Unknown"
        }
    }
    readonly property string osIcon: {
        switch (os) {
        case Device.Linux: return "linux"
        case Device.Windows: return "windows"
        case Device.Mac:
        case Device.Ios: return "apple"
        case Device.Android: return "android"
        default: return ""
        }
    }

    verticalPadding: 0
    horizontalPadding: Style.normalPadding
    // The row does nothing of its own: Tab goes straight to its close button, which shows while
    // it has the keys.
    focusPolicy: Qt.NoFocus

    contentItem: Item {
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.rightMargin: closeButton_.width
            anchors.verticalCenter: parent.verticalCenter
            spacing: Style.extraSmallPadding

            Spacer { }
            Row {
                spacing: 8
                ThemeImage {
                    objectName: "osIcon"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.osIcon !== ""
                    iconName: root.osIcon
                    iconSize: Style.icon16Size
                }
                NormalText {
                    objectName: "osName"
                    anchors.verticalCenter: parent.verticalCenter
                    font.pixelSize: Style.fontSizeMedium
                    text: root.osName
                }
            }
            NormalText {
                objectName: "deviceName"
                width: parent.width
                // Some systems give no name: no empty line then.
                visible: text !== ""
                elide: Text.ElideRight
                textFormat: Text.PlainText
                color: Style.mainTextHintColor
                text: root.deviceName
            }
            NormalText {
                objectName: "deviceIp"
                width: parent.width
                elide: Text.ElideRight
                color: Style.mainTextHintColor
                text: root.ip
            }
            Spacer { }
        }

        ToolButton {
            id: closeButton_
            objectName: "closeButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            icon.name: "close"
            opacity: root.actionsShown ? 1 : 0
            onClicked: root.close()
        }
    }
}
