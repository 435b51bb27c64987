import QtQuick 2.12
import com.desktop.common 1.0

// The sender over a message; a click opens the sender's details.
MessageHeaderText {
    id: root

    property var contactId: 0

    signal openContactDetails(var contactId)

    elide: Text.ElideRight

    MouseArea {
        objectName: "senderNameArea"
        width: Math.min(root.implicitWidth + 20, root.width)
        height: parent.height
        cursorShape: Qt.PointingHandCursor
        onClicked: root.openContactDetails(root.contactId)
    }
}
