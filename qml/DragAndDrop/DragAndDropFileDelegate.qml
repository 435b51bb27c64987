import QtQuick 2.12
import QtQuick.Window 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import com.desktop.common 1.0

// A file about to be sent: its type or picture, name, size and how its import goes.
MouseArea {
    id: root

    property alias destinationChatId: presenter.destinationChatId
    property alias senderId: presenter.fileOwnerId
    property alias url: presenter.sourceFileUrl
    property string fileName
    property string fileSize
    property string extension
    property color decorationColor: Style.indicatorBaseColor
    property bool sending: false
    readonly property alias presenter: presenter
    readonly property bool failed: presenter.fileState === MessageEntry.ContentError
    readonly property bool importing: presenter.fileState === MessageEntry.ContentImporting
    readonly property string stateText: failed ? qsTr("Error") : importing ? qsTr("Encryption") : ""
    // Named as a picture and with a picture's header: a text named .jpg shows the file's icon.
    // The progress first, so that its ticks read no header.
    readonly property bool showsPicture: presenter.fileProgress <= 0
                                         && AppUtils.isSupportedImage(String(url))
                                         && (String(url).indexOf("image:") === 0
                                             || ImageUtils.getImageSize(url).width > 0)
    // Qt asks an image provider for the screen's pixels itself, but reads a file at the size given.
    readonly property real sourcePixelRatio: String(url).indexOf("image:") === 0
                                             ? 1 : Screen.devicePixelRatio

    signal removeClicked()
    signal fileImported(bool error, var containerUrl)
    signal startFileImportToDirectory()
    signal startImportBytesAsFile(var bytes, string fileName)
    signal cancelImport()

    objectName: "dragAndDropFileRow"
    hoverEnabled: true
    height: 74

    onStartFileImportToDirectory: presenter.startImportFileToDirectory()
    onStartImportBytesAsFile: presenter.startImportBytesAsFile(bytes, fileName)
    onCancelImport: presenter.cancelImportFile()

    ImportFilePresenter {
        id: presenter
        onFileStateChanged: {
            if (fileState === MessageEntry.ContentDownloadError
                    || fileState === MessageEntry.ContentError)
                root.fileImported(true, "")
        }
        onFinished: root.fileImported(false, containerFilePath)
    }

    Rectangle {
        anchors.fill: parent
        color: Style.itemDelegateBackgroundHoveredColor
        visible: root.containsMouse
    }

    Row {
        anchors.fill: parent
        anchors.leftMargin: Style.normalPadding
        anchors.rightMargin: Style.normalPadding

        Item {
            width: Theme.filePreviewSize.width + Style.normalPadding
            height: parent.height

            LoadIndicator {
                id: indicator
                y: 13
                width: Theme.filePreviewSize.width
                height: Theme.filePreviewSize.height
                fileName: root.fileName
                contentFileType: root.extension.toUpperCase()
                decorationColor: root.showsPicture ? "transparent" : root.decorationColor
                showTextOnError: true
                status: getLoadIndicatorStatusByContentState(presenter.fileState)
                progress: root.sending && presenter.fileProgress <= 0 ? 0.01 : presenter.fileProgress
                showPercentageOnReady: root.sending
            }

            Image {
                id: picture
                objectName: "picture"
                y: 13
                width: Theme.filePreviewSize.width
                height: Theme.filePreviewSize.height
                visible: root.showsPicture
                source: root.showsPicture ? root.url : ""
                sourceSize: Qt.size(Math.ceil(width * root.sourcePixelRatio),
                                    Math.ceil(height * root.sourcePixelRatio))
                fillMode: Image.PreserveAspectCrop
                asynchronous: true
                // A camera photo the way up it was taken, as it is sent.
                autoTransform: true
                layer.enabled: true
                layer.effect: OpacityMask {
                    maskSource: Rectangle {
                        width: picture.width
                        height: picture.height
                        radius: Theme.filePreviewRadius
                    }
                }
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - Theme.filePreviewSize.width - Style.normalPadding
                   - (removeButton.visible ? removeButton.width + Style.normalPadding : 0)
            spacing: Style.smallPadding

            NormalText {
                width: parent.width
                text: root.fileName
                font.pixelSize: Style.fontSizeMedium
                elide: Text.ElideMiddle
            }

            Row {
                DetailText {
                    text: root.fileSize
                          + (root.failed || root.importing ? Style.spacedTextSeparator : "")
                    color: Style.mainTextHintColor
                }
                DetailText {
                    objectName: "dragAndDropRowState"
                    visible: root.failed || root.importing
                    text: root.stateText
                    color: root.failed ? Style.informativeRedColor : Style.mainTextHintColor
                }
            }
        }

        IconButton {
            id: removeButton
            objectName: "dragAndDropRemove"
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            iconName: "close"
            visible: root.containsMouse
            onClicked: root.removeClicked()
        }
    }
}
