import QtQuick 2.15
import com.desktop.project 1.0

// One row of the message list: loads the delegate of the row's type, hands it the row's values
// and turns what the delegate reports into the pane's and the presenter's actions.
Item {
    id: host

    // The message list pane, or what stands in for it.
    property var pane: null
    property ListView listView: null
    // The row's role data.
    property var modelData: null
    property int messagePosition: -1

    readonly property var messageId: modelData ? modelData.identificator : 0
    readonly property var senderId: modelData ? modelData.senderIdentificator : 0
    readonly property int messageType: modelData && modelData.type !== undefined ? modelData.type
                                                                        : MessageEntry.UnknownType
    readonly property int messageDirection: modelData && modelData.direction
                                                      ? modelData.direction : MessageEntry.NoDirection
    readonly property int messageDeliveryStatus: modelData && modelData.deliveryStatus
                                                 ? modelData.deliveryStatus : 0
    readonly property var messageDateTime: modelData ? modelData.dateTime : undefined
    readonly property var messageDate: modelData ? modelData.date : undefined
    readonly property var messageContent: modelData && modelData.content ? modelData.content
                                                                         : ({})
    readonly property var messageReplyMarkup: modelData ? modelData.replyMarkup : undefined
    readonly property var messageReplyId: modelData ? modelData.replyMessageId : 0
    readonly property bool messageEdited: modelData ? !!modelData.edited : false
    readonly property bool messageEditable: modelData ? !!modelData.editable : false
    readonly property bool messageForwardable: modelData ? !!modelData.forwardable : false
    readonly property bool messageIsForwarded: modelData ? !!modelData.forwarded : false
    readonly property bool isSystemRow: messageType === MessageEntry.Date
                                        || messageType === MessageEntry.UnreadSign
                                        || messageType === MessageEntry.Service
    readonly property bool senderInfoAvailable: pane !== null && pane.groupChat && !isSystemRow
        && (pane.wideMode || messageDirection === MessageEntry.Incoming)
    readonly property bool replyVisible_: !isSystemRow && messageReplyId !== undefined
                                          && String(messageReplyId) !== "0"
    readonly property string replyMessageText: modelData && replyVisible_
                                               ? modelData.replyText || "" : ""
    readonly property string replyMessageSender: modelData && replyVisible_
                                                 ? modelData.replySender || "" : ""
    readonly property int replyMessageType: modelData && replyVisible_ && modelData.replyType
                                         ? modelData.replyType : MessageEntry.UnknownType
    readonly property var senderPresenter: pane && pane.contactInfo && isNonZero(senderId)
                                           ? pane.contactInfo.getPresenterFor(senderId) : null
    readonly property string sender: senderInfoAvailable && senderPresenter
                                     ? senderPresenter.displayName : ""
    readonly property bool wideMode: pane !== null && pane.wideMode
    readonly property int wideModeMaxWidth: 494
    readonly property Item item: loader.item
    property bool displayed: false
    // Set by the list for the rows near its viewport.
    property bool layered: false
    property bool complete: false
    property bool selected: false

    function isNonZero(id) {
        return id !== undefined && id !== null && String(id) !== "0" && String(id) !== ""
    }

    width: listView ? listView.width : 0
    height: loader.item ? loader.item.height : 0

    onSenderIdChanged: {
        if (pane && pane.contactInfo && isNonZero(senderId))
            pane.contactInfo.addPresenterFor(senderId)
    }
    onMessageContentChanged: {
        var shared = messageContent.sharedContactId
        if (pane && pane.contactInfo && messageType === MessageEntry.Contact && isNonZero(shared))
            pane.contactInfo.addPresenterFor(shared)
    }

    // A file per type rather than a Component per type in every row: a row then holds only the
    // loader's one component.
    function sourceFor(type) {
        switch (type) {
        case MessageEntry.Text: return "MessageEntryText.qml"
        case MessageEntry.TextWithPreview: return "MessageEntryTextWithPreview.qml"
        case MessageEntry.Deleted: return "MessageEntryDeleted.qml"
        case MessageEntry.Service: return "MessageEntryService.qml"
        case MessageEntry.Date: return "DateDelegate.qml"
        case MessageEntry.UnreadSign: return "MessageEntryUnreadSign.qml"
        case MessageEntry.Image: return "MessageEntryImage.qml"
        case MessageEntry.Attachment: return "MessageEntryAttachment.qml"
        case MessageEntry.Voice: return "MessageEntryVoice.qml"
        case MessageEntry.Call: return "MessageEntryCall.qml"
        case MessageEntry.Contact: return "MessageEntryContact.qml"
        case MessageEntry.MiniBubble: return "MessageEntryMiniBubble.qml"
        case MessageEntry.Captcha: return "MessageEntryCaptcha.qml"
        default: return "MessageEntryText.qml"
        }
    }

    Loader {
        id: loader
        objectName: "rowLoader"
        width: parent.width
        source: host.modelData ? Qt.resolvedUrl(host.sourceFor(host.messageType)) : ""
        // The first row's day shows only at the list's top; the balloon stands in elsewhere.
        visible: !(host.messageType === MessageEntry.Date && host.messagePosition === 0
                   && host.listView && !host.listView.atYBeginning)

        onLoaded: {
            host.bindItem(item)
            if (item.commentsEnabled && host.pane)
                host.pane.chatModel.updateMessageCommentsInfo(host.messageId)
            if (item.updateOnLoad && host.pane)
                host.pane.chatModel.updateMessage(host.messageId)
            host.tryCenter()
        }
    }

    // Every value the delegate declares follows the row.
    function bindItem(item) {
        var values = {
            messageId: function() { return host.messageId },
            content: function() { return host.messageContent },
            direction: function() { return host.messageDirection },
            deliveryStatus: function() { return host.messageDeliveryStatus },
            senderPresenter: function() { return host.senderPresenter },
            sender: function() {
                return host.messageType === MessageEntry.TextWithPreview ? "" : host.sender
            },
            avatarVisible: function() { return host.senderInfoAvailable },
            timestamp: function() { return FormatUtils.formatTime(host.messageDateTime) },
            edited: function() { return host.messageEdited },
            isForwarded: function() { return host.messageIsForwarded },
            forwardEnabled: function() { return host.messageForwardable },
            selectionMode: function() { return host.pane ? host.pane.selectionMode : false },
            wideMode: function() { return host.wideMode },
            wideModeMaxWidth: function() { return host.wideModeMaxWidth },
            replyVisible: function() { return host.replyVisible_ },
            replyText: function() { return host.replyMessageText },
            replySender: function() { return host.replyMessageSender },
            replyType: function() { return host.replyMessageType },
            displayed: function() { return host.displayed },
            layered: function() { return host.layered },
            selected: function() { return host.selected },
            date: function() { return host.messageDate },
            commentsLoaded: function() { return host.modelData ? !!host.modelData.commentsLoaded
                                                               : false },
            commentsCount: function() { return host.modelData && host.modelData.commentsCount
                                               ? host.modelData.commentsCount : 0 },
            commentatorsIds: function() { return host.modelData && host.modelData.commentatorsIds
                                                 ? host.modelData.commentatorsIds : [] }
        }
        if (host.messageType === MessageEntry.Text)
            values.editEnabled = function() { return host.messageEditable }
        // Calls and captchas are never forwarded, whatever the message says.
        if (host.messageType === MessageEntry.Call || host.messageType === MessageEntry.Captcha)
            delete values.forwardEnabled
        if (host.messageType === MessageEntry.Image)
            values.imageSize = function() {
                return host.modelData && host.modelData.imageSize ? host.modelData.imageSize
                                                                  : Qt.size(0, 0)
            }
        if ("wantsViewport" in item)
            values.inViewport = function() {
                // Read only while the delegate asks: a scroll step re-evaluates it for those
                // rows alone.
                if (!item.wantsViewport || !host.listView)
                    return true
                var top = host.listView.contentY
                return host.y + host.height > top && host.y < top + host.listView.height
            }
        if ("nearView" in item)
            values.nearView = function() {
                var list = host.listView
                if (!list || list.keptTop === undefined)
                    return true
                return host.y + host.height >= list.keptTop && host.y <= list.keptBottom
            }
        if (host.messageType === MessageEntry.Voice) {
            values.modelIndex = function() { return host.messagePosition }
            values.voiceChain = function() { return host.pane ? host.pane.voiceChain : null }
        }
        if (host.messageType === MessageEntry.Contact)
            values.sharedAvatar = function() {
                var shared = host.messageContent.sharedContactId
                return host.pane && host.pane.contactInfo && host.isNonZero(shared)
                        ? host.pane.contactInfo.getPresenterFor(shared) : null
            }
        if (host.messageType === MessageEntry.TextWithPreview)
            values.commentsEnabled = function() {
                return host.modelData && !!host.modelData.commentsReferenceUrl
            }
        for (var key in values) {
            if (key in item)
                item[key] = Qt.binding(values[key])
        }
    }

    function tryCenter() {
        if (!complete || !loader.item || !pane || !isNonZero(messageId))
            return
        if (String(pane.centeredMessage) !== String(messageId))
            return
        listView.centerOnItem(messagePosition)
        // Notices and the list's own rows have no highlight.
        if (typeof loader.item.highlight === "function")
            loader.item.highlight()
        pane.messageCentered(messageId)
    }

    onCompleteChanged: tryCenter()
    Connections {
        target: host.pane
        function onCenteredMessageChanged() { host.tryCenter() }
    }

    Connections {
        target: host.pane ? host.pane.chatPresenter : null
        ignoreUnknownSignals: true
        function onSelectedMessagesChanged() { host.updateSelected() }
    }
    function updateSelected() {
        var presenter = pane ? pane.chatPresenter : null
        selected = presenter && loader.item && loader.item.isSelectable === true
                   && isNonZero(messageId) ? presenter.selectedMessagesContains(messageId) : false
    }

    onDisplayedChanged: {
        if (displayed && pane && isNonZero(messageId)) {
            if (pane.chatPresenter)
                pane.chatPresenter.messageDisplayed(messageId)
            pane.setReadMessageStatus(messageId)
        }
    }

    Connections {
        target: loader.item
        ignoreUnknownSignals: true
        function onOpenLink(link) { host.pane.openMessageLink(link, host.messageId) }
        function onCommentsChatRequested() { host.pane.requestCommentsChat(host.messageId,
                                                                           host.messageContent) }
        function onReplySelected() { host.pane.replyToMessage(host.messageId) }
        function onEditSelected() { host.pane.editMessage(host.messageId) }
        function onGoToRepliedMessage() {
            host.pane.goToRepliedMessage(host.messageReplyId, host.messageId)
        }
        function onDeleteMessage() { host.pane.deleteMessageOf(host.messageId) }
        function onMessageForwarded() { host.pane.forwardMessage(host.messageId, host.messageType) }
        function onForwardToPrivateMessages() { host.pane.forwardToPrivateMessages(host.messageId) }
        function onContextMenuRequested() { host.pane.contextMenuRequested(host) }
        function onSelectMessage() { host.pane.chatPresenter.addSelectedMessage(host.messageId) }
        function onDeselectMessage() {
            host.pane.chatPresenter.removeSelectedMessage(host.messageId)
        }
        function onClearSelection() { host.pane.chatPresenter.clearSelectedMessages() }
        function onMessageClicked(button) {
            if (host.pane.selectionMode && button === Qt.LeftButton && host.isNonZero(host.messageId))
                host.pane.toggleSelection(host.messageId)
        }
        function onOpenContactDetails(contactId) { host.pane.openContactDetails(contactId) }
        function onFollowTheLink() { host.pane.followTheLink(host.messageId, host.messageContent) }
        function onAttachmentClicked() {
            host.pane.attachmentClicked(host.messageId, host.messageType)
        }
        function onToggleAttachmentDownload() {
            host.pane.chatPresenter.handleAttachmentClicked(host.messageId)
        }
        function onOpenSharedContactDetails() {
            host.pane.openContactDetails(host.messageContent.sharedContactId)
        }
    }

    // Only a delegate with a menu of its own listens: a scroll is every frame for every row.
    Connections {
        target: host.listView
        enabled: !!(loader.item && loader.item.contextMenu)
        function onScrolled() {
            if (loader.item && loader.item.contextMenu !== undefined && loader.item.contextMenu)
                loader.item.contextMenu.close()
        }
    }

    // One event after the row is made.
    Timer {
        running: true
        interval: 0
        onTriggered: {
            host.complete = host.isNonZero(host.messageId)
            host.updateSelected()
        }
    }
}
