import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// What is left of a deleted message: its sender, headers and quote over the deleted text.
MessageDelegate {
    id: root

    readonly property alias messageText: messageText
    readonly property alias deliveryPlaceholder: placeholder

    type: MessageEntry.Deleted
    replyEnabled: false
    forwardEnabled: false
    replyLoader: headers.replyLoader
    forwardedHeaderWidth: headers.forwardedHeaderWidth
    text: content && content.text !== undefined ? content.text : ""
    textPreview: text
    topPadding: padding + messageText.verticalOffsetHint
    bottomPadding: padding - messageText.verticalOffsetHint
    // Five pixels more than the text's own width, which would cut its last letter on some
    // platforms.
    resultWidth: Math.max(oneLine ? Math.min(availableWidth, linesImplicitWidth + 5)
                                  : availableWidth,
                          headers.replyLoader.visible ? headers.replyLoader.width : 0)

    MessageEntryHeaders {
        id: headers
        delegate: root
    }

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
