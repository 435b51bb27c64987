import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The bottom of a chat: the reply or edit header over the editor, or what stands in for the
// editor ("Join" in a channel or free group not joined, "Unblock" for a blocked contact).
Column {
    id: root

    readonly property alias messageEditor: editor
    readonly property alias editorHeader: header
    property bool bypassNavigationKeys: false
    property bool contactBlocked: false
    property bool canSendMessage: true
    property var chatPresenter: null
    property bool enableAttach: true
    readonly property int maximumTextMessageLength: 4096
    readonly property bool textTooLong: editor.text.length > maximumTextMessageLength

    signal unblockContact()
    signal goToLastMessage()
    signal tryEditLastMessage()
    signal tooManyFilesError()
    signal openAttachmentDialog()
    signal sendLargeTextAsFileDialog()
    signal keysPressed(var event)

    function sendMessage() {
        if (textTooLong) {
            sendLargeTextAsFileDialog()
            return
        }
        if (chatPresenter) {
            if (editor.editing) {
                chatPresenter.editTextMessage(editor.text, editor.textEntitiesData,
                                              editor.editMessageId)
            } else {
                chatPresenter.sendTextMessage(editor.text, editor.textEntitiesData,
                                              editor.replyMarkup.callbackData,
                                              editor.replyMessageId)
            }
        }
        goToLastMessage()
        editor.clear()
    }

    objectName: "messageEditorFooter"

    HorizontalLine {
        width: parent.width
    }

    TextButton {
        id: joinButton
        objectName: "joinButton"
        width: parent.width
        height: editor.preferredHeight
        visible: root.chatPresenter !== null
                 && (root.chatPresenter.chatType === Chat.Channel || root.chatPresenter.commentChat)
                 && !root.chatPresenter.joined && !root.canSendMessage
        text: qsTr("Join")
        icon.source: Theme.images.joinChat !== undefined ? Theme.images.joinChat : ""
        font: Style.textButtonFont
        spacing: 12
        onClicked: root.chatPresenter.join()
    }

    MessageEditorHeader {
        id: header
        objectName: "messageEditorHeader"
        width: parent.width
        visible: false
        onCloseClicked: editor.clearHeader()
    }

    MessageEditor {
        id: editor
        width: parent.width
        height: implicitHeight
        visible: root.canSendMessage
        editorHeader: header
        chatPresenter: root.chatPresenter
        bypassNavigationKeys: root.bypassNavigationKeys
        enableAttach: root.enableAttach

        onEnabledChanged: {
            if (enabled)
                forceActiveFocus()
        }
        onSendMessage: root.sendMessage()
        onAttachRequested: root.openAttachmentDialog()
        onTooManyFilesError: root.tooManyFilesError()
        onKeysPressed: {
            if (root.bypassNavigationKeys) {
                root.keysPressed(event)
            } else if (event.key === Qt.Key_Up && text.length === 0) {
                event.accepted = true
                root.tryEditLastMessage()
            }
        }
    }

    Item {
        objectName: "unblockStrip"
        width: parent.width
        height: Theme.pageFooterBaseHeight
        visible: root.contactBlocked

        Button {
            objectName: "unblockButton"
            anchors.centerIn: parent
            text: qsTr("Unblock")
            onClicked: root.unblockContact()
        }
    }
}
