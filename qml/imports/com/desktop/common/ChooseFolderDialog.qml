import QtQuick 2.12
import Qt.labs.platform 1.1
import com.desktop.project 1.0

FolderChooser {
    // The fallback dialog opens a missing folder as the working folder: home instead.
    function startUrl() {
        var url = StandardPaths.standardLocations(StandardPaths.DownloadLocation)[0]
        if (!IoUtils.isResourceExist(decodeURIComponent(String(url).replace(/^file:\/\//, ""))))
            url = StandardPaths.writableLocation(StandardPaths.HomeLocation)
        return url
    }

    title: qsTr("Please choose a folder")
    folder: startUrl()
}
