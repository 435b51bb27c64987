import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// The authenticator's code when the account being confirmed again has a second factor.
StackableDialog {
    id: root
    objectName: "reconfirmAuthenticatorDialog"

    // A code went out and no answer came back yet.
    property bool sended: false
    readonly property bool canSubmit: !sended && codeInput.code.length === 6

    signal openSimpleDialog(string title, string description, var callback)

    function submitCode() {
        if (!canSubmit)
            return
        sended = true
        RegistrationService.submitTwoFACode(codeInput.code)
    }

    canGoBack: false

    Connections {
        target: ClientProperties
        function onAuthorizationStatusChanged() {
            if (ClientProperties.authorizationStatus === ClientProperties.AuthorizationOk)
                root.tryClose()
        }
    }

    Connections {
        target: RegistrationService
        function onErrorOccurred(errorDetails) {
            root.sended = false
            root.openSimpleDialog(errorDetails.text, "", function () {})
        }
    }

    contentItem: Flickable {
        interactive: false
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight

        Column {
            id: column
            width: root.availableWidth

            Spacer { height: Style.normalPadding }
            NormalText {
                width: parent.width
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: Style.mainTextHintColor
                font.pixelSize: Style.fontSizeMedium
                text: qsTr("Enter code from Google Authenticator")
            }
            Spacer { height: Style.largePadding }
            AuthenticatorCodeInput {
                id: codeInput
                objectName: "codeInput"
                anchors.horizontalCenter: parent.horizontalCenter
                onSubmit: root.submitCode()
            }
            Spacer { height: Style.extraLargePadding }
        }
    }

    footer: Item {
        implicitHeight: submitButton.implicitHeight + 2 * Style.largePadding
        Button {
            id: submitButton
            objectName: "submitButton"
            anchors.centerIn: parent
            text: qsTr("Submit")
            enabled: root.canSubmit
            onClicked: root.submitCode()
        }
    }
}
