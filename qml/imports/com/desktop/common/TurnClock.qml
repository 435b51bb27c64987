pragma Singleton
import QtQuick 2.12

// The steps of everything that turns while something is under way (the uploading marks, the
// "No connection" arc): a turn a second in twelve steps of one timer. An animation draws a frame
// for each one the display takes, hundreds a second on a software renderer without vertical sync,
// each a repaint of the whole window; a timer of each turning thing's own would draw the frames
// of all of them, out of step. Runs while something holds it (`TurnClockHold`).
QtObject {
    id: root

    // The holds in force now.
    property int holders: 0
    // 0 to 11.
    property int step: 0
    readonly property real angle: step * 30

    property Timer timer: Timer {
        interval: 83
        repeat: true
        running: root.holders > 0
        onTriggered: root.step = (root.step + 1) % 12
    }
}
