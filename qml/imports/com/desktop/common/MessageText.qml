import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The text of a message with its formatting, links and mentions; selectable, never edited.
Item {
    id: root

    property string text
    property var textEntitiesData
    property alias color: edit.color
    property color highlightColor: Style.mainSelectionColor
    readonly property alias selectedText: edit.selectedText
    property alias selectByMouse: edit.selectByMouse
    property alias font: edit.font
    property alias wrapMode: edit.wrapMode
    property alias topPadding: edit.topPadding
    property alias bottomPadding: edit.bottomPadding
    property alias leftPadding: edit.leftPadding
    property alias rightPadding: edit.rightPadding
    readonly property alias hoveredLink: edit.hoveredLink
    readonly property int verticalOffsetHint: Qt.platform.os === "linux" ? 2 : 0
    readonly property alias textEdit: edit

    signal linkActivated(string link)
    signal mousePressed(var event)
    signal mouseReleased(var event)

    implicitWidth: edit.implicitWidth
    implicitHeight: edit.implicitHeight

    function copy() { edit.copy() }
    function selectAll() { edit.selectAll() }
    function deselect() { edit.deselect() }
    function positionAt(x, y) { return edit.positionAt(x, y) }
    function isSelectionAtPosition(x, y) {
        if (edit.selectionStart === edit.selectionEnd)
            return false
        var position = edit.positionAt(x, y)
        return position >= edit.selectionStart && position <= edit.selectionEnd
    }

    function applyText() {
        var entities = root.textEntitiesData
        extension.setTextWithEntities(root.text, entities === undefined || entities === null
                                                 ? "" : entities)
    }
    onTextChanged: applyText()
    onTextEntitiesDataChanged: applyText()

    TextEdit {
        id: edit
        width: root.width
        readOnly: true
        // Hinted glyphs as the platform draws them: crisp at message sizes, and laid out with
        // the same metrics as the delivery information's room check (TextMetrics).
        renderType: TextEdit.NativeRendering
        selectByMouse: true
        persistentSelection: true
        padding: 0
        wrapMode: TextEdit.WrapAtWordBoundaryOrAnywhere
        textFormat: TextEdit.RichText
        // Right-to-left lines start at the left edge too: the delivery information takes the
        // right end of the last line.
        horizontalAlignment: TextEdit.AlignLeft
        color: Style.mainTextColor
        selectionColor: root.highlightColor
        selectedTextColor: Style.mainTextSelectedColor
        font.family: Style.fontFamily
        font.pixelSize: ApplicationSettings && ApplicationSettings.fontSize
                        ? ApplicationSettings.fontSize : Style.fontSizeMedium
        onLinkActivated: root.linkActivated(link)

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.NoButton
            cursorShape: edit.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.IBeamCursor
        }

        // Watches without taking the press, so that selecting still works.
        TapHandler {
            objectName: "presses"
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            gesturePolicy: TapHandler.DragThreshold
            onPressedChanged: {
                if (pressed)
                    root.mousePressed(point)
                else
                    root.mouseReleased(point)
            }
        }
    }

    TextDocumentExtension {
        id: extension
        target: edit
        linkColor: Style.textLinkColor
        linksEnabled: true
    }

    Component.onCompleted: applyText()
}
