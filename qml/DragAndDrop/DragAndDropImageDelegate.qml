import QtQuick 2.12
import QtQuick.Window 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import com.desktop.common 1.0

// A picture about to be sent as an image message, with how its import goes in the corner.
MouseArea {
    id: root

    property alias destinationChatId: presenter.destinationChatId
    property alias senderId: presenter.fileOwnerId
    property alias url: presenter.sourceFileUrl
    property string fileName
    property string fileSize
    property string extension
    readonly property alias presenter: presenter
    readonly property size imageSize: ImageUtils.getImageSize(url)
    // Pasted or dropped bytes, served by the viewer's image provider rather than read from a file.
    readonly property bool fromProvider: String(url).indexOf("image:") === 0
    // Qt asks an image provider for the screen's pixels itself, but reads a file at the size given.
    readonly property real sourcePixelRatio: fromProvider ? 1 : Screen.devicePixelRatio

    signal removeClicked()
    signal fileImported(bool error, var containerUrl)
    signal startFileImportToDirectory()
    signal startImportBytesAsFile(var bytes, string fileName)
    signal cancelImport()

    readonly property string stateText: cornerText()
    readonly property bool failed: presenter.fileState === MessageEntry.ContentError

    function cornerText() {
        if (presenter.fileState === MessageEntry.ContentError)
            return qsTr("Error")
        if (presenter.fileState === MessageEntry.ContentImporting)
            return Math.round(presenter.fileProgress * 100) + "%" + Style.spacedTextSeparator
                    + qsTr("Encryption")
        if (presenter.fileProgress >= 1)
            return "100%"
        return root.extension.toLowerCase()
    }

    objectName: "dragAndDropImageRow"
    hoverEnabled: true
    width: 400
    height: 200

    onStartFileImportToDirectory: presenter.startImportFileToDirectory()
    onStartImportBytesAsFile: presenter.startImportBytesAsFile(bytes, fileName)
    onCancelImport: presenter.cancelImportFile()

    ImportFilePresenter {
        id: presenter
        importAsImage: true
        onFileStateChanged: {
            if (fileState === MessageEntry.ContentDownloadError
                    || fileState === MessageEntry.ContentError)
                root.fileImported(true, "")
        }
        onFinished: root.fileImported(false, containerFilePath)
    }

    Item {
        id: container
        anchors.fill: parent
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        anchors.leftMargin: Style.normalPadding
        anchors.rightMargin: Style.normalPadding
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: container.width
                height: container.height
                radius: Style.smallRadius
            }
        }

        Rectangle {
            id: plate
            anchors.fill: parent
            color: Style.multimediaViewerButtonBackgroundColor
            opacity: 0.7
        }

        Image {
            objectName: "picture"
            anchors.centerIn: parent
            width: parent.width
            height: parent.height
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
            // A camera photo the way up it was taken, as it is sent.
            autoTransform: true
            // A file named as a picture whose header is none (a text named .jpg) is not drawn:
            // its import says it cannot go as a picture.
            source: root.fromProvider || root.imageSize.width > 0 ? root.url : ""
            sourceSize: {
                var drawn = Qt.size(Math.ceil(container.width * root.sourcePixelRatio),
                                    Math.ceil(container.height * root.sourcePixelRatio))
                return root.imageSize.width > 0 && root.imageSize.width < drawn.width
                        && root.imageSize.height < drawn.height ? root.imageSize : drawn
            }
        }

        ImageLoadIndicator {
            id: loadIndicator
            anchors.centerIn: parent
            width: 48
            height: 48
            backgroundColor: plate.color
            progress: presenter.fileProgress
            visible: presenter.fileProgress > 0
            onClicked: root.removeClicked()
        }

        OnImageControl {
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: Style.smallPadding
            contentItem: PlainLabel {
                objectName: "dragAndDropImageState"
                text: root.stateText
                color: Style.indicatorTextColor
                font.pixelSize: Style.fontSizeSmall
                lineHeightMode: Text.FixedHeight
                lineHeight: 14
                topPadding: Qt.platform.os === "linux" ? 2 : 0
            }
        }

        IconButton {
            objectName: "dragAndDropRemove"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: Style.smallPadding
            padding: 2
            iconName: "closeWhite"
            visible: root.containsMouse && !loadIndicator.visible
            background: Rectangle {
                color: plate.color
                radius: Style.smallRadius
            }
            onClicked: root.removeClicked()
        }
    }
}
