import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

ConfirmationDialog {
    id: root

    signal deleteFailed()

    function logout() {
        title = qsTr("Do you really want to logout?")
        open()
    }

    text: qsTr("All application data on this device will be permanently deleted!")
    acceptButtonRole: Style.RoleDestructive
    enableKeys: true
    closePolicy: QQC.Popup.CloseOnEscape | QQC.Popup.CloseOnPressOutside
    onAccepted: {
        DialogStack.clear()
        containerPresenter.deleteContainer()
    }

    ContainerPresenter {
        id: containerPresenter
        onContainerDeleteFailed: root.deleteFailed()
    }
}
