import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// One attached file: its icon with the transfer, the name and the size.
ItemDelegate {
    id: root

    property string fileName
    property var fileSize: 0
    property int fileState: MessageEntry.ContentAbsent
    property real fileProgress: 0
    property bool isReply: false
    property color fileSizeTextColor: Style.subTextHintColor
    property alias thumbnailSource: indicator.thumbnailSource
    property alias thumbnailSourceSize: indicator.thumbnailSourceSize
    property alias decorationColor: indicator.decorationColor
    property alias decorationColorMapping: indicator.decorationColorMapping
    property real contentItemSpacing: Style.mediumPadding
    readonly property bool isFileOperationInProgress:
        fileState === MessageEntry.ContentUploading || fileState === MessageEntry.ContentDownloading
        || fileState === MessageEntry.ContentExporting || fileState === MessageEntry.ContentImporting
    // Where the size line ends, so that a bubble can put its time beside it.
    readonly property real lastLineWidth: leftPadding
        + (indicator.visible ? indicator.width + contentItemSpacing : 0) + sizeText.implicitWidth

    // From the texts, not from the column: the column takes the width it is given, so a bubble
    // that asked it would keep the width it started with and cut the name short.
    implicitWidth: leftPadding + rightPadding
                   + (indicator.visible ? indicator.width + contentItemSpacing : 0)
                   + Math.max(nameText.implicitWidth, sizeText.visible ? sizeText.implicitWidth : 0)

    function contentStateToText(state) {
        switch (state) {
        case MessageEntry.ContentAvailableForDownload: return qsTr("Download")
        case MessageEntry.ContentAvailableForUpload: return qsTr("Upload")
        case MessageEntry.ContentUploading:
        case MessageEntry.ContentExporting:
        case MessageEntry.ContentImporting:
        case MessageEntry.ContentDownloading: return qsTr("Cancel")
        case MessageEntry.ContentAvailable: return qsTr("Open")
        }
        return qsTr("Error")
    }

    function makeBold(text) {
        return "<b>" + text + "</b>"
    }

    contentItem: Row {
        spacing: root.contentItemSpacing

        LoadIndicator {
            id: indicator
            anchors.verticalCenter: parent.verticalCenter
            visible: !root.isReply
            status: getLoadIndicatorStatusByContentState(root.fileState)
            progress: root.fileProgress
            contentFileType: AppUtils.getContentFileType(root.fileName)
            fileName: root.fileName
            hovered: root.hovered
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: root.availableWidth - (indicator.visible ? indicator.width + parent.spacing : 0)
            // Clicks belong to the delegate.
            enabled: false

            PlainLabel {
                id: nameText
                objectName: "fileRowName"
                width: parent.width
                text: root.fileName
                elide: Text.ElideMiddle
                font.family: Style.fontFamily
                font.pixelSize: ApplicationSettings && ApplicationSettings.fontSize
                        ? ApplicationSettings.fontSize : Style.fontSizeMedium
                color: root.isReply ? Style.mainThemeColor : Style.mainTextColor
            }

            PlainLabel {
                id: sizeText
                visible: !root.isReply
                text: FormatUtils.formatFileSize(root.fileSize)
                font.family: Style.fontFamily
                font.pixelSize: Style.fontSizeSmall
                color: root.fileSizeTextColor
            }
        }
    }
}
