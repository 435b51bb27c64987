import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The confirmation code sent by SMS or e-mail.
RegistrationPage {
    id: page

    enum Type { Phone, Email }

    property int type: EnterCode.Type.Phone
    readonly property bool phone: type === EnterCode.Type.Phone
    // An accepted code is never sent a second time.
    readonly property bool canSubmit: codeField.text.length >= 5 && codeField.text.length <= 8
                                      && !busy && !RegistrationService.authCodeAccepted

    signal submitPhoneCode(string code)
    signal submitEmailCode(string code)
    signal requestNewPhoneCode()
    signal requestNewEmailCode()
    signal goBack()

    function twoDigits(value) {
        return (value < 10 ? "0" : "") + value
    }

    onSubmit: {
        if (phone)
            submitPhoneCode(codeField.text)
        else
            submitEmailCode(codeField.text)
    }
    onActivate: codeField.forceActiveFocus()

    header: DialogHeader {
        canGoBack: true
        onBackClicked: page.goBack()
    }

    TextFieldExtended {
        id: codeField
        objectName: "codeField"
        width: 200
        anchors.centerIn: parent
        label: page.phone ? qsTr("Code from SMS") : qsTr("Code from email")
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegExpValidator { regExp: /[0-9]+/ }
        onAccepted: {
            if (page.canSubmit)
                page.submit()
        }
    }

    footer: Column {
        width: page.width
        TextButton {
            objectName: "resendButton"
            anchors.horizontalCenter: parent.horizontalCenter
            background: null
            readonly property int timeout: RegistrationService.newCodeTimeout
            text: timeout > 0
                  ? qsTr("You can request a new code in %1:%2")
                        .arg(page.twoDigits(Math.floor(timeout / 60))).arg(page.twoDigits(timeout % 60))
                  : page.phone ? qsTr("Request new SMS code") : qsTr("Resend activation code")
            enabled: RegistrationService.canRequestNewCode
            onClicked: {
                if (page.phone)
                    page.requestNewPhoneCode()
                else
                    page.requestNewEmailCode()
            }
        }
        Spacer { height: Style.largePadding }
        PageFooter {
            width: parent.width
            buttonEnabled: page.canSubmit
            onClicked: page.submit()
        }
    }
}
