import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.project 1.0

// The quote of a replied message, built only while shown; a click on it is reported unless the
// quoted message was deleted.
Loader {
    id: root

    property string replyText
    property string replySender
    property int replyType: MessageEntry.UnknownType
    property MessageStyle style: null
    property bool selectionMode: false
    property real maxWidth: 0
    readonly property bool quotesDeleted: replyType === MessageEntry.Deleted

    signal clicked(var mouse)

    visible: false
    active: visible
    width: item ? item.implicitWidth : 0
    height: visible && item ? item.implicitHeight : 0

    // The mouse area comes with the quote: rows without one build neither.
    sourceComponent: Item {
        implicitWidth: quote.implicitWidth
        implicitHeight: quote.implicitHeight

        MessageEntryReply {
            id: quote
            text: root.replyText
            sender: root.replySender
            deleted: root.quotesDeleted
            style: root.style
            maxWidth: root.maxWidth
        }

        MouseArea {
            objectName: "replyMouseArea"
            anchors.fill: parent
            enabled: !root.quotesDeleted
            cursorShape: root.selectionMode ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: root.clicked(mouse)
        }
    }
}
