import QtQuick 2.12
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12
import com.desktop.controls 1.0

Button {
    id: control

    horizontalPadding: Style.textButtonHorizontalPadding
    verticalPadding: Style.textButtonVerticalPadding
    font: Style.textButtonFont

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignCenter
        icon: control.icon
        text: control.text
        font: control.font
        color: !control.enabled ? Style.buttonTextDisabledColor
                                : control.role === Style.RoleDestructive
                                  ? Style.destructiveActionTextColor : Style.textButtonTextColor
    }

    background: Rectangle {
        radius: Style.smallRadius
        color: control.role === Style.RoleDestructive ? Style.destructiveActionBackgroundColor
                                                       : Style.textButtonHoveredBackgroundColor
        // The hovered look also marks the focus that Tab gave.
        opacity: control.hovered || control.visualFocus ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 100 }
        }
    }
}
