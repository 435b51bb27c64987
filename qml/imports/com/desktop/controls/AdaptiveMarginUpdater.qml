import QtQuick 2.12
import com.desktop.controls 1.0

// Widens the large adaptive margins with the window: by a sixth of what the window has beyond
// its minimum, at most by a large padding.
Item {
    id: updater

    property real availableWidth: 1024
    property real availableHeight: 768
    property var target: null

    readonly property int minimumWidth: 800
    readonly property int minimumHeight: 600
    readonly property int maxAdaptiveElementsPerDimension: 6

    function addition(available, minimum) {
        if (available <= minimum)
            return 0
        return Math.floor(Math.min((available - minimum) / maxAdaptiveElementsPerDimension,
                                   Style.largePadding))
    }

    property int extraLargeAdaptiveHorizontalMargin: enabled
        ? Style.largePadding + addition(availableWidth, minimumWidth) : Style.largePadding
    property int extraLargeAdaptiveVerticalMargin: enabled
        ? Style.largePadding + addition(availableHeight, minimumHeight) : Style.largePadding

    Behavior on extraLargeAdaptiveHorizontalMargin {
        NumberAnimation { duration: 100 }
    }
    Behavior on extraLargeAdaptiveVerticalMargin {
        NumberAnimation { duration: 100 }
    }

    visible: false

    Binding {
        target: updater.target
        when: updater.target !== null
        property: "extraLargeAdaptiveHorizontalMargin"
        value: updater.extraLargeAdaptiveHorizontalMargin
    }
    Binding {
        target: updater.target
        when: updater.target !== null
        property: "extraLargeAdaptiveVerticalMargin"
        value: updater.extraLargeAdaptiveVerticalMargin
    }
}
