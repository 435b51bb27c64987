import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A text message: sender, forwarded header, reply quote and the formatted text; the time and the
// delivery mark stay on the last line while it leaves them room.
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

    type: MessageEntry.Text
    replyLoader: replyLoader
    bottomPadding: padding - messageText.verticalOffsetHint
    resultWidth: Math.max(Math.min(availableWidth, placeholder.needed
                                   ? textLabelMetrics.lastLineAdvanceWidth : linesImplicitWidth),
                          replyLoader.visible ? replyLoader.width : 0)
    copyImplementation: function(selectionOnly) {
        if (messageText.selectedText !== "")
            messageText.copy()
        else if (!selectionOnly)
            Clipboard.content = root.textOriginal
    }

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
        objectName: "forwardedHeader"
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
        text: root.textPreview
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
