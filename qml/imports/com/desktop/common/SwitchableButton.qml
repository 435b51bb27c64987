import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.project 1.0

// One of a row of choices, framed in the button colour while it is the chosen one. A button, so
// that Tab reaches it and Space or Return chooses it as a click does.
QQC.AbstractButton {
    id: root

    property bool active: false

    height: 44
    width: 60 + label.implicitWidth
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // Under the mouse and for Tab's focus, as a text button's hovered background.
    background: Rectangle {
        color: root.hovered || root.visualFocus ? Style.textButtonHoveredBackgroundColor
                                                : "transparent"
        radius: Style.mediumRadius
        border.width: 2
        border.color: !root.enabled ? Style.buttonDisabledColor
                                    : root.active ? Style.buttonColor : Style.borderColor
    }
    contentItem: PlainLabel {
        id: label
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: root.text
        font.family: Style.fontFamily
        font.pixelSize: Style.fontSizeMedium
        font.bold: true
        color: !root.enabled ? Style.buttonTextDisabledColor
                             : root.active ? Style.textButtonTextColor : Style.mainTextColor
    }

    CursorShapeSetter {
        target: root
        cursorShape: Qt.PointingHandCursor
    }
}
