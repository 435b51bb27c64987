import QtQuick 2.12
import com.desktop.controls 1.0

Item {
    id: root

    property string text

    width: 38
    height: 45

    Title {
        anchors.centerIn: parent
        text: root.text.charAt(0)
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: Style.controlBorderWidth
        color: Style.scrollbarColor
    }
}
