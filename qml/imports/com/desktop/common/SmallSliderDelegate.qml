import QtQuick 2.12
import com.desktop.controls 1.0

ItemDelegate {
    id: root

    property alias from: slider.from
    property alias to: slider.to
    property alias value: slider.value
    property alias stepSize: slider.stepSize

    height: Style.smallEntryHeight
    horizontalPadding: Style.largePadding
    verticalPadding: 0
    keepUncheckable: true
    background: null

    contentItem: Slider {
        id: slider
    }
}
