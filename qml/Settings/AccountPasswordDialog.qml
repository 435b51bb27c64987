import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import "../MainWindow/SecurityOptions"

// Changes the password the account signs in with.
StackableDialog {
    id: root
    objectName: "accountPasswordDialog"

    property bool busy: false
    property bool showAcceptButton: true
    readonly property bool acceptableInput: currentField.text !== "" && rules.acceptable
                                            && confirmField.text === newField.text
    property alias currentPassword: currentField.text
    property alias newPassword: newField.text
    property alias confirmedPassword: confirmField.text

    signal activate()
    signal showToast(var text)

    // The dialog's own accept() would close it before the answer.
    function submit() {
        if (!acceptableInput || busy)
            return
        busy = true
        ProfilePresenter.changeAccountPassword(currentPassword, newPassword)
    }

    title: qsTr("Change account password", "page title")

    onActivate: currentField.forceActiveFocus()
    onOpened: activate()

    Connections {
        target: ProfilePresenter
        function onAccountPasswordChangeResult(result) {
            if (!root.busy)
                return
            root.busy = false
            switch (result) {
            case ProfilePresenter.Ok:
                root.showToast(qsTr("Password updated"))
                root.goBack()
                break
            case ProfilePresenter.WrongOldPassword:
                incorrectHint.visible = true
                currentField.forceActiveFocus()
                break
            case ProfilePresenter.PasswordsAreTheSame:
                root.showToast(qsTr("The new password must be different from the previous one"))
                newField.forceActiveFocus()
                break
            case ProfilePresenter.NetworkError:
                root.showToast(qsTr("No connection to the server"))
                break
            default:
                root.showToast(qsTr("Unable to update the password"))
            }
        }
    }

    contentItem: Flickable {
        clip: true
        topMargin: Style.normalPadding
        bottomMargin: Style.normalPadding
        implicitHeight: column.implicitHeight + topMargin + bottomMargin
        contentHeight: column.implicitHeight

        Column {
            id: column
            width: root.availableWidth

            TextFieldExtended {
                id: currentField
                objectName: "account_currentPasswordField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                horizontalAlignment: Qt.AlignLeft
                echoMode: TextInput.Password
                label: qsTr("Current password")
                onTextEdited: incorrectHint.visible = false
                onAccepted: newField.forceActiveFocus()
            }
            NormalText {
                id: incorrectHint
                objectName: "account_incorrectPasswordHint"
                x: Style.normalPadding
                visible: false
                topPadding: Style.smallPadding
                bottomPadding: Style.smallPadding
                color: Style.informativeRedColor
                text: qsTr("Incorrect password")
            }
            Spacer { height: Style.largeVerticalMargin }

            TextFieldExtended {
                id: newField
                objectName: "account_newPasswordField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                horizontalAlignment: Qt.AlignLeft
                echoMode: TextInput.Password
                label: qsTr("New password")
                onAccepted: confirmField.forceActiveFocus()
            }
            Item {
                readonly property bool shown: newField.hasFocus || confirmField.hasFocus
                                              || newField.text !== "" || confirmField.text !== ""
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                height: shown ? rules.implicitHeight : 0
                clip: true
                visible: height > 0
                Behavior on height { NumberAnimation { duration: 80 } }

                PasswordRequirementsList {
                    id: rules
                    objectName: "account_passwordRules"
                    width: parent.width
                    password: newField.text
                }
            }
            Spacer { height: Style.largeVerticalMargin }
            TextFieldExtended {
                id: confirmField
                objectName: "account_confirmPasswordField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                horizontalAlignment: Qt.AlignLeft
                echoMode: TextInput.Password
                label: qsTr("Confirm the password")
                negativeHighlight: text !== "" && text !== newField.text
                positiveHighlight: text !== "" && text === newField.text
                onAccepted: root.submit()
            }
            NormalText {
                objectName: "account_mismatchHint"
                x: Style.normalPadding
                visible: confirmField.negativeHighlight
                topPadding: Style.smallPadding
                color: confirmField.highlightColor
                text: qsTr("The passwords do not matches")
            }
        }
    }

    footer: Item {
        visible: root.showAcceptButton
        implicitHeight: acceptButton.implicitHeight + 2 * Style.largePadding
        Button {
            id: acceptButton
            objectName: "account_acceptButton"
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            anchors.verticalCenter: parent.verticalCenter
            enabled: root.acceptableInput && !root.busy
            text: qsTr("Next")
            onClicked: root.submit()
        }
    }
}
