import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// One member of a group or channel with the actions an admin has on it.
MediumEntryDelegate {
    id: root

    property var contactId
    property string contactName
    property string comment
    property int role: Chat.UnknownRole
    property alias avatarText: avatar.text
    property alias avatarUrl: avatar.url
    property bool removeEnabled: false
    property bool grantEnabled: false
    property bool revokeEnabled: false
    readonly property bool isAdmin: role === Chat.Admin
    readonly property string roleName: role === Chat.Admin ? qsTr("Admin")
                                     : role === Chat.Excluded ? qsTr("Excluded")
                                     : role === Chat.PendingUser ? qsTr("Invited") : ""
    readonly property string detailText: roleName
                                         + (roleName !== "" && comment !== "" ? ", " : "")
                                         + comment

    signal removeFromChatClicked()
    signal grantAdminRightsClicked()
    signal revokeAdminRightsClicked()

    height: 64
    spacing: Style.normalPadding
    hoverEnabled: true
    secondLineShown: detailText !== ""

    indicatorControl.children: Avatar {
        id: avatar
        anchors.centerIn: parent
        size: Avatar.Size.Medium
    }

    firstLine.children: NormalText {
        objectName: "memberName"
        width: parent.width
        // A right-to-left name starts beside the avatar too.
        horizontalAlignment: Text.AlignLeft
        maximumLineCount: 1
        elide: Text.ElideRight
        text: root.contactName
    }

    secondLine.children: DetailText {
        objectName: "memberDetails"
        width: parent.width
        visible: text !== ""
        maximumLineCount: 1
        elide: Text.ElideRight
        text: root.detailText
    }

    Row {
        parent: root.entry.layout
        spacing: Style.smallPadding
        visible: root.actionsShown

        ClickableText {
            objectName: "setAdminButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.grantEnabled && !root.isAdmin
            text: qsTr("Set as admin")
            onClicked: root.grantAdminRightsClicked()
        }
        ClickableText {
            objectName: "removeAdminButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.revokeEnabled && root.isAdmin
            color: Style.destructiveActionTextColor
            text: qsTr("Remove from admins")
            onClicked: root.revokeAdminRightsClicked()
        }
        IconButton {
            objectName: "removeMemberButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: root.removeEnabled
            iconName: "redCross16"
            onClicked: root.removeFromChatClicked()
        }
    }

    background: ItemDelegateBackground {
        down: root.down
        highlighted: root.highlighted
        hovered: root.hovered || root.visualFocus
    }
}
