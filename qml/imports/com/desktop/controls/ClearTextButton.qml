import QtQuick 2.12
import QtQml 2.15
import com.desktop.controls 1.0

ToolButton {
    id: control

    // The field or area the button sits in.
    readonly property Item field: parent

    visible: field !== null && field.text.length > 0 && !field.readOnly && field.activeFocus
    anchors.right: parent ? parent.right : undefined
    anchors.rightMargin: Style.mediumPadding - rightPadding
    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
    icon.source: hovered ? Style.clearTextButtonHoveredImageSource
                         : Style.clearTextButtonImageSource
    icon.width: Style.extraSmallIconWidth
    icon.height: Style.extraSmallIconHeight
    focusPolicy: Qt.NoFocus
    // Drawn without a background; the transparent one keeps the button's size steady.
    backgroundColor: "transparent"
    backgroundHoveredColor: "transparent"

    onClicked: field.clear()

    // Room for the button while it shows; the field's own padding comes back when it hides.
    Binding {
        target: control.field
        property: "rightPadding"
        value: Style.smallPadding + control.implicitWidth + control.anchors.rightMargin
        when: control.visible
        restoreMode: Binding.RestoreBindingOrValue
    }
}
