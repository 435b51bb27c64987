import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A new authenticator key to enter in the authenticator app before the first code.
StackableDialog {
    id: root
    objectName: "authenticatorKeyDialog"

    // How long a copied key stays on the clipboard.
    readonly property int keyClipboardMs: 30000

    signal showToast(string text)
    signal openAuthenticatorCodeInput(bool enableAuthentication)

    title: ""
    Component.onCompleted: ProfilePresenter.requestNewTwoFAKey()

    contentItem: Column {
        Spacer { height: Style.normalPadding }
        NormalText {
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: Style.fontSizeMedium
            text: qsTr("New Google Authenticator key")
        }
        Spacer { height: Style.largePadding }
        Subtitle {
            objectName: "twoFAKey"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WrapAnywhere
            text: ProfilePresenter.twoFAKey
        }
        Spacer { height: Style.normalPadding }
        TextButton {
            objectName: "copyKeyButton"
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: ProfilePresenter.twoFAKey !== ""
            text: qsTr("Copy key")
            onClicked: {
                Clipboard.setTemporaryText(ProfilePresenter.twoFAKey, root.keyClipboardMs)
                root.showToast(qsTr("Key copied"))
            }
        }
        Spacer { height: Style.extraLargePadding }
    }

    footer: Item {
        focus: true
        implicitHeight: nextButton.implicitHeight + 2 * Style.largePadding
        Keys.onReturnPressed: root.openAuthenticatorCodeInput(true)
        Keys.onEnterPressed: root.openAuthenticatorCodeInput(true)
        Component.onCompleted: forceActiveFocus()

        Button {
            id: nextButton
            objectName: "keyNextButton"
            anchors.centerIn: parent
            text: qsTr("Next")
            onClicked: root.openAuthenticatorCodeInput(true)
        }
    }
}
