import QtQuick 2.12
import com.desktop.controls 1.0

// The day of the rows at the top of the list, shown while the list moves and fading after.
DateDelegate {
    id: root

    property bool shown: false

    opacity: 0
    state: shown ? "visible" : "invisible"
    states: [
        State { name: "visible" },
        State { name: "invisible" }
    ]
    transitions: [
        Transition {
            to: "visible"
            NumberAnimation { target: root; property: "opacity"; to: 1; duration: 400 }
        },
        Transition {
            to: "invisible"
            SequentialAnimation {
                PauseAnimation { duration: 500 }
                NumberAnimation { target: root; property: "opacity"; to: 0; duration: 1000 }
            }
        }
    ]
}
