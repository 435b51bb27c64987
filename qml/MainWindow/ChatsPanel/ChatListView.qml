import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

ListView {
    id: root

    property string filterString
    property color backgroundColor: Style.mainBackgroundColor
    readonly property bool filtering: filterString !== ""
    readonly property var currentModel: filtering ? filteredModel : fullModel
    property alias fullModel: fullModel
    // The row menu, once a right click has built it; null before.
    readonly property var contextMenu: contextMenuLoader.item ? contextMenuLoader.item.menu : null

    signal chatClicked(var chatId)

    // The sender shown before a row's last message: only where several people write.
    function senderPrefix(chatType, lastMessage) {
        if (chatType === Chat.Channel || !lastMessage)
            return ""
        var direction = lastMessage.direction
        if (lastMessage.type === MessageEntry.Service && direction !== MessageEntry.Outgoing)
            return ""
        var directed = direction === MessageEntry.Incoming || direction === MessageEntry.Outgoing
        if (directed && (chatType === Chat.SingleChat || chatType === Chat.Private))
            return ""
        if (directed)
            return lastMessage.sender || ""
        return ""
    }

    function openMenuAt(x, y) {
        var row = indexAt(x + contentX, y + contentY)
        if (row < 0)
            return
        var item = root.itemAtIndex(row)
        if (item && item.chatId !== undefined)
            openMenuForChatId(item.chatId)
    }

    function openMenuForChatId(chatId) {
        contextMenuLoader.active = true
        contextMenuLoader.item.menu.openMenuForChatId(chatId)
    }

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: currentModel

    ChatListModel {
        id: fullModel
    }

    FilteredChatListModel {
        id: filteredModel
        sourceModel: root.filtering ? fullModel : null
        filterString: root.filterString
    }

    delegate: ChatDelegate {
        readonly property var chatId: model.chatId
        readonly property var lastMessage: model.chatLastMessage

        width: root.width
        // The model's first row is a placeholder that is never shown.
        visible: index > 0
        height: index > 0 ? Math.max(implicitHeight, Style.mediumEntryHeight) : 0
        avatarUrl: model.chatAvatarUrl
        avatarText: model.chatName
        chatType: model.chatType
        isChatMuted: model.chatMuted
        chatName: model.chatName
        unreadMentionCount: model.chatUnreadMentionCount
        unreadMessageCount: model.chatUnreadMessageCount
        draftText: model.chatDraftPreview || ""
        activityText: model.chatActivities || ""
        lastMessageText: lastMessage && lastMessage.displayDescription
                         ? lastMessage.displayDescription : ""
        lastMessageDirection: lastMessage && lastMessage.direction !== undefined
                              ? lastMessage.direction : MessageEntry.NoDirection
        lastMessageType: lastMessage && lastMessage.type !== undefined
                         ? lastMessage.type : MessageEntry.Unsupported
        lastMessageDateTime: lastMessage ? lastMessage.dateTime : undefined
        lastMessageDeliveryStatus: lastMessage && lastMessage.deliveryStatus !== undefined
                                   ? lastMessage.deliveryStatus : 0
        prefixText: root.senderPrefix(model.chatType, lastMessage)
        position: index - 1
        highlighted: typeof mainwindow !== "undefined" && mainwindow !== null
                     && String(mainwindow.currentChatId) !== "0"
                     && String(mainwindow.currentChatId) === String(model.chatId)
        onClicked: root.chatClicked(model.chatId)
    }

    ScrollBar.vertical: ScrollBar {}

    add: Transition { NumberAnimation { properties: "x,y"; duration: 200 } }
    move: Transition { NumberAnimation { properties: "x,y"; duration: 200 } }
    remove: Transition { NumberAnimation { properties: "x,y"; duration: 200 } }
    displaced: Transition { NumberAnimation { properties: "x,y"; duration: 200 } }

    ViewPlaceholder {
        objectName: "noChats"
        anchors.fill: parent
        visible: !root.filtering && root.count <= 1
        iconName: "chatListEmpty"
        text: qsTr("You don't have any chat")
        background: Rectangle { color: root.backgroundColor }
    }

    ViewPlaceholder {
        objectName: "noChatsFound"
        anchors.fill: parent
        visible: root.filtering && root.count <= 1
        iconName: "chatListEmpty"
        text: qsTr("No chats found")
        background: Rectangle { color: root.backgroundColor }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: root.openMenuAt(mouse.x, mouse.y)
    }

    // Built on the first right click: most sessions never open it.
    Loader {
        id: contextMenuLoader
        active: false
        sourceComponent: Item {
            readonly property alias menu: contextMenu

            ChatContextMenu {
                id: contextMenu
                objectName: "chatContextMenu"
                parent: root
                model: fullModel
                onDeleteRequested: {
                    deleteConfirmation.chatId = chatId
                    deleteConfirmation.text = chatType === Chat.GroupChat
                            ? qsTr("Do you want to delete group?")
                            : qsTr("The chat will be deleted for you and your conversation partner")
                    deleteConfirmation.open()
                }
            }
        }
    }

    ConfirmationDialog {
        id: deleteConfirmation
        objectName: "deleteChatConfirmation"
        property var chatId: 0
        parent: Overlay.overlay
        anchors.centerIn: parent
        acceptButtonText: qsTr("Delete")
        acceptButtonRole: Style.RoleDestructive
        enableKeys: true
        onAccepted: fullModel.deleteChat(chatId)
    }
}
