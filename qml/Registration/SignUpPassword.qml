import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0
import "../MainWindow/SecurityOptions"

// The password of a new account, checked against the rules as it is typed.
RegistrationPage {
    id: page

    property string username
    readonly property bool showRequirements: newField.hasFocus || confirmField.hasFocus
                                             || newField.text !== "" || confirmField.text !== ""
    readonly property bool canSubmit: requirements.acceptable && newField.text === confirmField.text
                                      && !busy

    signal signUp(string username, string password)
    signal goBack()

    function trySubmit() {
        if (canSubmit)
            submit()
    }

    onSubmit: signUp(username, newField.text)
    onActivate: newField.forceActiveFocus()

    header: DialogHeader {
        title: qsTr("New account")
        canGoBack: true
        onBackClicked: page.goBack()
    }

    Column {
        width: 280
        anchors.centerIn: parent

        TextFieldExtended {
            id: newField
            objectName: "newPasswordField"
            width: parent.width
            label: qsTr("New password")
            echoMode: TextInput.Password
            horizontalAlignment: Qt.AlignLeft
            onAccepted: page.trySubmit()
        }
        Spacer { height: Style.extraSmallPadding }
        Item {
            id: requirementsBox
            objectName: "requirementsBox"
            width: parent.width
            height: page.showRequirements ? requirements.implicitHeight : 0
            clip: true

            Behavior on height {
                NumberAnimation { duration: 80 }
            }

            PasswordRequirementsList {
                id: requirements
                objectName: "requirements"
                width: parent.width
                password: newField.text
            }
        }
        Spacer { height: Style.largeVerticalMargin }
        TextFieldExtended {
            id: confirmField
            objectName: "confirmPasswordField"
            width: parent.width
            label: qsTr("Confirm the password")
            echoMode: TextInput.Password
            horizontalAlignment: Qt.AlignLeft
            negativeHighlight: text !== "" && text !== newField.text
            onAccepted: page.trySubmit()
        }
    }

    footer: PageFooter {
        width: page.width
        buttonEnabled: page.canSubmit
        onClicked: page.trySubmit()
    }
}
