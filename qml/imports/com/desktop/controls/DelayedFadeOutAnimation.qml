import QtQuick 2.12
import com.desktop.controls 1.0

SequentialAnimation {
    property alias target: fade.target
    property alias targets: fade.targets

    PauseAnimation {
        duration: Style.delayedAnimationPauseDuration
    }
    NumberAnimation {
        id: fade
        property: "opacity"
        to: 0
        duration: Style.delayedAnimationDuration
        easing.type: Easing.OutCubic
    }
}
