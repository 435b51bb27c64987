import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0

// The authenticator's code of an account with a second factor.
RegistrationPage {
    id: page

    readonly property bool canSubmit: codeInput.code.length === 6

    signal submitTwoFACode(string code)

    onSubmit: submitTwoFACode(codeInput.code)
    onActivate: codeInput.forceActiveFocus()

    Column {
        anchors.centerIn: parent
        spacing: Style.largePadding

        NormalText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Enter code from Google Authenticator")
            color: Style.mainTextHintColor
            font.pixelSize: Style.fontSizeMedium
        }
        AuthenticatorCodeInput {
            id: codeInput
            objectName: "codeInput"
            anchors.horizontalCenter: parent.horizontalCenter
            onSubmit: {
                if (page.canSubmit)
                    page.submit()
            }
        }
    }

    footer: PageFooter {
        width: page.width
        buttonEnabled: page.canSubmit
        onClicked: page.submit()
    }
}
