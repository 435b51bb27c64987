import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The delivery mark of an outgoing message; it turns while the message uploads.
Item {
    id: root

    property int deliveryStatus: 0
    property bool styleAsSelected: false
    readonly property bool uploading: deliveryStatus === 4

    readonly property var pictureNames: ({
        1: "MessageStatusSent",
        2: "MessageStatusDelivered",
        3: "MessageStatusRead",
        4: "MessageStatusSending",
        5: "MessageStatusError"
    })

    property TurnClockHold turning: TurnClockHold {
        active: root.uploading
    }

    width: Style.extraSmallIconWidth
    height: Style.extraSmallIconHeight

    Image {
        id: picture
        objectName: "picture"
        anchors.fill: parent
        sourceSize: Style.extraSmallIconSize
        // Upright once the upload has ended.
        rotation: root.uploading ? TurnClock.angle : 0
        source: {
            var name = root.pictureNames[root.deliveryStatus]
            if (name === undefined)
                return ""
            var source = Theme.images[(root.styleAsSelected ? "selectedM" : "m") + name.substring(1)]
            return source === undefined ? "" : source
        }
    }
}
