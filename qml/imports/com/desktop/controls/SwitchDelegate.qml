import QtQuick 2.12
import QtQuick.Templates 2.12 as T
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

T.SwitchDelegate {
    id: control

    property string iconName
    property bool iconActivated: false
    property int itemIndex: -1
    readonly property bool isFirstItem: itemIndex === 0
    property real decorationMargin: 0

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Style.smallEntryHeight
    height: Style.smallEntryHeight

    horizontalPadding: Style.largePadding
    verticalPadding: Style.mediumPadding
    spacing: Style.mediumPadding
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSizeMedium
    // Reached by Tab and chosen by Return as the item delegate is.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    function activate() {
        if (checkable)
            toggle()
        clicked()
    }

    // An instance may declare keepUncheckable, as on ItemDelegate.
    onCheckedChanged: {
        if (control.keepUncheckable === true)
            checkable = false
    }

    indicator: SwitchIndicator {
        x: control.mirrored ? control.leftPadding
                            : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        checked: control.checked
    }

    contentItem: IconLabel {
        rightPadding: control.mirrored ? 0 : control.indicator.width + control.spacing
        leftPadding: control.mirrored ? control.indicator.width + control.spacing : 0
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignLeft | Qt.AlignVCenter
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
            visible: !control.isFirstItem
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: control.decorationMargin
        }
    }
}
