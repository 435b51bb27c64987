import QtQuick 2.12
import com.desktop.controls 1.0

// A tab of the first page: its text lights up while hovered or selected.
TextButton {
    id: control

    property bool selected: false

    background: null
    font.pixelSize: 14
    horizontalPadding: 0
    verticalPadding: Style.mediumPadding
    contentItem: PlainLabel {
        text: control.text
        font: control.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.hovered || control.selected ? Style.textButtonTextColor
                                                   : Style.buttonTextDisabledColor
    }
}
