import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.ProgressBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    contentItem: Item {
        implicitWidth: 116
        implicitHeight: Style.progressBarHeight
        clip: true

        // Determinate: the filled part from the leading edge.
        Rectangle {
            visible: !control.indeterminate
            height: parent.height
            width: control.visualPosition * parent.width
            x: control.mirrored ? parent.width - width : 0
            color: Style.mainThemeColor
        }

        // Indeterminate: a bar that runs across and starts again.
        Rectangle {
            id: runner
            visible: control.indeterminate
            height: parent.height
            width: parent.width / 3
            color: Style.mainThemeColor

            NumberAnimation on x {
                running: control.indeterminate && control.visible
                from: control.mirrored ? control.contentItem.width : -runner.width
                to: control.mirrored ? -runner.width : control.contentItem.width
                duration: 1200
                loops: Animation.Infinite
                easing.type: Easing.InOutQuad
            }
        }
    }

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: Style.progressBarHeight
        y: (control.height - height) / 2
        height: Style.progressBarHeight
        color: Style.mainAlternativeBackgroundColor
    }
}
