import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.ScrollBar {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    visible: policy !== T.ScrollBar.AlwaysOff
    horizontalPadding: Style.extraSmallPadding

    contentItem: Rectangle {
        id: handle
        implicitWidth: control.interactive ? 6 : 2
        implicitHeight: control.interactive ? 6 : 2
        radius: width / 2
        color: Style.scrollbarColor
        opacity: 0

        states: State {
            name: "active"
            when: control.policy === T.ScrollBar.AlwaysOn
                  || (control.active && control.size < 1.0)
            PropertyChanges {
                target: handle
                opacity: control.hovered || control.pressed ? 0.5 : 0.3
            }
        }

        transitions: Transition {
            from: "active"
            DelayedFadeOutAnimation {
                target: handle
            }
        }
    }
}
