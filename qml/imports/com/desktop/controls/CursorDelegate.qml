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

    Connections {
        target: cursor.textItem
        function onCursorPositionChanged() {
            cursor.opacity = 1
            if (blink.running)
                blink.restart()
        }
    }
}
