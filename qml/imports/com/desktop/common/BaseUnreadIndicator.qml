import QtQuick 2.12
import com.desktop.controls 1.0

// The round badge under unread counts and mention marks.
Rectangle {
    property bool highlighted: true
    readonly property int preferredSize: 19

    // Implicit sizes, which a layout reads: it puts its own size over a bound width.
    implicitWidth: preferredSize
    implicitHeight: preferredSize
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: highlighted ? Style.mainThemeColor : Style.indicatorBackgroundMutedColor
}
