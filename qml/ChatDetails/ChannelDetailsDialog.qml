import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// A channel: its link, members for its admins, notifications, leaving and deleting. Leaving
// and deleting wait for the presenter's answer, so that a refusal can still be shown.
StackableDialog {
    id: root
    objectName: "channelDetailsDialog"

    property alias chatId: chatPresenter.chatId
    readonly property bool editable: chatPresenter.canEditChatProperties
    readonly property var presenter: chatPresenter

    signal openChannelEditor(var presenter)
    signal openMembers(var presenter)
    signal openChatFilesAndMedia(var chatId)
    signal showToast(string text)

    function copyJoinUrl() {
        Clipboard.content = chatPresenter.joinUrl
        showToast(qsTr("Copied to buffer"))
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

    Alert {
        id: errorAlert
        objectName: "chatErrorAlert"
        title: qsTr("Error")
    }

    Menu {
        id: menu
        objectName: "channelDetailsMenu"

        MenuItem {
            objectName: "editAction"
            text: qsTr("Edit")
            onTriggered: root.openChannelEditor(chatPresenter)
        }
    }

    ChatConfirmationDialog {
        id: confirmation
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

            SectionHeader {
                text: qsTr("Information")
            }
            SmallActionDelegate {
                objectName: "joinUrlAction"
                width: parent.width
                itemIndex: 0
                text: chatPresenter.joinUrl
                icon.name: "joinLinkAction"
                onClicked: root.copyJoinUrl()

                Image {
                    anchors.right: parent.right
                    anchors.rightMargin: Style.normalPadding
                    anchors.verticalCenter: parent.verticalCenter
                    source: Theme.images.joinLinkArrow || ""
                    sourceSize: Theme.images.joinLinkArrowSize
                }
            }
            SmallActionDelegate {
                objectName: "membersAction"
                width: parent.width
                itemIndex: 1
                visible: root.editable
                text: qsTr("Members")
                icon.name: "group-members"
                onClicked: root.openMembers(chatPresenter)

                DetailText {
                    anchors.right: parent.right
                    anchors.rightMargin: Style.normalPadding
                    anchors.verticalCenter: parent.verticalCenter
                    text: chatPresenter.membersCount
                }
            }

            SectionHeader {
                visible: chatPresenter.joined
                text: qsTr("Channel Details")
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
                text: qsTr("Leave channel")
                icon.name: "leaveAction"
                role: Style.RoleDestructive
                textColor: Style.destructiveActionTextColor
                onClicked: confirmation.ask(
                               qsTr("Channel \"%1\" will be removed from chat list. Are you sure want to leave?")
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
                text: qsTr("Delete channel")
                icon.name: "deleteAction"
                role: Style.RoleDestructive
                textColor: Style.destructiveActionTextColor
                onClicked: confirmation.ask(
                               qsTr("Do you want to delete channel \"%1\"?")
                               .arg(FormatUtils.isolatedInSentence(chatPresenter.chatName)),
                               function () {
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
