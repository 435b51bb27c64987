import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The authenticator's code that switches two-factor authentication on or off.
StackableDialog {
    id: root
    objectName: "authenticatorCodeDialog"

    property bool enableAuthentication: true
    readonly property bool canSubmit: codeInput.code.length === 6

    signal openSimpleDialog(string title, string description, var callback)

    function submitCode() {
        if (!canSubmit)
            return
        if (enableAuthentication)
            ProfilePresenter.enableTwoFA(ProfilePresenter.twoFAKey, codeInput.code)
        else
            ProfilePresenter.disableTwoFA(codeInput.code)
    }

    // Runs while the confirmed message is still on the stack, which takes it off right after:
    // once it has, the code and the key dialogs go too, back to where the user started.
    function leaveTwoFAFlow() {
        Qt.callLater(function () {
            if (DialogStack.level > 3) {
                DialogStack.pop()
                DialogStack.pop()
            }
        })
    }

    title: ""

    // Only while shown: the key's dialog below and a later refresh must not answer twice.
    Connections {
        target: root.visible ? ProfilePresenter : null
        function onTwoFAEnabledChanged() {
            if (ProfilePresenter.twoFAEnabled) {
                root.openSimpleDialog(
                    qsTr("You have enabled two-factor authentication"),
                    qsTr("The next time you log in to your account, you will also be sent notifications with a confirmation code to Google Authenticator"),
                    root.leaveTwoFAFlow)
            } else {
                root.tryGoBack()
            }
        }
        function onEnableTwoFAError(error) {
            root.openSimpleDialog(error, "", function () {})
        }
    }

    contentItem: Column {
        Spacer { height: Style.largePadding }
        NormalText {
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Style.fontSizeMedium
            text: root.enableAuthentication
                  ? qsTr("To activate two-factor authentication, you need to enter the verification code using Google Authenticator")
                  : qsTr("To deactivate two-factor authentication, you need to enter the verification code using Google Authenticator")
        }
        Spacer { height: Style.largePadding }
        HintText {
            anchors.horizontalCenter: parent.horizontalCenter
            font.pixelSize: Style.fontSizeMedium
            text: qsTr("Enter Code")
        }
        Spacer { height: Style.largePadding }
        AuthenticatorCodeInput {
            id: codeInput
            objectName: "twoFACodeInput"
            anchors.horizontalCenter: parent.horizontalCenter
            onSubmit: root.submitCode()
        }
        Spacer { height: Style.extraLargePadding }
    }

    footer: Item {
        implicitHeight: nextButton.implicitHeight + 2 * Style.largePadding
        Button {
            id: nextButton
            objectName: "codeNextButton"
            anchors.centerIn: parent
            enabled: root.canSubmit
            text: qsTr("Next")
            onClicked: root.submitCode()
        }
    }
}
