import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A bar and, beside it, the sender and one line of the quoted text.
Row {
    id: root

    property string text
    property string sender
    property bool deleted: false
    property MessageStyle style: null
    property real maxWidth: 0
    readonly property real columnWidth: Math.min(Math.max(senderLabel.implicitWidth,
                                                          quoteText.implicitWidth),
                                                 Math.max(0, maxWidth - bar.width - spacing))

    spacing: 8

    Rectangle {
        id: bar
        width: 2
        height: column.height
        radius: 1
        color: root.style ? root.style.decorationColor : Style.mainThemeColor
    }

    Column {
        id: column
        width: root.columnWidth
        spacing: 8

        MessageHeaderText {
            id: senderLabel
            objectName: "replySender"
            width: root.columnWidth
            style: root.style
            text: root.sender
            elide: Text.ElideRight
        }

        PlainLabel {
            id: quoteText
            objectName: "replyText"
            width: root.columnWidth
            text: root.text
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            wrapMode: Text.WrapAnywhere
            font.family: Style.fontFamily
            font.pixelSize: typeof ApplicationSettings !== "undefined" && ApplicationSettings
                        && ApplicationSettings.fontSize
                            ? ApplicationSettings.fontSize : Style.fontSizeMedium
            color: root.deleted && root.style ? root.style.deletedReplyTextColor
                                              : Style.mainTextColor
        }
    }
}
