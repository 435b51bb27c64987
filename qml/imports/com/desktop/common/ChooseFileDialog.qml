import QtQuick 2.12
import Qt.labs.platform 1.1

FileDialog {
    id: root

    enum Location {
        Downloads,
        Documents,
        Pictures
    }

    property bool multipleFiles: false
    property int startFolder: ChooseFileDialog.Location.Documents

    title: qsTr("Please choose a file")
    fileMode: multipleFiles ? FileDialog.OpenFiles : FileDialog.OpenFile
    folder: StandardPaths.writableLocation(
                startFolder === ChooseFileDialog.Location.Downloads ? StandardPaths.DownloadLocation
                : startFolder === ChooseFileDialog.Location.Pictures ? StandardPaths.PicturesLocation
                : StandardPaths.DocumentsLocation)
}
