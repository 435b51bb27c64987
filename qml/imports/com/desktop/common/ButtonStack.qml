import QtQuick 2.12
import com.desktop.controls 1.0

// The rows of actions at a dialog's foot, a ListModel whose elements carry text, role,
// backgroundRadius and a clicked function; only the last row's bottom corners are rounded.
ListView {
    id: root

    readonly property int delegateHeight: 44

    interactive: false
    height: count * delegateHeight
    implicitHeight: count * delegateHeight

    delegate: TextButton {
        id: row

        // Read through get(), which keeps the functions a ListModel holds.
        readonly property var entry: root.model && root.model.get ? root.model.get(index) : modelData
        readonly property real cornerRadius: entry.backgroundRadius !== undefined
                                             ? entry.backgroundRadius : 0

        width: root.width
        height: root.delegateHeight
        text: entry.text !== undefined ? entry.text : ""
        role: entry.role !== undefined ? entry.role : Style.RoleNone
        onClicked: {
            if (typeof entry.clicked === "function")
                entry.clicked()
        }

        background: Item {
            Rectangle {
                anchors.fill: parent
                radius: row.cornerRadius
                color: row.pressed ? Style.itemDelegateBackgroundPressedColor
                                   : row.hovered || row.visualFocus
                                     ? Style.textButtonHoveredBackgroundColor
                                                 : "transparent"
            }
            // Squares the top corners.
            Rectangle {
                width: parent.width
                height: row.cornerRadius
                color: row.pressed ? Style.itemDelegateBackgroundPressedColor
                                   : row.hovered || row.visualFocus
                                     ? Style.textButtonHoveredBackgroundColor
                                                 : "transparent"
            }
            HorizontalLine {
                width: parent.width
                visible: root.count > 1
            }
        }
    }
}
