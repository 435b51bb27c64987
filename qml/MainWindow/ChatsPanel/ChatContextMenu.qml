import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

Menu {
    id: root

    property var model: null
    property var chatId: 0
    property bool chatMuted: false
    property int unreadMessageCount: 0

    function openMenuForChatId(id) {
        var data = model ? model.getChatData(id) : ({})
        if (data.chatId === undefined) {
            console.error("Unable to get data for chatId " + id)
            return
        }
        chatId = data.chatId
        chatMuted = data.muted === true
        unreadMessageCount = data.unreadMessageCount || 0
        popup()
    }

    // Deleting asks first.
    signal deleteRequested(var chatId, int chatType)

    T.Action {
        objectName: "muteAction"
        text: root.chatMuted ? qsTr("Unmute") : qsTr("Mute")
        icon.name: root.chatMuted ? "notificationOn20" : "notificationOff20"
        onTriggered: root.model.setChatMuted(root.chatId, !root.chatMuted)
    }

    T.Action {
        objectName: "markReadAction"
        property bool hidden: root.unreadMessageCount === 0
        text: qsTr("Mark as read")
        icon.name: "markAsRead20"
        onTriggered: root.model.markRead(root.chatId)
    }

    MenuSeparator {}

    T.Action {
        objectName: "deleteAction"
        property int role: Style.RoleDestructive
        text: qsTr("Delete")
        icon.name: "delete20"
        onTriggered: {
            var data = root.model.getChatData(root.chatId)
            root.deleteRequested(root.chatId, data.type === undefined ? -1 : data.type)
        }
    }
}
