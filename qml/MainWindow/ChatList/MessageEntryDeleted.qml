import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// What is left of a deleted message: its sender, headers and quote over the deleted text.
MessageDelegate {
    id: root

    property var senderContactId: senderPresenter ? senderPresenter.contactId : 0
    readonly property alias messageText: messageText
    readonly property alias deliveryPlaceholder: placeholder
    readonly property real lastLineImplicitWidth: textLabelMetrics.lastLineAdvanceWidth
                                                  + deliveryItemAdvance
    readonly property bool oneLine: availableWidth > lastLineImplicitWidth
    readonly property real linesImplicitWidth: Math.max(
        sender !== "" ? senderLabelMetrics.advanceWidth : 0, textLabelMetrics.advanceWidth,
        isForwarded ? forwardedHeader.implicitWidth : 0, lastLineImplicitWidth)

    type: MessageEntry.Deleted
    replyEnabled: false
    forwardEnabled: false
    replyLoader: replyLoader
    text: content && content.text !== undefined ? content.text : ""
    textPreview: text
    topPadding: padding + messageText.verticalOffsetHint
    bottomPadding: padding - messageText.verticalOffsetHint
    // The text's own width would cut its last letter on some platforms.
    resultWidth: Math.max(oneLine ? Math.min(availableWidth, linesImplicitWidth)
                                  : availableWidth,
                          replyLoader.visible ? replyLoader.width : 0)
    textLabelMetrics.text: text + "     "

    SenderName {
        objectName: "senderName"
        width: root.resultWidth
        visible: root.sender !== ""
        style: root.style
        text: root.sender
        contactId: root.senderContactId
        onOpenContactDetails: root.openContactDetails(contactId)
    }
    Item { width: root.resultWidth; height: root.sender !== "" ? 8 : 0 }

    MessageHeaderText {
        id: forwardedHeader
        visible: root.isForwarded
        width: root.resultWidth
        style: root.style
        text: qsTr("Forwarded message")
    }
    Item { width: root.resultWidth; height: root.isForwarded ? 8 : 0 }

    MessageEntryReplyLoader {
        id: replyLoader
        objectName: "replyLoader"
        maxWidth: root.availableWidth
    }
    Item { width: root.resultWidth; height: replyLoader.visible ? 8 : 0 }

    MessageText {
        id: messageText
        objectName: "messageText"
        width: root.resultWidth
        text: root.text
        color: root.style.deletedReplyTextColor
        selectByMouse: !root.selectionMode
        onSelectedTextChanged: root.hoveredSelectedText = selectedText
    }

    DeliveryPlaceholder {
        id: placeholder
        textItem: messageText
        deliveryItemAdvance: root.deliveryItemAdvance
        lastLineWidth: root.textLabelMetrics.lastLineAdvanceWidth
        oneLine: root.oneLine
    }

    TextSelectionHandler {
        delegate: root
        messageText: messageText
    }
}
