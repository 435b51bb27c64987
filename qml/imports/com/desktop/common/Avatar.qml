import QtQuick 2.12
import QtGraphicalEffects 1.12
import com.desktop.controls 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0

// A contact's or chat's picture; initials on a colour of the name stand in while there is none.
Item {
    id: root

    enum Size {
        Small,
        Medium,
        Big
    }

    property int size: Avatar.Size.Small
    property string text
    property url url
    property string replacementImageUrl
    property bool enableGeneratedAvatar: replacementImageUrl === ""
    readonly property bool loaded: image.status === Image.Ready
    readonly property alias status: image.status
    readonly property var metrics: Theme.predefinedAvatarProperties[
        ["small", "medium", "big"][Math.max(0, Math.min(2, size))]]
    property real radius: metrics.radius
    property int borderWidth: metrics.borderWidth
    property int fontSize: metrics.fontSize

    width: metrics.width
    height: metrics.width

    function isEmpty(str) {
        return str === undefined || str === null || String(str) === ""
    }

    function genColor(text) {
        if (isEmpty(text))
            return Theme.colorInvalid
        var colors = Theme.predefinedColors
        return colors[AppUtils.getRandomIndex(text, colors.length)]
    }

    // The provider scales and rounds the picture once when it knows the size and radius.
    function addToUrlImageParameters(url) {
        if (isEmpty(url))
            return ""
        var sized = AppUtils.addUrlQueryItem(url, "width", String(width - 2 * borderWidth))
        return String(AppUtils.addUrlQueryItem(sized, "radius", String(radius)))
    }

    Rectangle {
        id: background
        objectName: "background"
        anchors.fill: parent
        radius: root.radius
        // Bound rather than set by a state: a state saves the effective visibility to restore,
        // which is false while the avatar sits in a hidden dialog or a closed menu, and the
        // initials then came back without their colour once the picture was removed.
        visible: !root.loaded
        color: root.enableGeneratedAvatar ? Theme.colorInvalid : "transparent"
        border.width: root.enableGeneratedAvatar ? root.borderWidth : 0
        border.color: Style.borderColor
    }

    PlainLabel {
        id: initials
        objectName: "initials"
        anchors.fill: parent
        anchors.topMargin: root.metrics.padding
        text: FormatUtils.getInitialLetters(root.text)
        font.family: Theme.avatarFontFamily
        font.styleName: "Bold"
        font.bold: true
        font.pixelSize: root.fontSize
        fontSizeMode: Text.Fit
        minimumPixelSize: 6
        color: Style.indicatorTextColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        opacity: 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation { duration: Style.shortColorAnimationDuration }
        }
    }

    Image {
        id: image
        objectName: "image"
        anchors.fill: parent
        anchors.margins: root.borderWidth
        asynchronous: true
        cache: root.size !== Avatar.Size.Big
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(width, height)
        source: root.replacementImageUrl !== "" ? root.replacementImageUrl
                                                : root.addToUrlImageParameters(root.url)
        visible: root.loaded
        // On being loaded rather than on visible: an item's visible also changes while it is
        // being destroyed, when this binding can no longer read its own properties.
        layer.enabled: root.loaded && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: image.width
                height: image.height
                radius: root.radius
            }
        }
    }

    states: [
        State {
            name: "generated"
            when: !root.isEmpty(root.text) && root.isEmpty(root.url) && root.enableGeneratedAvatar
            PropertyChanges { target: background; color: root.genColor(root.text); border.width: 0 }
            PropertyChanges { target: initials; opacity: 1 }
        },
        State {
            name: "preloaded"
            when: !root.isEmpty(root.text) && !root.loaded
            PropertyChanges { target: background; color: root.genColor(root.text); border.width: 0 }
            PropertyChanges { target: initials; opacity: 1 }
        },
        State {
            name: "loaded"
            when: root.loaded
        }
    ]

    transitions: Transition {
        to: "preloaded"
        ColorAnimation { target: background; duration: Style.shortColorAnimationDuration }
    }
}
