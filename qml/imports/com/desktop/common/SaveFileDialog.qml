import QtQuick 2.12
import Qt.labs.platform 1.1
import com.desktop.project 1.0

FileDialog {
    id: root

    property string fileName
    property url directory: StandardPaths.writableLocation(StandardPaths.DownloadLocation)

    signal aboutToShow()

    function composeCurrentFile() {
        // The fallback dialog reads a path in a missing folder as relative to the working folder.
        var folder = String(directory)
        if (!IoUtils.isResourceExist(decodeURIComponent(folder.replace(/^file:\/\//, ""))))
            folder = String(StandardPaths.writableLocation(StandardPaths.HomeLocation))
        // The name is one path segment of the URL: a '#', '?' or "%2F" in a name from someone
        // else would cut it or lead out of the folder.
        return folder + "/" + encodeURIComponent(fileName)
    }

    function show() {
        var filter = AppUtils.getFileFilter(fileName)
        nameFilters = filter !== "" ? [filter, AppUtils.allFilesFilter] : [AppUtils.allFilesFilter]
        selectedNameFilter.index = 0
        aboutToShow()
        open()
    }

    title: qsTr("Please choose a folder")
    fileMode: FileDialog.SaveFile
    currentFile: composeCurrentFile()

    // The native dialog does not follow the binding on Linux.
    onVisibleChanged: {
        if (visible && Qt.platform.os === "linux")
            currentFile = composeCurrentFile()
    }
}
