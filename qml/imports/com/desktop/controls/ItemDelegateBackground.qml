import QtQuick 2.12
import com.desktop.controls 1.0

Rectangle {
    property bool down: false
    property bool highlighted: false
    property bool hovered: false

    color: down ? Style.itemDelegateBackgroundPressedColor
                : highlighted ? Style.itemDelegateBackgroundCurrentItemColor
                              : hovered ? Style.itemDelegateBackgroundHoveredColor
                                        : Style.itemDelegateBackgroundColor

    Behavior on color {
        ColorAnimation { duration: Style.shortColorAnimationDuration }
    }

    Rectangle {
        anchors.fill: parent
        color: Style.itemDelegateBackgroundPressedEffectColor
        opacity: parent.down ? 0.1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 100 }
        }
    }
}
