import QtQuick 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0

Rectangle {
    id: background

    property color shadowColor: Style.popupShadowColor

    color: Style.mainBackgroundColor
    // The shadow's layer exists while the popup shows: a closed popup keeps no effect items.
    // (As the popup is destroyed the binding sees no item: false then, not undefined.)
    layer.enabled: visible === true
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
