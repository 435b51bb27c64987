import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.target 1.0

// What an empty list or view shows: a picture and a line of text.
QQC.Pane {
    id: root

    property url iconSource
    property string iconName
    property string text

    spacing: Style.largePadding
    hoverEnabled: true
    contentWidth: image.width
    contentHeight: image.height + (label.visible ? spacing + label.height : 0)

    contentItem: Item {
        Image {
            id: image
            objectName: "image"
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(0, root.height / 2 - height - Style.extraLargePadding / 2)
            source: {
                if (String(root.iconSource) !== "")
                    return root.iconSource
                if (root.iconName === "")
                    return ""
                var suffix = !root.enabled ? "Disabled" : root.hovered ? "Hovered" : ""
                var themed = Theme.images[root.iconName + suffix]
                return themed !== undefined ? themed : Theme.images[root.iconName] || ""
            }
            sourceSize: String(root.iconSource) !== "" || root.iconName === ""
                        ? undefined : Theme.images[root.iconName + "Size"]
        }

        BillboardText {
            id: label
            anchors.top: image.bottom
            anchors.topMargin: root.spacing
            width: parent.width
            visible: text !== ""
            text: root.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
    }
}
