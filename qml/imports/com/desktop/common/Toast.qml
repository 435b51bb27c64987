import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0

// A short notice that slides in and goes by itself; a negative timeout keeps it until closed.
Control {
    id: root

    property string text
    property int expireTimeout: 3000
    property real margin: Style.largeVerticalMargin
    property real visibleYPosition: margin
    property real hiddenYPosition: -height

    function open() {
        state = "visible"
        if (expireTimeout >= 0 && !expiry.running)
            expiry.start()
    }

    function close() {
        expiry.stop()
        state = "hidden"
    }

    horizontalPadding: Style.largePadding
    verticalPadding: Style.mediumPadding
    font.pixelSize: Style.fontSizeMedium
    state: "hidden"

    contentItem: PlainLabel {
        text: root.text
        font: root.font
        wrapMode: Text.Wrap
        color: Style.toastTextColor
    }

    background: PopupBackground {
        color: Style.toastBackgroundColor
        radius: Style.mediumRadius
        border.width: 1
        border.color: Style.toastBorderColor
    }

    Timer {
        id: expiry
        interval: Math.max(0, root.expireTimeout)
        onTriggered: root.close()
    }

    states: [
        State {
            name: "hidden"
            PropertyChanges { target: root; y: root.hiddenYPosition; visible: false }
        },
        State {
            name: "visible"
            PropertyChanges { target: root; y: root.visibleYPosition; visible: true }
        }
    ]

    transitions: [
        Transition {
            to: "visible"
            SequentialAnimation {
                PropertyAction { property: "visible" }
                NumberAnimation { property: "y"; duration: Style.toastAnimationDuration }
            }
        },
        Transition {
            to: "hidden"
            SequentialAnimation {
                NumberAnimation { property: "y"; duration: Style.toastAnimationDuration }
                PropertyAction { property: "visible" }
            }
        }
    ]
}
