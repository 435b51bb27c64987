import QtQuick 2.12

// Selecting text inside a message: a left press in selection mode is a click on the message, a
// right release decides between copying the selection and the whole message and opens the menu,
// and the selection goes once neither the text nor the menu has the focus.
QtObject {
    id: root

    property Item delegate: null
    property Item messageText: null
    // Text messages also offer the link under the pointer for copying.
    property bool takeLinks: false

    property Connections textConnections: Connections {
        target: root.messageText
        function onMousePressed(event) {
            root.lastButton = event.pressedButtons
            if (root.delegate.selectionMode) {
                // A right press belongs to the menu its release opens: it toggles nothing, or
                // "Forward selected" would go without this message.
                if (root.lastButton !== Qt.RightButton)
                    root.delegate.onDelegateClicked(null)
            } else
                root.messageText.textEdit.forceActiveFocus()
        }
        function onMouseReleased(event) {
            if (root.lastButton !== Qt.RightButton)
                return
            var p = event.position
            root.delegate.hoveredSelectedText =
                    root.messageText.isSelectionAtPosition(p.x, p.y)
                    ? root.messageText.selectedText : ""
            if (root.takeLinks)
                root.delegate.linkToCopy = root.messageText.hoveredLink
            root.delegate.showContextMenu()
        }
        function onSelectedTextChanged() {
            if (root.messageText.selectedText !== "")
                root.messageText.textEdit.forceActiveFocus()
        }
    }

    property int lastButton: Qt.NoButton

    property Connections focusConnections: Connections {
        target: root.messageText ? root.messageText.textEdit : null
        function onActiveFocusChanged() { clearTimer.restart() }
    }
    property Connections menuConnections: Connections {
        target: root.delegate
        function onContextMenuVisibleChanged() { clearTimer.restart() }
    }

    property Timer clearTimer: Timer {
        id: clearTimer
        interval: 150
        onTriggered: {
            if (root.messageText && !root.messageText.textEdit.activeFocus
                    && !root.delegate.contextMenuVisible)
                root.messageText.deselect()
        }
    }
}
