import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The container password, the account password and two-factor authentication. The switches
// only show the state: a click opens the dialog that changes it.
StackableDialog {
    id: root
    objectName: "securityOptionsDialog"

    signal openContanerPassword(var containerPresenter, int mode)
    signal openAccountPasswordDialog()
    signal openAuthenticatorKey()
    signal openAuthenticatorCodeInput(bool enableAuthentication)

    title: qsTr("Security options")
    showHeaderSeparator: flickable.contentY > 0

    onVisibleChanged: {
        if (visible)
            ProfilePresenter.updateTwoFAEnabled()
    }
    Component.onCompleted: ProfilePresenter.updateTwoFAEnabled()

    ContainerPresenter {
        id: containerPresenter
    }

    contentItem: Flickable {
        id: flickable
        clip: true
        implicitHeight: column.implicitHeight + Style.smallPadding
        contentHeight: column.implicitHeight + Style.smallPadding

        Column {
            id: column
            width: root.availableWidth

            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Cryptocontainer options")
            }
            SwitchDelegate {
                objectName: "protectByPassword"
                width: parent.width
                itemIndex: 0
                spacing: 32
                iconName: "password"
                iconActivated: true
                text: qsTr("Protect by password")
                checkable: false
                checked: containerPresenter.hasPassword
                onClicked: root.openContanerPassword(containerPresenter,
                                                     containerPresenter.hasPassword
                                                     ? ContainerPasswordDialog.UnsetPassword
                                                     : ContainerPasswordDialog.SetPassword)
            }

            SectionHeader {
                x: Style.normalPadding
                visible: accountRow.visible
                text: qsTr("Account")
            }
            SmallActionDelegate {
                id: accountRow
                objectName: "changeAccountPassword"
                width: parent.width
                visible: ProfilePresenter.credentialType === ProfilePresenter.Username
                itemIndex: 0
                decorationMargin: 72
                iconRightMargin: 32
                text: qsTr("Change account password")
                icon.name: "changeCodeWord"
                onClicked: root.openAccountPasswordDialog()
            }

            SectionHeader {
                x: Style.normalPadding
                visible: twoFARow.visible
                text: qsTr("Two-factor authentication")
            }
            SwitchDelegate {
                id: twoFARow
                objectName: "verificationKey"
                width: parent.width
                visible: Features.contains(Features.TwoFactorAuth)
                itemIndex: 0
                spacing: 32
                iconName: "lock"
                iconActivated: true
                text: qsTr("Verification key")
                checkable: false
                checked: ProfilePresenter.twoFAEnabled
                onClicked: {
                    if (ProfilePresenter.twoFAEnabled)
                        root.openAuthenticatorCodeInput(false)
                    else
                        root.openAuthenticatorKey()
                }
            }

            Spacer { height: Style.largePadding }
        }
    }
}
