import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

// The chat's notification switch: on while the chat is not muted.
SmallActionDelegate {
    id: root

    property var presenter

    objectName: "notificationsAction"
    itemIndex: 0
    text: qsTr("Notifications")
    icon.name: "notifications"
    onClicked: presenter.setChatMuted(!presenter.chatMuted)

    SwitchIndicator {
        objectName: "notificationsSwitch"
        anchors.right: parent.right
        anchors.rightMargin: Style.normalPadding
        anchors.verticalCenter: parent.verticalCenter
        width: 50
        height: 30
        checked: !root.presenter.chatMuted
    }
}
