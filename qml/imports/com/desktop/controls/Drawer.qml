import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.Drawer {
    id: control

    parent: T.Overlay.overlay

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    // One pixel on the side that faces the content.
    topPadding: edge === Qt.BottomEdge ? 1 : 0
    leftPadding: edge === Qt.RightEdge ? 1 : 0
    rightPadding: edge === Qt.LeftEdge ? 1 : 0
    bottomPadding: edge === Qt.TopEdge ? 1 : 0

    enter: Transition { SmoothedAnimation { velocity: 5 } }
    exit: Transition { SmoothedAnimation { velocity: 5 } }

    background: Rectangle {
        color: Style.mainBackgroundColor
    }

    T.Overlay.modal: Rectangle {
        color: Style.mainModalDimmerColor
    }

    T.Overlay.modeless: Rectangle {
        color: Style.mainDimmerColor
    }
}
