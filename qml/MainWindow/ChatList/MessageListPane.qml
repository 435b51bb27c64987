import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.project.models 1.0
import com.desktop.target 1.0

// The message list of a chat with what floats over it (the to-bottom and next-mention buttons,
// the date balloon) and the jumps between messages with the way back. The chat workspace holds
// it and answers the requests it cannot serve itself through the signals below.
FocusScope {
    id: root

    property ChatPresenter chatPresenter: null
    property ChatMessageModel chatModel: null
    property ContactDetailsPresenterList contactInfo: contactInfo_
    property bool selectionMode: false
    readonly property bool groupChat: chatPresenter !== null
                                      && (chatPresenter.chatType === Chat.GroupChat
                                          || chatPresenter.chatType === Chat.Channel)
    readonly property bool wideMode: listView.width > 1200
    readonly property int wideModeMaxWidth: 494
    readonly property real columnWidth: wideMode ? wideModeMaxWidth : listView.width
    property var centeredMessage: 0
    property var messageJumpsList: []
    property var messageIdInCenter: 0
    property bool initialized: false
    readonly property alias listView: listView
    readonly property alias toBottomButton: toBottomButton
    readonly property alias nextMentionButton: nextMentionButton
    readonly property alias dateBalloon: dateBalloon
    // canFetchNext() is no property: the count and busy make the binding ask again.
    readonly property bool modelHasNewer: chatModel !== null
        && (chatModel.count, chatModel.busy, chatModel.canFetchNext())
    // Within a few pixels of the end counts: a row just added may leave the view a little short
    // of it, and the to-bottom button would then cover that row.
    readonly property bool atEnd: (listView.atYEnd
                                   || listView.originY + listView.contentHeight
                                      + listView.bottomMargin - listView.contentY
                                      - listView.height < 24)
                                  && !modelHasNewer

    signal openLink(string link)
    signal editMessage(var messageId)
    signal replySelected(var messageId)
    signal deleteMessages(var messageIds)
    signal forwardMessage(var messageId, int messageType)
    signal forwardToPrivateMessages(var messageIds)
    signal contextMenuRequested(Item row)
    signal openContactDetails(var contactId)

    ContactDetailsPresenterList { id: contactInfo_ }

    // Plays a run of one side's voice messages through.
    readonly property alias voiceChain: voiceChain_
    VoicePlaybackChain {
        id: voiceChain_
        presenter: root.chatPresenter
        model: root.chatModel
    }

    // ---- Jumps and the way back ----

    // Ids pass 2^53: compared as decimal strings, never as JS numbers.
    function idText(id) {
        if (id === undefined || id === null)
            return "0"
        try {
            return String(id)
        } catch (e) {
            console.warn("idText(): not an id", typeof id, e)
            return "0"
        }
    }

    function compareIds(a, b) {
        var x = idText(a)
        var y = idText(b)
        if (x.length !== y.length)
            return x.length < y.length ? -1 : 1
        return x < y ? -1 : (x > y ? 1 : 0)
    }

    function removeThisAndOlder(id) {
        var list = messageJumpsList.slice()
        while (list.length > 0 && compareIds(list[list.length - 1], id) <= 0)
            list.pop()
        messageJumpsList = list
    }

    function goToMessage(to) {
        to = idText(to)
        DialogStack.clear()
        removeThisAndOlder(to)
        messageJumpsList = messageJumpsList.concat([to])
        chatModel.showMessage(to)
    }

    function goToRepliedMessage(to, from) {
        from = idText(from)
        removeThisAndOlder(from)
        messageJumpsList = messageJumpsList.concat([from])
        goToMessage(to)
    }

    function goToBottom() {
        removeThisAndOlder(messageIdInCenter)
        if (messageJumpsList.length > 0)
            chatModel.showMessage(messageJumpsList[messageJumpsList.length - 1])
        else
            goToLastMessage()
    }

    function goToLastMessage() {
        listView.unreadMessageCount = 0
        if (chatModel.canFetchNext())
            chatModel.showLastMessage()
        else
            listView.positionViewAtEnd()
    }

    function goToTheNextMention() {
        chatModel.showTheNextMention()
    }

    function messageCentered(messageId) {
        centeredMessage = 0
        var pending = AppLinkService.pendingAppUrl
        if (chatModel && String(AppLinkService.chatIdFromUrl(pending)) === String(chatModel.chatId)
                && String(AppLinkService.messageIdFromUrl(pending)) === String(messageId))
            AppLinkService.acknowledgePendingAppUrl(
                        AppLinkService.makeMessageUrl(chatModel.chatId, messageId))
    }

    function updateMessageIdInCenter() {
        var row = getMessageLoaderAtPos(listView.width / 2, listView.height / 2)
        messageIdInCenter = row ? row.messageId : 0
    }

    // The first row with a message at the point or up to seven spacings below it.
    function getMessageLoaderAtPos(x, y) {
        for (var i = 0; i < 8; ++i) {
            var item = listView.itemAt(x, listView.contentY + y + i * listView.spacing)
            // A row's id reads through to its entry: a row whose entry is already gone, while
            // the list removes it, throws on the read.
            try {
                if (item && item.messageId !== undefined && String(item.messageId) !== "0")
                    return item
            } catch (e) {
            }
        }
        return null
    }

    // ---- What rows report ----

    function openMessageLink(link, messageId) {
        openLink(String(AppUtils.addUrlQueryItem(link, AppLinkService.messageIdQueryName,
                                                 String(messageId))))
    }

    function requestCommentsChat(messageId, content) {
        var title = content && content.title ? content.title : ""
        StatisticService.infoBubbleCommentsClicked(
                    title, chatPresenter.chatType === Chat.Channel ? chatPresenter.chatName : "")
        chatPresenter.openCommentsChat(messageId)
    }

    // A picture opens in the viewer; a file is fetched, opened or its transfer stopped.
    function attachmentClicked(messageId, messageType) {
        if (messageType === MessageEntry.Image)
            AppLinkService.openMultimediaViewer(messageId, chatModel.chatId)
        else
            chatPresenter.handleAttachmentClicked(messageId)
    }

    function followTheLink(messageId, content) {
        var title = content && content.title ? content.title : ""
        StatisticService.infoBubbleClicked(
                    title, chatPresenter.chatType === Chat.Channel ? chatPresenter.chatName : "")
        chatPresenter.openTextPreview(messageId)
    }

    function replyToMessage(messageId) {
        chatPresenter.setDraftReplyMessageId(messageId)
        replySelected(messageId)
    }

    function deleteMessageOf(messageId) {
        if (selectionMode) {
            deleteMessages(chatPresenter.selectedMessages)
            chatPresenter.clearSelectedMessages()
        } else {
            deleteMessages([messageId])
        }
    }

    function toggleSelection(messageId) {
        if (chatPresenter.selectedMessagesContains(messageId))
            chatPresenter.removeSelectedMessage(messageId)
        else
            chatPresenter.addSelectedMessage(messageId)
    }

    // Every row copies its own selection: a row without one copies nothing, and the list's
    // current row is not the one the mouse chose.
    function copySelection() {
        var rows = listView.contentItem.children
        for (var i = 0; i < rows.length; ++i) {
            var item = rows[i].item
            if (item && item.copySelection)
                item.copySelection()
        }
    }

    // ---- Displayed and read ----

    function setReadMessageStatus(messageId) {
        if (chatPresenter && chatPresenter.unreadMessageCount > 0 && !ClientProperties.userIdle
                && String(messageId) !== "0" && String(messageId).charAt(0) !== "-")
            chatPresenter.setMessageReadStatus(messageId)
    }

    // Unread messages this device could not read (they came before it signed in) leave no row
    // to read them by: the chat opened with none shown is read all the same.
    function readWhenNothingShown() {
        if (chatPresenter && chatModel && chatPresenter.unreadMessageCount > 0
                && !ClientProperties.userIdle && !chatModel.busy && chatModel.count === 0
                && String(chatModel.chatId) === String(chatPresenter.chatId))
            chatPresenter.clearUnreadMessageCount()
    }

    function whichMessageDisplayed() {
        var top = listView.contentY
        var bottom = top + listView.height
        var rows = listView.contentItem.children
        for (var i = 0; i < rows.length; ++i) {
            var row = rows[i]
            if (row.displayed === undefined)
                continue
            row.displayed = row.visible && row.y + row.height > top && row.y < bottom
        }
        listView.newestRowDisplayed()
    }

    // Back from idle: the last message of the first run of displayed rows is read.
    function reportDisplayedAsRead() {
        var rows = []
        var children = listView.contentItem.children
        for (var i = 0; i < children.length; ++i) {
            if (children[i].messagePosition !== undefined && children[i].messagePosition >= 0)
                rows.push(children[i])
        }
        rows.sort(function(a, b) { return a.messagePosition - b.messagePosition })
        var last = 0
        for (var j = 0; j < rows.length; ++j) {
            var row = rows[j]
            if (String(row.messageId) === "0")
                continue
            if (row.displayed)
                last = row.messageId
            else if (String(last) !== "0")
                break
        }
        if (String(last) !== "0")
            setReadMessageStatus(last)
    }

    Connections {
        target: ClientProperties
        function onUserIdleChanged(idle) {
            if (!idle) {
                root.reportDisplayedAsRead()
                root.readWhenNothingShown()
            }
        }
    }

    Connections {
        target: root.chatPresenter
        function onUnreadMessageCountChanged() { root.readWhenNothingShown() }
    }

    Timer {
        id: initTimer
        interval: 300
        onTriggered: {
            root.initialized = true
            root.whichMessageDisplayed()
        }
    }

    Connections {
        target: root.chatModel
        function onBusyChanged() { root.readWhenNothingShown() }
        function onCountChanged() { root.readWhenNothingShown() }
        function onCenterViewOnMessage(messageId) {
            root.centeredMessage = 0
            root.centeredMessage = messageId
            // A loaded row far from the view has no item to centre itself: the view goes there
            // first, and the row made there centres itself once complete. The rows of a page
            // being inserted (the model is busy with it until then) are made at the next layout.
            var index = root.chatModel.busy ? -1 : root.chatModel.getMessageIndex(messageId)
            if (index >= 0 && !listView.itemAtIndex(index)) {
                listView.resetViewPositionKeeper()
                listView.positionViewAtIndex(index, ListView.Center)
            }
        }
    }

    // A result opened in the search panel; the panel searches the open chat only, so a result
    // of another chat's search is not this list's to show.
    Connections {
        target: typeof messagesSearchPresenter_ !== "undefined" ? messagesSearchPresenter_ : null
        function onShowMessage(messageId) {
            if (root.chatModel && String(messagesSearchPresenter_.chatId)
                    === String(root.chatModel.chatId))
                root.chatModel.showMessage(messageId)
        }
    }

    Connections {
        target: AppLinkService
        function onPendingAppUrlChanged() {
            var url = AppLinkService.pendingAppUrl
            var id = AppLinkService.messageIdFromUrl(url)
            if (root.chatModel && String(AppLinkService.chatIdFromUrl(url))
                    === String(root.chatModel.chatId) && compareIds(id, 0) > 0)
                root.goToMessage(id)
        }
    }

    MessageListView {
        id: listView
        objectName: "messageListView"
        anchors.fill: parent
        model: root.chatModel
        unreadMessageCount: root.chatPresenter ? root.chatPresenter.unreadMessageCount : 0
        readsShownRows: !ClientProperties.userIdle
        // Messages per screen at the messages' text size, so that a jump loads at least a
        // screen above its target.
        function updatePrefetchPortion() {
            if (!root.chatModel)
                return
            var fontSize = typeof ApplicationSettings !== "undefined" && ApplicationSettings
                    && ApplicationSettings.fontSize ? ApplicationSettings.fontSize
                                                    : Style.fontSizeMedium
            root.chatModel.prefetchPortion = Math.round(height / (spacing + 16 + fontSize + 3))
        }
        onHeightChanged: updatePrefetchPortion()
        Connections {
            target: typeof ApplicationSettings !== "undefined" ? ApplicationSettings : null
            ignoreUnknownSignals: true
            function onFontSizeChanged() { listView.updatePrefetchPortion() }
        }

        delegate: MessageRowHost {
            pane: root
            listView: ListView.view
            modelData: model
            messagePosition: index
        }

        onCountChanged: {
            if (count > 0 && !root.initialized && !initTimer.running)
                initTimer.start()
            else if (count === 0) {
                initTimer.stop()
                root.initialized = false
            }
        }
        onScrolled: if (inMotion) root.whichMessageDisplayed()
        onScrolledToBottom: if (root.initialized) root.whichMessageDisplayed()
        // Rows also come into the view, or grow into it, while it stands still.
        onContentHeightChanged: if (root.initialized && !inMotion)
                                    Qt.callLater(root.whichMessageDisplayed)
        onContentYChanged: centerUpdate.restart()
    }

    // Once per event loop pass; a timer, unlike a deferred call, goes with the pane.
    Timer {
        id: centerUpdate
        interval: 0
        onTriggered: root.updateMessageIdInCenter()
    }

    DateBalloon {
        id: dateBalloon
        objectName: "dateBalloon"
        width: root.columnWidth
        wideMode: false
        y: 20
        date: root.chatModel && listView.topVisibleIndex >= 0
              ? root.chatModel.getDate(listView.topVisibleIndex) : undefined
        shown: listView.inMotion || listView.atYBeginning
        visible: !listView.atYBeginning
    }

    FloatingIconButton {
        id: toBottomButton
        objectName: "toBottomButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.rightMargin: 20
        anchors.bottomMargin: 20
        iconName: "scrollToBottom"
        opacity: root.atEnd ? 0 : 1
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 100 } }
        onClicked: root.goToBottom()
    }

    UnreadIndicator {
        id: unreadBadge
        objectName: "unreadBadge"
        anchors.horizontalCenter: toBottomButton.horizontalCenter
        anchors.bottom: toBottomButton.top
        anchors.bottomMargin: -height / 2
        text: root.chatPresenter ? root.chatPresenter.unreadMessageCount : ""
        visible: root.chatPresenter && root.chatPresenter.unreadMessageCount > 0
                 && toBottomButton.visible
        opacity: toBottomButton.opacity
    }

    FloatingIconButton {
        id: nextMentionButton
        objectName: "nextMentionButton"
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.bottom: unreadBadge.top
        anchors.bottomMargin: 20
        iconName: "mention24"
        opacity: root.chatPresenter && root.chatPresenter.unreadMentionCount > 0
                 && !root.atEnd ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 100 } }
        onClicked: root.goToTheNextMention()
    }

    UnreadIndicator {
        objectName: "mentionBadge"
        anchors.horizontalCenter: nextMentionButton.horizontalCenter
        anchors.bottom: nextMentionButton.top
        anchors.bottomMargin: -height / 2
        text: root.chatPresenter ? root.chatPresenter.unreadMentionCount : ""
        visible: nextMentionButton.visible
        opacity: nextMentionButton.opacity
    }
}
