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
