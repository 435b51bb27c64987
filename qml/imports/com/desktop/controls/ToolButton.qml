import QtQuick 2.12
import QtQuick.Templates 2.12 as T
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

T.ToolButton {
    id: control

    property string iconName: icon.name
    property bool activated: false
    property color backgroundColor: Style.toolButtonBackgroundColor
    property color backgroundDisabledColor: "transparent"
    // A role is optional: only an instance that declares one can be destructive.
    property color backgroundHoveredColor: control.role !== undefined
                                           && control.role === Style.RoleDestructive
                                           ? Style.toolButtonCriticalBackgroundHoveredColor
                                           : Style.toolButtonBackgroundHoveredColor

    // Tab focus shows as hovering does: most themes draw a tool button's hover in its icon alone.
    readonly property bool showsHover: hovered || visualFocus
    // The icon the theme gives for the name in the button's state.
    readonly property url themedIconSource: {
        if (iconName === "")
            return ""
        var images = Theme.images
        var variant = activated ? "Activated" : !enabled ? "Disabled" : showsHover ? "Hovered" : ""
        var source = images[iconName + variant]
        if (source === undefined)
            source = images[iconName]
        return source === undefined ? "" : source
    }
    readonly property size themedIconSize: {
        if (icon.width > 0 || icon.height > 0)
            return Qt.size(icon.width, icon.height)
        if (iconName !== "" && String(icon.source) === "") {
            var size = Theme.images[iconName + "Size"]
            if (size !== undefined)
                return size
        }
        return Style.iconButtonSize
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    font.family: Style.fontFamily
    font.pixelSize: Style.fontSizeMedium
    focusPolicy: Qt.TabFocus
    // Return presses the button Tab reached as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    spacing: Style.smallPadding

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignCenter
        icon.source: String(control.icon.source) !== "" ? control.icon.source
                                                         : control.themedIconSource
        icon.width: control.themedIconSize.width
        icon.height: control.themedIconSize.height
        icon.color: control.icon.color
        text: control.text
        font: control.font
        color: control.enabled ? Style.textButtonTextColor : Style.buttonTextDisabledColor
    }

    background: Rectangle {
        implicitWidth: Style.iconButtonWidth
        implicitHeight: Style.iconButtonHeight
        radius: Style.getStyledRadius(control.width <= Style.iconButtonWidth
                                      ? Style.toolButtonSmallBackgroundRadius
                                      : Style.toolButtonMediumBackgroundRadius, control)
        color: control.showsHover ? control.backgroundHoveredColor
                               : !control.enabled ? control.backgroundDisabledColor
                                                  : control.backgroundColor
    }

    CursorShapeSetter {
        target: control
        cursorShape: Qt.PointingHandCursor
    }
}
