import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The first page when nobody may register: a login name and its password.
RegistrationPage {
    id: page

    // Without the blanks around it, which no login name holds.
    readonly property string login: loginField.text.trim()
    readonly property bool canSubmit: login !== "" && passwordField.text !== "" && !busy

    signal signIn(string username, string password)

    function trySubmit() {
        if (canSubmit)
            submit()
    }

    onSubmit: signIn(login, passwordField.text)
    onActivate: loginField.forceActiveFocus()

    Column {
        anchors.centerIn: parent

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: Theme.images.logoDetailed
            sourceSize: Theme.images.logoDetailedSize
        }
        Spacer { height: Style.extraLargeAdaptiveVerticalMargin }
        TextFieldExtended {
            id: loginField
            objectName: "loginField"
            width: 180
            anchors.horizontalCenter: parent.horizontalCenter
            label: qsTr("Login")
            inputMethodHints: Qt.ImhNoAutoUppercase
            maximumLength: 250
            onAccepted: passwordField.forceActiveFocus()
        }
        Spacer { height: Style.largePadding }
        TextFieldExtended {
            id: passwordField
            objectName: "passwordField"
            width: 180
            anchors.horizontalCenter: parent.horizontalCenter
            label: qsTr("Password")
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
                              | Qt.ImhNoPredictiveText
            maximumLength: 32
            onAccepted: page.trySubmit()
        }
        Spacer { height: Style.extraLargePadding }
        Button {
            objectName: "nextButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Next")
            enabled: page.canSubmit
            onClicked: page.trySubmit()
        }
    }

    footer: PrivacyPolicyText {}
}
