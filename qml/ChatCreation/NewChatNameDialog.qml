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

    function next() {
        if (nameInput.acceptable)
            openNewChatMembers(nameInput.text, shownAvatarUrl)
    }

    AvatarMenu {
        id: avatarMenu
        emptyAvatarUrl: root.emptyAvatarUrl
        shownAvatarUrl: root.shownAvatarUrl
        onAvatarChosen: root.shownAvatarUrl = url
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

            // A button, so that Tab reaches the picture and Space or Return opens its menu.
            QQC.AbstractButton {
                id: avatarButton
                objectName: "newChatAvatarButton"
                anchors.horizontalCenter: parent.horizontalCenter
                focusPolicy: Qt.StrongFocus
                implicitWidth: avatar.width
                implicitHeight: avatar.height
                topInset: -Style.smallPadding
                bottomInset: -Style.smallPadding
                leftInset: -Style.smallPadding
                rightInset: -Style.smallPadding
                onClicked: avatarMenu.popup()
                Keys.onReturnPressed: avatarMenu.popup()
                Keys.onEnterPressed: avatarMenu.popup()

                // A halo round the picture, as a text button's hovered background.
                background: Rectangle {
                    radius: avatar.radius + Style.smallPadding
                    color: Style.textButtonHoveredBackgroundColor
                    opacity: avatarButton.hovered || avatarButton.visualFocus ? 1 : 0
                    visible: opacity > 0
                }
                Avatar {
                    id: avatar
                    objectName: "newChatAvatar"
                    size: Avatar.Size.Big
                    enableGeneratedAvatar: false
                    url: root.shownAvatarUrl
                }

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    cursorShape: Qt.PointingHandCursor
                    onClicked: avatarMenu.popup()
                }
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
