import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import com.desktop.controls 1.0

// A medium list row: a slot for an avatar or icon beside two lines.
Control {
    id: root

    property alias indicatorControl: indicatorSlot
    property alias firstLine: firstLineSlot
    property alias secondLine: secondLineSlot
    property alias layout: row
    // Without a second line the first is centred beside the indicator.
    property bool secondLineShown: true

    padding: 0
    // Never shorter than what it holds: the avatar and the two lines.
    implicitHeight: Math.max(42, row.implicitHeight)
    spacing: Style.mediumPadding

    contentItem: RowLayout {
        id: row
        spacing: root.spacing

        Item {
            id: indicatorSlot
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            Layout.alignment: Qt.AlignVCenter
        }

        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Style.smallPadding

            Item {
                id: firstLineSlot
                width: parent.width
                height: Style.mediumEntryLineHeight
            }

            Item {
                width: parent.width
                height: Style.mediumEntryLineHeight
                visible: root.secondLineShown
                Item {
                    id: secondLineSlot
                    y: 1
                    width: parent.width
                    height: parent.height - 1
                }
            }
        }
    }
}
