import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Templates 2.12 as T
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

T.ItemDelegate {
    id: control

    property int role: action && action.role !== undefined ? action.role : Style.RoleNone
    property string iconName
    property bool iconActivated: false
    property int itemIndex: -1
    readonly property bool isFirstItem: itemIndex === 0
    property bool decorationVisible: !isFirstItem
    property real decorationMargin: 0
    property bool keepUncheckable: false
    // What a row offers under the mouse it offers while the keys are on it or on one of its
    // actions too, so that Tab goes on from the row to them and they stay while one has the
    // keys. A row is no focus scope: its own focus goes when an action takes the keys.
    readonly property bool actionsShown: hovered || activeFocus
                                         || holdsKeys(control.Window.activeFocusItem)

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    horizontalPadding: Style.largePadding
    verticalPadding: Style.mediumPadding
    spacing: Style.mediumPadding
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSizeMedium
    // Rows of settings, menus and dialogs are their buttons: a keyboard user reaches them by
    // Tab, sees which one has the focus and chooses it with Return as with Space.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    function holdsKeys(item) {
        for (; item; item = item.parent) {
            if (item === control)
                return true
        }
        return false
    }

    function activate() {
        if (checkable)
            toggle()
        clicked()
    }

    // A click checks once; the item then stays a plain button.
    onCheckedChanged: {
        if (keepUncheckable)
            checkable = false
    }

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: control.display === IconLabel.IconOnly
                   || control.display === IconLabel.TextUnderIcon
                   ? Qt.AlignCenter : Qt.AlignLeft | Qt.AlignVCenter
        icon.source: {
            if (control.iconName === "")
                return control.icon.source
            var images = Theme.images
            var source = control.iconActivated ? images[control.iconName + "Activated"]
                                               : undefined
            if (source === undefined)
                source = images[control.iconName]
            return source === undefined ? "" : source
        }
        icon.width: {
            var size = Theme.images[control.iconName + "Size"]
            return size === undefined ? control.icon.width : size.width
        }
        icon.height: {
            var size = Theme.images[control.iconName + "Size"]
            return size === undefined ? control.icon.height : size.height
        }
        icon.color: "transparent"
        text: control.text
        font: control.font
        color: control.enabled ? Style.mainTextColor : Style.mainTextDisabledColor
    }

    background: ItemDelegateBackground {
        down: control.down
        highlighted: control.highlighted
        hovered: control.hovered || control.visualFocus

        HorizontalLine {
            visible: control.decorationVisible
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: control.decorationMargin
        }
    }
}
