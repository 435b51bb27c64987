import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

// The own account's rows in the profile.
Column {
    id: root

    signal openDevices()
    signal logout()

    SmallActionDelegate {
        objectName: "devicesAction"
        width: parent.width
        itemIndex: 0
        text: qsTr("Devices")
        icon.name: "devices"
        onClicked: root.openDevices()
    }

    SmallActionDelegate {
        objectName: "logoutAction"
        width: parent.width
        itemIndex: 1
        text: qsTr("Logout")
        icon.name: "logout"
        role: Style.RoleDestructive
        textColor: Style.destructiveActionTextColor
        onClicked: root.logout()
    }
}
