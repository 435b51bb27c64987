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
    // This program sends a text of more than 4096 characters as a file; another client may send
    // a megabyte, which laid out whole holds the window for seconds and takes gigabytes. The
    // bubble shows the beginning of such a text; copying it takes the whole.
    readonly property int shownLength: 16384
    readonly property string shownText: {
        if (textOriginal.length <= shownLength)
            return textOriginal
        var end = shownLength
        var last = textOriginal.charCodeAt(end - 1)
        if (last >= 0xD800 && last <= 0xDBFF)
            --end
        return textOriginal.substring(0, end) + "\u2026"
    }
    // The preview is cut and has blanks for line feeds: the bubble shows and measures the text.
    textLabelMetrics.text: shownText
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
        text: root.shownText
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
