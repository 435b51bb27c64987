import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.project 1.0

T.PageIndicator {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: Style.smallPadding
    spacing: Style.mediumPadding

    delegate: Rectangle {
        implicitWidth: 12
        implicitHeight: 12
        radius: width / 2
        color: index === control.currentIndex
               ? (hover.hovered ? Style.pageIndicatorActiveHoverColor
                                : Style.pageIndicatorActiveColor)
               : (hover.hovered ? Style.pageIndicatorInactiveHoverColor
                                : Style.pageIndicatorInactiveColor)

        HoverHandler {
            id: hover
        }

        Behavior on color {
            ColorAnimation { duration: Style.shortColorAnimationDuration }
        }
    }

    contentItem: Row {
        spacing: control.spacing

        Repeater {
            model: control.count
            delegate: control.delegate
        }
    }

    CursorShapeSetter {
        target: control.interactive ? control : null
        cursorShape: Qt.PointingHandCursor
    }
}
