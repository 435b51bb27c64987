import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

// The bubble behind a message with a shadow copy one pixel below it.
Item {
    id: root

    property alias color: bubble.color
    property MessageStyle style: null
    readonly property bool shadowShown: shadow.visible
    readonly property int shadowOffset: 1

    implicitWidth: 80
    implicitHeight: 80
    height: implicitHeight + (shadowShown ? shadowOffset : 0)

    Rectangle {
        id: shadow
        objectName: "shadow"
        y: root.shadowOffset
        width: root.width
        height: root.implicitHeight
        radius: root.style ? root.style.backgroundRadius : 0
        // Under an opaque bubble no more of the shadow shows than its edge, a pixel and the
        // smoothing deep: a ring along that edge draws the same, without filling every bubble's
        // area a second time, which a list of them paid on each frame of a scroll.
        readonly property color shadowColor: root.style ? root.style.backgroundShadowColor
                                                        : "transparent"
        readonly property bool ring: bubble.color.a === 1 && Math.min(width, height) > 6
        color: ring ? "transparent" : shadowColor
        border.width: ring ? 3 : 0
        border.color: shadowColor
        visible: bubble.color.a > 0
        opacity: 0
        Component.onCompleted: opacity = 1
        Behavior on opacity {
            NumberAnimation { duration: Style.shortColorAnimationDuration }
        }
    }

    Rectangle {
        id: bubble
        objectName: "bubble"
        width: root.width
        height: root.implicitHeight
        radius: root.style ? root.style.backgroundRadius : 0
        color: root.style ? root.style.backgroundColor : "transparent"
    }
}
