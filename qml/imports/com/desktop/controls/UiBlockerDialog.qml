import QtQuick 2.12
import com.desktop.controls 1.0

// Invisible and modal: while it tops the stack nothing behind the dimmer takes input.
Dialog {
    objectName: "UiBlockerDialog"

    property bool blockerDialog: true

    stackable: true
    modal: true
    width: 310 + 2 * Style.largePadding
    spacing: 0
    background: Item {}
    contentItem: Item {}
    footer: null
}
