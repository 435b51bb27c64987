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
        startFolder: ChooseFileDialog.Location.Pictures
        nameFilters: AppUtils.imagesFileFilter()
        onAccepted: root.avatarChosen(String(file))
    }
}
