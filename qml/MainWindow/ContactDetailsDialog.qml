import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import "../ChatDetails"

// A contact, or the other person of a one-to-one chat together with that chat's settings.
StackableDialog {
    id: root
    objectName: "contactDetailsDialog"

    property var contactId: 0
    property var chatId: 0
    readonly property bool hasChat: String(chatId) !== "0"
    readonly property var shownContactId: String(contactId) !== "0" ? contactId
                                                                     : chatPresenter.singleChatContactId
    readonly property bool isSelf: String(presenter.contactId) !== "0"
                                   && String(presenter.contactId) === String(presenter.selfContactId)
    readonly property bool showsChat: hasChat && chatPresenter.chatType === Chat.SingleChat

    signal openContactEditor(var contactId)
    signal openChatWithContact(var contactId)
    signal startCallByContactId(var contactId)
    signal openChatFilesAndMedia(var chatId)
    signal showToast(string text)

    function confirm(text, callback) {
        confirmation.ask(text, callback)
    }

    function copy(text) {
        Clipboard.content = text
        showToast(qsTr("Copied to buffer"))
    }

    showHeaderSeparator: !flickable.atYBeginning

    ContactDetailsPresenter {
        id: presenter
        contactId: root.shownContactId
    }

    ChatPresenter {
        id: chatPresenter
        chatId: root.chatId
    }

    ChatConfirmationDialog {
        id: confirmation
    }

    detailsMenu: Menu {
        objectName: "contactDetailsMenu"

        MenuItem {
            objectName: "editAction"
            text: qsTr("Edit")
            enabled: presenter.inContactListFlag || root.isSelf
            onTriggered: root.openContactEditor(presenter.contactId)
        }
        MenuItem {
            objectName: "shareAction"
            text: qsTr("Share")
            onTriggered: DialogStack.push(Qt.resolvedUrl("ChatList/MessageForwardDialog.qml"),
                                          { sharedContactId: presenter.contactId,
                                            forwardingMessageType: MessageEntry.Contact })
        }
        MenuItem {
            objectName: "blockAction"
            text: presenter.contactIsBlocked ? qsTr("Unblock") : qsTr("Block")
            enabled: !root.isSelf
            onTriggered: {
                if (presenter.contactIsBlocked)
                    presenter.unblockContact()
                else
                    root.confirm(qsTr("Do you want to block the contact?"), presenter.blockContact)
            }
        }
        MenuItem {
            objectName: "deleteAction"
            text: qsTr("Delete")
            role: Style.RoleDestructive
            enabled: presenter.inContactListFlag
            onTriggered: root.confirm(qsTr("Do you want to delete the contact?"), function () {
                presenter.deleteContact()
                root.reject()
            })
        }
    }

    contentItem: Flickable {
        id: flickable
        objectName: "contactDetailsFlickable"
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        QQC.ScrollBar.vertical: QQC.ScrollBar {}

        Column {
            id: column
            width: flickable.width

            Spacer { height: 6 }
            Avatar {
                anchors.horizontalCenter: parent.horizontalCenter
                size: Avatar.Size.Big
                text: presenter.displayName
                url: presenter.avatarUrl
            }
            Spacer { height: 6 + 12 }
            Title {
                objectName: "contactName"
                width: parent.width
                leftPadding: 20
                rightPadding: 20
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: presenter.displayName
            }
            Spacer { height: Style.extraLargeAdaptiveVerticalMargin }

            SectionHeader {
                objectName: "informationSection"
                visible: credentialRow.visible || companyRow.visible
                text: qsTr("Information")
            }
            SmallItemDelegate {
                id: credentialRow
                objectName: "credentialRow"
                width: parent.width
                leftPadding: 16
                itemIndex: 0
                visible: text !== ""
                text: presenter.credential
                onClicked: root.copy(text)
            }
            HorizontalLine {
                x: 16
                width: parent.width - 16
                visible: credentialRow.visible && companyRow.visible
            }
            SmallItemDelegate {
                id: companyRow
                objectName: "companyRow"
                width: parent.width
                leftPadding: 16
                itemIndex: 0
                visible: text !== ""
                text: presenter.detailsInfo["companyName"] || ""
                onClicked: root.copy(text)
            }

            SectionHeader {
                text: qsTr("Actions")
            }
            SmallActionDelegate {
                objectName: "sendMessageAction"
                width: parent.width
                itemIndex: 0
                text: qsTr("Send a message")
                icon.name: "openChat"
                onClicked: root.openChatWithContact(presenter.contactId)
            }
            SmallActionDelegate {
                objectName: "callAction"
                width: parent.width
                itemIndex: 1
                visible: !root.isSelf
                text: qsTr("Call")
                icon.name: "action-call"
                onClicked: root.startCallByContactId(presenter.contactId)
            }
            SmallActionDelegate {
                objectName: "addContactAction"
                width: parent.width
                itemIndex: 2
                visible: !presenter.inContactListFlag && !presenter.contactIsBlocked && !root.isSelf
                text: qsTr("Add contact")
                icon.name: "action-add-contact"
                onClicked: presenter.addContact()
            }

            SectionHeader {
                visible: root.showsChat
                text: qsTr("Chat Details")
            }
            ChatNotificationsAction {
                width: parent.width
                visible: root.showsChat
                presenter: chatPresenter
            }
            SmallActionDelegate {
                objectName: "filesAndMediaAction"
                width: parent.width
                itemIndex: 1
                visible: root.showsChat
                text: qsTr("Files and Media")
                icon.name: "openFilesAction"
                onClicked: root.openChatFilesAndMedia(root.chatId)
            }
            SmallActionDelegate {
                objectName: "deleteChatAction"
                width: parent.width
                itemIndex: 2
                visible: root.showsChat
                text: qsTr("Delete chat")
                icon.name: "deleteAction"
                role: Style.RoleDestructive
                textColor: Style.destructiveActionTextColor
                onClicked: root.confirm(
                               qsTr("The chat will be deleted for you and your conversation partner"),
                               function () {
                                   chatPresenter.deleteChat()
                                   root.reject()
                               })
            }
            Spacer { height: 20 }
        }
    }
}
