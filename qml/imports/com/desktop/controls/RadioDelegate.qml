import QtQuick 2.12
import QtQuick.Templates 2.12 as T
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

T.RadioDelegate {
    id: control

    property int indicatorWidth: 24
    property int indicatorHeight: 24
    property real decorationMargin: 0
    property bool isFirstItem: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    padding: Style.normalPadding
    spacing: Style.normalPadding
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSizeMedium
    // Reached by Tab and chosen by Return as the item delegate is.
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: activate()
    Keys.onEnterPressed: activate()

    function activate() {
        if (checkable && !checked)
            toggle()
        clicked()
    }

    indicator: RadioIndicator {
        x: control.mirrored ? control.leftPadding
                            : control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        checked: control.checked
        enabled: control.enabled
    }

    contentItem: IconLabel {
        leftPadding: control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.mirrored ? 0 : control.indicator.width + control.spacing
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        alignment: Qt.AlignLeft | Qt.AlignVCenter
        icon: control.icon
        text: control.text
        font: control.font
        color: Style.mainTextColor
    }

    background: ItemDelegateBackground {
        implicitHeight: control.indicatorHeight + control.topPadding + control.bottomPadding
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

    CursorShapeSetter {
        target: control
        cursorShape: Qt.PointingHandCursor
    }
}
