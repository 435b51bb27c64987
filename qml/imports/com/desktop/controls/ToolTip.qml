import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.ToolTip {
    id: control

    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - Style.normalPadding

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding)

    horizontalPadding: Style.mediumPadding
    verticalPadding: Style.extraSmallPadding
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
                 | T.Popup.CloseOnReleaseOutsideParent

    contentItem: PlainLabel {
        text: control.text
        font.family: Style.fontFamily
        font.pixelSize: Style.fontSizeExtraSmall
        wrapMode: Text.Wrap
        color: Style.toastTextColor
    }

    background: Rectangle {
        radius: Style.smallRadius
        color: Style.toastBackgroundColor
    }
}
