import QtQuick 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0

Rectangle {
    id: background

    property color shadowColor: Style.popupShadowColor

    color: Style.mainBackgroundColor
    layer.enabled: true
    layer.effect: DropShadow {
        horizontalOffset: 0
        verticalOffset: 1
        spread: 0
        radius: 8
        samples: 17
        color: background.shadowColor
        transparentBorder: true
    }
}
