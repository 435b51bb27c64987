import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0

Control {
    id: root

    property alias entry: entry
    property alias extendedControl: extendedSlot

    padding: 0
    implicitHeight: Style.bigIconHeight

    contentItem: Column {
        spacing: Style.smallPadding

        MediumEntryControl {
            id: entry
            width: parent.width
        }

        Item {
            id: extendedSlot
            width: parent.width
            height: childrenRect.height
        }
    }
}
