import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A centred line of the chat itself (who joined, what changed); its links are reported.
Item {
    id: root

    property int type: MessageEntry.Service
    property var messageId: 0
    property var content: ({})
    property bool wideMode: false
    property int wideModeMaxWidth: 494
    property string text: content && content.serviceMessage !== undefined
                          ? content.serviceMessage : ""
    property int textFormat: Text.RichText
    property color textColor: Style.mainTextHintColor
    property color linkColor: Style.textLinkColor
    property int wrapMode: Text.Wrap
    property bool displayed: false
    property alias background: label.background
    readonly property alias label: label
    readonly property real columnWidth: wideMode ? Math.min(wideModeMaxWidth, width) : width

    signal openLink(string link)

    implicitHeight: label.height

    DetailText {
        id: label
        objectName: "serviceText"
        x: (root.columnWidth - width) / 2
        width: Math.min(implicitWidth, root.columnWidth)
        leftPadding: 12
        rightPadding: 12
        topPadding: 4
        bottomPadding: 4
        horizontalAlignment: Text.AlignHCenter
        wrapMode: root.wrapMode
        elide: Text.ElideNone
        textFormat: root.textFormat
        color: root.textColor
        text: root.textFormat === Text.RichText
              ? "<style>a { text-decoration: none; color: " + root.linkColor + "; }</style>"
                + root.text
              : root.text
        onLinkActivated: root.openLink(link)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: label.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
