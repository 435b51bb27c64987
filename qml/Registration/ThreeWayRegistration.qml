import QtQuick 2.12
import QtQuick.Layouts 1.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The first page: a phone number, an e-mail address or a login name.
RegistrationPage {
    id: page

    enum Type { Phone, Email, Login }

    property int type: ThreeWayRegistration.Type.Phone
    property string countryCode: ClientProperties.defaultCountryCode
    // Blanks around a login name are not part of it (none may stand inside one): a pasted
    // " alice" is alice.
    readonly property string login: loginField.text.trim()
    readonly property bool canSubmit: {
        if (busy)
            return false
        switch (type) {
        case ThreeWayRegistration.Type.Phone:
            return phoneField.text.length > 6 && phoneField.text.length <= 15
        case ThreeWayRegistration.Type.Email:
            return validator.validate(InputValidator.Email, emailField.text) === InputValidator.Ok
        default:
            return validator.validate(InputValidator.Username, login) === InputValidator.Ok
        }
    }

    signal submitPhoneNumber(string phoneNumber)
    signal submitEmail(string email)
    signal checkUsername(string username)
    signal enterUsername()
    signal showDialog(string text, var successCallback)

    function trySubmit() {
        if (!canSubmit)
            return
        switch (type) {
        case ThreeWayRegistration.Type.Phone:
            // The default code is just "+", after which the whole number is typed.
            var shown = countryCode + (countryCode === "+" ? "" : " ") + phoneField.text
            showDialog(qsTr("We will send a confirmation SMS code to\n%1").arg(shown), page.submit)
            break
        case ThreeWayRegistration.Type.Email:
            showDialog(qsTr("We will send a confirmation code to %1").arg(emailField.text), page.submit)
            break
        default:
            submit()
        }
    }

    onSubmit: {
        switch (type) {
        case ThreeWayRegistration.Type.Phone:
            submitPhoneNumber(countryCode + phoneField.text)
            break
        case ThreeWayRegistration.Type.Email:
            submitEmail(emailField.text)
            break
        default:
            checkUsername(login)
        }
    }
    onActivate: phoneField.forceActiveFocus()

    InputValidator {
        id: validator
    }

    header: Item {
        height: page.height * 0.18 + logo.height / 2
        Image {
            id: logo
            objectName: "logo"
            width: 70
            height: 70
            anchors.horizontalCenter: parent.horizontalCenter
            y: page.height * 0.18 - height / 2
            fillMode: Image.PreserveAspectFit
            source: Theme.images.logoDetailed
            // Drawn from the vector at the screen's pixels, not its own 1x size scaled up.
            sourceSize: Qt.size(width, height)
        }
    }

    Column {
        id: column
        width: 283
        anchors.horizontalCenter: parent.horizontalCenter
        // The input row sits at the vertical centre of the content area.
        y: parent.height / 2 - tabs.height - Style.largePadding - inputRow.height / 2

        Row {
            id: tabs
            width: parent.width

            Repeater {
                model: [
                    { name: "phoneTab", text: qsTr("Phone"), type: ThreeWayRegistration.Type.Phone },
                    { name: "emailTab", text: qsTr("Email"), type: ThreeWayRegistration.Type.Email },
                    { name: "loginTab", text: qsTr("Login"), type: ThreeWayRegistration.Type.Login }
                ]
                delegate: RegistrationTextButton {
                    objectName: modelData.name
                    width: tabs.width / 3
                    text: modelData.text
                    selected: page.type === modelData.type
                    onClicked: page.type = modelData.type
                }
            }
        }
        Spacer { height: Style.largePadding }
        Item {
            id: inputRow
            width: parent.width
            height: Math.max(phoneRow.height, emailField.height, loginField.height)

            RowLayout {
                id: phoneRow
                width: parent.width
                spacing: Style.mediumPadding
                visible: page.type === ThreeWayRegistration.Type.Phone

                TextButton {
                    id: codeButton
                    objectName: "countryCodeButton"
                    // On the line of the digits, as the number's start.
                    Layout.alignment: Qt.AlignBaseline
                    topPadding: 7
                    horizontalPadding: Style.normalPadding
                    background: null
                    font.underline: visualFocus
                    text: page.countryCode
                    onClicked: codePopup.open()

                    CountryCodePopup {
                        id: codePopup
                        objectName: "countryCodePopup"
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
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBaseline
                    horizontalAlignment: Qt.AlignLeft
                    inputMethodHints: Qt.ImhDigitsOnly
                    validator: RegExpValidator { regExp: /[0-9]+/ }
                    maximumLength: 14
                    onAccepted: page.trySubmit()
                }
                onVisibleChanged: {
                    if (visible)
                        phoneField.forceActiveFocus()
                }
            }
            TextFieldExtended {
                id: emailField
                objectName: "emailField"
                width: parent.width
                visible: page.type === ThreeWayRegistration.Type.Email
                inputMethodHints: Qt.ImhEmailCharactersOnly
                maximumLength: 250
                onAccepted: page.trySubmit()
                onVisibleChanged: {
                    if (visible)
                        forceActiveFocus()
                }
            }
            TextFieldExtended {
                id: loginField
                objectName: "loginField"
                width: parent.width
                visible: page.type === ThreeWayRegistration.Type.Login
                inputMethodHints: Qt.ImhNoAutoUppercase
                maximumLength: 250
                onAccepted: page.trySubmit()
                onVisibleChanged: {
                    if (visible)
                        forceActiveFocus()
                }
            }
        }
        Spacer { height: Style.largePadding }
        TextButton {
            objectName: "newAccountButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: page.type === ThreeWayRegistration.Type.Login
            background: null
            font.pixelSize: 14
            font.underline: visualFocus
            text: qsTr("New account")
            onClicked: page.enterUsername()
        }
    }

    footer: Column {
        width: page.width
        PrivacyPolicyText {
            width: 283
            anchors.horizontalCenter: parent.horizontalCenter
        }
        Spacer { height: Style.largePadding }
        Button {
            objectName: "startButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Start messaging")
            enabled: page.canSubmit
            onClicked: page.trySubmit()
        }
        Spacer { height: Style.extraLargePadding }
    }
}
