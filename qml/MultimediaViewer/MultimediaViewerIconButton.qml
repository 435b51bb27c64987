import QtQuick 2.12
import com.desktop.controls 1.0

// A themed icon of the media viewer's corner, hovered while the pointer is over it.
MouseArea {
    id: root

    property alias iconName: image.iconName
    property alias activated: image.activated

    width: 88
    height: 80
    hoverEnabled: true
    cursorShape: Qt.PointingHandCursor

    ThemeImage {
        id: image
        anchors.centerIn: parent
        hovered: root.containsMouse
    }
}
