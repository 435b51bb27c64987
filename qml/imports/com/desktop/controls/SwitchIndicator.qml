import QtQuick 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

Rectangle {
    id: indicator

    property bool checked: false

    implicitWidth: Style.switchDelegateWidth
    implicitHeight: Style.switchDelegateHeight
    radius: height / 2
    color: checked ? Style.mainThemeColor : Style.mainAlternativeBackgroundColor
    border.width: checked ? Style.switchDelegateCheckedBorderWidth
                          : Style.switchDelegateBorderWidth
    border.color: Style.mainBackgroundColor

    Rectangle {
        id: pin
        readonly property real inset: (indicator.height - height) / 2
        width: Style.switchDelegatePinSize
        height: Style.switchDelegatePinSize
        radius: width / 2
        y: inset
        x: indicator.checked ? indicator.width - width - inset : inset
        color: Style.indicatorTextColor

        Behavior on x {
            NumberAnimation { duration: Style.switchDelegateAnimationDuration }
        }
    }

    DropShadow {
        anchors.fill: pin
        source: pin
        horizontalOffset: 0
        verticalOffset: 1
        color: Style.mainShadowColor
    }

    CursorShapeSetter {
        target: indicator
        cursorShape: Qt.PointingHandCursor
    }
}
