import QtQuick 2.12
import QtQuick.Layouts 1.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// One row of the chat list: a draft first, then what someone is doing, else the last message.
MediumEntryDelegate {
    id: root

    property alias avatarUrl: avatar.url
    property alias avatarText: avatar.text
    property int chatType: Chat.SingleChat
    property bool isChatMuted: false
    property alias chatName: nameText.text
    property int unreadMentionCount: 0
    property int unreadMessageCount: 0
    property string prefixText
    property string draftText
    property string activityText
    property string lastMessageText
    property int lastMessageDirection: MessageEntry.NoDirection
    property int lastMessageType: MessageEntry.Unsupported
    property var lastMessageDateTime
    property alias lastMessageDeliveryStatus: deliveryMark.deliveryStatus
    property bool showShadow: unreadMessageCount > 0
    property int position: -1

    // The list's first row draws no line under the header's own.
    itemIndex: position
    // A chat with nothing to tell under its name yet, as before its first message.
    secondLineShown: draftText !== "" || activityText !== "" || prefixText !== ""
                     || lastMessageText !== "" || lastMessageDirection === MessageEntry.Outgoing
                     || unreadMentionCount > 0 || unreadMessageCount > 0
    readonly property bool plainLastMessage: lastMessageType === MessageEntry.Text
                                             || lastMessageType === MessageEntry.Unsupported

    indicatorControl.children: Avatar {
        id: avatar
        anchors.centerIn: parent
        size: Avatar.Size.Medium
    }

    firstLine.children: RowLayout {
        anchors.fill: parent
        spacing: 0

        // Shrinks, elided, before the time does: a long name would be drawn under it.
        NormalText {
            id: nameText
            objectName: "name"
            Layout.fillWidth: true
            Layout.maximumWidth: implicitWidth + 0.5
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Image {
            objectName: "muted"
            Layout.leftMargin: Style.smallPadding
            visible: root.isChatMuted
            source: Theme.images.mutedChat === undefined ? "" : Theme.images.mutedChat
            sourceSize: Theme.images.mutedChatSize === undefined ? undefined
                                                                 : Theme.images.mutedChatSize
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
        }

        DetailText {
            id: timeText
            objectName: "time"
            Layout.leftMargin: Style.smallPadding
            visible: false
            color: Style.messageBubbleDateTimeTextColor
            text: root.lastMessageDateTime === undefined ? ""
                  : FormatUtils.formatRelativeDateTime(root.lastMessageDateTime,
                                                       FormatUtils.timeUpdater)
        }
    }

    secondLine.children: RowLayout {
        anchors.fill: parent
        spacing: 0

        AnimatedImage {
            id: activityMark
            objectName: "activity"
            Layout.preferredWidth: Style.mediumEntryLineHeight - 2
            Layout.preferredHeight: Style.mediumEntryLineHeight - 2
            Layout.margins: 1
            Layout.rightMargin: 1 + Style.smallPadding
            visible: false
            playing: visible
            source: visible && Theme.images.activityActive !== undefined
                    ? Theme.images.activityActive : ""
        }

        DetailText {
            id: prefix
            objectName: "prefix"
            // A long sender name is elided and leaves the message half of the line.
            Layout.preferredWidth: Math.min(implicitWidth + 0.5, parent.width / 2)
            Layout.minimumWidth: Layout.preferredWidth
            visible: false
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        DetailText {
            id: details
            objectName: "details"
            Layout.fillWidth: true
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: Style.mainTextInactiveColor
        }

        Item { Layout.preferredWidth: Style.smallPadding; height: 1 }

        DeliveryStatusIcon {
            id: deliveryMark
            objectName: "deliveryMark"
            visible: false
        }

        MentionIndicator {
            objectName: "mention"
            Layout.rightMargin: Style.smallPadding
            visible: root.unreadMentionCount > 0
            highlighted: !root.isChatMuted
        }

        UnreadIndicator {
            objectName: "unread"
            visible: root.unreadMessageCount > 0
            highlighted: !root.isChatMuted
            text: FormatUtils.formatUnreadMessageCount(root.unreadMessageCount)
        }
    }

    states: [
        State {
            name: "draft"
            when: root.draftText !== ""
            PropertyChanges {
                target: prefix
                visible: true
                color: Style.informativeRedColor
                text: qsTr("Draft") + ": "
            }
            PropertyChanges { target: details; text: root.draftText }
        },
        State {
            name: "activityInChat"
            when: root.activityText !== ""
            PropertyChanges { target: activityMark; visible: true }
            PropertyChanges { target: details; text: root.activityText; font.italic: true }
        },
        State {
            name: "lastMessageInfo"
            when: true
            PropertyChanges { target: timeText; visible: true }
            PropertyChanges {
                target: prefix
                visible: root.prefixText !== ""
                color: Style.mainThemeColor
                // A right-to-left name would put the colon on its far side.
                text: root.prefixText !== ""
                      ? FormatUtils.isolatedInSentence(root.prefixText) + ": " : ""
            }
            PropertyChanges {
                target: details
                text: root.lastMessageText
                color: root.plainLastMessage ? Style.mainTextInactiveColor : Style.mainThemeColor
            }
            PropertyChanges {
                target: deliveryMark
                visible: root.lastMessageDirection === MessageEntry.Outgoing
            }
        }
    ]
}
