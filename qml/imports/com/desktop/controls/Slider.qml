import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.Slider {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, 200)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             Style.sliderIndicationSize.height)

    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + (control.availableHeight - height) / 2
        width: Style.sliderIndicationSize.width
        height: Style.sliderIndicationSize.height
        radius: width / 2
        color: control.enabled ? Style.sliderIndicatorColor : Style.sliderIndicatorDisabledColor

        // A halo round the handle marks the focus Tab gave, as a text button's hovered
        // background; the arrow keys then move it.
        Rectangle {
            objectName: "focusHalo"
            anchors.centerIn: parent
            width: parent.width + 2 * Style.smallPadding
            height: width
            radius: width / 2
            z: -1
            color: Style.textButtonHoveredBackgroundColor
            visible: control.visualFocus
        }
    }

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        implicitWidth: 200
        implicitHeight: Style.sliderProgressHeight
        width: control.availableWidth
        height: Style.sliderProgressHeight
        radius: height / 2
        color: Style.sliderProgressColor

        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: height / 2
            color: control.enabled ? Style.sliderProgressFillColor
                                   : Style.sliderIndicatorDisabledColor
        }
    }
}
