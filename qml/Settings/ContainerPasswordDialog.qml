import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import "../MainWindow/SecurityOptions"

// Sets, removes or changes the container's own password through the presenter of the security
// options that opened it, so their switch follows at once.
StackableDialog {
    id: root
    objectName: "containerPasswordDialog"

    enum Mode { SetPassword, UnsetPassword, ChangePassword }

    property int mode: ContainerPasswordDialog.SetPassword
    property ContainerPresenter containerPresenter: null
    property bool showAcceptButton: true
    readonly property bool needsCurrent: mode !== ContainerPasswordDialog.SetPassword
    readonly property bool needsNew: mode !== ContainerPasswordDialog.UnsetPassword
    readonly property bool acceptableInput: mode === ContainerPasswordDialog.UnsetPassword
                                            ? currentField.text !== ""
                                            : rules.acceptable
                                              && confirmField.text === newField.text
    property alias currentPassword: currentField.text
    property alias newPassword: newField.text
    property alias confirmedPassword: confirmField.text

    signal activate()
    signal showToast(var text)

    // The dialog's own accept() would close it before the presenter answers.
    function submit() {
        if (!acceptableInput || containerPresenter === null || containerPresenter.busy)
            return
        if (mode === ContainerPasswordDialog.SetPassword)
            containerPresenter.setPassword(newPassword)
        else if (mode === ContainerPasswordDialog.UnsetPassword)
            containerPresenter.unsetPassword(currentPassword)
        else
            containerPresenter.changePassword(currentPassword, newPassword)
    }

    title: mode === ContainerPasswordDialog.SetPassword
           ? qsTr("Set container password", "page title")
           : mode === ContainerPasswordDialog.UnsetPassword
             ? qsTr("Remove container password", "page title")
             : qsTr("Change container password", "page title")

    onActivate: {
        if (needsCurrent)
            currentField.forceActiveFocus()
        else
            newField.forceActiveFocus()
    }
    onOpened: activate()

    Connections {
        target: root.containerPresenter
        function onCurrentPasswordInvalid() {
            incorrectHint.visible = true
            currentField.forceActiveFocus()
        }
        function onNewPasswordInvalid() {
            console.warn("New password invalid: We should never get here.")
            root.showToast(qsTr("Unable to set password"))
            root.goBack()
        }
        function onPasswordUnset() {
            if (root.mode !== ContainerPasswordDialog.UnsetPassword)
                return
            root.showToast(qsTr("Password removed"))
            root.goBack()
        }
        function onPasswordSet() {
            if (root.mode === ContainerPasswordDialog.UnsetPassword)
                return
            root.showToast(qsTr("Password updated"))
            root.goBack()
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
                objectName: "container_currentPasswordField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                visible: root.needsCurrent
                horizontalAlignment: Qt.AlignLeft
                echoMode: TextInput.Password
                label: qsTr("Current password")
                onTextEdited: incorrectHint.visible = false
                onAccepted: {
                    if (root.mode === ContainerPasswordDialog.UnsetPassword)
                        root.submit()
                    else
                        newField.forceActiveFocus()
                }
            }
            NormalText {
                id: incorrectHint
                objectName: "container_incorrectPasswordHint"
                x: Style.normalPadding
                visible: false
                topPadding: Style.smallPadding
                bottomPadding: Style.smallPadding
                color: Style.informativeRedColor
                text: qsTr("Incorrect password")
            }
            Spacer {
                visible: root.needsCurrent
                height: Style.largeVerticalMargin
            }

            TextFieldExtended {
                id: newField
                objectName: "container_newPasswordField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                visible: root.needsNew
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
                    objectName: "container_passwordRules"
                    width: parent.width
                    password: root.mode === ContainerPasswordDialog.UnsetPassword
                              ? currentField.text : newField.text
                }
            }

            Spacer {
                visible: root.needsNew
                height: Style.largeVerticalMargin
            }
            TextFieldExtended {
                id: confirmField
                objectName: "container_confirmPasswordField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                visible: root.needsNew
                horizontalAlignment: Qt.AlignLeft
                echoMode: TextInput.Password
                label: qsTr("Confirm the password")
                negativeHighlight: text !== "" && text !== newField.text
                positiveHighlight: text !== "" && text === newField.text
                onAccepted: root.submit()
            }
            NormalText {
                objectName: "container_mismatchHint"
                x: Style.normalPadding
                visible: root.needsNew && confirmField.negativeHighlight
                topPadding: Style.smallPadding
                color: confirmField.highlightColor
                text: qsTr("Passwords do not matches")
            }
        }
    }

    footer: Item {
        visible: root.showAcceptButton
        implicitHeight: acceptButton.implicitHeight + 2 * Style.largePadding
        Button {
            id: acceptButton
            objectName: "container_acceptButton"
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            anchors.verticalCenter: parent.verticalCenter
            enabled: root.acceptableInput
            text: root.mode === ContainerPasswordDialog.UnsetPassword ? qsTr("Delete") : qsTr("Next")
            onClicked: root.submit()
        }
    }
}
