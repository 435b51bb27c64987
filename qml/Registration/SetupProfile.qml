import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import "../MainWindow"

// The name and picture of a new account.
RegistrationPage {
    id: page
    objectName: "setupProfile"

    // Set by the menu; empty while the published picture is shown.
    property string chosenAvatar
    readonly property string avatarUrl: chosenAvatar !== "" ? chosenAvatar
        : presenter.avatarUrl.toString() !== "" ? presenter.avatarUrl.toString()
        : Theme.images.profilePhotoPlaceholder
    readonly property bool canSubmit: nameField.text !== "" && !busy
        && validator.validate(InputValidator.DisplayName, nameField.text) === InputValidator.Ok

    signal submitProfile(string displayName, url avatarUrl)

    function trySubmit() {
        if (canSubmit)
            submit()
    }

    onSubmit: submitProfile(nameField.text, avatarUrl)
    onActivate: nameField.forceActiveFocus()

    InputValidator {
        id: validator
    }

    ContactDetailsPresenter {
        id: presenter
        objectName: "selfPresenter"
        contactId: presenter.selfContactId
    }

    Column {
        width: 300
        anchors.centerIn: parent

        Avatar {
            id: avatar
            objectName: "avatar"
            anchors.horizontalCenter: parent.horizontalCenter
            size: Avatar.Size.Big
            enableGeneratedAvatar: false
            url: page.avatarUrl

            MouseArea {
                objectName: "avatarArea"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.PointingHandCursor
                onClicked: avatarMenu.popup()
            }
            Menu {
                id: avatarMenu
                objectName: "avatarMenu"
                MenuItem {
                    objectName: "changeAvatar"
                    text: qsTr("Change avatar")
                    onTriggered: fileDialog.open()
                }
                MenuItem {
                    objectName: "deleteAvatar"
                    text: qsTr("Delete avatar")
                    onTriggered: {
                        page.chosenAvatar = Theme.images.profilePhotoPlaceholder
                        // The picture is already public: take it back, not only off the page.
                        presenter.deleteContactAvatar()
                    }
                }
            }
        }
        Spacer { height: Style.largePadding }
        TextFieldExtended {
            id: nameField
            objectName: "nameField"
            width: parent.width
            label: qsTr("Name")
            inputMethodHints: Qt.ImhNoAutoUppercase
            maximumLength: 250
            onAccepted: page.trySubmit()
        }
        // The field takes more than a name may hold: Next stays off, and this says why.
        DisplayNameRequirementList {
            objectName: "nameRequirements"
            width: parent.width
            name: nameField.text
            opacity: nameField.text !== "" ? 1 : 0
        }
        Spacer { height: Style.normalPadding }
        HintText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("This name will be visible to chat participants")
        }
    }

    ChooseFileDialog {
        id: fileDialog
        nameFilters: AppUtils.imagesFileFilter()
        startFolder: ChooseFileDialog.Location.Pictures
        onAccepted: {
            page.chosenAvatar = file.toString()
            presenter.updateContactAvatar(file)
        }
    }

    footer: PageFooter {
        width: page.width
        buttonEnabled: page.canSubmit
        onClicked: page.trySubmit()
    }
}
