import QtQuick 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0

Rectangle {
    id: root

    property bool showShadow: false
    property bool hovered: false
    property bool highlighted: false

    color: hovered ? Style.chatDelegateHoveredBackgroundColor
                   : highlighted ? Style.backgroundHighlightedColor : Style.mainBackgroundColor
    opacity: highlighted || showShadow || hovered ? 1 : 0

    Behavior on color {
        ColorAnimation { duration: Style.shortColorAnimationDuration }
    }

    layer.enabled: showShadow
    layer.effect: DropShadow {
        spread: 1
        radius: 1
        verticalOffset: 3
        horizontalOffset: 0
        color: Style.shadowColor
    }
}
