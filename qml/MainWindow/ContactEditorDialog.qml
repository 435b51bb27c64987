import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// A contact's name and company, or the own profile with its picture. Saving keeps the dialog
// until the service has answered, so a refused change is reported here and nothing is lost.
StackableDialog {
    id: root
    objectName: "contactEditorDialog"

    property var contactId: 0
    property alias displayName: nameInput.text
    property alias company: companyField.text
    readonly property string storedName: presenter.displayName
    readonly property string storedCompany: presenter.detailsInfo["companyName"] || ""
    readonly property string placeholderUrl: Theme.images.profilePhotoPlaceholder || ""
    readonly property string storedAvatarUrl: String(presenter.avatarUrl)
    property string shownAvatarUrl: storedAvatarUrl !== "" ? storedAvatarUrl : placeholderUrl
    readonly property bool isSelfContact: String(presenter.contactId) !== "0"
                                          && String(presenter.contactId) === String(presenter.selfContactId)
    readonly property bool avatarModified: shownAvatarUrl
                                           !== (storedAvatarUrl !== "" ? storedAvatarUrl : placeholderUrl)
    readonly property bool modified: displayName !== storedName || avatarModified
    readonly property bool ableToSave: modified && nameInput.acceptable && !saving
                                       && ProfilePresenter.connectionStatus === ProfilePresenter.Online
    property bool saving: false

    signal showToast(string text)

    function leave(action) {
        if (!modified) {
            action()
            return
        }
        leaveConfirmation.action = action
        leaveConfirmation.open()
    }

    function save() {
        if (!ableToSave)
            return
        saving = true
        DialogStack.blockUi()
        if (avatarModified) {
            if (shownAvatarUrl === placeholderUrl)
                presenter.deleteContactAvatar()
            else
                presenter.updateContactAvatar(shownAvatarUrl)
        }
        if (displayName !== storedName || company !== storedCompany)
            presenter.updateContactNameStrings(displayName, company)
        if (isSelfContact)
            presenter.requestPublishMyContact()
    }

    function finishSave(succeeded, text) {
        if (!saving)
            return
        saving = false
        DialogStack.unblockUi()
        showToast(text)
        if (succeeded)
            root.accept()
    }

    closeEventHandler: function () { leave(root.reject) }
    goBackEventHandler: function () { leave(root.goBack) }
    showHeaderSeparator: !flickable.atYBeginning

    // The stored values appear once the presenter has loaded them.
    onStoredNameChanged: if (!saving) displayName = storedName
    onStoredCompanyChanged: if (!saving) company = storedCompany
    Component.onCompleted: {
        displayName = storedName
        company = storedCompany
    }

    ContactDetailsPresenter {
        id: presenter
        contactId: root.contactId

        onContactPublished: {
            if (result)
                root.finishSave(true, qsTr("The changes are saved"))
            else
                root.finishSave(false, qsTr("Unable to update contact"))
        }
        onContactAvatarUploaded: {
            if (!result)
                root.finishSave(false, qsTr("Avatar upload failed!"))
            else if (!root.isSelfContact)
                root.finishSave(true, qsTr("The changes are saved"))
        }
        onContactAvatarDeleted: {
            if (!root.isSelfContact)
                root.finishSave(true, qsTr("The changes are saved"))
        }
        onDisplayNameChanged: {
            if (root.saving && !root.isSelfContact)
                root.finishSave(true, qsTr("The changes are saved"))
        }
        onDisplayNameChangeError: {
            if (!root.isSelfContact)
                root.finishSave(false, qsTr("Unable to update contact"))
        }
    }

    ConfirmationDialog {
        id: leaveConfirmation
        objectName: "leaveConfirmation"

        property var action: null

        text: qsTr("Do you want to quit without saving changes?")
        acceptButtonText: qsTr("Don't save")
        acceptButtonRole: Style.RoleDestructive
        onAccepted: {
            var action = leaveConfirmation.action
            leaveConfirmation.action = null
            if (action)
                action()
        }
    }

    AvatarMenu {
        id: avatarMenu
        emptyAvatarUrl: root.placeholderUrl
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
            x: 16
            width: flickable.width - 32

            Spacer { height: Style.smallPadding }
            // Only the own picture can be changed here.
            AvatarButton {
                objectName: "editorAvatarButton"
                avatarObjectName: "editorAvatar"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: root.isSelfContact
                url: root.shownAvatarUrl
                onMenuRequested: avatarMenu.popup()
            }
            Spacer { height: Style.extraLargeAdaptiveVerticalMargin }
            DisplayNameInput {
                id: nameInput
                objectName: "nameInput"
                anchors.horizontalCenter: parent.horizontalCenter
                preferredWidth: companyField.width
                onInputAccepted: root.save()
            }
            Spacer { height: Style.mediumPadding }
            TextFieldExtended {
                id: companyField
                objectName: "companyField"
                anchors.horizontalCenter: parent.horizontalCenter
                label: qsTr("Company")
            }
            Spacer { height: Style.largePadding }
        }
    }

    footer: QQC.DialogButtonBox {
        id: buttons
        Keys.onReturnPressed: root.save()
        Keys.onEnterPressed: root.save()
        Keys.onEscapePressed: root.tryClose()

        TextButton {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            onClicked: root.reject()
        }
        TextButton {
            objectName: "saveButton"
            text: qsTr("Save")
            enabled: root.ableToSave
            onClicked: root.save()
        }
    }
}
