import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import "../MainWindow/ContactDetailsComponents"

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
            ContactInfo {
                width: parent.width
                avatarText: ownContact.displayName
                avatarUrl: ownContact.avatarUrl
                titleText: ownContact.displayName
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
            SelfContactActions {
                width: parent.width
                onOpenDevices: root.openDevices()
                onLogout: root.logout()
            }
            Spacer { height: Style.largePadding }
        }
    }
}
