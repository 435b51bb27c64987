import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0
import "../" as MainWindow

StackView {
    id: root

    property string title: qsTr("Chats")
    property alias chatsModel: chatsPanel.chatsModel
    property alias chatsPanel: chatsPanel

    signal openSideMenu()
    signal chatClicked(var chatId)
    signal openGlobalSearch()

    implicitWidth: 320
    implicitHeight: 600
    initialItem: chatsPanel

    onOpenGlobalSearch: chatsPanel.openGlobalSearch()

    ChatsPanel {
        id: chatsPanel
        objectName: "chatsPanel"
        title: root.title
        onOpenSideMenu: root.openSideMenu()
        onChatClicked: root.chatClicked(chatId)
    }

    Component {
        id: searchPanelComponent
        MainWindow.SearchPanel {
            objectName: "searchPanel"
            title: qsTr("Search in chat")
        }
    }

    Connections {
        target: messagesSearchPresenter_
        function onActiveChanged() {
            if (messagesSearchPresenter_.active)
                root.push(searchPanelComponent)
            else if (root.depth > 1)
                root.pop(null)
        }
    }
}
