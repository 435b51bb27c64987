import QtQuick 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import "pictureBox.js" as PictureBox

// A picture: its blurred thumbnail until the picture has loaded, the transfer over it, and the
// type, size and delivery information on the picture instead of under it.
MessageEntryAttachmentInterface {
    id: root

    property url imageUrl: content && content.imageUrl ? content.imageUrl : ""
    property size imageSize: Qt.size(0, 0)
    property size pictureSize: Qt.size(0, 0)
    // The size the picture and its thumbnail are decoded at, in logical pixels: Qt asks an
    // image provider for the screen's pixels itself. Both are asked for only once it is known,
    // and with both sides set at once: the row hands the delegate its content before its
    // picture's size, and every size between made each image ask again.
    property size decodeSize: Qt.size(0, 0)
    property bool decodeSizeKnown: false
    readonly property int imagePadding: 2
    property int constantHeight: PictureBox.minSide
    readonly property int resultImageHeight: constantHeight
    readonly property bool overlaysVisible: pictureArea.containsMouse || fileOperationInProgress
                                            || deliveryStatus === MessageEntry.StatusError
    readonly property bool headerShown: sender !== "" || isForwarded || replyVisible
    // The transfer's arc turns only while the row is in the list's view: any running animation
    // keeps the window drawing frames, also for a row built beyond the view, which nobody sees.
    readonly property bool wantsViewport: fileOperationInProgress
    property bool inViewport: true
    // The rounded frame and the blur each draw through a texture of their own, nearly a
    // megabyte a picture: held only near the list's view.
    property bool nearView: true

    function applyImageSize() {
        var box = PictureBox.fit(imageSize.width, imageSize.height)
        constantWidth = box.boxWidth
        constantHeight = box.boxHeight
        pictureSize = Qt.size(box.width, box.height)
        decodeSize = Qt.size(Math.max(1, Math.ceil(box.width)), Math.max(1, Math.ceil(box.height)))
        decodeSizeKnown = box.width > 0 && box.height > 0
    }

    onImageSizeChanged: applyImageSize()
    Component.onCompleted: applyImageSize()

    type: MessageEntry.Image
    minimumWidth: PictureBox.minSide
    constantWidth: PictureBox.maxSide
    replyLoader: replyLoader
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    deliveryInfoVisible: false

    Column {
        width: root.resultWidth
        visible: root.headerShown
        padding: 8
        bottomPadding: 0

        SenderName {
            objectName: "senderName"
            width: root.resultWidth - 16
            visible: root.sender !== ""
            style: root.style
            text: root.sender
            contactId: root.senderContactId
            onOpenContactDetails: root.openContactDetails(contactId)
        }
        MessageHeaderText {
            objectName: "forwardedHeader"
            visible: root.isForwarded
            style: root.style
            text: qsTr("Forwarded message")
        }
        MessageEntryReplyLoader {
            id: replyLoader
            maxWidth: root.resultWidth - 16
        }
        Item { width: 1; height: 8 }
    }

    Item {
        id: pictureBox
        objectName: "pictureBox"
        width: root.resultWidth
        height: root.resultImageHeight + 2 * root.imagePadding

        Rectangle {
            id: frame
            objectName: "pictureFrame"
            anchors.fill: parent
            anchors.margins: root.imagePadding
            radius: 7
            color: Theme.colors.five
            layer.enabled: root.nearView
            layer.effect: OpacityMask {
                maskSource: Rectangle {
                    width: frame.width
                    height: frame.height
                    radius: frame.radius
                }
            }

            Image {
                id: thumbnail
                objectName: "pictureThumbnail"
                anchors.centerIn: parent
                width: root.pictureSize.width
                height: root.pictureSize.height
                source: root.decodeSizeKnown ? root.thumbnailUrl : ""
                fillMode: Image.PreserveAspectFit
                // A peer's thumbnail may be any picture: decoded no larger than it is drawn.
                sourceSize: root.decodeSize
                visible: picture.status !== Image.Ready
                layer.enabled: visible && root.nearView
                layer.effect: FastBlur { radius: 20 }
            }

            Image {
                id: picture
                objectName: "pictureImage"
                anchors.centerIn: parent
                width: root.pictureSize.width
                height: root.pictureSize.height
                source: root.decodeSizeKnown ? root.imageUrl : ""
                asynchronous: true
                fillMode: Image.PreserveAspectFit
                // Decoded at the size drawn: a whole picture from a peer may be 64 megapixels.
                sourceSize: root.decodeSize
            }
        }

        MouseArea {
            id: pictureArea
            objectName: "pictureArea"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            cursorShape: root.selectionMode ? Qt.ArrowCursor : Qt.PointingHandCursor
            onClicked: root.clickAttachment(mouse)
        }

        ImageLoadIndicator {
            objectName: "pictureLoadIndicator"
            anchors.centerIn: parent
            width: 48
            height: 48
            visible: root.fileState === MessageEntry.ContentDownloading
                     || root.fileState === MessageEntry.ContentImporting
                     || root.fileState === MessageEntry.ContentAvailableForDownload
            progress: root.fileProgress
            promisingAngle: root.fileOperationInProgress ? 30 : 0
            animationRunning: visible && root.fileOperationInProgress && root.inViewport
            backgroundColor: Theme.colors.seventeen
            backgroundOpacity: 0.7
            button.iconName: root.fileState === MessageEntry.ContentAvailableForDownload
                             ? "arrowDown24" : "abort24"
            button.iconSize: Qt.size(24, 24)
            onClicked: root.toggleAttachmentDownload()
        }

        OnImageControl {
            objectName: "pictureInfoBox"
            x: 8
            y: 8
            visible: root.overlaysVisible
            contentItem: DetailText {
                topPadding: Qt.platform.os === "linux" ? 2 : 0
                lineHeight: 14
                lineHeightMode: Text.FixedHeight
                color: Theme.colors.fifteen
                text: root.fileOperationInProgress
                      ? root.fileProgressPercentage + "%"
                      : AppUtils.getContentFileType(root.fileName) + Style.spacedTextSeparator
                        + FormatUtils.formatFileSize(root.fileSize)
            }
        }

        OnImageControl {
            objectName: "pictureDeliveryBox"
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            visible: root.overlaysVisible
            contentItem: MessageDeliveryInfo {
                timestamp: root.deliveryInfo.timestamp
                deliveryStatus: root.deliveryInfo.deliveryStatus
                iconVisible: root.deliveryInfo.iconVisible
                styleAsSelected: root.selected
                textColor: Theme.colors.fifteen
            }
        }
    }
}
