import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// A file: its caption, the file row and the line that says what a click does.
MessageEntryAttachmentInterface {
    id: root

    readonly property int widestContent: 406 - leftPadding - rightPadding
    readonly property bool hasCaption: text !== ""
    readonly property real lastLineImplicitWidth:
        (hasCaption ? textLabelMetrics.lastLineAdvanceWidth : fileRow.lastLineWidth)
        + deliveryItemAdvance
    readonly property bool captionOneLine: availableWidth > lastLineImplicitWidth

    type: MessageEntry.Attachment
    minimumWidth: 150
    replyLoader: replyLoader
    text: content && content.text !== undefined ? content.text : ""
    resultWidth: Math.max(Math.min(availableWidth, widestContent,
                                   Math.max(sender !== "" ? senderLabelMetrics.advanceWidth : 0,
                                            isForwarded ? forwardedHeader.implicitWidth : 0,
                                            fileRow.implicitWidth, lastLineImplicitWidth)),
                          replyLoader.visible ? replyLoader.width : 0)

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
        maxWidth: root.availableWidth
    }
    Item { width: root.resultWidth; height: replyLoader.visible ? 8 : 0 }

    MessageText {
        objectName: "attachmentCaption"
        visible: root.hasCaption
        width: root.captionOneLine ? Math.min(implicitWidth, root.resultWidth) : root.resultWidth
        text: root.textOriginal
        textEntitiesData: root.textEntitiesData
        selectByMouse: !root.selectionMode
        onLinkActivated: root.openLink(link)
    }
    Item { width: root.resultWidth; height: root.hasCaption ? 8 : 0 }

    FileInfoItemDelegate {
        id: fileRow
        objectName: "attachmentFileRow"
        width: root.resultWidth
        leftPadding: 0
        rightPadding: 0
        contentItemSpacing: 8
        fileName: root.fileName
        fileSize: root.fileSize
        fileState: root.fileState
        fileProgress: root.fileProgress
        thumbnailSource: root.thumbnailUrl
        fileSizeTextColor: root.style.headerTextColor
        decorationColor: root.style.decorationColor
        decorationColorMapping: root.style.decorationColorMapping
        background: null

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: root.selectionMode ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: root.clickAttachment(mouse)
        }
    }

    DetailText {
        objectName: "attachmentStateLine"
        width: root.resultWidth
        topPadding: 8
        font.bold: true
        color: root.style.headerTextColor
        text: fileRow.contentStateToText(root.fileState)

        MouseArea {
            width: parent.implicitWidth
            height: parent.height
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: root.selectionMode ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: root.clickAttachment(mouse)
        }
    }
}
