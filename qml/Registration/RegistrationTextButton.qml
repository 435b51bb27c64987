import QtQuick 2.12
import com.desktop.controls 1.0

// A tab of the first page: its text lights up while hovered, focused by Tab or selected.
TextButton {
    id: control

    property bool selected: false

    background: null
    font.pixelSize: 14
    // Without a background, Tab's focus shows as a line under the text.
    font.underline: control.visualFocus
    horizontalPadding: 0
    verticalPadding: Style.mediumPadding
    contentItem: PlainLabel {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.hovered || control.visualFocus || control.selected ? Style.textButtonTextColor
                                                   : Style.buttonTextDisabledColor
    }
}
