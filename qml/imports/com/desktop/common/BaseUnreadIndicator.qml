import QtQuick 2.12
import com.desktop.controls 1.0

// The round badge under unread counts and mention marks.
Rectangle {
    property bool highlighted: true
    readonly property int preferredSize: 19

    width: preferredSize
    height: preferredSize
    radius: height / 2
    color: highlighted ? Style.mainThemeColor : Style.indicatorBackgroundMutedColor
}
