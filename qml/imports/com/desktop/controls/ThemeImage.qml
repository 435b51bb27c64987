import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

Item {
    id: root

    property alias iconSource: image.source
    property string iconName: ""
    property size iconSize: Qt.size(-1, -1)
    property bool activated: false
    property bool hovered: false
    property int role: Style.RoleNone
    property var customColorId: undefined

    implicitWidth: image.sourceSize.width
    implicitHeight: image.sourceSize.height

    function themedSource() {
        if (iconName === "")
            return ""
        var images = Theme.images
        if (images[iconName] === undefined)
            return ""
        if (customColorId !== undefined && customColorId !== null && customColorId !== "")
            return Theme.getCustomColorIdIcon(iconName, customColorId)
        if (role === Style.RoleDestructive)
            return Theme.getDestructiveIcon(iconName)
        if (activated)
            return Theme.getActivatedIcon(iconName)
        // A state the theme gives no variant for keeps the plain icon.
        var variant = !enabled ? images[iconName + "Disabled"]
                               : hovered ? images[iconName + "Hovered"] : undefined
        return variant !== undefined ? variant : images[iconName]
    }

    function themedSize() {
        if (iconSize.width !== -1 || iconSize.height !== -1)
            return iconSize
        var size = iconName === "" ? undefined : Theme.images[iconName + "Size"]
        return size === undefined ? Qt.size(0, 0) : size
    }

    Image {
        id: image
        anchors.fill: parent
        source: root.themedSource()
        sourceSize: root.themedSize()
        fillMode: Image.PreserveAspectFit
    }
}
