import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The stored container is of a kind this version cannot open: it can only be deleted.
BannerScreen {
    id: view

    title: qsTr("Caution!")
    text: qsTr("The new version of the app does not support the current version of the encrypted container. You can create a new container. Please note: all contents of the current encrypted container will be permanently deleted!")
    buttonText: qsTr("Delete the container")
    buttonRole: Style.RoleDestructive
    onButtonClicked: presenter.deleteContainer()

    ContainerPresenter {
        id: presenter
        onContainerDeleteFailed: failedAlert.open()
    }

    Alert {
        id: failedAlert
        objectName: "deleteFailedAlert"
        text: qsTr("Unable to delete the local data.")
    }
}
