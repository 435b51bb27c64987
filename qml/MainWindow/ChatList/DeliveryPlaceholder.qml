import QtQuick 2.12

// An empty line under a text that the delivery information would cover; hidden while the last
// line leaves room for it. The check runs at most once per event.
Item {
    id: root

    property Item textItem: null
    property real deliveryItemAdvance: 0
    property real lastLineWidth: 0
    property bool oneLine: false
    property bool needed: false

    width: textItem ? textItem.width : 0
    height: 14
    visible: needed

    // A timer, not Qt.callLater: it goes with the row when the list drops it.
    function scheduleUpdate() {
        if (!pending.running)
            pending.start()
    }
    Timer {
        id: pending
        interval: 0
        onTriggered: root.update()
    }

    function update() {
        if (!textItem || oneLine) {
            needed = false
            return
        }
        // Where the last line's glyphs end at the right: at its logical end only when it runs
        // left to right, so the furthest cursor place of the line's positions.
        var edit = textItem.textEdit
        var lineY = edit.positionToRectangle(edit.length).y
        var right = 0
        for (var position = edit.length; position >= 0; --position) {
            var place = edit.positionToRectangle(position)
            if (Math.abs(place.y - lineY) >= 1)
                break
            right = Math.max(right, place.x)
        }
        needed = right > Math.floor(textItem.width - deliveryItemAdvance)
    }

    onDeliveryItemAdvanceChanged: scheduleUpdate()
    onLastLineWidthChanged: scheduleUpdate()
    onOneLineChanged: scheduleUpdate()
    onWidthChanged: scheduleUpdate()
    Connections {
        target: root.textItem
        function onTextChanged() { root.scheduleUpdate() }
        function onHeightChanged() { root.scheduleUpdate() }
    }
    Component.onCompleted: scheduleUpdate()
}
