import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

Control {
    id: root

    property string title
    property bool canClose: false
    property string customButtonIconName
    property alias button: customButton

    signal closeClicked()
    signal customButtonClicked()

    padding: Style.largePadding

    contentItem: Item {
        implicitHeight: Theme.pageHeaderBaseContentHeight

        IconButton {
            id: customButton
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: root.customButtonIconName !== ""
            iconName: root.customButtonIconName
            onClicked: root.customButtonClicked()
        }

        // Keeps the title centred over the header when only one button shows.
        Subtitle {
            id: titleText
            objectName: "title"
            anchors.left: customButton.visible ? customButton.right : parent.left
            anchors.right: closeButton.visible ? closeButton.left : parent.right
            anchors.leftMargin: closeButton.visible && !customButton.visible ? closeButton.width : 0
            anchors.rightMargin: customButton.visible && !closeButton.visible ? customButton.width : 0
            anchors.verticalCenter: parent.verticalCenter
            text: root.title
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
        }

        IconButton {
            id: closeButton
            objectName: "closeButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: root.canClose
            iconName: Style.pageHeaderCloseIconName
            onClicked: root.closeClicked()
        }
    }

    background: WorkspaceHeaderBackground {}
}
