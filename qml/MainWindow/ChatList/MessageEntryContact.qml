import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// A shared contact: its avatar and name, and "Open" for its details.
MessageDelegate {
    id: root

    // The contact presenter the workspace keeps for the shared contact.
    property var sharedContactId: content && content.sharedContactId !== undefined ? content.sharedContactId : 0
    property var sharedAvatar: null
    readonly property string sharedName: sharedAvatar ? sharedAvatar.displayName : ""
    // The sender's program may share something that names no account: nothing to open then.
    readonly property bool hasSharedContact: !!sharedContactId && String(sharedContactId) !== "0"

    signal openSharedContactDetails()

    type: MessageEntry.Contact
    constantWidth: 222
    textPreview: sharedName

    Column {
        width: root.resultWidth

        SenderName {
            objectName: "senderName"
            visible: root.sender !== ""
            style: root.style
            text: root.sender
            contactId: root.senderPresenter ? root.senderPresenter.contactId : 0
            onOpenContactDetails: root.openContactDetails(contactId)
        }
        Item { width: 1; height: 8; visible: root.sender !== "" }
        MessageHeaderText {
            visible: root.isForwarded
            text: qsTr("Forwarded message")
            style: root.style
        }
        Item { width: 1; height: 8; visible: root.isForwarded }

        Row {
            spacing: 8

            Avatar {
                id: avatar
                size: Avatar.Size.Medium
                text: root.sharedName
                url: root.sharedAvatar ? root.sharedAvatar.avatarUrl : ""
            }

            Column {
                anchors.top: parent.top
                spacing: 2
                width: root.resultWidth - 8 - avatar.width

                NormalText {
                    objectName: "contactName"
                    width: parent.width
                    topPadding: 2
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    text: root.hasSharedContact ? root.sharedName : qsTr("Contact")
                }
                DetailText {
                    objectName: "contactOpen"
                    visible: root.hasSharedContact
                    topPadding: 2
                    font.bold: true
                    color: root.style.deliveryTextColor
                    text: qsTr("Open")

                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.openSharedContactDetails()
                    }
                }
            }
        }
    }
}
