import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import QtQuick.Templates 2.12 as T
import QtQuick.Window 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0
import com.desktop.project.models 1.0
import com.desktop.target 1.0

// One chat: its header, messages and editor, and the dialogs that belong to it. Everything the
// chat does goes through its own presenter; other screens are asked for through signals.
Workspace {
    id: root

    property var chatId: AppUtils.invalidId
    readonly property var contactId: chatPresenter.singleChatContactId
    readonly property alias model: messageModel
    readonly property alias chatPresenter: chatPresenter
    readonly property alias contactPresenter: contactPresenter
    readonly property alias contactPresenters: contactPresenters
    readonly property alias footer_: editorFooter
    readonly property alias messageEditor: editorFooter.messageEditor
    readonly property bool selectionMode: chatPresenter.selectedMessages.length > 0
    property Item defaultFocusItem: editorFooter.messageEditor
    property alias centeredMessage: listPane.centeredMessage
    property alias messageJumpsList: listPane.messageJumpsList
    readonly property alias listPane: listPane
    readonly property bool unknownContact: chatPresenter.chatType === Chat.SingleChat
                                           && !chatPresenter.deviceBotChat
                                           && String(contactPresenter.contactId)
                                              !== String(ProfilePresenter.contactId)
                                           && contactPresenter.ready
                                           && !contactPresenter.inContactListFlag
                                           && !contactPresenter.contactIsBlocked
    // Set while one of the list's voice messages plays or is paused.
    readonly property bool isPlayingVoiceMessage: listPane.voiceChain.isPlayingVoiceMessage

    signal copySelection()

    onCopySelection: listPane.copySelection()

    // ---- Navigation in the list ----

    function goToLastMessage() {
        listPane.goToLastMessage()
    }

    function goToRepliedMessage(to, from) {
        listPane.goToRepliedMessage(to, from)
    }

    function clearSelection() {
        chatPresenter.clearSelectedMessages()
    }

    function startMessageSearch() {
        if (typeof messagesSearchPresenter_ !== "undefined" && chatPresenter.canSearch)
            messagesSearchPresenter_.startSearch(chatId)
    }

    // ---- Message actions ----

    function forwardToPrivateMessages(messageId) {
        chatPresenter.forwardToPrivateMessages(selectionMode ? chatPresenter.selectedMessages
                                                             : [messageId])
    }

    function onMessageForward(messageId, messageType) {
        if (messageId === undefined || messageId === null) {
            console.warn("Invalid messageId on forwarding requested")
            return
        }
        openMessageForward(selectionMode ? chatPresenter.selectedMessages : messageId,
                           messageType)
    }

    function onDeleteMessages(messageIds) {
        chatPresenter.deleteMessages(messageIds)
    }

    function editMessage(messageId) {
        chatPresenter.openMessageForEdit(messageId)
    }

    function saveAttachments(messageId) {
        var files = chatPresenter.getAttachmentFiles(messageId)
        if (files.length === 0)
            return
        var component = Qt.createComponent(Qt.resolvedUrl("../../ChatFiles/FilesSaveDialogSet.qml"))
        if (component.status !== Component.Ready) {
            console.warn("The save dialogs are not available:", component.errorString())
            return
        }
        var dialogs = component.createObject(root, { containerFilePathList: files })
        if (!dialogs)
            return
        dialogs.rejected.connect(function() { dialogs.destroy() })
        dialogs.finished.connect(function() { dialogs.destroy() })
        dialogs.saveFilesAs()
    }

    // ---- Header ----

    function openDetails() {
        if (chatPresenter.deviceBotChat) {
            AppLinkService.openDevicesDialog()
            return
        }
        if (!chatPresenter.canOpenDetails)
            return
        switch (chatPresenter.chatType) {
        case Chat.SingleChat: openSingleChatDetails(chatId); break
        case Chat.GroupChat: openGroupChatDetails(chatId); break
        case Chat.Channel: openChannelDetails(chatId); break
        case Chat.Private: openPrivateChatDetails(chatId); break
        default: console.warn("Unable to open details for invalid chat type")
        }
    }

    // ---- Drafts ----

    function loadDraft() {
        var draft = chatPresenter.draft
        var editor = editorFooter.messageEditor
        if (draft.replyText !== undefined) {
            var sender = contactPresenters.ensurePresenterForId(draft.replySenderId)
            editor.setReplyDraft(draft.text, draft.textEntities, sender, draft.replyText,
                                 draft.replyId)
        } else if (draft.editTextPreview !== undefined) {
            editor.setEditDraft(draft.text, draft.textEntities, draft.editTextPreview,
                                draft.editId)
        } else if (draft.text !== undefined) {
            editor.setTextDraft(draft.text, draft.textEntities)
        } else {
            editor.setTextDraft("", "")
        }
    }

    // The replied or edited message changed under the draft: only its text above the editor
    // follows, the text being typed and the keys stay where they are.
    function loadDraftQuote() {
        var draft = chatPresenter.draft
        var editor = editorFooter.messageEditor
        if (draft.replyText !== undefined && editor.isSet(draft.replyId)
                && String(draft.replyId) === String(editor.replyMessageId)) {
            editor.setHeaderText(draft.replyText)
        } else if (draft.editTextPreview !== undefined && editor.isSet(draft.editId)
                   && String(draft.editId) === String(editor.editMessageId)) {
            editor.setHeaderText(draft.editTextPreview)
        } else if (!editor.isSet(draft.replyId) && !editor.isSet(draft.editId)) {
            // The message left the chat: what is typed stays, without it.
            editor.dropTarget()
        }
    }

    // ---- Files ----

    function tooManyFilesError(count) {
        var offered = count !== undefined ? count : Object.keys(ShareHelper.fileToStatus).length
        showError(qsTr("Too many files"),
                  qsTr("You're trying to upload %n files, ", "", offered)
                  + qsTr("but maximum %n files allowed at once", "", ShareHelper.maxFilesCount),
                  null)
    }

    function getDescriptionByShareHelperStatus(status) {
        switch (status) {
        case ShareHelper.Acceptable:
            return ShareHelper.maxFilesCount === 1 ? qsTr("Drop a file here\nto send")
                                                   : qsTr("Drop files here\nto send")
        case ShareHelper.InvalidInput: return qsTr("Files format\nis not supported")
        case ShareHelper.InsufficientRights: return qsTr("Insufficient file rights")
        case ShareHelper.TooManyFiles: return qsTr("Too many files")
        case ShareHelper.SizeTooBig:
            return qsTr("File size is too big, maximum size is %1")
                    .arg(FormatUtils.formatFileSize(ShareHelper.maxFileSize))
        case ShareHelper.Directory: return qsTr("Directories are not supported")
        }
        return ""
    }

    function openAttachmentDialog(photo) {
        if (chatPresenter.chooseFilesFolder !== "") {
            fileDialog.nameFilters = [qsTr("All Files (*)")]
            fileDialog.folder = chatPresenter.chooseFilesFolder
        } else {
            fileDialog.startFolder = photo ? ChooseFileDialog.Location.Pictures
                                           : ChooseFileDialog.Location.Documents
            fileDialog.nameFilters = photo ? AppUtils.imagesFileFilter() : [qsTr("All Files (*)")]
            chatPresenter.chooseFilesFolder = String(fileDialog.folder)
        }
        fileDialog.open()
    }

    function submitChosenFiles(files) {
        ShareHelper.input = files
        if (Object.keys(ShareHelper.fileToStatus).length > ShareHelper.maxFilesCount)
            tooManyFilesError()
        else
            ShareHelper.accept()
    }

    function openDragAndDropDialog(properties) {
        properties.chatId = chatId
        properties.senderId = ProfilePresenter.contactId
        var dialog = DialogStack.push(Qt.resolvedUrl("../../DragAndDrop/DragAndDropDialog.qml"),
                                      properties)
        if (!dialog)
            return
        dialog.sendFile.connect(function(url) {
            chatPresenter.sendMessageWithFile(url, messageEditor.replyMessageId)
        })
        dialog.sendImage.connect(function(url) {
            chatPresenter.sendMessageWithImage(url, messageEditor.replyMessageId)
        })
        dialog.importFinished.connect(function() {
            if (messageEditor.text.length === 0)
                messageEditor.clear()
        })
        dialog.focusRequested.connect(function() {
            if (Window.window)
                Window.window.requestActivate()
        })
        // The workspace's signal takes a callback too, which a call with two arguments lacks.
        dialog.showError.connect(function(title, description) {
            root.showError(title, description, null)
        })
    }

    // files are the acceptable ones only: the refused ones are named from the statuses of all
    // that were offered, and with none acceptable nothing is offered for sending.
    function sendSomeFiles(files) {
        var problems = []
        var statuses = ShareHelper.fileToStatus
        var offered = Object.keys(statuses)
        for (var i = 0; i < offered.length; ++i) {
            var url = offered[i]
            var status = statuses[url]
            if (status !== ShareHelper.Acceptable) {
                var text = getDescriptionByShareHelperStatus(status)
                var name = decodeURIComponent(url.substring(url.lastIndexOf("/") + 1))
                problems.push(name + " - " + text.charAt(0).toLowerCase() + text.slice(1))
            }
        }
        if (ShareHelper.status === ShareHelper.TooManyFiles) {
            tooManyFilesError(files.length)
            return
        }
        var acceptable = []
        for (var j = 0; j < files.length; ++j)
            acceptable.push(files[j])
        showError(qsTr("Some files are not acceptable"), problems.join(", "),
                  acceptable.length === 0 ? null : function() {
                      sendLaterTimer.files = acceptable
                      sendLaterTimer.start()
                  })
    }

    role: Workspace.Role.MessageView
    objectName: "chatWorkspace"
    title: chatPresenter.chatName
    focus: true

    onChatIdChanged: {
        messageModel.chatId = chatId
        chatPresenter.chatId = chatId
        chatPresenter.requestChatInfoUpdate()
    }
    onActiveFocusChanged: {
        if (activeFocus && defaultFocusItem)
            defaultFocusItem.forceActiveFocus()
    }
    Component.onDestruction: {
        chatPresenter.cancelVoiceRecord()
        if (isPlayingVoiceMessage)
            chatPresenter.stopVoiceMessage()
    }

    ChatPresenter {
        id: chatPresenter
        objectName: "chatPresenter"

        onChatDeleted: root.close()
        onMessageForwardResultNotification: root.showToast(text)
        onChatActionError: {
            errorAlert.text = errorMessage
            errorAlert.deletedChatId = 0
            errorAlert.open()
        }
        onChatClosedAndDeletedNotify: {
            errorAlert.text = qsTr("This chat is unavailable.")
            errorAlert.deletedChatId = chatId
            errorAlert.open()
        }
        onDraftChanged: root.loadDraft()
        onDraftQuoteChanged: root.loadDraftQuote()
        onJoinedChanged: detailsMenu.swapActions()
        onMentionSuggestionsReady: {
            suggestions.model = chatPresenter.suggestedMentionsModel
            suggestions.currentIndex = 0
            suggestions.visible = suggestions.count > 0
                    && editorFooter.messageEditor.currentMentionString !== ""
        }
    }

    ContactDetailsPresenter {
        id: contactPresenter
        objectName: "contactPresenter"
        contactId: root.contactId

        onContactAddedResult: root.showToast(succeeded ? qsTr("Contact added")
                                                    : qsTr("Unable to add contact"))
        onContactRemovedResult: root.showToast(succeeded ? qsTr("Contact removed")
                                                      : qsTr("Unable to remove contact"))
        onContactBlockedResult: root.showToast(succeeded ? qsTr("Contact blocked")
                                                      : qsTr("Unable to block contact"))
        onContactUnblockedResult: root.showToast(succeeded ? qsTr("Contact unblocked")
                                                        : qsTr("Unable to unblock contact"))
    }

    ContactDetailsPresenterList {
        id: contactPresenters
    }

    // One for every message of the chat; it holds a message's delegate only while open. Built on
    // the first right click: most visits to a chat never open it.
    Loader {
        id: messageContextMenuLoader
        active: false
        sourceComponent: Item {
            readonly property alias menu: messageContextMenu

            MessageContextMenu {
                id: messageContextMenu
                objectName: "messageContextMenu"
                enableForwardToPrivateMessages: chatPresenter.chatType !== Chat.Private
                viewHasSelectedMessages: root.selectionMode
                selectedMessagesHaveAttachment: chatPresenter.selectedMessagesHaveAttachment
                canForwardSelectedMessages: chatPresenter.canForwardSelectedMessages
                canSaveSelectedMessageAttachments: chatPresenter.canSaveSelectedMessageAttachments
                canSendMessage: chatPresenter.canSendMessage
                onSaveAttachments: root.saveAttachments(messageId)
            }
        }
    }

    ChatMessageModel {
        id: messageModel
        objectName: "chatMessageModel"
        fetchPortion: 50
    }

    header: ChatWorkspaceHeader {
        chatId: root.chatId
        title: chatPresenter.chatName
        avatarUrl: chatPresenter.chatAvatarUrl
        showContactActions: root.unknownContact
        canSearch: chatPresenter.canSearch
        searchActive: typeof messagesSearchPresenter_ !== "undefined"
                      && messagesSearchPresenter_.active === true
        canCall: chatPresenter.canCall
        busy: messageModel.busy === true
        detailsMenu: chatPresenter.chatType === Chat.Channel || chatPresenter.commentChat
                     ? detailsMenu : null

        onClicked: root.openDetails()
        onStartCall: {
            if (typeof callPresenter_ !== "undefined")
                callPresenter_.startCall(chatId)
        }
        onStartSearch: root.startMessageSearch()
        onAddContact: contactPresenter.addContact()
        onBlockContact: blockConfirmation.open()
    }

    contentItem: Item {
        id: content

        TapHandler {
            onTapped: editorFooter.messageEditor.forceActiveFocus()
        }

        MessageListPane {
            id: listPane
            objectName: "messageListPane"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: selectionFooter.visible ? selectionFooter.top : parent.bottom
            chatPresenter: chatPresenter
            chatModel: messageModel
            contactInfo: contactPresenters
            selectionMode: root.selectionMode

            onOpenLink: root.openLink(link)
            onEditMessage: root.editMessage(messageId)
            onReplySelected: editorFooter.messageEditor.forceActiveFocus()
            onDeleteMessages: root.onDeleteMessages(messageIds)
            onForwardMessage: root.onMessageForward(messageId, messageType)
            onForwardToPrivateMessages: root.forwardToPrivateMessages(messageIds)
            onContextMenuRequested: {
                messageContextMenuLoader.active = true
                messageContextMenuLoader.item.menu.showMenu(row.item, row.messageId)
            }
            onOpenContactDetails: root.openContactDetails(contactId)
        }

        // In place of the editor while messages are selected.
        MessageSelectionFooter {
            id: selectionFooter
            objectName: "messageSelectionFooter"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: implicitHeight
            visible: root.selectionMode
            selectCount: chatPresenter.selectedMessages.length
            canForwardSelectedMessages: chatPresenter.canForwardSelectedMessages

            onForward: root.openMessageForward(chatPresenter.selectedMessages,
                                               MessageEntry.UnknownType)
            onDeleteMessages: {
                chatPresenter.deleteMessages(chatPresenter.selectedMessages)
                chatPresenter.clearSelectedMessages()
            }
            onCancel: chatPresenter.clearSelectedMessages()
        }

        SuggestedMentions {
            id: suggestions
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: false
            onSuggestionAccepted: editorFooter.messageEditor.completeMention(contactId,
                                                                             displayName)

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                onWheel: wheel.accepted = true
            }
        }
    }

    footer: MessageEditorFooter {
        id: editorFooter
        visible: !root.selectionMode
        chatPresenter: chatPresenter
        canSendMessage: chatPresenter.canSendMessage
        contactBlocked: contactPresenter.contactIsBlocked
        bypassNavigationKeys: suggestions.visible
        enableAttach: chatPresenter.canSendAttachment

        onKeysPressed: {
            if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                suggestions.acceptCurrentSuggestion()
                event.accepted = true
            } else if (event.key === Qt.Key_Down) {
                suggestions.incrementCurrentIndex()
                event.accepted = true
            } else if (event.key === Qt.Key_Up) {
                suggestions.decrementCurrentIndex()
                event.accepted = true
            }
        }
        onUnblockContact: contactPresenter.unblockContact()
        onGoToLastMessage: root.goToLastMessage()
        onTryEditLastMessage: {
            var id = messageModel.getLastEditableMessage()
            if (String(id) !== "0")
                chatPresenter.openMessageForEdit(id)
        }
        onOpenAttachmentDialog: root.openAttachmentDialog(false)
        onSendLargeTextAsFileDialog: {
            largeTextDialog.initiator = ProfilePresenter.contactId
            largeTextDialog.largeText = messageEditor.text
            largeTextDialog.destinationChatId = root.chatId
            largeTextDialog.open()
        }
        onTooManyFilesError: root.tooManyFilesError()
    }

    Connections {
        target: editorFooter.messageEditor
        function onEditLink(linkText, linkUrl) {
            linkEditorLoader.active = true
            var linkEditor = linkEditorLoader.item.dialog
            linkEditor.linkText = linkText
            linkEditor.linkUrl = linkUrl
            linkEditor.open()
        }
        function onCurrentMentionStringChanged() {
            var term = editorFooter.messageEditor.currentMentionString
            if (term === "")
                suggestions.visible = false
            else
                chatPresenter.requestMentionSuggestions(term.substring(1))
        }
    }

    Connections {
        target: ShareHelper
        enabled: root.visible
        function onSubmitImageData(imageData) {
            if (imageData.fileSize)
                root.openDragAndDropDialog({ imageData: imageData })
        }
        function onSubmitFiles(files) {
            if (ShareHelper.status === ShareHelper.TooManyFiles)
                root.tooManyFilesError(files.length)
            else
                root.openDragAndDropDialog({ urls: files })
        }
        function onSubmitSomeFiles(files) {
            root.sendSomeFiles(files)
        }
    }

    Timer {
        id: sendLaterTimer
        property var files: []
        // Lets the error dialog close first.
        interval: 100
        onTriggered: root.openDragAndDropDialog({ urls: files })
    }

    // ---- Keys ----

    Shortcut {
        sequences: [StandardKey.Copy]
        // A selection in the editor is the editor's to copy.
        enabled: root.activeFocus && messageEditor.textArea.selectedText.length === 0
        onActivated: root.copySelection()
    }
    Shortcut {
        sequences: [StandardKey.Find]
        enabled: root.activeFocus
        onActivated: root.startMessageSearch()
    }
    Shortcut {
        objectName: "escapeShortcut"
        sequences: [StandardKey.Cancel]
        enabled: root.activeFocus
        onActivated: {
            if (editorFooter.messageEditor.voiceRecording)
                chatPresenter.cancelVoiceRecord()
            else if (root.selectionMode)
                root.clearSelection()
            else if (editorFooter.editorHeader.visible)
                editorFooter.messageEditor.clearHeader()
            else
                root.close()
        }
    }

    // ---- Dialogs ----

    Menu {
        id: detailsMenu
        objectName: "chatDetailsMenu"

        function swapActions() {
            joinItem.visible = !chatPresenter.joined
            muteItem.visible = chatPresenter.joined
        }

        Component.onCompleted: swapActions()

        MenuItem {
            id: joinItem
            objectName: "joinAction"
            text: qsTr("Join")
            onTriggered: chatPresenter.join()
        }
        MenuItem {
            id: muteItem
            objectName: "muteAction"
            text: chatPresenter.chatMuted ? qsTr("Enable notifications")
                                          : qsTr("Disable notifications")
            onTriggered: chatPresenter.setChatMuted(!chatPresenter.chatMuted)
        }
    }

    // Built when a link is first edited.
    Loader {
        id: linkEditorLoader
        active: false
        sourceComponent: Item {
            readonly property alias dialog: linkEditor

            LinkEditorDialog {
                id: linkEditor
                onAccepted: editorFooter.messageEditor.updateLink(linkText, linkUrl)
                onClosed: editorFooter.messageEditor.takeFocus()
            }
        }
    }

    SendLargeTextAsFileDialog {
        id: largeTextDialog
        onFinished: {
            chatPresenter.sendMessageWithFile(containerFilePath,
                                              editorFooter.messageEditor.replyMessageId)
            if (editorFooter.messageEditor.isSet(editorFooter.messageEditor.replyMessageId))
                root.goToLastMessage()
            editorFooter.messageEditor.clear()
        }
    }

    Alert {
        id: errorAlert
        objectName: "chatErrorAlert"
        property var deletedChatId: 0
        title: qsTr("Error")
        onClosed: {
            if (String(deletedChatId) !== "0")
                chatPresenter.removeDeletedChat(deletedChatId)
            deletedChatId = 0
        }
    }

    Connections {
        target: chatPresenter
        function onAttachmentOpenRefused(messageId, fileName) {
            runnableFileDialog.messageId = messageId
            runnableFileDialog.fileName = fileName
            runnableFileDialog.open()
        }
    }

    ConfirmationDialog {
        id: runnableFileDialog
        objectName: "runnableFileDialog"
        property var messageId: AppUtils.invalidId
        property string fileName
        title: qsTr("File not opened")
        text: qsTr("The file %1 can run programs on this computer, so it is not opened. You can save it instead.")
              .arg(FormatUtils.isolatedInSentence(fileName))
        acceptButtonText: qsTr("Save")
        onAccepted: root.saveAttachments(messageId)
    }

    ConfirmationDialog {
        id: blockConfirmation
        objectName: "blockConfirmation"
        title: qsTr("Block %1?").arg(FormatUtils.isolatedInSentence(contactPresenter.displayName))
        text: qsTr("You won't receive messages and calls from %1")
              .arg(FormatUtils.isolatedInSentence(contactPresenter.displayName))
        acceptButtonText: qsTr("Block")
        acceptButtonRole: Style.RoleDestructive
        onAccepted: contactPresenter.blockContact()
    }

    ChooseFileDialog {
        id: fileDialog
        objectName: "chooseFilesDialog"
        multipleFiles: true
        title: qsTr("Please choose files")
        // The chooser tells of the folders it is moved to by its buttons and lists only: a
        // folder typed into it, or a file whose path is typed there, is taken as it closes.
        function keepFolder(folderUrl) {
            if (chatPresenter.chooseFilesFolder !== "" && folderUrl !== "")
                chatPresenter.chooseFilesFolder = folderUrl
        }

        onFolderChanged: keepFolder(String(folder))
        onAccepted: {
            var first = files.length > 0 ? String(files[0]) : ""
            var cut = first.lastIndexOf("/")
            keepFolder(cut > "file://".length ? first.substring(0, cut) : String(folder))
            root.submitChosenFiles(files)
        }
        onRejected: keepFolder(String(folder))
    }

    // ---- Files dragged over the chat ----

    Item {
        id: dropOverlay
        objectName: "dropOverlay"
        parent: T.Overlay.overlay
        // Where the chat lies in the window. A call of mapToItem binds to nothing: reading the
        // position of the chat and of each item holding it places the zone again when one of
        // them moves, as the chat does when the chats column is widened or the window grows.
        readonly property point origin: {
            for (var item = root; item; item = item.parent) {
                void item.x
                void item.y
            }
            return root.mapToItem(null, 0, 0)
        }
        x: origin.x
        y: origin.y
        width: root.width
        height: root.height
        visible: root.visible && chatPresenter.canSendAttachment
                 && DialogStack.currentStackableDialog === null

        Loader {
            id: dropZone
            anchors.fill: parent
            source: Qt.resolvedUrl("../../DragAndDrop/DragAndDrop.qml")
        }

        Binding {
            target: dropZone.item
            when: dropZone.item !== null
            property: "statusText"
            value: root.getDescriptionByShareHelperStatus(ShareHelper.status)
        }
    }
}
