import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The password of an existing login name.
RegistrationPage {
    id: page

    property string username
    readonly property bool canSubmit: passwordField.text !== "" && !busy

    signal signIn(string username, string password)
    signal goBack()

    function trySubmit() {
        if (canSubmit)
            submit()
    }

    onSubmit: signIn(username, passwordField.text)
    onActivate: passwordField.forceActiveFocus()

    header: DialogHeader {
        title: qsTr("Log in")
        canGoBack: true
        onBackClicked: page.goBack()
    }

    Column {
        width: 280
        anchors.centerIn: parent

        TextFieldExtended {
            id: passwordField
            objectName: "passwordField"
            width: parent.width
            label: qsTr("Password")
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
                              | Qt.ImhNoPredictiveText
            onAccepted: page.trySubmit()
        }
    }

    footer: PageFooter {
        width: page.width
        buttonEnabled: page.canSubmit
        onClicked: page.trySubmit()
    }
}
