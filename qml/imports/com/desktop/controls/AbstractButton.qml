import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.project 1.0

T.AbstractButton {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    CursorShapeSetter {
        target: control
        cursorShape: Qt.PointingHandCursor
    }
}
