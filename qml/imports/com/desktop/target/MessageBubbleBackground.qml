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
        color: root.style ? root.style.backgroundShadowColor : "transparent"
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
