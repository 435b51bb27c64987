import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The base of every message row: the bubble with its paddings and widths, the sender's avatar,
// the delivery information, selection, the highlight after a jump and the reply quote. A type's
// delegate puts its pieces into the content flow and reports what the user does by signals.
FocusScope {
    id: root

    // ---- Row data, given by the row host ----
    property int type: MessageEntry.UnknownType
    property var messageId: 0
    property var content: ({})
    property int direction: MessageEntry.NoDirection
    property int deliveryStatus: MessageEntry.UnknownStatus
    property var senderPresenter: null
    property string sender
    property bool avatarVisible: false
    property bool edited: false
    property string timestamp
    property bool isForwarded: false
    property bool selectionMode: false
    property bool wideMode: false
    property int wideModeMaxWidth: 494

    property string textPreview: content && content.textPreview !== undefined
                                 ? content.textPreview : ""
    property string text: textPreview
    property string textOriginal: content && content.textOriginal !== undefined
                                  ? content.textOriginal : text
    property var textEntitiesData: content ? content.textEntitiesData : undefined

    readonly property string statusIconSource: statusImage(deliveryStatus, selected)
    readonly property bool withStatusAnimation: deliveryStatus === MessageEntry.StatusUploading
    property bool displayed: false
    // Near the viewport while the list scrolls: the bubble is drawn into a texture of its own, so
    // that a scroll moves one picture instead of drawing the bubble's edges and each glyph again
    // on every frame.
    property bool layered: false
    readonly property MessageStyle style: selected
        ? (direction === MessageEntry.Outgoing ? Theme.outgoingSelectedMessageStyle
                                               : Theme.incomingSelectedMessageStyle)
        : (direction === MessageEntry.Outgoing ? Theme.outgoingMessageStyle
                                               : Theme.incomingMessageStyle)

    // ---- Widths ----
    property int constantWidth: 0
    property int minimumWidth: 100
    readonly property real maximumWidth: constantWidth > 0 ? constantWidth
        : wideModeMaxWidth === 0 ? 0 : wideModeMaxWidth - payloadXOffset - horizontalMargin
    property real resultWidth: constantWidth > 0 ? constantWidth - leftPadding - rightPadding
        : contentFlow.implicitWidth - leftPadding - rightPadding
    property int horizontalMargin: 16
    property int verticalMargin: 0
    property int padding: 8
    property int leftPadding: padding
    property int rightPadding: padding
    property int topPadding: padding
    property int bottomPadding: padding
    property int spacing: 8
    readonly property bool mirrored: direction === MessageEntry.Outgoing && !wideMode

    readonly property real avatarWidth: Theme.predefinedAvatarProperties.small.width
    readonly property real indicatorXOffset: horizontalMargin
    readonly property int indicatorSpacing: 4
    readonly property real payloadXOffset: indicatorXOffset
                                           + (avatarVisible ? avatarWidth + indicatorSpacing : 0)
    readonly property real payloadDynamicWidth: 0.8 * width - payloadXOffset - horizontalMargin
    readonly property real payloadAvailableWidth: Math.min(maximumWidth > 0 ? maximumWidth : width,
        Math.max(payloadDynamicWidth, minimumWidth))
    readonly property real availableWidth: payloadAvailableWidth - leftPadding - rightPadding

    // ---- What the context menu may offer ----
    property bool replyEnabled: true
    property bool forwardEnabled: true
    property bool deleteEnabled: true
    property bool isSelectable: true
    property bool editEnabled: false
    property bool saveAsEnabled: false

    // ---- Comments ----
    property bool commentsEnabled: false
    property bool updateOnLoad: false
    property bool commentsLoaded: false
    property int commentsCount: 0
    property var commentatorsIds: []
    property int commentsTopMargin: 4

    property bool selected: false
    property bool contextMenuVisible: false
    property var copyImplementation: null
    property string hoveredSelectedText
    property string linkToCopy
    readonly property real deliveryItemAdvance: deliveryInfo.implicitWidth
                                                + deliveryInfo.horizontalMargin
    property TextMetrics senderLabelMetrics: TextMetrics {
        font.pixelSize: root.style.headerTextSize
        font.bold: root.style.headerTextBold
        font.family: Style.fontFamily
        text: root.sender
    }
    property TextMetrics textLabelMetrics: TextMetrics {
        font.family: Style.fontFamily
        font.pixelSize: typeof ApplicationSettings !== "undefined" && ApplicationSettings
                        && ApplicationSettings.fontSize
                        ? ApplicationSettings.fontSize : Style.fontSizeMedium
        text: root.textPreview
    }

    // ---- The text family's line widths ----
    property real forwardedHeaderWidth: 0
    // The last line with the delivery information after it.
    readonly property real lastLineImplicitWidth: textLabelMetrics.lastLineAdvanceWidth
                                                  + deliveryItemAdvance
    readonly property bool oneLine: availableWidth > lastLineImplicitWidth
    readonly property real linesImplicitWidth: Math.max(
        sender !== "" ? senderLabelMetrics.advanceWidth : 0, textLabelMetrics.advanceWidth,
        forwardedHeaderWidth, lastLineImplicitWidth)

    // ---- Reply quote ----
    property Item replyLoader: null
    property bool replyVisible: false
    property string replyText
    property string replySender
    property int replyType: MessageEntry.UnknownType

    property alias overlayComponent: overlay.sourceComponent
    property bool deliveryInfoVisible: true
    // From the bubble's right edge; a type without paddings keeps it off the edge itself.
    property int deliveryRightMargin: rightPadding
    readonly property alias deliveryInfo: deliveryInfo
    readonly property alias payload: payload
    default property alias contentData: contentFlow.data

    signal messageClicked(int button)
    signal replySelected()
    signal editSelected()
    signal openLink(string link)
    signal messageForwarded()
    signal forwardToPrivateMessages()
    signal commentsChatRequested()
    signal deleteMessage()
    signal selectMessage()
    signal deselectMessage()
    signal clearSelection()
    signal goToRepliedMessage()
    signal openContactDetails(var contactId)
    signal contextMenuRequested()
    signal copy()
    signal copySelection()

    onCopy: if (copyImplementation) copyImplementation(false)
    onCopySelection: if (copyImplementation) copyImplementation(true)

    function statusImage(status, asSelected) {
        var names = {}
        names[MessageEntry.StatusUploading] = "MessageStatusSending"
        names[MessageEntry.StatusUploaded] = "MessageStatusSent"
        names[MessageEntry.StatusDelivered] = "MessageStatusDelivered"
        names[MessageEntry.StatusRead] = "MessageStatusRead"
        names[MessageEntry.StatusError] = "MessageStatusError"
        var name = names[status]
        if (direction !== MessageEntry.Outgoing || name === undefined)
            return ""
        var key = asSelected ? "selected" + name : "m" + name.substring(1)
        return Theme.images[key] !== undefined ? String(Theme.images[key]) : ""
    }

    function highlight() {
        highlightAnimation.restart()
    }

    function showContextMenu() {
        contextMenuRequested()
    }

    function onDelegateClicked(mouse) {
        root.forceActiveFocus()
        var button = mouse ? mouse.button : Qt.LeftButton
        messageClicked(button)
        if (button === Qt.RightButton)
            contextMenuRequested()
    }

    implicitHeight: Math.max(payload.implicitHeight, avatarVisible ? avatarWidth : 0)
                    + verticalMargin * 2

    Rectangle {
        id: highlightRect
        objectName: "highlight"
        y: -2
        width: root.width
        height: root.height + 5
        color: Theme.messageHighlightColor
        opacity: 0

        SequentialAnimation {
            id: highlightAnimation
            PropertyAction { target: highlightRect; property: "opacity"; value: 1 }
            PauseAnimation { duration: Style.delayedAnimationDuration }
            NumberAnimation {
                target: highlightRect; property: "opacity"; to: 0
                duration: Style.delayedAnimationDuration; easing.type: Easing.OutCubic
            }
        }
    }

    // Built only where it shows: most rows have none.
    Loader {
        id: avatar
        objectName: "senderAvatar"
        active: root.avatarVisible
        visible: active
        x: root.mirrored ? Math.max(root.width - (16 + width), 16) : root.horizontalMargin
        y: root.verticalMargin
        width: root.avatarWidth
        height: root.avatarWidth
        sourceComponent: Avatar {
            size: Avatar.Size.Small
            url: root.senderPresenter ? root.senderPresenter.avatarUrl : ""
            text: root.senderPresenter ? root.senderPresenter.displayName : ""

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: if (root.senderPresenter)
                               root.openContactDetails(root.senderPresenter.contactId)
            }
        }
    }

    Item {
        id: payload
        objectName: "payload"
        x: root.mirrored ? Math.max(root.width - (root.payloadXOffset + width), 16)
                         : root.payloadXOffset
        y: root.verticalMargin
        width: implicitWidth
        implicitWidth: root.resultWidth + root.leftPadding + root.rightPadding
        implicitHeight: contentFlow.height
                        + (root.commentsEnabled ? root.commentsTopMargin + commentsFooter.height : 0)

        // What the texture holds: whole pixels, so that it is drawn unscaled, with room beyond
        // the bubble for the shadow's pixel and the smoothed edges.
        Item {
            objectName: "drawn"
            x: -2
            y: -2
            width: Math.ceil(payload.width) + 4
            height: Math.ceil(payload.height) + 4
            layer.enabled: root.layered

            Item {
                x: 2
                y: 2
                width: payload.width
                height: payload.height

                // Below the content, so that the content's own mouse handling wins.
                MouseArea {
                    anchors.fill: bubble
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: root.onDelegateClicked(mouse)
                    onDoubleClicked: {
                        if (!root.selectionMode && root.replyEnabled
                                && mouse.button === Qt.LeftButton)
                            root.replySelected()
                    }
                }

                MessageBubbleBackground {
                    id: bubble
                    width: payload.width
                    implicitHeight: contentFlow.height
                    style: root.style
                }

                Loader {
                    id: commentsFooter
                    objectName: "commentsFooter"
                    y: bubble.implicitHeight + root.commentsTopMargin
                    x: root.leftPadding
                    active: root.commentsEnabled
                    sourceComponent: MessageCommentsFooter {
                        loaded: root.commentsLoaded
                        commentsCount: root.commentsCount
                        commentatorsIds: root.commentatorsIds
                        textColor: root.style.headerTextColor
                        onClicked: root.commentsChatRequested()
                    }
                }

                Flow {
                    id: contentFlow
                    objectName: "content"
                    width: root.resultWidth + leftPadding + rightPadding
                    leftPadding: root.leftPadding
                    rightPadding: root.rightPadding
                    topPadding: root.topPadding
                    bottomPadding: root.bottomPadding
                    property real availableWidth: root.availableWidth
                }

                // Drawn over the content; the delivery information unless a type draws its own.
                Loader {
                    id: overlay
                    anchors.fill: contentFlow
                }

                MessageDeliveryInfo {
                    id: deliveryInfo
                    objectName: "deliveryInfo"
                    visible: root.deliveryInfoVisible
                    anchors.right: contentFlow.right
                    anchors.bottom: contentFlow.bottom
                    anchors.rightMargin: root.deliveryRightMargin
                    anchors.bottomMargin: root.padding
                    timestamp: (root.edited ? qsTr("edited") + " " : "") + root.timestamp
                    deliveryStatus: root.direction === MessageEntry.Outgoing
                                    ? root.deliveryStatus : MessageEntry.UnknownStatus
                    iconVisible: root.direction === MessageEntry.Outgoing
                    textColor: root.style.deliveryTextColor
                    styleAsSelected: root.selected
                }

                Rectangle {
                    objectName: "selectionOverlay"
                    anchors.fill: parent
                    opacity: 0.5
                    radius: 8
                    color: Style.messageSelectionColor
                    visible: root.isSelectable && root.selected
                }
            }
        }
    }

    Connections {
        target: root.replyLoader
        ignoreUnknownSignals: true
        function onClicked(mouse) {
            if (root.selectionMode)
                root.onDelegateClicked(mouse)
            else
                root.goToRepliedMessage()
        }
    }
}
