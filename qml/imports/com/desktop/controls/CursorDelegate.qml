import QtQuick 2.12
import com.desktop.controls 1.0

Rectangle {
    id: cursor

    // The text item whose cursor this is.
    readonly property Item textItem: parent

    width: 2
    color: Style.mainThemeColor
    visible: textItem !== null && textItem.activeFocus && !textItem.readOnly

    Timer {
        id: blink
        interval: Qt.styleHints.cursorFlashTime / 2
        repeat: true
        running: cursor.visible
        onTriggered: cursor.opacity = cursor.opacity === 1 ? 0 : 1
        onRunningChanged: cursor.opacity = 1
    }

    // The text item places its cursor as the text changes, before it takes the alignment of the
    // new text: an editor emptied of a right-to-left text would keep its caret at the right edge.
    // Nor does it place it again when its paddings change (the message editor's left padding
    // grows once the chat allows attachments).
    function follow() {
        if (!textItem)
            return
        var rect = textItem.cursorRectangle
        x = rect.x
        y = rect.y
        height = rect.height
    }

    Connections {
        target: cursor.textItem
        function onCursorPositionChanged() {
            cursor.opacity = 1
            if (blink.running)
                blink.restart()
        }
        function onEffectiveHorizontalAlignmentChanged() {
            Qt.callLater(cursor.follow)
        }
        function onLeftPaddingChanged() {
            Qt.callLater(cursor.follow)
        }
        function onTopPaddingChanged() {
            Qt.callLater(cursor.follow)
        }
        function onRightPaddingChanged() {
            Qt.callLater(cursor.follow)
        }
    }
}
