import QtQuick 2.12
import com.desktop.controls 1.0

// The reply or edit line above the editor.
Rectangle {
    id: root

    property string title
    property string text

    signal closeClicked()

    color: Style.mainBackgroundColor
    implicitHeight: row.implicitHeight

    Row {
        id: row
        width: parent.width

        Column {
            width: parent.width - closeButton.width - 16
            leftPadding: 16
            rightPadding: 16
            topPadding: 6
            bottomPadding: 6
            spacing: 6

            HintText {
                objectName: "editorHeaderTitle"
                width: parent.width - 32
                visible: text !== ""
                text: root.title
                color: Style.mainThemeColor
                elide: Text.ElideRight
            }

            NormalText {
                objectName: "editorHeaderText"
                width: parent.width - 32
                text: root.text
                textFormat: Text.PlainText
                maximumLineCount: 1
                wrapMode: Text.WrapAnywhere
                elide: Text.ElideRight
            }
        }

        ToolButton {
            id: closeButton
            objectName: "editorHeaderClose"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "close"
            onClicked: root.closeClicked()
        }
    }
}
