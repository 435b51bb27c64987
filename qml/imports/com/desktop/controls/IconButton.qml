import QtQuick 2.12
import com.desktop.controls 1.0

AbstractButton {
    id: control

    property alias iconSource: image.iconSource
    property alias iconName: image.iconName
    property alias activated: image.activated
    property alias iconSize: image.iconSize

    padding: 0
    background: null
    // Return presses the button Tab reached as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: ThemeImage {
        id: image
        // The hovered picture also marks the focus that Tab gave.
        hovered: control.hovered || control.visualFocus
        enabled: control.enabled
    }
}
