import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

PanelPage {
    id: root

    property alias searchText: header.searchText
    property alias chatsModel: chatList.model
    property alias chatList: chatList

    signal chatClicked(var chatId)
    signal openSideMenu()

    function openGlobalSearch() {
        header.openGlobalSearch()
    }

    // Keys typed while the panel itself holds the focus, as it does at start and once a chat
    // has closed, begin a chat search instead of going nowhere.
    Keys.onPressed: {
        var code = event.text.length > 0 ? event.text.charCodeAt(0) : 0
        if (code < 32 || code === 127
                || (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier)))
            return
        header.typeIntoSearch(event.text)
        event.accepted = true
    }

    header: ChatsPanelHeader {
        id: header
        onOpenSideMenu: root.openSideMenu()
        onTryAcceptSearch: {
            var chatId = chatList.currentModel.getFirstChat()
            if (String(chatId) === "0")
                return
            root.chatClicked(chatId)
            header.closeGlobalSearch()
        }
    }

    ChatListView {
        id: chatList
        objectName: "chatList"
        anchors.fill: parent
        filterString: header.searchText
        backgroundColor: Style.mainBackgroundColor
        onChatClicked: root.chatClicked(chatId)
    }
}
