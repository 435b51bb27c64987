import QtQuick 2.12
import Qt.labs.platform 1.1

FolderDialog {
    title: qsTr("Please choose a folder")
    options: FolderDialog.ShowDirsOnly
    folder: StandardPaths.standardLocations(StandardPaths.DownloadLocation)[0]
}
