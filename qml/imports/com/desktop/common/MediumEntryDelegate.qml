import QtQuick 2.12
import com.desktop.controls 1.0

ItemDelegate {
    id: root

    property alias entry: entry
    property alias indicatorControl: entry.indicatorControl
    property alias firstLine: entry.firstLine
    property alias secondLine: entry.secondLine
    property alias secondLineShown: entry.secondLineShown

    height: Style.mediumEntryHeight
    horizontalPadding: Style.normalPadding
    verticalPadding: 0
    spacing: Style.mediumPadding
    hoverEnabled: true
    decorationMargin: leftPadding + entry.indicatorControl.width + Style.mediumPadding

    contentItem: MediumEntryControl {
        id: entry
    }
}
