import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// Exporting container files to the desktop: a save dialog for one file, a folder for several,
// and a question before files already in that folder are replaced.
Item {
    id: root

    property url systemDirectory
    property var containerFilePathList: []
    property var conflicts: []
    readonly property alias conflictDialog: conflictDialog
    readonly property var exportDialog: exportLoader.item

    signal rejected()
    // The export dialog closed: the files are saved, or the user has seen why not.
    signal finished()

    // The file's name as it is called, not as its URL writes it ("%23" for a '#').
    function lastPart(path) {
        var text = String(path)
        var name = text.substring(text.lastIndexOf("/") + 1)
        return typeof path === "string" ? name : decodeURIComponent(name)
    }

    function saveFilesAs() {
        if (containerFilePathList.length === 0)
            return
        if (containerFilePathList.length === 1) {
            saveDialog.fileName = lastPart(containerFilePathList[0])
            saveDialog.show()
        } else {
            folderDialog.open()
        }
    }

    function fileChosen(fileUrl) {
        systemDirectory = fileUrl
        var text = String(fileUrl)
        var cut = text.lastIndexOf("/")
        var folder = text.substring(0, cut)
        // The chooser has asked whether to replace the file there: it is replaced once the new
        // one is whole, as several files are.
        var staging = IoUtils.isFile(text) ? IoUtils.makeStagingDirectory(folder) : ""
        if (staging === "")
            showExportDialog("", fileUrl, folder)
        else
            showExportDialog(staging, staging + text.substring(cut), folder)
    }

    function folderChosen(folderUrl) {
        systemDirectory = folderUrl
        var found = []
        for (var i = 0; i < containerFilePathList.length; ++i) {
            var name = lastPart(containerFilePathList[i])
            if (IoUtils.isFile(String(folderUrl) + "/" + encodeURIComponent(name)) && found.indexOf(name) < 0)
                found.push(name)
        }
        found.sort()
        conflicts = found
        if (found.length === 0)
            showExportDialog("", folderUrl, folderUrl)
        else
            conflictDialog.open()
    }

    // Replacing goes through a staging folder beside the targets, so that the old files are
    // only replaced by whole new ones. A folder that takes none gets the files straight, and
    // the export shows why they could not be written.
    function overwrite() {
        var staging = IoUtils.makeStagingDirectory(String(systemDirectory))
        showExportDialog(staging, staging !== "" ? staging : systemDirectory, systemDirectory)
    }

    // The export writes to destination, a folder or the file chosen; what it stages replaces
    // the files of the same names in finalFolder once it has ended well.
    function showExportDialog(staging, destination, finalFolder) {
        exportLoader.active = true
        var dialog = exportLoader.item
        dialog.sourceFileUrlList = containerFilePathList
        dialog.stagingDirectory = staging
        dialog.destinationDirectory = destination
        dialog.finalDirectory = finalFolder
        dialog.open()
    }

    onRejected: containerFilePathList = []

    SaveFileDialog {
        id: saveDialog
        objectName: "filesSaveFileDialog"
        onAccepted: root.fileChosen(file)
        onRejected: root.rejected()
    }

    ChooseFolderDialog {
        id: folderDialog
        objectName: "filesChooseFolderDialog"
        onAccepted: root.folderChosen(folder)
        onRejected: root.rejected()
    }

    ConfirmationDialog {
        id: conflictDialog
        objectName: "filesConflictDialog"
        title: qsTr("Following files already exists")
        acceptButtonText: qsTr("Overwrite")
        acceptButtonRole: Style.RoleDestructive
        onAccepted: root.overwrite()

        contentItem: Flickable {
            implicitHeight: Math.min(conflictColumn.implicitHeight, 200)
            contentHeight: conflictColumn.implicitHeight
            clip: true

            Column {
                id: conflictColumn
                width: parent.width

                Repeater {
                    objectName: "filesConflictList"
                    model: root.conflicts
                    delegate: NormalText {
                        width: conflictColumn.width
                        text: modelData
                        elide: Text.ElideMiddle
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }
        }
    }

    Loader {
        id: exportLoader
        active: false
        source: "ExportFileDialog.qml"
    }

    Connections {
        target: exportLoader.item
        function onClosed() { root.finished() }
    }
}
