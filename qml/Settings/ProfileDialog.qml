import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The user's own account: avatar and name, the credential and company to copy, the devices and
// the logout.
StackableDialog {
    id: root
    objectName: "profileDialog"

    readonly property string credential: ProfilePresenter.credential
    readonly property string companyName: ownContact.detailsInfo
                                          && ownContact.detailsInfo["companyName"]
                                          ? ownContact.detailsInfo["companyName"] : ""

    signal openProfileEditor()
    signal openDevices()
    signal logout()
    signal showToast(string text)

    function copy(text) {
        Clipboard.content = text
        showToast(qsTr("Copied to buffer"))
    }

    title: qsTr("Profile")
    showHeaderSeparator: flickable.contentY > 0

    ContactDetailsPresenter {
        id: ownContact
        contactId: ownContact.selfContactId
    }

    detailsMenu: Menu {
        MenuItem {
            objectName: "profileEditAction"
            text: qsTr("Edit")
            onTriggered: root.openProfileEditor()
        }
    }

    contentItem: Flickable {
        id: flickable
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight

        Column {
            id: column
            width: root.availableWidth

            Spacer { height: Style.extraSmallPadding }
            Avatar {
                objectName: "profileAvatar"
                anchors.horizontalCenter: parent.horizontalCenter
                size: Avatar.Size.Big
                url: ownContact.avatarUrl
                text: ownContact.displayName
            }
            Spacer { height: Style.normalPadding }
            Title {
                objectName: "profileName"
                width: parent.width
                leftPadding: Style.normalPadding
                rightPadding: Style.normalPadding
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                textFormat: Text.PlainText
                text: ownContact.displayName
            }

            SectionHeader {
                x: Style.normalPadding
                visible: credentialRow.visible || companyRow.visible
                text: qsTr("Information")
            }
            ItemDelegate {
                id: credentialRow
                objectName: "credentialRow"
                width: parent.width
                visible: root.credential !== ""
                itemIndex: 0
                leftPadding: Style.normalPadding
                font.pixelSize: Style.fontSizeMedium
                text: root.credential
                onClicked: root.copy(text)
            }
            ItemDelegate {
                id: companyRow
                objectName: "companyRow"
                width: parent.width
                visible: root.companyName !== ""
                itemIndex: credentialRow.visible ? 1 : 0
                leftPadding: Style.normalPadding
                font.pixelSize: Style.fontSizeMedium
                text: root.companyName
                onClicked: root.copy(text)
            }

            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Details")
            }
            SmallActionDelegate {
                objectName: "devicesRow"
                width: parent.width
                itemIndex: 0
                text: qsTr("Devices")
                icon.name: "devices"
                onClicked: root.openDevices()
            }
            SmallActionDelegate {
                objectName: "logoutRow"
                width: parent.width
                itemIndex: 1
                role: Style.RoleDestructive
                textColor: Style.informativeRedColor
                text: qsTr("Logout")
                icon.name: "logout"
                onClicked: root.logout()
            }
            Spacer { height: Style.largePadding }
        }
    }
}
