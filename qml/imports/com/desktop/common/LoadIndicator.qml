import QtQuick 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0

// The icon of an attachment: its type or thumbnail, and the progress of a transfer over it.
Item {
    id: root

    enum Status {
        Invalid,
        Error,
        AvailableForDownload,
        Downloading,
        AvailableForUpload,
        Uploading,
        ReadyToImport,
        Importing,
        Exporting,
        Ready,
        Paused,
        StatusCount
    }

    property int status: LoadIndicator.Status.Invalid
    property real progress: 0
    readonly property int percentage: Math.round(progress * 100)
    property bool hovered: false
    property bool showTextOnError: false
    property bool showPercentageOnReady: false
    property alias thumbnailSource: thumbnail.source
    property alias thumbnailSourceSize: thumbnail.sourceSize
    readonly property bool thumbnailLoaded: thumbnail.status === Image.Ready
    property string contentFileType
    property string fileName
    property color decorationColor: Style.mainThemeColor
    property string decorationColorMapping

    width: Style.icon48Width
    height: Style.icon48Height

    function getLoadIndicatorStatusByContentState(contentState) {
        switch (contentState) {
        case MessageEntry.ContentAbsent: return LoadIndicator.Status.ReadyToImport
        case MessageEntry.ContentAvailableForDownload: return LoadIndicator.Status.AvailableForDownload
        case MessageEntry.ContentAvailableForUpload: return LoadIndicator.Status.AvailableForUpload
        case MessageEntry.ContentDownloading: return LoadIndicator.Status.Downloading
        case MessageEntry.ContentUploading: return LoadIndicator.Status.Uploading
        case MessageEntry.ContentExporting: return LoadIndicator.Status.Exporting
        case MessageEntry.ContentImporting: return LoadIndicator.Status.Importing
        case MessageEntry.ContentAvailable: return LoadIndicator.Status.Ready
        }
        return LoadIndicator.Status.Invalid
    }

    function visualState(status) {
        switch (status) {
        case LoadIndicator.Status.AvailableForDownload: return "availableForDownload"
        case LoadIndicator.Status.Downloading:
        case LoadIndicator.Status.Uploading:
        case LoadIndicator.Status.Exporting:
        case LoadIndicator.Status.Importing: return "inProgress"
        case LoadIndicator.Status.AvailableForUpload: return "availableForUpload"
        case LoadIndicator.Status.Ready: return showPercentageOnReady ? "inProgress" : "ready"
        case LoadIndicator.Status.ReadyToImport: return "ready"
        case LoadIndicator.Status.Paused: return "paused"
        case LoadIndicator.Status.Error: return "error"
        }
        return "invalid"
    }

    state: visualState(status)

    readonly property bool inProgress: state === "inProgress"
    readonly property bool showOverlay: thumbnailLoaded || inProgress || state === "paused"
    readonly property bool hiddenAsInvalid: state === "invalid" && !showTextOnError

    Image {
        objectName: "background"
        anchors.fill: parent
        sourceSize: Qt.size(width, height)
        source: Theme.images["attachmentBackground"] === undefined
                ? "" : Theme.getImageWithMappedColors("attachmentBackground",
                                                      root.decorationColorMapping)
        visible: !overlay.visible
    }

    Item {
        id: overlay
        objectName: "overlay"
        anchors.fill: parent
        visible: root.showOverlay && !root.hiddenAsInvalid
        layer.enabled: visible && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: overlay.width
                height: overlay.height
                radius: Theme.filePreviewRadius
            }
        }

        Image {
            id: thumbnail
            objectName: "loadIndicatorThumbnail"
            anchors.fill: parent
            asynchronous: true
            fillMode: Image.PreserveAspectCrop
            // Decoded at the size drawn: a thumbnail from a peer may be a large picture.
            // In logical pixels: Qt asks an image provider for the screen's pixels itself.
            sourceSize: Qt.size(Math.max(1, Math.ceil(width)), Math.max(1, Math.ceil(height)))
        }

        Rectangle {
            objectName: "shade"
            width: parent.width
            height: parent.height * (1 - root.progress)
            visible: root.inProgress
            color: root.thumbnailLoaded ? "black" : Style.indicatorBackgroundColor
            opacity: root.thumbnailLoaded ? 0.7 : 0.4
        }

        Rectangle {
            objectName: "bar"
            anchors.bottom: parent.bottom
            width: parent.width
            height: parent.height * root.progress
            visible: root.inProgress
            color: root.decorationColor
        }
    }

    PlainLabel {
        objectName: "text"
        anchors.fill: parent
        padding: Style.extraSmallPadding
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: root.inProgress ? Text.AlignVCenter : Text.AlignBottom
        visible: !root.hiddenAsInvalid && (root.inProgress || !root.thumbnailLoaded)
        text: (root.inProgress || root.state === "invalid") ? root.percentage + "%"
                                                            : root.contentFileType.toLowerCase()
        font.family: Style.fontFamily
        font.pixelSize: Style.fontSizeExtraSmall
        font.bold: true
        color: Style.indicatorTextColor
        elide: Text.ElideRight
    }

    states: [
        State { name: "availableForDownload" },
        State { name: "inProgress" },
        State { name: "availableForUpload" },
        State { name: "ready" },
        State { name: "paused" },
        State { name: "error" },
        State { name: "invalid" }
    ]
}
