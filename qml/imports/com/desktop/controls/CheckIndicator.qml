import QtQuick 2.12
import com.desktop.controls 1.0

Rectangle {
    id: indicator

    property bool checked: false

    implicitWidth: 20
    implicitHeight: 20
    radius: Style.smallRadius
    border.width: Style.controlBorderWidth
    color: !enabled ? Style.indicatorBackgroundColor
                    : checked ? Style.mainThemeColor : "transparent"
    border.color: !enabled ? Style.indicatorBackgroundColor
                           : checked ? Style.mainThemeColor : Style.indicatorBackgroundColor

    Image {
        anchors.centerIn: parent
        width: 12
        height: 12
        source: "images/check.png"
        sourceSize: Qt.size(12, 12)
        scale: indicator.checked ? 1 : 0

        Behavior on scale {
            NumberAnimation { duration: 100 }
        }
    }
}
