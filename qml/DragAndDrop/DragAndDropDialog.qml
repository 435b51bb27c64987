import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import QtQuick 2.12 as Q
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import com.desktop.common 1.0

// The files about to be sent to a chat: each row imports its file into the container, and once
// every row has answered the imported ones go out as file or image messages.
StackableDialog {
    id: root

    property var urls: []
    property var imageData: ({})
    property var chatId: 0
    property var senderId: 0
    property bool isSending: false
    property bool sendAsImage: true
    property bool containsImages: false
    property color decorationBaseColor: Style.indicatorBaseColor
    readonly property int delegateHeight: 74
    property var shareHelper: ShareHelper
    readonly property alias filesModel: filesModel

    signal startImport()
    signal importFinished()
    signal focusRequested()
    signal sendFile(var containerUrl)
    signal sendImage(var containerUrl)
    signal showError(string title, string description)

    function clear() {
        urls = []
        chatId = 0
        senderId = 0
        isSending = false
    }

    function fillFromUrls() {
        isSending = false
        containsImages = false
        filesModel.clear()
        var images = false
        for (var i = 0; i < urls.length; ++i) {
            var url = String(urls[i])
            var name = IoUtils.getFileName(url)
            filesModel.append({ url: url, name: name,
                                size: FormatUtils.formatFileSize(IoUtils.getFileSize(url)),
                                extension: AppUtils.getContentFileType(name),
                                containerUrl: "", imported: false, error: false })
            if (AppUtils.isSupportedImage(url))
                images = true
        }
        containsImages = images
    }

    function fillFromImageData() {
        if (!imageData || imageData.fileName === undefined)
            return
        if (imageData.fileSize > 0 && urls.length > 0)
            urls = []
        containsImages = true
        filesModel.clear()
        var name = imageData.fileName
        filesModel.append({ url: "image://" + AppUtils.getImageProviderName() + "/" + name,
                            name: name, size: FormatUtils.formatFileSize(imageData.fileSize),
                            extension: AppUtils.getContentFileType(name),
                            containerUrl: "", imported: false, error: false })
    }

    function fileImported(index, error, containerUrl) {
        if (index < 0 || index >= filesModel.count)
            return
        filesModel.setProperty(index, "containerUrl", String(containerUrl))
        filesModel.setProperty(index, "error", error)
        filesModel.setProperty(index, "imported", true)
        for (var i = 0; i < filesModel.count; ++i) {
            if (!filesModel.get(i).imported)
                return
        }
        var failed = []
        for (var j = 0; j < filesModel.count; ++j) {
            var row = filesModel.get(j)
            if (row.error) {
                failed.push(row.name)
                continue
            }
            // An image row's import answers with the key of its image, not a file name.
            if (sendAsImage && (AppUtils.isSupportedImage(row.containerUrl)
                                || AppUtils.isSupportedImage(row.url)))
                sendImage(row.containerUrl)
            else
                sendFile(row.containerUrl)
        }
        importFinished()
        tryClose()
        // The dialog closes as after a send: a row that was not sent is named, or it would go
        // without a word.
        if (failed.length > 0)
            showError(qsTr("Some files are not acceptable"), failed.join(", "))
    }

    function removeRow(index) {
        if (index < 0 || index >= filesModel.count)
            return
        var url = filesModel.get(index).url
        var kept = []
        for (var i = 0; i < urls.length; ++i) {
            if (String(urls[i]) !== url)
                kept.push(urls[i])
        }
        // The list is changed without rebuilding the other rows and their imports.
        fillingBlocked = true
        urls = kept
        fillingBlocked = false
        filesModel.remove(index)
        if (filesModel.count === 0)
            reject()
    }

    function addFiles(chosen) {
        var list = []
        for (var i = 0; i < urls.length; ++i)
            list.push(String(urls[i]))
        for (var j = 0; j < chosen.length; ++j) {
            if (list.indexOf(String(chosen[j])) < 0)
                list.push(String(chosen[j]))
        }
        shareHelper.input = list
        shareHelper.accept()
        shareHelper.removeFilesWithError()
    }

    property bool fillingBlocked: false

    objectName: "dragAndDropDialog"
    width: 400
    modal: true
    bottomPadding: 0
    closePolicy: isSending ? T.Popup.CloseOnEscape
                           : T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    acceptEventHandler: function () {
        if (isSending)
            return
        isSending = true
        startImport()
    }

    onUrlsChanged: {
        if (!fillingBlocked)
            fillFromUrls()
    }
    onImageDataChanged: fillFromImageData()
    Component.onCompleted: {
        if (filesModel.count > 0)
            return
        if (urls.length > 0)
            fillFromUrls()
        else
            fillFromImageData()
    }
    onOpened: focusRequested()
    onRejected: {
        if (shareHelper)
            shareHelper.clear()
        for (var i = 0; i < listView.count; ++i) {
            var row = listView.itemAtIndex(i)
            if (row && row.item)
                row.item.cancelImport()
        }
    }
    onAccepted: {
        if (shareHelper)
            shareHelper.clear()
    }

    header: Item {
        implicitHeight: 72

        Title {
            objectName: "dragAndDropTitle"
            anchors.left: parent.left
            anchors.leftMargin: Style.normalPadding
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Send %n file(s)", "", filesModel.count)
            color: Style.mainTextHintColor
        }

        IconButton {
            id: addFilesButton
            objectName: "dragAndDropAddFiles"
            anchors.right: closeButton.left
            anchors.rightMargin: Style.normalPadding
            anchors.top: parent.top
            anchors.topMargin: 26
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 26
            width: 20
            height: 20
            iconName: "addFiles"
            enabled: !root.isSending
            onClicked: chooser.open()
        }

        IconButton {
            id: closeButton
            objectName: "dragAndDropClose"
            anchors.right: parent.right
            anchors.rightMargin: Style.normalPadding
            anchors.top: parent.top
            anchors.topMargin: 26
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 26
            width: 20
            height: 20
            iconName: "close"
            onClicked: root.reject()
        }
    }

    contentItem: ListView {
        id: listView
        objectName: "dragAndDropList"

        implicitHeight: contentHeight
        clip: true
        spacing: Style.extraSmallPadding
        cacheBuffer: root.delegateHeight * Math.max(1, root.shareHelper ? root.shareHelper.maxFilesCount : 1)
        model: ListModel { id: filesModel }
        focus: true
        Keys.onReturnPressed: root.tryAccept()
        Keys.onEnterPressed: root.tryAccept()

        T.ScrollBar.vertical: QQC.ScrollBar {
            policy: listView.contentHeight > root.height ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
        }

        footerPositioning: Q.ListView.OverlayFooter
        footer: QQC.CheckBox {
            objectName: "compressImages"
            width: listView.width
            height: visible ? Style.smallEntryHeight : 0
            z: 2
            leftPadding: Style.normalPadding
            rightPadding: Style.normalPadding
            visible: root.containsImages
            enabled: !root.isSending
            checked: root.sendAsImage
            text: qsTr("Compress images")
            background: Rectangle { color: Style.mainBackgroundColor }
            onToggled: root.sendAsImage = checked
        }

        delegate: Loader {
            id: rowLoader

            readonly property bool asImage: root.sendAsImage && AppUtils.isSupportedImage(model.url)

            width: listView.width
            sourceComponent: asImage ? imageRow : fileRow

            Component {
                id: fileRow
                DragAndDropFileDelegate {
                    width: listView.width
                    height: root.delegateHeight
                    decorationColor: root.decorationBaseColor
                    sending: root.isSending
                }
            }
            Component {
                id: imageRow
                DragAndDropImageDelegate {}
            }

            onLoaded: {
                item.destinationChatId = Qt.binding(function () { return root.chatId })
                item.senderId = Qt.binding(function () { return root.senderId })
                item.url = model.url
                item.fileName = model.name
                item.fileSize = model.size
                item.extension = model.extension
                item.removeClicked.connect(function () { root.removeRow(index) })
                item.fileImported.connect(function (error, containerUrl) {
                    root.fileImported(index, error, containerUrl)
                })
            }

            Connections {
                target: root
                function onStartImport() {
                    if (!rowLoader.item)
                        return
                    if (root.urls.length > 0)
                        rowLoader.item.startFileImportToDirectory()
                    else
                        rowLoader.item.startImportBytesAsFile(root.imageData.data, model.name)
                }
            }
        }
    }

    footer: QQC.DialogButtonBox {
        TextButton {
            objectName: "dragAndDropCancel"
            text: qsTr("Cancel")
            T.DialogButtonBox.buttonRole: T.DialogButtonBox.RejectRole
        }
        TextButton {
            objectName: "dragAndDropSend"
            text: qsTr("Send")
            enabled: !root.isSending
            T.DialogButtonBox.buttonRole: T.DialogButtonBox.InvalidRole
            onClicked: root.tryAccept()
        }
    }

    ChooseFileDialog {
        id: chooser
        objectName: "dragAndDropChooser"
        multipleFiles: true
        title: qsTr("Please choose files")
        nameFilters: [qsTr("All Files (*)")]
        startFolder: ChooseFileDialog.Location.Documents
        onAccepted: root.addFiles(files)
    }
}
