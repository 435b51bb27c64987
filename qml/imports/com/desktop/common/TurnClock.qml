pragma Singleton
import QtQuick 2.12

// The steps of the marks that turn while something is under way: a turn a second in twenty steps
// of one timer. An animation draws a frame for each one the display takes, hundreds a second on a
// software renderer without vertical sync; a timer of each mark's own would draw the frames of
// all of them. Runs while a mark holds it.
QtObject {
    id: root

    // The marks turning now.
    property int holders: 0
    // 0 to 19.
    property int step: 0
    readonly property real angle: step * 18

    property Timer timer: Timer {
        interval: 50
        repeat: true
        running: root.holders > 0
        onTriggered: root.step = (root.step + 1) % 20
    }
}
