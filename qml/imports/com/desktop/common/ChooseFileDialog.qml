import QtQuick 2.12
import Qt.labs.platform 1.1
import com.desktop.project 1.0

FileDialog {
    id: root

    enum Location {
        Downloads,
        Documents,
        Pictures
    }

    property bool multipleFiles: false
    property int startFolder: ChooseFileDialog.Location.Documents

    // The fallback dialog opens a missing folder as the working folder: home instead.
    function startUrl(location) {
        var url = StandardPaths.writableLocation(location)
        if (!IoUtils.isResourceExist(decodeURIComponent(String(url).replace(/^file:\/\//, ""))))
            url = StandardPaths.writableLocation(StandardPaths.HomeLocation)
        return url
    }

    title: qsTr("Please choose a file")
    fileMode: multipleFiles ? FileDialog.OpenFiles : FileDialog.OpenFile
    folder: startUrl(startFolder === ChooseFileDialog.Location.Downloads ? StandardPaths.DownloadLocation
                     : startFolder === ChooseFileDialog.Location.Pictures ? StandardPaths.PicturesLocation
                     : StandardPaths.DocumentsLocation)
}
