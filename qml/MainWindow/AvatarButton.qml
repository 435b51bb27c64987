import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0

// The big picture of an editor, a button so that Tab reaches it and Space or Return opens its
// menu as a left or right click does.
QQC.AbstractButton {
    id: control

    property alias url: avatar.url
    property alias avatarObjectName: avatar.objectName
    readonly property alias loaded: avatar.loaded

    signal menuRequested()

    focusPolicy: Qt.StrongFocus
    implicitWidth: avatar.width
    implicitHeight: avatar.height
    topInset: -Style.smallPadding
    bottomInset: -Style.smallPadding
    leftInset: -Style.smallPadding
    rightInset: -Style.smallPadding
    onClicked: menuRequested()
    Keys.onReturnPressed: menuRequested()
    Keys.onEnterPressed: menuRequested()

    // A halo round the picture, as a text button's hovered background.
    background: Rectangle {
        radius: avatar.radius + Style.smallPadding
        color: Style.textButtonHoveredBackgroundColor
        opacity: control.hovered || control.visualFocus ? 1 : 0
        visible: opacity > 0
    }
    Avatar {
        id: avatar
        size: Avatar.Size.Big
        enableGeneratedAvatar: false
    }

    MouseArea {
        anchors.fill: parent
        enabled: control.enabled
        acceptedButtons: Qt.RightButton
        cursorShape: control.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: control.menuRequested()
    }
}
