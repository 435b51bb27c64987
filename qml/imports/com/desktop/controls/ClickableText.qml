import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A text that acts as a link. A button, so that Tab reaches it, shows it with a text button's
// hovered background and Space or Return presses it as a click does; the mouse sees the text
// alone, as before.
T.AbstractButton {
    id: area

    property alias color: label.color

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    padding: 0
    // The mark stands a little around the text, which keeps its place.
    leftInset: -Style.extraSmallPadding
    rightInset: -Style.extraSmallPadding
    topInset: -2
    bottomInset: -2
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: DetailText {
        id: label
        text: area.text
        color: Style.textButtonTextColor
    }

    background: Rectangle {
        radius: Style.smallRadius
        color: Style.textButtonHoveredBackgroundColor
        visible: area.visualFocus
    }

    CursorShapeSetter {
        target: area
        cursorShape: Qt.PointingHandCursor
    }
}
