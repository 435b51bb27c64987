import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// A group: its picture, name and members; an admin may also edit or delete it. Leaving and
// deleting keep the interface blocked until the presenter answers.
StackableDialog {
    id: root
    objectName: "groupDetailsDialog"

    property alias chatId: chatPresenter.chatId
    readonly property bool editable: chatPresenter.canEditChatProperties
    readonly property var presenter: chatPresenter

    signal openGroupEditor(var presenter)
    signal openMembers(var presenter)
    signal openChatFilesAndMedia(var chatId)
    signal showToast(string text)

    function confirm(text, callback) {
        confirmation.ask(text, callback)
    }

    showHeaderSeparator: !flickable.atYBeginning
    detailsMenu: editable ? menu : null

    ChatPresenter {
        id: chatPresenter
        onChatActionError: {
            DialogStack.unblockUi()
            errorAlert.text = errorMessage
            errorAlert.open()
        }
        onChatLeft: DialogStack.clear()
        onChatDeleted: DialogStack.clear()
    }

    Menu {
        id: menu
        objectName: "groupDetailsMenu"

        MenuItem {
            objectName: "editAction"
            text: qsTr("Edit")
            onTriggered: root.openGroupEditor(chatPresenter)
        }
    }

    ChatConfirmationDialog {
        id: confirmation
    }

    Alert {
        id: errorAlert
        objectName: "chatErrorAlert"
        title: qsTr("Error")
    }

    contentItem: Flickable {
        id: flickable
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        QQC.ScrollBar.vertical: QQC.ScrollBar {}

        Column {
            id: column
            width: flickable.width

            ChatDetailsHeading {
                width: parent.width
                presenter: chatPresenter
            }

            ChatSourceSection {
                width: parent.width
                presenter: chatPresenter
                onShowToast: root.showToast(text)
            }

            SectionHeader {
                visible: chatPresenter.showMemberList
                text: qsTr("Group properties")
            }
            SmallActionDelegate {
                objectName: "membersAction"
                width: parent.width
                itemIndex: 0
                visible: chatPresenter.showMemberList
                text: qsTr("Members")
                icon.name: "group-members"
                onClicked: root.openMembers(chatPresenter)

                DetailText {
                    objectName: "membersCount"
                    anchors.right: parent.right
                    anchors.rightMargin: Style.normalPadding
                    anchors.verticalCenter: parent.verticalCenter
                    text: chatPresenter.membersCount
                }
            }

            SectionHeader {
                visible: chatPresenter.joined
                text: qsTr("Group Details")
            }
            ChatNotificationsAction {
                width: parent.width
                visible: chatPresenter.joined
                presenter: chatPresenter
            }
            SmallActionDelegate {
                objectName: "filesAndMediaAction"
                width: parent.width
                itemIndex: 1
                visible: chatPresenter.joined && chatPresenter.showFilesAndMedia
                text: qsTr("Files and Media")
                icon.name: "openFilesAction"
                onClicked: root.openChatFilesAndMedia(chatPresenter.chatId)
            }
            SmallActionDelegate {
                objectName: "leaveAction"
                width: parent.width
                itemIndex: 2
                visible: chatPresenter.joined
                text: qsTr("Leave group")
                icon.name: "leaveAction"
                role: Style.RoleDestructive
                textColor: Style.destructiveActionTextColor
                onClicked: root.confirm(
                               qsTr("Group \"%1\" will be removed from chat list. Are you sure want to leave?")
                               .arg(FormatUtils.isolatedInSentence(chatPresenter.chatName)),
                               function () {
                                   DialogStack.blockUi()
                                   chatPresenter.leaveChat()
                               })
            }
            SmallActionDelegate {
                objectName: "deleteChatAction"
                width: parent.width
                itemIndex: 3
                visible: chatPresenter.joined && root.editable
                text: qsTr("Delete group")
                icon.name: "deleteAction"
                role: Style.RoleDestructive
                textColor: Style.destructiveActionTextColor
                onClicked: root.confirm(qsTr("Do you want to delete group?"), function () {
                    DialogStack.blockUi()
                    chatPresenter.deleteChat()
                })
            }

            ChatJoinSection {
                width: parent.width
                presenter: chatPresenter
            }
            Spacer { height: Style.largeVerticalMargin }
        }
    }
}
