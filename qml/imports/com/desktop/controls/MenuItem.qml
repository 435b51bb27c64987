import QtQuick 2.12
// The style-only types of this folder.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.project 1.0

T.MenuItem {
    id: control

    property int role: action && action.role !== undefined ? action.role : Style.RoleNone
    readonly property bool hidden: action !== null && action.hidden === true
    property color hoveredBackgroundColor: Style.menuItemHoverColor
    property color activeBackgroundColor: Style.menuItemPressedColor
    property alias textColor: label.color

    visible: !hidden
    // The menu's arrow keys stop only on rows that take the focus by Tab: a hidden row must
    // not, or Return would run an action the menu hides.
    focusPolicy: hidden ? Qt.NoFocus : Qt.StrongFocus
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: hidden ? 0 : Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                          implicitContentHeight + topPadding + bottomPadding)

    padding: 8
    horizontalPadding: 8 + Style.menuItemHorizontalInset
    leftInset: 8
    rightInset: 8
    spacing: Style.mediumPadding
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSizeSmall

    indicator: null
    arrow: ThemeImage {
        x: control.mirrored ? control.leftPadding
                            : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        visible: control.subMenu !== null
        iconName: "arrowSimpleRight14"
    }

    contentItem: Row {
        spacing: control.spacing

        ThemeImage {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            iconName: control.subMenu && control.subMenu.iconName !== undefined
                      ? control.subMenu.iconName
                      : control.action ? control.action.icon.name : control.icon.name
            role: control.role
            hovered: control.highlighted
            enabled: control.enabled
            visible: iconName !== ""
        }

        QQC.Label {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            font: control.font
            color: !control.enabled ? Style.mainTextDisabledColor
                                    : control.role === Style.RoleDestructive
                                      ? Style.destructiveActionTextColor : Style.mainTextColor
        }
    }

    background: Rectangle {
        radius: Style.mediumRadius
        color: control.down ? control.activeBackgroundColor
                            : control.highlighted ? control.hoveredBackgroundColor
                                                  : "transparent"
    }

    CursorShapeSetter {
        target: control
        cursorShape: Qt.PointingHandCursor
    }
}
