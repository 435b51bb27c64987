import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// Confirms the account's own phone number, e-mail address or login name again once the device's
// certificates can no longer be used; closes when the authorisation is back.
StackableDialog {
    id: root
    objectName: "reconfirmDialog"

    enum Type { Phone, Email, Username }

    property int type: ReconfirmDialog.Type.Phone
    readonly property bool busy: RegistrationService.busy
    readonly property int newCodeTimeoutSec: RegistrationService.newCodeTimeout
    readonly property int codeTimeoutConst: RegistrationService.codeTimeoutConst
    readonly property string phone: presenter.detailsInfo["phoneNumber"] || ""
    readonly property string email: presenter.detailsInfo["email"] || ""
    readonly property string username: presenter.detailsInfo["username"] || ""
    readonly property bool byCode: type !== ReconfirmDialog.Type.Username

    signal requestNewPhoneCode()
    signal requestNewEmailCode()
    signal openRecreateCryptocontainer()
    signal openReconfirmAuthenticatorCodeInput()
    signal openSimpleDialog(string title, string description, var callback)

    function twoDigits(value) {
        return (value < 10 ? "0" : "") + value
    }

    function reauthorize() {
        switch (type) {
        case ReconfirmDialog.Type.Phone:
            RegistrationService.submitPhoneCode(codeField.text)
            break
        case ReconfirmDialog.Type.Email:
            RegistrationService.submitEmailCode(codeField.text)
            break
        default:
            RegistrationService.signIn(username, passwordField.text)
        }
    }

    function resend() {
        var phoneType = type === ReconfirmDialog.Type.Phone
        if (newCodeTimeoutSec !== 0) {
            var minutes = twoDigits(Math.floor(codeTimeoutConst / 60))
            openSimpleDialog("", phoneType
                             ? qsTr("We can't send SMS more than once %1 minutes. Please wait.").arg(minutes)
                             : qsTr("We can't send code more than once %1 minutes. Please wait.").arg(minutes),
                             function () {})
            return
        }
        if (phoneType)
            requestNewPhoneCode()
        else
            requestNewEmailCode()
    }

    Component.onCompleted: {
        if (phone !== "") {
            type = ReconfirmDialog.Type.Phone
            RegistrationService.submitPhoneNumber(phone)
        } else if (email !== "") {
            type = ReconfirmDialog.Type.Email
            RegistrationService.submitEmail(email)
        } else if (username !== "") {
            type = ReconfirmDialog.Type.Username
        }
    }

    ContactDetailsPresenter {
        id: presenter
        contactId: presenter.selfContactId
    }

    Connections {
        target: ClientProperties
        function onAuthorizationStatusChanged() {
            if (ClientProperties.authorizationStatus === ClientProperties.AuthorizationOk)
                root.tryClose()
        }
    }

    Connections {
        target: root.visible ? RegistrationService : null
        function onTwoFARequested() { root.openReconfirmAuthenticatorCodeInput() }
        function onErrorOccurred(errorDetails) {
            root.openSimpleDialog("", errorDetails.text, function () {})
        }
    }

    detailsMenu: Menu {
        MenuItem {
            objectName: "newAccountAction"
            text: qsTr("New account")
            onTriggered: root.openRecreateCryptocontainer()
        }
    }

    contentItem: Flickable {
        interactive: false
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight

        Column {
            id: column
            width: root.availableWidth

            Spacer { height: Style.largePadding }
            HintText {
                width: parent.width
                leftPadding: Style.normalPadding
                rightPadding: Style.normalPadding
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Style.fontSizeMedium
                text: qsTr("Your public key certificate has expired. You will have to reconfirm your personal account details.")
            }
            Spacer { height: Style.largePadding }
            NormalText {
                objectName: "credentialText"
                width: parent.width
                leftPadding: Style.normalPadding
                rightPadding: Style.normalPadding
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Style.fontSizeMedium
                text: root.type === ReconfirmDialog.Type.Phone
                      ? qsTr("You have to reconfirm your phone number: %1").arg(root.phone)
                      : root.type === ReconfirmDialog.Type.Email
                        ? qsTr("You have to reconfirm your email: %1").arg(root.email)
                        : qsTr("You have to reconfirm your login: %1").arg(root.username)
            }
            Spacer { height: Style.largePadding }
            TextFieldExtended {
                id: codeField
                objectName: "codeField"
                width: 200
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.byCode
                label: root.type === ReconfirmDialog.Type.Phone ? qsTr("Code from SMS")
                                                                : qsTr("Code from email")
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegExpValidator { regExp: /[0-9]+/ }
                onAccepted: root.reauthorize()
            }
            TextFieldExtended {
                id: passwordField
                objectName: "passwordField"
                width: 200
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !root.byCode
                label: qsTr("Password")
                echoMode: TextInput.Password
                onAccepted: root.reauthorize()
            }
            Spacer { height: 40 }
            TextButton {
                objectName: "resendButton"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: root.byCode
                enabled: !root.busy
                font.pixelSize: Style.fontSizeMedium
                text: {
                    var phoneType = root.type === ReconfirmDialog.Type.Phone
                    if (!root.busy && root.newCodeTimeoutSec !== 0) {
                        var left = root.twoDigits(Math.floor(root.newCodeTimeoutSec / 60)) + ":"
                                   + root.twoDigits(root.newCodeTimeoutSec % 60)
                        return phoneType ? qsTr("Send SMS again %1").arg(left)
                                         : qsTr("Send code again %1").arg(left)
                    }
                    return phoneType ? qsTr("Send SMS") : qsTr("Send code")
                }
                onClicked: root.resend()
            }
        }
    }

    footer: Item {
        implicitHeight: reconfirmButton.implicitHeight + 2 * Style.largePadding
        Button {
            id: reconfirmButton
            objectName: "reconfirmButton"
            anchors.centerIn: parent
            padding: Style.normalPadding
            enabled: !root.busy
            text: qsTr("Reconfirm")
            onClicked: root.reauthorize()

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.PointingHandCursor
            }
        }
    }
}
