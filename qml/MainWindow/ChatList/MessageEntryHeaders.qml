import QtQuick 2.12
import com.desktop.common 1.0

// What stands above a message's own content: the sender, the forwarded header and the reply
// quote, each followed by the spacing while it shows. The headers are built only for the rows
// that show them; the column's spacing and bottom padding stand for the space after each.
Column {
    id: root

    property Item delegate: null
    property bool showSender: true
    readonly property alias replyLoader: replyLoader
    readonly property real forwardedHeaderWidth: delegate.isForwarded
                                                 ? forwardedHeader.implicitWidth : 0
    readonly property bool senderShown: showSender && delegate.sender !== ""

    width: delegate.resultWidth
    spacing: 8
    bottomPadding: senderShown || delegate.isForwarded || replyLoader.visible ? 8 : 0

    Loader {
        objectName: "senderName"
        width: root.width
        active: root.senderShown
        visible: active
        sourceComponent: SenderName {
            style: root.delegate.style
            text: root.delegate.sender
            contactId: root.delegate.senderPresenter ? root.delegate.senderPresenter.contactId : 0
            onOpenContactDetails: root.delegate.openContactDetails(contactId)
        }
    }

    Loader {
        id: forwardedHeader
        objectName: "forwardedHeader"
        width: root.width
        active: root.delegate.isForwarded
        visible: active
        sourceComponent: MessageHeaderText {
            style: root.delegate.style
            text: qsTr("Forwarded message")
        }
    }

    MessageEntryReplyLoader {
        id: replyLoader
        objectName: "replyLoader"
        maxWidth: root.delegate.availableWidth
        visible: root.delegate.replyVisible
        replyText: root.delegate.replyText
        replySender: root.delegate.replySender
        replyType: root.delegate.replyType
        style: root.delegate.style
        selectionMode: root.delegate.selectionMode
    }
}
