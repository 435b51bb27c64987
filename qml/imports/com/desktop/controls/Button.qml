import QtQuick 2.12
import QtQuick.Templates 2.12 as T
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

T.Button {
    id: control

    property int role: Style.RoleNone
    property real radius: Style.mediumRadius

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    horizontalPadding: Style.largePadding
    verticalPadding: Style.normalPadding
    spacing: Style.smallPadding
    icon.width: Style.smallIconWidth
    icon.height: Style.smallIconHeight
    font: Style.buttonFont
    focusPolicy: Qt.TabFocus
    // Return presses the button Tab reached as Space does, and so never reaches a footer that
    // takes Return for its dialog's acceptance.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignCenter
        icon: control.icon
        text: control.text
        font: control.font
        color: control.enabled ? Style.buttonTextColor : Style.buttonTextDisabledColor
    }

    background: Rectangle {
        radius: control.radius
        color: {
            if (!control.enabled)
                return Style.buttonDisabledColor
            // The hovered look also marks the focus that Tab gave.
            if (control.hovered || control.visualFocus) {
                if (control.role === Style.RoleDestructive)
                    return Style.buttonHoveredCriticalColor
                if (control.role === Style.RoleMirrored)
                    return Style.buttonHoveredMirroredColor
                return Style.buttonHoveredColor
            }
            if (control.role === Style.RoleDestructive)
                return Style.buttonCriticalColor
            if (control.role === Style.RoleMirrored)
                return Style.buttonMirroredColor
            return Style.buttonColor
        }
    }

    CursorShapeSetter {
        target: control
        cursorShape: Qt.PointingHandCursor
    }
}
