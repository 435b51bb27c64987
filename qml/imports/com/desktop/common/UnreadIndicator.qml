import QtQuick 2.12
import com.desktop.controls 1.0

BaseUnreadIndicator {
    id: root

    property alias text: label.text

    implicitWidth: Math.max(preferredSize, label.implicitWidth)
    baselineOffset: label.y + label.baselineOffset

    PlainLabel {
        id: label
        anchors.centerIn: parent
        padding: Style.extraSmallPadding
        font.family: Style.fontFamily
        font.pixelSize: Style.fontSizeExtraSmall
        font.bold: true
        color: Style.indicatorTextColor
    }
}
