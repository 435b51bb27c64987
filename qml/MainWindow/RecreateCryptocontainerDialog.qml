import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0

Dialog {
    id: root

    signal openRepeatAuthorization()
    signal recreateCryptocontainer()

    parent: QQC.Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    padding: 0
    footer: null
    closePolicy: QQC.Popup.NoAutoClose

    onAboutToShow: DialogStack.clear()

    background: Rectangle {
        color: Style.mainBackgroundColor
    }

    header: Item {
        height: 72
        IconButton {
            objectName: "recreateCloseButton"
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.top: parent.top
            anchors.topMargin: 30
            iconName: Style.pageHeaderCloseIconName
            onClicked: {
                root.close()
                root.openRepeatAuthorization()
            }
        }
    }

    contentItem: Item {
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 400

            Item { width: 1; height: 20 }
            Title {
                width: parent.width
                text: qsTr("New nuvaro account set up (access to the current account will be lost).")
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 40 }
            NormalText {
                width: parent.width
                font.pixelSize: Style.fontSizeMedium
                text: qsTr("If you believe you won’t be able to do authentification again, we recommend you set up a new Nuvaro messenger account. Important: all the data from your previous account will permanently lost.")
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            NormalText {
                width: parent.width
                font.pixelSize: Style.fontSizeMedium
                text: qsTr("Please ensure you went trough and saved all important messages and contacts from your account/device.")
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 40 }
            Button {
                objectName: "recreateButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Recreate cryptocontainer")
                onClicked: confirmation.open()
            }
        }
    }

    Dialog {
        id: confirmation
        objectName: "recreateConfirmation"
        parent: QQC.Overlay.overlay
        anchors.centerIn: parent
        width: 280
        modal: true
        header: null
        closePolicy: QQC.Popup.CloseOnEscape | QQC.Popup.CloseOnPressOutside

        contentItem: Column {
            spacing: 0
            Item { width: 1; height: 24 }
            Subtitle {
                width: parent.width
                text: qsTr("Do you really want to delete container?")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Item { width: 1; height: 16 }
            HintText {
                width: parent.width
                font.pixelSize: Style.fontSizeMedium
                text: qsTr("All data in the existing cryptocontainer will be permanently deleted!")
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        footer: Column {
            TextButton {
                objectName: "recreateCancel"
                width: parent.width
                height: 44
                text: qsTr("Cancel")
                onClicked: confirmation.close()
            }
            TextButton {
                objectName: "recreateDelete"
                width: parent.width
                height: 44
                text: qsTr("Delete")
                role: Style.RoleDestructive
                onClicked: {
                    confirmation.close()
                    root.recreateCryptocontainer()
                }
            }
        }
    }
}
