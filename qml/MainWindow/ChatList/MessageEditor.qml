import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The text editor of a chat: plain text whose bold, italic, links and mentions live in the
// document extension, which also turns them into the message's text entities.
FocusScope {
    id: root

    readonly property alias text: textArea.text
    readonly property alias textArea: textArea
    readonly property alias extension: extension
    property var textEntitiesData: ""
    property var replyMessageId: 0
    property var editMessageId: 0
    property var replyMarkup: ({ flags: ReplyMarkup.EnableReply, placeholderText: "", inputMethodHints: 0,
                                 callbackData: "" })
    property Item editorHeader: null
    property int preferredHeight: Theme.pageFooterBaseHeight
    property int maximumHeight: 145
    property int maximumTextLength: 8192
    property bool bypassNavigationKeys: false
    property bool enableSubmit: (replyMarkup.flags & ReplyMarkup.EnableSubmit) !== 0
    property bool enableAttach: true
    property string currentMentionString: ""
    property string placeholderText: replyMarkup.placeholderText
                                     ? replyMarkup.placeholderText
                                     : qsTr("Type your message here")
    property int horizontalPadding: 16
    property int verticalPadding: (preferredHeight - attachButton.height) / 2
    // The chat presenter whose voice recorder the microphone drives; none hides it.
    property var chatPresenter: null
    readonly property bool linksEnabled: Features.contains(Features.TextEntitiesLinks)
    readonly property bool editing: isSet(editMessageId)
    readonly property bool voiceRecording: chatPresenter !== null
                                           && chatPresenter.voiceRecordState !== undefined
                                           && chatPresenter.voiceRecordState
                                              !== ChatPresenter.Idle
    readonly property bool showMicrophone: chatPresenter !== null && textArea.length === 0
                                           && enableSubmit && !editing

    signal attachRequested()
    signal editLink(string linkText, string linkUrl)
    signal sendMessage()
    signal keysPressed(var event)
    signal tooManyFilesError()
    signal contextMenuRequested(real posX, real posY)

    function isSet(id) {
        return id !== undefined && id !== null && String(id) !== "0" && String(id) !== ""
    }

    function anchorPosition() {
        return textArea.cursorPosition !== textArea.selectionStart ? textArea.selectionStart
                                                                   : textArea.selectionEnd
    }

    function submit() {
        if (!enableSubmit)
            return
        syncTextEntities()
        sendMessage()
    }

    function clear() {
        textArea.clear()
        clearHeader()
        extension.clearUndoRedoStacks()
    }

    function hideHeader() {
        if (!editorHeader)
            return
        editorHeader.visible = false
        editorHeader.title = ""
        editorHeader.text = ""
    }

    function showHeader(title, text, shown) {
        if (!editorHeader)
            return
        editorHeader.title = title
        editorHeader.text = text
        editorHeader.visible = shown
    }

    function setHeaderText(text) {
        if (editorHeader)
            editorHeader.text = text
    }

    function setTextDraft(text, textEntities) {
        hideHeader()
        replyMessageId = 0
        editMessageId = 0
        loadDraft(text, textEntities)
    }

    function setReplyDraft(text, textEntities, senderPresenter, headerText, messageId) {
        showHeader("", headerText, isSet(messageId))
        if (editorHeader) {
            editorHeader.title = Qt.binding(function() {
                return senderPresenter ? senderPresenter.youOrDisplayName : ""
            })
        }
        replyMessageId = messageId
        editMessageId = 0
        loadDraft(text, textEntities)
        if (isSet(messageId))
            takeFocus()
    }

    function setEditDraft(text, textEntities, textPreview, messageId) {
        showHeader(qsTr("Edit"), textPreview, isSet(messageId))
        editMessageId = messageId
        replyMessageId = 0
        loadDraft(text, textEntities)
        if (isSet(messageId))
            takeFocus()
    }

    // A reply or an edit is typed next. After the current event: the menu or dialog that asked
    // for it gives the focus back to the window as it closes.
    function takeFocus() {
        focusLater.restart()
    }

    // The replied or edited message is gone; the text and the focus stay where they are.
    function dropTarget() {
        if (!isSet(replyMessageId) && !isSet(editMessageId))
            return
        hideHeader()
        replyMessageId = 0
        editMessageId = 0
    }

    function clearHeader() {
        if (editing)
            textArea.clear()
        hideHeader()
        replyMessageId = 0
        editMessageId = 0
        Qt.callLater(textArea.forceActiveFocus)
    }

    function loadDraft(text, textEntities) {
        // A draft stored before the editor had its limit may hold megabytes, which would take
        // the window for many seconds: the editor takes what fits, as a paste does.
        if (text.length > maximumTextLength) {
            var end = maximumTextLength
            var last = text.charCodeAt(end - 1)
            if (last >= 0xD800 && last <= 0xDBFF)
                end -= 1
            text = text.substring(0, end)
        }
        if (text !== textArea.text)
            Qt.callLater(moveCursorToEnd)
        extension.setTextWithEntities(text, linksEnabled ? textEntities : "")
    }

    function moveCursorToEnd() {
        textArea.cursorPosition = textArea.length
    }

    function updateLink(linkText, linkUrl) {
        if (textArea.selectedText.length > 0) {
            var start = textArea.selectionStart
            extension.replaceWithLink(start, textArea.selectionEnd, linkText, linkUrl)
            textArea.cursorPosition = start + linkText.length
        } else {
            extension.updateOrInsertLink(textArea.cursorPosition, linkText, linkUrl)
        }
    }

    function triggerEditLink() {
        var linkText = ""
        var linkUrl = ""
        if (textArea.selectedText.length > 0) {
            linkText = textArea.selectedText
            linkUrl = extension.getLinkUrlAt(textArea.selectionStart, textArea.selectionEnd)
        } else {
            linkUrl = extension.getLinkUrlAt(textArea.cursorPosition)
            if (linkUrl !== "")
                linkText = extension.getLinkTextAt(textArea.cursorPosition)
        }
        // A mention is no link to edit.
        if (linkUrl.indexOf("app://") === 0)
            return
        editLink(linkText, linkUrl)
    }

    function toggleBold() {
        if (textArea.selectedText.length > 0)
            extension.toggleBold(textArea.cursorPosition, anchorPosition())
    }

    function toggleItalic() {
        if (textArea.selectedText.length > 0)
            extension.toggleItalic(textArea.cursorPosition, anchorPosition())
    }

    function completeMention(contactId, displayName) {
        extension.completeMention(textArea.cursorPosition, contactId, displayName)
    }

    function syncTextEntities() {
        textEntitiesData = linksEnabled ? extension.getTextEntitiesData() : ""
    }

    function updateMentionString() {
        if (!linksEnabled)
            return
        currentMentionString = textArea.selectedText.length > 0
                ? "" : extension.getMentionTermAt(textArea.cursorPosition)
    }

    // Removes only the selection, as one edit that undo brings back; the header stays. Through
    // the extension, as Backspace: a mention cut into or joined to the next word ends.
    function deleteSelection() {
        if (textArea.selectedText.length > 0)
            extension.insertUserInput("", textArea.cursorPosition, anchorPosition())
    }

    function cutSelection() {
        if (textArea.selectedText.length === 0)
            return
        textArea.copy()
        deleteSelection()
    }

    function paste() {
        if (ShareHelper.canShare)
            ShareHelper.accept()
        else
            pasteText()
    }

    // As typed text, so that a paste against a mention ends it; a copy from a browser may hold
    // HTML alone, which the area itself cannot paste.
    function pasteText() {
        extension.pasteAsText(textArea.cursorPosition, anchorPosition(), false,
                              root.maximumTextLength)
    }

    function toggleVoiceRecord() {
        if (!chatPresenter)
            return
        if (chatPresenter.voiceRecordState === ChatPresenter.Idle)
            chatPresenter.startVoiceRecord()
        else if (chatPresenter.voiceRecordState === ChatPresenter.Recording)
            chatPresenter.finishVoiceRecord()
    }

    function openContextMenu(x, y) {
        contextMenuLoader.active = true
        var contextMenu = contextMenuLoader.item.menu
        contextMenu.savedSelectionStart = textArea.selectionStart
        contextMenu.savedSelectionEnd = textArea.selectionEnd
        contextMenu.popup(root, x, y)
        // Opening the menu must not drop the selection.
        textArea.select(contextMenu.savedSelectionStart, contextMenu.savedSelectionEnd)
    }

    function handleKey(event) {
        // Files or a picture on the clipboard go to the send dialog instead of their paths.
        if (event.matches(StandardKey.Paste)) {
            ShareHelper.processClipboard()
            var status = ShareHelper.status
            if (status === ShareHelper.Acceptable) {
                event.accepted = true
                ShareHelper.accept()
                return
            }
            if (status === ShareHelper.TooManyFiles) {
                event.accepted = true
                tooManyFilesError()
                return
            }
            if (textArea.canPaste || extension.canPasteHtmlAsText()) {
                event.accepted = true
                pasteText()
                return
            }
            if (status !== ShareHelper.NoInput && status !== ShareHelper.InvalidInput) {
                event.accepted = true
                ShareHelper.accept()
                return
            }
        }

        if (event.matches(StandardKey.Cut)) {
            event.accepted = true
            cutSelection()
            return
        }

        // The keypad's Enter comes with the keypad modifier and is no modified Return.
        var plainReturn = (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                && (event.modifiers & ~Qt.KeypadModifier) === Qt.NoModifier
        if ((bypassNavigationKeys || textArea.length === 0)
                && ((plainReturn && bypassNavigationKeys) || event.key === Qt.Key_Up
                    || event.key === Qt.Key_Down)) {
            keysPressed(event)
            return
        }

        if (linksEnabled && event.modifiers === Qt.ControlModifier) {
            if (event.key === Qt.Key_K) {
                event.accepted = true
                triggerEditLink()
                return
            }
            if (event.key === Qt.Key_B) {
                event.accepted = true
                toggleBold()
                return
            }
            if (event.key === Qt.Key_I) {
                event.accepted = true
                toggleItalic()
                return
            }
        }

        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (event.modifiers & (Qt.ControlModifier | Qt.ShiftModifier))
                extension.insertUserInput("\n", textArea.cursorPosition, anchorPosition())
            else
                submit()
            return
        }

        if (event.text.length > 0) {
            event.accepted = extension.processEditorKeyEvent(event.key, event.modifiers, event.text,
                                                             textArea.cursorPosition,
                                                             anchorPosition())
        }
    }

    function saveDraft() {
        if (!chatPresenter)
            return
        syncTextEntities()
        chatPresenter.setDraft({ text: textArea.text, textEntities: textEntitiesData,
                                 replyId: replyMessageId, editId: editMessageId })
    }

    objectName: "messageEditor"
    enabled: (replyMarkup.flags & ReplyMarkup.EnableInput) !== 0
    implicitHeight: Math.min(maximumHeight,
                             Math.max(preferredHeight,
                                      textArea.contentHeight + textArea.topPadding
                                      + textArea.bottomPadding + 2 * verticalPadding))
    clip: true

    onActiveFocusChanged: {
        if (activeFocus)
            textArea.forceActiveFocus()
    }
    onReplyMessageIdChanged: draftLater.restart()

    // Not Qt.callLater: a save still due when the editor goes runs in no context at all.
    Timer {
        id: draftLater
        interval: 0
        onTriggered: root.saveDraft()
    }
    Timer {
        id: focusLater
        interval: 0
        onTriggered: textArea.forceActiveFocus()
    }
    onEditMessageIdChanged: draftLater.restart()

    TextDocumentExtension {
        id: extension
        target: textArea
        linksEnabled: false
        linkColor: Style.mainThemeColor
        highlightColor: Style.mainThemeColor
    }

    TextAreaLimiter {
        target: textArea
        maxLength: root.maximumTextLength
    }

    Rectangle {
        anchors.fill: parent
        color: Style.mainBackgroundColor
    }

    QQC.ScrollView {
        id: scrollView
        readonly property real v: Style.fontMetricsSizeSmall.leading + 1
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 6 + v
        anchors.bottomMargin: 20 - v
        contentHeight: Math.min(textArea.implicitHeight, root.maximumHeight)
        QQC.ScrollBar.horizontal.policy: QQC.ScrollBar.AlwaysOff
        QQC.ScrollBar.vertical: QQC.ScrollBar {
            parent: scrollView
            x: scrollView.width - width
            y: 6
            height: scrollView.height - 12
        }

        TextArea {
            id: textArea
            objectName: "messageTextArea"
            padding: 0
            leftPadding: attachButton.visible
                         ? attachButton.x + attachButton.width + 16 - attachButton.padding
                         : 16
            rightPadding: 2 * 16 + sendButton.width
            persistentSelection: true
            readOnly: !root.visible
            verticalAlignment: TextEdit.AlignBottom
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            inputMethodHints: root.replyMarkup.inputMethodHints
            placeholderText: root.placeholderText
            background: null

            Keys.onPressed: root.handleKey(event)
            onTextChanged: draftLater.restart()
            onCursorPositionChanged: Qt.callLater(root.updateMentionString)
            onSelectedTextChanged: Qt.callLater(root.updateMentionString)
            onCursorRectangleChanged: Qt.callLater(root.ensureCursorVisible)

            // A middle click pastes the X selection as the keys paste: its text meets a mention
            // as typed text does, where the area itself would make it a part of the mention.
            MouseArea {
                objectName: "selectionPasteArea"
                anchors.fill: parent
                acceptedButtons: Qt.MiddleButton
                enabled: !textArea.readOnly
                onReleased: {
                    textArea.forceActiveFocus()
                    var position = textArea.positionAt(mouse.x, mouse.y)
                    textArea.cursorPosition = position
                    extension.pasteAsText(position, position, true, root.maximumTextLength)
                }
            }
        }
    }

    function ensureCursorVisible() {
        var flick = scrollView.contentItem
        if (!flick || flick.contentY === undefined)
            return
        var r = textArea.cursorRectangle
        if (r.y < flick.contentY)
            flick.contentY = r.y
        else if (r.y + r.height > flick.contentY + flick.height)
            flick.contentY = r.y + r.height - flick.height
    }

    Rectangle {
        objectName: "editorShading"
        y: root.height - root.maximumHeight
        width: parent.width
        height: Style.fontSizeMedium
        visible: y + height > 0
        gradient: Gradient {
            GradientStop { position: 0.0; color: Style.mainBackgroundColor }
            GradientStop { position: 1.0; color: "transparent" }
        }
    }

    IconButton {
        id: attachButton
        objectName: "attachButton"
        x: 16
        anchors.bottom: parent.bottom
        anchors.bottomMargin: root.verticalPadding
        visible: root.enableAttach
        enabled: !root.editing
        opacity: root.editing ? 0.5 : 1
        iconName: "attach"
        onClicked: root.attachRequested()
    }

    IconButton {
        id: sendButton
        objectName: "sendButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: attachButton.verticalCenter
        visible: !root.showMicrophone
        enabled: textArea.length > 0 && root.enableSubmit
        activated: enabled
        iconName: "sendMessage"
        onClicked: root.submit()
    }

    IconButton {
        id: microphoneButton
        objectName: "microphoneButton"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: attachButton.verticalCenter
        visible: root.showMicrophone || root.voiceRecording
        activated: root.voiceRecording
        // While recording it stops the note and sends it.
        iconName: root.voiceRecording ? "sendMessage" : "microphone"
        onClicked: root.toggleVoiceRecord()
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        cursorShape: Qt.IBeamCursor
        onClicked: root.contextMenuRequested(mouse.x, mouse.y)
    }

    // While a voice note records: cancel, the time since the recorder confirmed its start (what
    // the note will hold) and a pulsing mark in place of the text; the microphone stops and sends.
    Rectangle {
        id: voiceRecordPanel
        objectName: "voiceRecordPanel"
        anchors.left: parent.left
        anchors.right: microphoneButton.left
        anchors.rightMargin: 8
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        color: Style.mainBackgroundColor
        visible: root.voiceRecording
        property double startedAt: 0
        property int elapsed: 0

        function update() {
            elapsed = startedAt > 0 ? Date.now() - startedAt : 0
        }

        Connections {
            target: root.chatPresenter
            ignoreUnknownSignals: true
            function onVoiceRecordStateChanged() {
                var state = root.chatPresenter.voiceRecordState
                if (state === ChatPresenter.Recording && voiceRecordPanel.startedAt === 0)
                    voiceRecordPanel.startedAt = Date.now()
                else if (state === ChatPresenter.Idle)
                    voiceRecordPanel.startedAt = 0
                voiceRecordPanel.update()
            }
        }

        Timer {
            interval: 100
            repeat: true
            running: voiceRecordPanel.visible && voiceRecordPanel.startedAt > 0
            onTriggered: voiceRecordPanel.update()
        }

        IconButton {
            id: voiceRecordCancelButton
            objectName: "voiceRecordCancelButton"
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            enabled: root.chatPresenter !== null
                     && root.chatPresenter.voiceRecordState === ChatPresenter.Recording
            onClicked: root.chatPresenter.cancelVoiceRecord()
        }

        Rectangle {
            id: recordMark
            objectName: "voiceRecordMark"
            anchors.left: voiceRecordCancelButton.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: width
            radius: width / 2
            color: Style.informativeRedColor
            SequentialAnimation on opacity {
                running: voiceRecordPanel.visible
                loops: Animation.Infinite
                NumberAnimation { from: 1; to: 0.25; duration: 600 }
                NumberAnimation { from: 0.25; to: 1; duration: 600 }
            }
        }

        Text {
            objectName: "voiceRecordTime"
            textFormat: Text.PlainText
            anchors.left: recordMark.right
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            font.family: Style.fontFamily
            font.pixelSize: Style.fontSizeSmall
            color: Style.mainTextColor
            text: {
                var seconds = Math.floor(voiceRecordPanel.elapsed / 1000)
                var tenths = Math.floor(voiceRecordPanel.elapsed / 100) % 10
                var minutes = Math.floor(seconds / 60)
                return (minutes < 10 ? "0" : "") + minutes + ":"
                        + (seconds % 60 < 10 ? "0" : "") + seconds % 60 + "," + tenths
            }
        }
    }

    TapHandler {
        onTapped: textArea.forceActiveFocus()
    }

    // Covers everything while input is not allowed.
    Rectangle {
        anchors.fill: parent
        color: Style.mainBackgroundColor
        visible: !root.enabled
    }

    onContextMenuRequested: openContextMenu(posX, posY)

    // Built on the first right click in the editor.
    Loader {
        id: contextMenuLoader
        active: false
        sourceComponent: Item {
            readonly property alias menu: contextMenu

            Menu {
                id: contextMenu
                objectName: "editorContextMenu"
                property int savedSelectionStart: 0
                property int savedSelectionEnd: 0

                parent: root

                T.Action {
                    text: qsTr("Undo")
                    icon.name: "undo20"
                    enabled: textArea.canUndo
                    onTriggered: textArea.undo()
                }
                T.Action {
                    text: qsTr("Redo")
                    icon.name: "redo20"
                    enabled: textArea.canRedo
                    onTriggered: textArea.redo()
                }
                QQC.MenuSeparator {}
                T.Action {
                    objectName: "cutAction"
                    text: qsTr("Cut")
                    icon.name: "cut20"
                    enabled: textArea.selectedText.length > 0
                    onTriggered: root.cutSelection()
                }
                T.Action {
                    text: qsTr("Copy")
                    icon.name: "copy20"
                    enabled: textArea.selectedText.length > 0
                    onTriggered: textArea.copy()
                }
                T.Action {
                    objectName: "pasteAction"
                    text: qsTr("Paste")
                    icon.name: "paste20"
                    // Reading canShare reads the clipboard: only once the menu is asked for.
                    enabled: textArea.canPaste || (contextMenu.visible && (ShareHelper.canShare
                                                           || extension.canPasteHtmlAsText()))
                    onTriggered: root.paste()
                }
                T.Action {
                    text: qsTr("Select all")
                    icon.name: "selectAll20"
                    enabled: textArea.length > 0
                    onTriggered: textArea.selectAll()
                }
                QQC.MenuSeparator { visible: root.linksEnabled }
                Menu {
                    id: formattingMenu
                    objectName: "formattingMenu"
                    title: qsTr("Formatting")
                    iconName: "formatting20"
                    modal: false

                    T.Action {
                        text: qsTr("Bold")
                        icon.name: "bold20"
                        enabled: textArea.selectedText.length > 0
                        onTriggered: root.toggleBold()
                    }
                    T.Action {
                        text: qsTr("Italic")
                        icon.name: "italic20"
                        enabled: textArea.selectedText.length > 0
                        onTriggered: root.toggleItalic()
                    }
                    T.Action {
                        readonly property string linkUrl:
                            contextMenu.opened ? extension.getLinkUrlAt(textArea.cursorPosition) : ""
                        property bool hidden: !root.linksEnabled
                        text: linkUrl !== "" ? qsTr("Edit link") : qsTr("Create link")
                        icon.name: linkUrl !== "" ? "addLink20" : "createLink20"
                        enabled: linkUrl.indexOf("app://") !== 0
                        onTriggered: root.triggerEditLink()
                    }
                }
                QQC.MenuSeparator {}
                T.Action {
                    objectName: "deleteAction"
                    property int role: Style.RoleDestructive
                    text: qsTr("Delete")
                    icon.name: "delete20"
                    enabled: textArea.selectedText.length > 0
                    onTriggered: root.deleteSelection()
                }
            }
        }
    }
}
