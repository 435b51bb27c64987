import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// A banner across a panel, such as a request to sign in again.
AbstractButton {
    id: root

    property int role: Style.RoleNone
    property bool showCloseButton: false

    signal closeClicked()

    height: Theme.pageFooterBaseHeight
    horizontalPadding: Style.mediumPadding
    verticalPadding: Style.extraSmallPadding

    contentItem: PlainLabel {
        text: root.text
        font.family: Style.fontFamily
        font.pixelSize: Style.fontSizeMedium
        font.bold: true
        color: Style.buttonTextColor
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        color: root.role === Style.RoleCritical ? Style.buttonCriticalColor : Style.mainThemeColor
    }

    IconButton {
        anchors.top: parent.top
        anchors.right: parent.right
        visible: root.showCloseButton
        iconName: "closeWhite"
        padding: 2
        onClicked: root.closeClicked()
    }
}
