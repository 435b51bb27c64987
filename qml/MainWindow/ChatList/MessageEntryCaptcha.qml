import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// A captcha: its picture and its text.
MessageDelegate {
    id: root

    property url imageUrl: content && content.imageUrl ? content.imageUrl : ""
    readonly property bool textOneLine:
        availableWidth > textLabelMetrics.advanceWidth + deliveryItemAdvance

    type: MessageEntry.Captcha
    forwardEnabled: false
    resultWidth: Math.min(availableWidth,
                          Math.max(sender !== "" ? senderLabelMetrics.advanceWidth : 0,
                                   captcha.implicitWidth,
                                   textLabelMetrics.advanceWidth + deliveryItemAdvance))

    Column {
        width: root.resultWidth
        spacing: 6

        HintText {
            visible: root.sender !== ""
            font.pixelSize: root.style.headerTextSize
            color: root.style.headerTextColor
            text: root.sender
        }
        Item { width: 1; height: 1 }
        Image {
            id: captcha
            objectName: "captchaPicture"
            width: root.resultWidth
            height: implicitWidth > 0 ? paintedHeight : 0
            fillMode: Image.PreserveAspectFit
            // A web picture goes through the provider's byte and pixel bounds.
            source: String(root.imageUrl).indexOf("https:") === 0
                    ? "image://nuvaro/linkPicture?url=" + encodeURIComponent(String(root.imageUrl))
                    : root.imageUrl
        }
        MessageText {
            width: root.textOneLine ? Math.min(implicitWidth, root.resultWidth) : root.resultWidth
            text: root.textOriginal
            textEntitiesData: root.textEntitiesData
            onLinkActivated: root.openLink(link)
        }
    }
}
