import QtQuick 2.12

// Keeps the turn clock running while active; counted once however often active changes, also
// before completion.
QtObject {
    property bool active: false
    property bool counted: false

    function count(on) {
        if (on === counted)
            return
        counted = on
        TurnClock.holders += on ? 1 : -1
    }

    onActiveChanged: count(active)
    Component.onCompleted: count(active)
    Component.onDestruction: count(false)
}
