import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A text message: sender, forwarded header, reply quote and the formatted text; the time and the
// delivery mark stay on the last line while it leaves them room.
MessageDelegate {
    id: root

    readonly property alias messageText: messageText
    readonly property alias deliveryPlaceholder: placeholder

    type: MessageEntry.Text
    replyLoader: headers.replyLoader
    forwardedHeaderWidth: headers.forwardedHeaderWidth
    bottomPadding: padding - messageText.verticalOffsetHint
    // The preview is cut and has blanks for line feeds: the bubble shows and measures the text.
    textLabelMetrics.text: textOriginal
    resultWidth: Math.max(Math.min(availableWidth, placeholder.needed
                                   ? textLabelMetrics.lastLineAdvanceWidth : linesImplicitWidth),
                          headers.replyLoader.visible ? headers.replyLoader.width : 0)
    copyImplementation: function(selectionOnly) {
        if (messageText.selectedText !== "")
            messageText.copy()
        else if (!selectionOnly)
            Clipboard.content = root.textOriginal
    }

    MessageEntryHeaders {
        id: headers
        delegate: root
    }

    MessageText {
        id: messageText
        objectName: "messageText"
        width: root.resultWidth
        text: root.textOriginal
        textEntitiesData: root.textEntitiesData
        topPadding: verticalOffsetHint
        selectByMouse: !root.selectionMode
        onLinkActivated: root.openLink(link)
    }

    DeliveryPlaceholder {
        id: placeholder
        objectName: "deliveryPlaceholder"
        textItem: messageText
        deliveryItemAdvance: root.deliveryItemAdvance
        lastLineWidth: root.textLabelMetrics.lastLineAdvanceWidth
        oneLine: root.oneLine
    }

    TextSelectionHandler {
        delegate: root
        messageText: messageText
        takeLinks: true
    }
}
