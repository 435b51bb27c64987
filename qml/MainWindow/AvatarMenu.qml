import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// Choosing or removing a picture; the placeholder stands for no picture.
Item {
    id: root

    property string emptyAvatarUrl
    property string shownAvatarUrl

    signal avatarChosen(string url)
    // A chosen file that is no picture, or too large a one, is neither shown nor sent.
    signal avatarRefused(string text)

    function popup() {
        menu.popup()
    }

    Menu {
        id: menu
        objectName: "avatarMenu"

        MenuItem {
            objectName: "changeAvatarAction"
            text: qsTr("Change avatar")
            onTriggered: chooser.open()
        }
        MenuItem {
            objectName: "deleteAvatarAction"
            text: qsTr("Delete avatar")
            enabled: root.shownAvatarUrl !== root.emptyAvatarUrl
            onTriggered: root.avatarChosen(root.emptyAvatarUrl)
        }
    }

    ChooseFileDialog {
        id: chooser
        objectName: "avatarChooser"
        startFolder: ChooseFileDialog.Location.Pictures
        nameFilters: AppUtils.imagesFileFilter()
        onAccepted: {
            if (ImageUtils.isDecodablePicture(file))
                root.avatarChosen(String(file))
            else
                root.avatarRefused(qsTr("The file is not a picture or is too large"))
        }
    }
}
