import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0

// A screen of the main window's workspace stack; it asks for other screens through signals.
QQC.Page {
    id: root

    enum Role {
        Invalid,
        InstantView,
        MessageView,
        Unused
    }

    property int role: Workspace.Role.Invalid
    property bool canClose: true

    signal close()
    signal goBack()
    signal openGroupChatDetails(var chatId)
    signal openChannelDetails(var chatId)
    signal openChat(var chatId)
    signal openChatWithContact(var contactId)
    signal openContactDetails(var contactId)
    signal openContactEditor(var contactId)
    signal openMessageForward(var messageId, var messageType)
    signal openLink(string link)
    signal openPrivateChatDetails(var chatId)
    signal openSingleChatDetails(var chatId)
    signal showToast(string text)
    signal showError(string title, string description, var callback)

    header: WorkspaceHeader {
        title: root.title
        canClose: root.canClose
        onCloseClicked: root.close()
    }
}
