import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// One desktop popup about a new message; the notification system places and stacks its window.
Item {
    id: root
    objectName: "notificationPopup"

    property alias chatId: presenter.chatId
    property alias messageId: presenter.messageId
    property int ttlMsec: 5000
    property int marginX: Style.mediumPadding
    property int marginY: Style.mediumPadding
    property int spacing: Style.smallPadding
    readonly property bool showSender: ApplicationSettings.showAuthorInNotification
    readonly property bool showPreview: ApplicationSettings.showPreviewInNotification
    readonly property alias title: title.text
    readonly property alias text: message.text

    signal clicked()
    signal closeRequested()

    // Another message shown in this popup has its full time.
    function restartLifetime() { lifetime.restart() }

    width: Theme.notificationStyle.popupWidth
    height: Theme.notificationStyle.popupHeight

    NotificationPresenter {
        id: presenter
    }

    Rectangle {
        objectName: "notificationBackground"
        anchors.fill: parent
        color: Style.mainBackgroundColor
        radius: Theme.notificationStyle.radius
    }

    Avatar {
        id: avatar
        objectName: "notificationAvatar"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        size: Avatar.Size.Medium
        width: 62
        height: width
        radius: width
        fontSize: 19
        // No initials of the hidden chat while the icon loads.
        text: root.showSender ? presenter.chatName : ""
        url: root.showSender ? presenter.chatAvatarUrl : ""
        replacementImageUrl: root.showSender ? "" : Theme.images.appIcon
    }

    PlainLabel {
        id: title
        objectName: "notificationTitle"
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: closeButton.left
        anchors.rightMargin: 6
        anchors.top: parent.top
        anchors.topMargin: 12
        elide: Text.ElideRight
        maximumLineCount: 1
        textFormat: Text.PlainText
        font.styleName: "Bold"
        font.bold: true
        color: Style.mainTextColor
        text: root.showSender ? presenter.chatName : Qt.application.displayName
    }

    MessageText {
        id: message
        objectName: "notificationText"
        anchors.left: avatar.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.top: title.bottom
        anchors.topMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 15
        clip: true
        // The setting promises that no text of the message shows.
        text: root.showPreview ? presenter.messageText : qsTr("New message")
        textEntitiesData: root.showPreview ? presenter.messageTextEntitiesData : undefined
        color: Style.secondaryTextColor
        highlightColor: Style.mainThemeColor
        font.pixelSize: 14
    }

    MouseArea {
        id: body
        objectName: "notificationBody"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            if (presenter.callbackUrl !== "")
                AppLinkService.openLink(presenter.callbackUrl)
            else
                AppLinkService.resetMainView()
            root.clicked()
            root.closeRequested()
        }
    }

    IconButton {
        id: closeButton
        objectName: "notificationCloseButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.top: parent.top
        anchors.topMargin: 12
        iconName: "close16"
        activated: hovered
        onClicked: root.closeRequested()
    }

    Timer {
        id: lifetime
        interval: root.ttlMsec
        running: true
        onTriggered: root.closeRequested()
    }
}
