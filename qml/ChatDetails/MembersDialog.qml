import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The members of a group or channel; its admins may add, remove and promote them.
StackableDialog {
    id: root
    objectName: "membersDialog"

    property int maxGroupSize: 0
    property var presenter: null
    readonly property bool canEdit: presenter ? presenter.canEditChatProperties : false

    signal openAddMembers(var presenter)
    signal openContactDetails(var contactId)

    showHeaderSeparator: !flickable.atYBeginning

    header: MembersDialogHeader {
        title: qsTr("Members")
        subtitle: (root.presenter ? root.presenter.membersCount : 0) + " / " + root.maxGroupSize
        showHeaderSeparator: root.showHeaderSeparator
        onClose: root.tryClose()
        onGoBack: root.tryGoBack()
    }

    ChatConfirmationDialog {
        id: confirmation
    }

    contentItem: Flickable {
        id: flickable
        clip: true
        implicitHeight: memberList.contentHeight + Style.normalPadding
        contentHeight: implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        QQC.ScrollBar.vertical: QQC.ScrollBar {}

        ChatMemberListView {
            id: memberList
            objectName: "memberList"
            width: flickable.width
            height: contentHeight
            model: root.presenter ? root.presenter.chatMembers : null
            showHeaderTitle: false
            isContactCanBeAdded: root.canEdit
            isContactCanBeDeleted: root.canEdit
            isContactCanBeSetToAdmin: root.canEdit
            isContactCanBeSetToUser: root.canEdit
            onContactClicked: root.openContactDetails(contactId)
            onAddMembersClicked: {
                if (root.canEdit)
                    root.openAddMembers(root.presenter)
            }
            onDeleteContactButtonClicked: {
                if (root.canEdit)
                    confirmation.ask(qsTr("Do you want to delete member?"),
                                     function () { root.presenter.deleteMember(contactId) })
            }
            onSetToAdminClicked: {
                if (root.canEdit)
                    confirmation.ask(qsTr("Do you want to add member to admins?"),
                                     function () { root.presenter.setMemberToAdmin(contactId) },
                                     false)
            }
            onSetToUserClicked: {
                if (root.canEdit)
                    confirmation.ask(qsTr("Do you want to remove member from admins?"),
                                     function () { root.presenter.setMemberToUser(contactId) },
                                     false)
            }
        }
    }
}
