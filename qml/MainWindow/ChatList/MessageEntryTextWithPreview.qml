import QtQuick 2.12
import QtGraphicalEffects 1.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A link card: the picture, the title with an arrow and a few lines of the description.
MessageDelegate {
    id: root

    property string url: content && content.url !== undefined ? content.url : ""
    property string title: content && content.title !== undefined ? content.title : ""
    property string descriptionText: content && content.descriptionText !== undefined
                                     ? content.descriptionText : ""
    property int imageWidth: content && content.imageWidth ? content.imageWidth : 0
    property int imageHeight: content && content.imageHeight ? content.imageHeight : 0
    property string thumbnailUrl: content && content.thumbnailUrl ? String(content.thumbnailUrl)
                                                                   : ""
    property string imageUrl: content && content.imageUrl ? String(content.imageUrl) : ""
    readonly property bool hasImage: imageUrl !== "" || thumbnailUrl !== ""
    readonly property alias messageText: messageText
    readonly property alias picture: picture
    readonly property real titleWidth: titleMetrics.advanceWidth + arrow.width + 8

    signal followTheLink()

    type: MessageEntry.TextWithPreview
    replyLoader: headers.replyLoader
    forwardedHeaderWidth: headers.forwardedHeaderWidth
    // A card with a picture is as wide as the wide layout's bubbles, within its row: a narrow
    // chat has less room than that, and a card that took it all ran out of the list.
    readonly property real pictureCardWidth: hasImage && maximumWidth > 0
        ? Math.min(maximumWidth, width - payloadXOffset - horizontalMargin) - leftPadding
          - rightPadding
        : 0
    // The card's picture and its thumbnail are decoded at the card's size, given them whole and
    // before their sources: a size set one side after the other, or after the source, made each
    // image ask again.
    readonly property size cardPictureSize: Qt.size(Math.ceil(pictureCardWidth),
                                                    Math.round(pictureCardWidth / 1.91))
    property size decodeSize: Qt.size(0, 0)
    property bool decodeSizeKnown: false
    // The picture's rounded corners draw through a texture of its own: held only near the
    // list's view.
    property bool nearView: true
    onCardPictureSizeChanged: {
        decodeSize = cardPictureSize
        decodeSizeKnown = cardPictureSize.width > 0 && cardPictureSize.height > 0
    }
    resultWidth: pictureCardWidth > 0
                 ? pictureCardWidth
                 : Math.max(Math.min(availableWidth,
                                     Math.max(sender !== "" ? senderLabelMetrics.advanceWidth : 0,
                                              titleWidth,
                                              headers.forwardedHeaderWidth,
                                              textLabelMetrics.advanceWidth + deliveryItemAdvance)),
                            headers.replyLoader.visible ? headers.replyLoader.width : 0)
    linkToCopy: messageText.hoveredLink !== "" ? messageText.hoveredLink : url
    copyImplementation: function(selectionOnly) {
        if (messageText.selectedText !== "")
            messageText.copy()
        else if (!selectionOnly)
            Clipboard.content = root.url
    }
    textLabelMetrics.text: textPreview

    // The description cut to three lines of the card, leaving room for the time at the end.
    function cutDescription() {
        if (deliveryItemAdvance <= 0)
            return
        textLabelMetrics.font.family = Style.fontFamily
        textLabelMetrics.font.styleName = "Regular"
        textLabelMetrics.font.pixelSize = messageText.font.pixelSize
        textPreview = textLabelMetrics.getWords(pictureCardWidth > 0 ? pictureCardWidth
                                                                     : availableWidth,
                                                descriptionText, 3, deliveryItemAdvance)
    }
    onDescriptionTextChanged: cutDescription()
    onPictureCardWidthChanged: cutDescription()
    // Without a picture the cut lines take the width the chat gives: cut again when it changes.
    onAvailableWidthChanged: if (pictureCardWidth <= 0) cutDescription()
    onDeliveryItemAdvanceChanged: cutDescription()
    Connections {
        target: typeof ApplicationSettings !== "undefined" ? ApplicationSettings : null
        ignoreUnknownSignals: true
        function onFontSizeChanged() { root.cutDescription() }
    }
    Component.onCompleted: cutDescription()

    function linkClicked(mouse) {
        if (selectionMode)
            onDelegateClicked(mouse)
        else
            followTheLink()
    }

    TextMetrics {
        id: titleMetrics
        font.family: Style.fontFamily
        font.bold: true
        font.pixelSize: root.style.headerTextSize
        text: root.title
    }

    MessageEntryHeaders {
        id: headers
        delegate: root
        showSender: false
    }

    Item {
        id: picture
        objectName: "picture"
        width: root.resultWidth
        height: root.hasImage ? Math.round(root.resultWidth / 1.91) : 0
        visible: root.hasImage
        layer.enabled: visible && root.nearView
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: picture.width; height: picture.height; radius: 2 }
        }

        Image {
            id: thumbnail
            objectName: "cardThumbnail"
            anchors.fill: parent
            source: full.status === Image.Ready || !root.decodeSizeKnown ? "" : root.thumbnailUrl
            sourceSize: root.decodeSize
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: false
        }
        FastBlur {
            anchors.fill: parent
            source: thumbnail
            radius: 20
            visible: full.status !== Image.Ready
        }
        Image {
            id: full
            objectName: "fullPicture"
            anchors.fill: parent
            // Fetched and decoded by the provider within its byte and pixel bounds, at the
            // card's size: the page names the picture, not its size.
            source: root.imageUrl !== "" && root.decodeSizeKnown
                    ? "image://nuvaro/linkPicture?url=" + encodeURIComponent(root.imageUrl) : ""
            sourceSize: root.decodeSize
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            visible: status === Image.Ready
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.linkClicked(mouse)
        }
    }
    Item { width: root.resultWidth; height: root.hasImage ? 8 : 0 }

    Item {
        objectName: "titleLine"
        width: root.resultWidth
        height: Math.max(titleLabel.height, arrow.height)

        MessageHeaderText {
            id: titleLabel
            objectName: "title"
            width: parent.width - arrow.width - 8
            topPadding: 2
            style: root.style
            font.bold: true
            text: root.title
            wrapMode: Text.Wrap
            lineHeightMode: Text.FixedHeight
            lineHeight: 17
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        IconButton {
            id: arrow
            objectName: "arrowButton"
            anchors.right: parent.right
            anchors.top: parent.top
            iconName: root.style.arrowRightIconName
            onClicked: root.linkClicked(null)
        }
        MouseArea {
            anchors.fill: titleLabel
            cursorShape: Qt.PointingHandCursor
            onClicked: root.linkClicked(mouse)
        }
    }

    MessageText {
        id: messageText
        objectName: "messageText"
        width: root.resultWidth
        text: root.textPreview
        topPadding: 1
        selectByMouse: !root.selectionMode
        onLinkActivated: root.openLink(link)
    }

    DeliveryPlaceholder {
        id: placeholder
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
