import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The line in front of the first message not read yet.
Item {
    id: root

    property int type: MessageEntry.UnreadSign
    property var messageId: 0
    property bool wideMode: false
    property int wideModeMaxWidth: 494
    property bool displayed: false
    readonly property real columnWidth: wideMode ? Math.min(wideModeMaxWidth, width) : width

    implicitHeight: 22

    Rectangle {
        x: 16
        width: Math.max(0, label.x - 12 - x)
        height: 1
        anchors.verticalCenter: parent.verticalCenter
        color: Style.mainTextHintColor
    }

    PlainLabel {
        id: label
        objectName: "unreadSignText"
        x: (root.columnWidth - width) / 2
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Unread messages")
        font.family: Style.fontFamily
        font.pixelSize: Style.fontSizeExtraSmall
        font.bold: true
        color: Style.mainTextHintColor
        horizontalAlignment: Text.AlignHCenter
    }

    Rectangle {
        x: label.x + label.width + 12
        width: Math.max(0, root.columnWidth - 16 - x)
        height: 1
        anchors.verticalCenter: parent.verticalCenter
        color: Style.mainTextHintColor
    }
}
