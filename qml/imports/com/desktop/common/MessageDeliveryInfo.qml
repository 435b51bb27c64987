import QtQuick 2.12
import com.desktop.controls 1.0

// The time of a message followed by its delivery mark.
Row {
    id: root

    property string timestamp
    property int deliveryStatus: 0
    property color textColor: Style.mainTextInactiveColor
    property bool styleAsSelected: false
    property bool iconVisible: true
    readonly property int horizontalMargin: 10

    height: Style.extraSmallIconHeight
    spacing: 2

    DetailText {
        anchors.verticalCenter: parent.verticalCenter
        text: root.timestamp
        // Drawn as the message text beside it is.
        renderType: Text.NativeRendering
        color: root.textColor
        // Lato sits low on Linux.
        transform: Translate { y: Qt.platform.os === "linux" ? -2 : 0 }
    }

    // Built only where it shows: incoming messages have none.
    Loader {
        anchors.verticalCenter: parent.verticalCenter
        active: root.iconVisible
        visible: active
        sourceComponent: DeliveryStatusIcon {
            deliveryStatus: root.deliveryStatus
            styleAsSelected: root.styleAsSelected
        }
    }
}
