import QtQuick 2.12
import com.desktop.controls 1.0

Rectangle {
    id: root

    property string text
    property bool active: false

    signal clicked()

    height: 44
    width: 60 + label.implicitWidth
    color: "transparent"
    radius: Style.mediumRadius
    border.width: 2
    border.color: !enabled ? Style.buttonDisabledColor
                           : active ? Style.buttonColor : Style.borderColor

    PlainLabel {
        id: label
        anchors.centerIn: parent
        text: root.text
        font.family: Style.fontFamily
        font.pixelSize: Style.fontSizeMedium
        font.bold: true
        color: !root.enabled ? Style.buttonTextDisabledColor
                             : root.active ? Style.textButtonTextColor : Style.mainTextColor
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
