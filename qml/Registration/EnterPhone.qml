import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The first page when only phone numbers are offered.
RegistrationPage {
    id: page

    property string countryCode: ClientProperties.defaultCountryCode
    readonly property bool canSubmit: phoneField.text.length > 6 && phoneField.text.length <= 15
                                      && !busy

    signal submitPhoneNumber(string phoneNumber)

    function trySubmit() {
        if (!canSubmit)
            return
        confirmation.text = qsTr("We will send an SMS with an activation code to phone number %1")
                                .arg(countryCode + phoneField.text)
        confirmation.open()
    }

    onSubmit: trySubmit()
    onActivate: phoneField.forceActiveFocus()

    Column {
        anchors.centerIn: parent

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: Theme.images.logoDetailed
            sourceSize: Theme.images.logoDetailedSize
        }
        Spacer { height: Style.extraLargeAdaptiveVerticalMargin }
        DetailText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Enter the phone number")
        }
        Spacer { height: Style.mediumPadding }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter

            TextButton {
                id: codeButton
                objectName: "countryCodeButton"
                background: null
                font.underline: visualFocus
                text: page.countryCode
                onClicked: codePopup.open()

                CountryCodePopup {
                    id: codePopup
                    width: 270
                    x: codeButton.width
                    y: (codeButton.height - height) / 2
                    onCodeSelected: {
                        page.countryCode = code
                        phoneField.textEdited()
                    }
                }
            }
            TextFieldExtended {
                id: phoneField
                objectName: "phoneField"
                width: 120
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegExpValidator { regExp: /[0-9]+/ }
                maximumLength: 14
                onAccepted: page.trySubmit()
            }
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

    footer: Item {
        height: Theme.pageFooterBaseHeight
        PrivacyPolicyText {
            anchors.centerIn: parent
            width: 283
        }
    }

    RegistrationConfirmationDialog {
        id: confirmation
        onAccepted: page.submitPhoneNumber(page.countryCode + phoneField.text)
    }
}
