import QtQuick 2.12
import com.desktop.controls 1.0

MouseArea {
    id: area

    property alias text: label.text
    property alias color: label.color
    property alias font: label.font

    hoverEnabled: true
    cursorShape: containsMouse ? Qt.PointingHandCursor : Qt.ArrowCursor
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    DetailText {
        id: label
        anchors.fill: parent
        color: Style.textButtonTextColor
        // The area takes the clicks.
        enabled: false
    }
}
