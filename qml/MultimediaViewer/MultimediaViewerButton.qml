import QtQuick 2.12
import com.desktop.controls 1.0

// A round step button of the media viewer, half transparent until hovered.
IconButton {
    id: root

    readonly property alias buttonAnimation: fadeOut

    width: 56
    height: 56
    padding: Style.normalPadding
    opacity: hovered ? 1 : 0.5

    background: Rectangle {
        radius: 56
        color: Style.multimediaViewerButtonBackgroundColor
        opacity: root.hovered ? 1 : 0.5
    }

    NumberAnimation {
        id: fadeOut
        target: root
        property: "opacity"
        to: 0
        duration: Style.delayedAnimationDuration
    }
}
