import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import "../MainWindow"

// A group's or channel's name and picture. Only what changed is sent.
StackableDialog {
    id: root
    objectName: "chatEditorDialog"

    property var presenter: null
    property bool waitForSave: false
    readonly property string emptyAvatarUrl: Theme.images.profilePhotoPlaceholder || ""
    readonly property string preeditName: presenter ? presenter.chatName : ""
    readonly property string preeditAvatarUrl: presenter && String(presenter.chatAvatarUrl) !== ""
                                               ? String(presenter.chatAvatarUrl) : emptyAvatarUrl
    property string shownAvatarUrl: preeditAvatarUrl
    readonly property bool avatarModified: shownAvatarUrl !== preeditAvatarUrl
    readonly property bool nameModified: nameInput.text !== preeditName
    readonly property bool modified: avatarModified || nameModified
    readonly property bool ableToSave: modified && nameInput.acceptable && !waitForSave

    signal showToast(string text)

    function saveClicked() {
        waitForSave = true
        var avatar = shownAvatarUrl === emptyAvatarUrl ? "" : shownAvatarUrl
        if (nameModified && avatarModified)
            presenter.updateGroupNameAndAvatar(nameInput.text, avatar)
        else if (avatarModified)
            presenter.updateGroupAvatar(avatar)
        else if (nameModified)
            presenter.updateGroupName(nameInput.text)
    }

    function trySave() {
        if (ableToSave)
            accept()
    }

    closeEventHandler: function () {
        if (modified)
            leaveConfirmation.ask(qsTr("Do you want to quit without saving changes?"), root.reject)
        else
            root.reject()
    }
    onAccepted: saveClicked()
    Component.onCompleted: nameInput.text = preeditName

    ChatConfirmationDialog {
        id: leaveConfirmation
        objectName: "leaveConfirmation"
        acceptButtonText: qsTr("Don't save")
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
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flickable.width
            spacing: Style.extraLargeAdaptiveVerticalMargin
            topPadding: Style.largePadding

            AvatarButton {
                objectName: "editorAvatarButton"
                avatarObjectName: "editorAvatar"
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
                onInputAccepted: root.trySave()
            }
        }
    }

    footer: QQC.DialogButtonBox {
        Keys.onReturnPressed: root.trySave()
        Keys.onEnterPressed: root.trySave()
        Keys.onEscapePressed: root.reject()

        TextButton {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            onClicked: root.goBack()
        }
        TextButton {
            objectName: "saveButton"
            text: qsTr("Save")
            enabled: root.ableToSave
            onClicked: root.accept()
        }
    }
}
