import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import "../MainWindow"

// First step of a new group or channel: its name and picture.
StackableDialog {
    id: root
    objectName: "newChatNameDialog"

    readonly property string emptyAvatarUrl: Theme.images.profilePhotoPlaceholder || ""
    property string shownAvatarUrl: emptyAvatarUrl

    signal openNewChatMembers(string groupName, string avatarUrl)
    signal showToast(string text)

    function next() {
        if (nameInput.acceptable)
            openNewChatMembers(nameInput.text, shownAvatarUrl)
    }

    AvatarMenu {
        id: avatarMenu
        emptyAvatarUrl: root.emptyAvatarUrl
        shownAvatarUrl: root.shownAvatarUrl
        onAvatarChosen: root.shownAvatarUrl = url
        onAvatarRefused: root.showToast(text)
    }

    contentItem: Flickable {
        id: flickable
        clip: true
        implicitHeight: column.implicitHeight + Style.largeVerticalMargin
        contentHeight: implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flickable.width
            spacing: Style.extraLargeAdaptiveVerticalMargin
            topPadding: Style.largePadding

            AvatarButton {
                objectName: "newChatAvatarButton"
                avatarObjectName: "newChatAvatar"
                anchors.horizontalCenter: parent.horizontalCenter
                url: root.shownAvatarUrl
                onMenuRequested: avatarMenu.popup()
            }
            DisplayNameInput {
                id: nameInput
                objectName: "nameInput"
                anchors.horizontalCenter: parent.horizontalCenter
                isGroupName: true
                preferredWidth: root.width - 2 * Style.normalPadding
                onInputAccepted: root.next()
            }
        }
    }

    footer: QQC.DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            onClicked: root.goBack()
        }
        TextButton {
            objectName: "nextButton"
            text: qsTr("Next")
            enabled: nameInput.acceptable
            onClicked: root.next()
        }
    }
}
