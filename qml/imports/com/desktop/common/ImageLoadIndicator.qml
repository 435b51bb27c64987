import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The transfer of a picture: a turning arc with a button that cancels it.
Item {
    id: root

    property alias progress: donut.progress
    property alias promisingAngle: donut.promisingAngle
    property alias progressLineWidth: donut.progressLineWidth
    property bool animationRunning: visible
    property alias backgroundColor: circle.color
    property alias backgroundOpacity: circle.opacity
    property alias button: button

    signal clicked()

    width: Style.iconButtonWidth
    height: Style.iconButtonHeight

    Rectangle {
        id: circle
        anchors.fill: parent
        radius: width / 2
        color: Style.indicatorBackgroundColor
    }

    DonutProgressBar {
        id: donut
        anchors.fill: parent
        color: Style.indicatorTextColor
        progressLineWidth: 2

        RotationAnimation on rotation {
            running: root.animationRunning && root.visible
            from: 0
            to: 360
            duration: Style.delayedAnimationDuration
            loops: Animation.Infinite
        }
    }

    IconButton {
        id: button
        anchors.centerIn: parent
        iconName: "closeWhite"
        padding: Style.smallPadding
        onClicked: root.clicked()
    }
}
