import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The members of a chat. No action is ever offered on the user's own row.
ListView {
    id: root

    property bool showHeaderTitle: true
    property bool isContactCanBeAdded: false
    property bool isContactCanBeDeleted: false
    property bool isContactCanBeSetToAdmin: false
    property bool isContactCanBeSetToUser: false

    signal addMembersClicked()
    signal contactClicked(var contactId)
    signal deleteContactButtonClicked(var contactId)
    signal setToAdminClicked(var contactId)
    signal setToUserClicked(var contactId)

    visible: count > 0
    interactive: false

    header: Column {
        width: root.width

        SectionHeader {
            objectName: "membersCountTitle"
            visible: root.showHeaderTitle
            text: qsTr("%n members", "", root.count)
        }
        SmallActionDelegate {
            objectName: "addMembersAction"
            width: parent.width
            visible: root.isContactCanBeAdded
            itemIndex: 0
            height: 64
            verticalPadding: 0
            leftPadding: Style.normalPadding
            iconRightMargin: 0
            textColor: Style.mainThemeColor
            text: qsTr("Add members")
            icon.name: "addContactActionBig"
            onClicked: root.addMembersClicked()
        }
    }

    delegate: ChatMemberWithCommentDelegate {
        readonly property bool isSelf: (model.contactFlags & ChatContactListModel.IsSelfContact) !== 0

        objectName: "member_" + model.contactName
        width: root.width
        contactId: model.contactId
        contactName: model.contactName
        comment: model.comment || ""
        role: model.chatContactRole
        avatarText: model.contactName
        avatarUrl: model.contactAvatarUrl || ""
        removeEnabled: root.isContactCanBeDeleted && !isSelf
        grantEnabled: root.isContactCanBeSetToAdmin && !isSelf
        revokeEnabled: root.isContactCanBeSetToUser && !isSelf
        onClicked: root.contactClicked(contactId)
        onRemoveFromChatClicked: root.deleteContactButtonClicked(contactId)
        onGrantAdminRightsClicked: root.setToAdminClicked(contactId)
        onRevokeAdminRightsClicked: root.setToUserClicked(contactId)
    }
}
