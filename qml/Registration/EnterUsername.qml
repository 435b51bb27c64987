import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The login name of a new account.
RegistrationPage {
    id: page

    property string username
    // Without the blanks around it, which no login name holds.
    readonly property string login: loginField.text.trim()
    readonly property bool canSubmit: !busy
        && validator.validate(InputValidator.Username, login) === InputValidator.Ok

    signal checkUsername(string username)
    signal goBack()

    function trySubmit() {
        if (canSubmit)
            submit()
    }

    onSubmit: checkUsername(login)
    onActivate: loginField.forceActiveFocus()

    InputValidator {
        id: validator
    }

    header: DialogHeader {
        title: qsTr("New account")
        canGoBack: true
        onBackClicked: page.goBack()
    }

    Column {
        width: 280
        anchors.centerIn: parent

        TextFieldExtended {
            id: loginField
            objectName: "loginField"
            width: parent.width
            label: qsTr("Login")
            inputMethodHints: Qt.ImhNoAutoUppercase
            maximumLength: 250
            text: page.username
            onAccepted: page.trySubmit()
        }
    }

    footer: PageFooter {
        width: page.width
        buttonEnabled: page.canSubmit
        onClicked: page.trySubmit()
    }
}
