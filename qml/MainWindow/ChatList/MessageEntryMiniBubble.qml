import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0

// The card of a chat link: the chat's avatar, name and description; a click follows the link,
// its internal form first.
MessageDelegate {
    id: root

    property string chatName: content && content.chatDisplayName !== undefined
                              ? content.chatDisplayName : ""
    property string description: content && content.chatDescription !== undefined
                                 ? content.chatDescription : ""
    property alias chatAvatar: avatar
    property url avatarUrl: content && content.avatarUrl ? content.avatarUrl : ""
    property string shortUrl: content && content.shortUrl !== undefined ? content.shortUrl : ""
    property string internalUrl: content && content.internalUrl !== undefined
                                 ? content.internalUrl : ""

    function followLink() {
        if (selectionMode)
            return
        openLink(internalUrl !== "" ? internalUrl : shortUrl)
    }

    type: MessageEntry.MiniBubble
    updateOnLoad: true
    linkToCopy: shortUrl
    copyImplementation: function(selectionOnly) {
        if (!selectionOnly)
            Clipboard.content = root.shortUrl
    }
    resultWidth: Math.min(availableWidth, Math.max(senderRow.implicitWidth, contentRow.implicitWidth))

    Column {
        width: root.resultWidth
        spacing: 6

        Row {
            id: senderRow
            spacing: 4
            visible: root.sender !== ""

            ThemeImage {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.isForwarded
                iconName: root.style.arrowUpRightIconName
            }
            SenderName {
                objectName: "senderName"
                style: root.style
                text: root.sender
                contactId: root.senderPresenter ? root.senderPresenter.contactId : 0
                onOpenContactDetails: root.openContactDetails(contactId)
            }
        }

        Row {
            id: contentRow
            spacing: 8

            Item {
                width: avatar.width
                height: avatar.height

                Avatar {
                    id: avatar
                    size: Avatar.Size.Medium
                    text: root.chatName
                    url: root.avatarUrl
                    enableGeneratedAvatar: false
                    visible: loaded
                }
                Rectangle {
                    anchors.fill: parent
                    visible: !avatar.loaded
                    radius: width / 2
                    color: Qt.rgba(root.style.decorationColor.r, root.style.decorationColor.g,
                                   root.style.decorationColor.b, 0.5)

                    ThemeImage {
                        anchors.centerIn: parent
                        iconName: "link24"
                    }
                }
            }

            Column {
                topPadding: 3
                spacing: 8
                width: Math.min(implicitWidth, root.availableWidth - avatar.width - 8)

                Row {
                    id: titleRow
                    objectName: "miniBubbleTitle"
                    spacing: 4

                    NormalText {
                        id: title
                        anchors.verticalCenter: parent.verticalCenter
                        font.bold: true
                        color: root.style.headerTextColor
                        elide: Text.ElideRight
                        text: root.chatName !== "" ? root.chatName : root.shortUrl

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: root.selectionMode ? Qt.ArrowCursor : Qt.PointingHandCursor
                            onClicked: root.selectionMode ? root.onDelegateClicked(mouse)
                                                          : root.followLink()
                        }
                    }
                    IconButton {
                        objectName: "miniBubbleArrow"
                        anchors.verticalCenter: parent.verticalCenter
                        padding: 2
                        iconName: root.style.arrowRightIconName
                        onClicked: root.selectionMode ? root.onDelegateClicked(null) : root.followLink()
                    }
                }
                NormalText {
                    width: Math.min(implicitWidth, root.availableWidth - avatar.width - 8)
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    text: root.description
                }
            }
        }
    }
}
