import QtQuick 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0

// A round button that floats over content, with a soft shadow.
IconButton {
    id: root

    property color shadowColor: Style.mainShadowColor
    property int shadowRadius: 5

    iconSize: Style.smallIconSize
    horizontalPadding: (Style.bigIconWidth - Style.smallIconWidth) / 2
    verticalPadding: (Style.bigIconHeight - Style.smallIconHeight) / 2

    background: Rectangle {
        radius: width / 2
        color: Style.mainBackgroundColor
        layer.enabled: root.opacity > 0.8
        layer.effect: DropShadow {
            horizontalOffset: 0
            verticalOffset: 0
            spread: 0
            radius: root.shadowRadius
            samples: 1 + 2 * root.shadowRadius
            color: root.shadowColor
        }
    }
}
