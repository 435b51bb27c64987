import QtQuick 2.12 as Q
import QtQuick.Window 2.12

Q.ListView {
    id: control

    boundsBehavior: Q.Flickable.StopAtBounds

    // Up and Down take the keys from a row to the next one that Tab would stop on, brought into
    // view and marked as Tab marks it. The view's own keys only move its current index, which
    // no row shows, and the keys with it, unmarked, only where they were on the current row.
    function moveKeysBy(step) {
        var row = control.Window.activeFocusItem
        while (row && row.parent !== control.contentItem)
            row = row.parent
        if (!row)
            return false
        var index = control.indexAt(row.x + row.width / 2, row.y + row.height / 2)
        if (index < 0)
            return false
        for (var next = index + step; next >= 0 && next < control.count; next += step) {
            control.positionViewAtIndex(next, Q.ListView.Contain)
            var item = control.itemAtIndex(next)
            if (item && item.visible && item.enabled && item.focusPolicy !== undefined
                    && (item.focusPolicy & Qt.TabFocus)) {
                item.forceActiveFocus(Qt.TabFocusReason)
                return true
            }
        }
        // None further: the keys stay, and so does the row they are on.
        control.positionViewAtIndex(index, Q.ListView.Contain)
        return true
    }

    Q.Keys.onUpPressed: event.accepted = orientation === Q.ListView.Vertical && moveKeysBy(-1)
    Q.Keys.onDownPressed: event.accepted = orientation === Q.ListView.Vertical && moveKeysBy(1)
}
