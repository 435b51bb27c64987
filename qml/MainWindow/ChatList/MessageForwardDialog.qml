import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.models 1.0

// The recipient picker: a chat or a person to forward messages to, to share a contact with, or
// to send the files handed to the program to.
StackableDialog {
    id: root

    // One message id or a list of them.
    property var forwardingMessageId: null
    property int forwardingMessageType: MessageEntry.UnknownType
    property alias messageType: root.forwardingMessageType
    property var sharedContactId: null

    signal openChat(var chatId)
    signal openChatWithContact(var contactId)

    readonly property bool forwardingList: Array.isArray(forwardingMessageId)
        || (forwardingMessageId !== null && typeof forwardingMessageId === "object"
            && forwardingMessageId.length !== undefined)
    readonly property bool forwarding: forwardingList ? forwardingMessageId.length > 0
        : forwardingMessageId !== null && forwardingMessageId !== undefined
          && String(forwardingMessageId) !== "0" && String(forwardingMessageId) !== ""
    readonly property bool sharingContact: sharedContactId !== null && sharedContactId !== undefined
                                           && String(sharedContactId) !== "0"
    readonly property alias searchField: searchField
    readonly property alias listView: listView
    readonly property alias notFound: placeholder
    readonly property alias cancelButton: cancelButton

    function ids() {
        var list = []
        for (var i = 0; i < forwardingMessageId.length; ++i)
            list.push(forwardingMessageId[i])
        return list
    }

    // The dialog goes as soon as the chat opens, while a person without a chat gets one only
    // after a round trip: the presenters that send live on with the window for a while.
    function senders() {
        var owner = DialogStack.window ? DialogStack.window : root
        var made = sendersComponent.createObject(owner)
        made.destroy(60000)
        return made
    }

    function choose(id, isChat) {
        // The chat first: the main window opens it and clears the dialogs once this returns.
        if (isChat)
            openChat(id)
        else
            openChatWithContact(id)
        var sender = senders()
        var chatPresenter = sender.chatPresenter
        var contactPresenter = sender.contactPresenter
        if (sharingContact) {
            if (isChat)
                contactPresenter.shareContact(id, sharedContactId)
            else
                contactPresenter.shareContact(id, sharedContactId, false)
        } else if (forwarding) {
            if (isChat) {
                if (forwardingList)
                    chatPresenter.forwardMessages(id, ids())
                else
                    chatPresenter.forwardMessage(id, forwardingMessageId)
            } else if (forwardingList) {
                // The person has no chat yet: each message in its turn, the order kept.
                var list = ids()
                for (var i = 0; i < list.length; ++i)
                    chatPresenter.forwardMessage(id, list[i], false)
            } else {
                chatPresenter.forwardMessage(id, forwardingMessageId, false)
            }
        } else if (ShareHelper.status === ShareHelper.Acceptable) {
            ShareHelper.accept()
            ShareHelper.clear()
        }
    }

    title: qsTr("Choose recipient...")
    objectName: "messageForwardDialog"

    header: Column {
        DialogHeader {
            width: parent.width
            title: root.title
            canGoBack: root.canGoBack
            canClose: true
            onBackClicked: root.tryGoBack()
            onCloseClicked: root.reject()
        }
        Item {
            width: parent.width
            height: searchField.height + 16

            SearchField {
                id: searchField
                objectName: "forwardSearchField"
                x: 20
                width: parent.width - 40
            }
        }
        HorizontalLine { width: parent.width }
    }

    contentItem: Item {
        implicitHeight: Math.max(placeholder.implicitHeight, listView.contentHeight)

        ListView {
            id: listView
            objectName: "forwardRecipientList"
            anchors.fill: parent
            clip: true
            QQC.ScrollBar.vertical: QQC.ScrollBar {}
            model: ContactAndChatListProxyModel {
                id: proxyModel
                sourceModel: ContactAndChatListModel {}
                filters: ({ nameFilter: searchField.text, messageType: root.forwardingMessageType })
            }
            delegate: ItemDelegate {
                objectName: "forwardRecipient"
                property var recipientId: model.id
                property bool recipientIsChat: model.isChat
                property string recipientName: model.name
                width: ListView.view.width
                leftPadding: 0
                rightPadding: 0
                topPadding: 16
                bottomPadding: 16
                contentItem: Row {
                    spacing: 12
                    leftPadding: 20

                    Avatar {
                        id: avatar
                        anchors.verticalCenter: parent.verticalCenter
                        size: Avatar.Size.Medium
                        text: model.name
                        url: model.avatarUrl
                    }
                    NormalText {
                        anchors.verticalCenter: parent.verticalCenter
                        width: listView.width - 20 - avatar.width - 12 - 20
                        // A right-to-left name starts beside the avatar too.
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        text: model.name
                    }
                }
                onClicked: root.choose(recipientId, recipientIsChat)
            }
        }

        ViewPlaceholder {
            id: placeholder
            objectName: "forwardNotFound"
            anchors.fill: parent
            visible: listView.count === 0
            iconName: "nothingFound"
            text: qsTr("Not found")
        }
    }

    footer: Item {
        implicitHeight: cancelButton.implicitHeight + 2 * Style.mediumPadding

        FooterTextButton {
            id: cancelButton
            objectName: "forwardCancelButton"
            anchors.right: parent.right
            anchors.rightMargin: Style.normalPadding
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Cancel")
            onClicked: root.canGoBack ? root.goBack() : root.reject()
        }
    }

    onOpened: searchField.forceActiveFocus()

    Component {
        id: sendersComponent

        QtObject {
            readonly property ChatPresenter chatPresenter: ChatPresenter {}
            readonly property ContactDetailsPresenter contactPresenter: ContactDetailsPresenter {}
        }
    }
}
