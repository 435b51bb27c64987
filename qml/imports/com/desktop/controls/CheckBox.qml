import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.project 1.0

T.CheckBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding,
                             implicitIndicatorHeight + topPadding + bottomPadding)

    spacing: Style.normalPadding
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSizeMedium

    indicator: CheckIndicator {
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        checked: control.checked
        enabled: control.enabled
    }

    contentItem: PlainLabel {
        leftPadding: control.indicator && !control.mirrored
                     ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored
                      ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? Style.mainTextColor : Style.mainTextDisabledColor
        verticalAlignment: Text.AlignVCenter
    }

    CursorShapeSetter {
        target: control
        cursorShape: Qt.PointingHandCursor
    }
}
