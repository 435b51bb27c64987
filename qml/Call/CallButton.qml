import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// A round button of the call window.
ToolButton {
    id: control

    property color normalColor: Theme.callButtonBackgroundColor
    property color hoveredColor: Theme.callHoveredButtonBackgroundColor

    width: 50
    height: 50
    padding: Style.extraSmallPadding
    icon.width: Style.smallIconWidth
    icon.height: Style.smallIconWidth
    icon.color: "transparent"

    background: Rectangle {
        radius: width / 2
        color: !control.enabled ? Theme.callDisabledButtonBackgroundColor
                                : control.showsHover ? control.hoveredColor : control.normalColor
    }
}
