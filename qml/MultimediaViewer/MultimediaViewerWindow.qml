import QtQuick 2.12
import QtQuick.Window 2.12
import QtQuick.Templates 2.12 as T
import QtMultimedia 5.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The attachments of a chat full screen, one at a time: pictures fitted to the screen, videos
// and audio with a playback bar, stepping through the chat and acting on the shown one.
Window {
    id: root

    property alias chatId: presenter.chatId
    property alias messageId: presenter.messageId
    property alias fileName: presenter.fileName
    property bool hideUi: false
    readonly property color textColor: Qt.rgba(Style.buttonTextColor.r, Style.buttonTextColor.g,
                                               Style.buttonTextColor.b, 0.5)
    readonly property var notLoadedAttachmentActions: [goToMessageAction]
    readonly property var loadedAttachmentActions: [forwardAction, saveAsAction, goToMessageAction]
    readonly property bool rewindControlEnabled:
        Number(String(presenter.multimediaDuration)) >= presenter.multimediaRewindThreshold
    readonly property alias presenter: presenter
    readonly property alias image: image
    readonly property alias actionsMenu: actionsMenu
    readonly property alias playbackControl: playbackControl
    readonly property alias counterText: counter.text
    property size screenSize: Qt.size(Screen.width, Screen.height)
    property var fadingItems: [infoBlock, topRightButtons, previousButton, nextButton, playbackControl]

    signal closed()
    signal openContactDetails(var contactId)
    signal openMessageForward(var messageId, int messageType)

    // Larger than the screen in both directions: divided by the larger ratio, so that the
    // whole picture shows.
    function fitDivisor(width, height) {
        var widthRatio = width / screenSize.width
        var heightRatio = height / screenSize.height
        if (widthRatio > 1 && heightRatio > 1)
            return Math.max(widthRatio, heightRatio)
        if (widthRatio > 1)
            return widthRatio
        if (heightRatio > 1)
            return heightRatio
        return 1
    }
    function fitImage() {
        var natural = image.sourceSize
        if (natural.width <= 0 || natural.height <= 0)
            return
        var divisor = fitDivisor(natural.width, natural.height)
        image.width = Math.round(natural.width / divisor)
        image.height = Math.round(natural.height / divisor)
    }
    function showUi() {
        hideUi = false
        hideTimer.restart()
    }
    function rewindBack() {
        if (rewindControlEnabled)
            presenter.multimediaPosition = presenter.multimediaPosition - presenter.multimediaRewindStep
    }
    function rewindForward() {
        if (rewindControlEnabled)
            presenter.multimediaPosition = presenter.multimediaPosition + presenter.multimediaRewindStep
    }
    function goToMessage() {
        DialogStack.clear()
        AppLinkService.openLink(AppLinkService.makeMessageUrl(presenter.chatId, presenter.messageId))
        root.close()
    }
    function refillMenu() {
        while (actionsMenu.count > 0)
            actionsMenu.takeAction(0)
        var actions = String(presenter.url) !== "" ? loadedAttachmentActions
                                                  : notLoadedAttachmentActions
        for (var i = 0; i < actions.length; ++i)
            actionsMenu.addAction(actions[i])
    }
    function menuTexts() {
        var texts = []
        for (var i = 0; i < actionsMenu.count; ++i)
            texts.push(actionsMenu.itemAt(i).text)
        return texts
    }
    function handleKey(key) {
        switch (key) {
        case Qt.Key_Escape:
            root.close()
            return true
        case Qt.Key_Return:
        case Qt.Key_Enter:
            if (String(presenter.url) === "")
                presenter.uploadAttachment()
            return true
        case Qt.Key_Left:
            if (presenter.multimediaMode)
                rewindBack()
            else
                presenter.previousAttachment()
            return true
        case Qt.Key_Right:
            if (presenter.multimediaMode)
                rewindForward()
            else
                presenter.nextAttachment()
            return true
        case Qt.Key_Space:
            if (presenter.multimediaMode) {
                if (presenter.playingMultimedia)
                    presenter.pauseMultimedia()
                else
                    presenter.playMultimedia()
            }
            return true
        }
        return false
    }

    objectName: "multimediaViewerWindow"
    flags: Qt.Window | Qt.FramelessWindowHint | Qt.NoDropShadowWindowHint
    color: Qt.rgba(0, 0, 0, 0.7)
    width: Screen.width
    height: Screen.height
    title: qsTr("Media viewer")

    onClosing: {
        close.accepted = true
        presenter.pauseMultimedia()
        root.closed()
    }
    onHideUiChanged: {
        if (hideUi) {
            if (playbackControl.adjusting)
                return
            fade.start()
        } else {
            fade.complete()
            for (var i = 0; i < fadingItems.length; ++i) {
                fadingItems[i].opacity = 1
                fadingItems[i].visible = fadingItems[i] !== playbackControl || presenter.multimediaMode
            }
        }
    }

    MultimediaPresenter {
        id: presenter
        videoSurface: videoOutput.videoSurface
        onCountChanged: {
            if (count === 0)
                root.close()
        }
        onUrlChanged: root.refillMenu()
        onVideoPlaybackFinished: closeAfterVideo.restart()
    }

    ContactDetailsPresenter {
        id: sender
        contactId: presenter.senderId
    }

    Timer {
        id: hideTimer
        interval: 3000
        running: true
        onTriggered: root.hideUi = true
    }

    Timer {
        id: closeAfterVideo
        interval: 500
        onTriggered: root.close()
    }

    SequentialAnimation {
        id: fade
        NumberAnimation {
            targets: root.fadingItems
            property: "opacity"
            to: 0
            duration: Style.delayedAnimationDuration
        }
        ScriptAction {
            script: {
                for (var i = 0; i < root.fadingItems.length; ++i) {
                    root.fadingItems[i].visible = false
                    root.fadingItems[i].opacity = 1
                }
            }
        }
    }

    T.Action {
        id: forwardAction
        objectName: "forwardAction"
        text: qsTr("Forward", "Forward a message")
        onTriggered: {
            root.openMessageForward(presenter.messageId, 0)
            root.close()
        }
    }
    T.Action {
        id: saveAsAction
        objectName: "saveAsAction"
        text: qsTr("Save as")
        onTriggered: {
            saveDialog.fileName = presenter.name
            saveDialog.show()
        }
    }
    T.Action {
        id: goToMessageAction
        objectName: "goToMessageAction"
        text: qsTr("Go to message")
        onTriggered: root.goToMessage()
    }

    SaveFileDialog {
        id: saveDialog
        onAccepted: presenter.saveToDisk(String(file))
    }

    Item {
        id: mainItem
        objectName: "multimediaViewerMain"
        anchors.fill: parent
        focus: true
        Keys.onPressed: event.accepted = root.handleKey(event.key)

        Image {
            id: image
            objectName: "multimediaViewerImage"
            anchors.centerIn: parent
            visible: !presenter.multimediaMode
            source: presenter.multimediaMode || presenter.imageError ? "" : presenter.url
            asynchronous: true
            fillMode: Image.PreserveAspectFit
            onSourceSizeChanged: root.fitImage()
        }

        VideoOutput {
            id: videoOutput
            objectName: "multimediaViewerVideo"
            anchors.fill: parent
            visible: presenter.multimediaMode && presenter.multimediaHasVideo
        }

        Item {
            objectName: "multimediaViewerAudio"
            anchors.centerIn: parent
            width: 192
            height: 312
            // Not for media still loading or that failed: it would call a broken video audio.
            visible: presenter.multimediaMode && presenter.multimediaHasAudio
                     && !presenter.multimediaHasVideo

            Image {
                id: audioPicture
                anchors.horizontalCenter: parent.horizontalCenter
                source: Theme.images.audioPlayer
                sourceSize: Theme.images.audioPlayerSize
            }
            Title {
                anchors.top: audioPicture.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                text: qsTr("Audio file")
                color: Style.buttonTextColor
            }
        }

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onClicked: root.close()
            onPositionChanged: root.showUi()
        }

        Column {
            id: infoBlock
            objectName: "multimediaViewerInfo"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.margins: Style.normalPadding
            spacing: Style.extraSmallPadding

            PlainLabel {
                id: counter
                objectName: "multimediaViewerCounter"
                text: (presenter.multimediaMode ? qsTr("Multimedia %1 from %2")
                                                : qsTr("Photo %1 from %2"))
                      .arg(presenter.position + 1).arg(presenter.count)
                font.family: Style.fontFamily
                font.pixelSize: Style.fontSizeMedium
                color: root.textColor
            }

            Row {
                readonly property bool hasDate: presenter.dateTime !== undefined
                                                && !isNaN(presenter.dateTime)

                TextButton {
                    id: senderButton
                    objectName: "multimediaViewerSender"
                    visible: text !== ""
                    text: sender.displayName
                    padding: 0
                    background: null
                    contentItem: PlainLabel {
                        text: senderButton.text
                        font.family: Style.fontFamily
                        font.pixelSize: Style.fontSizeSmall
                        color: senderButton.hovered ? Style.buttonTextColor : root.textColor
                    }
                    onClicked: {
                        root.openContactDetails(presenter.senderId)
                        root.close()
                    }
                }
                Item { width: 10; height: 1; visible: senderButton.visible && parent.hasDate }
                PlainLabel {
                    visible: senderButton.visible && parent.hasDate
                    text: "\u2219"
                    color: root.textColor
                }
                Item { width: 10; height: 1; visible: senderButton.visible && parent.hasDate }
                TextButton {
                    id: dateButton
                    objectName: "multimediaViewerDate"
                    visible: parent.hasDate
                    padding: 0
                    background: null
                    text: parent.hasDate
                          ? qsTr("%1 at %2", "<day> at <time>")
                            .arg(FormatUtils.formatRelativeDate(presenter.dateTime, FormatUtils.timeUpdater))
                            .arg(FormatUtils.formatTime(presenter.dateTime))
                          : ""
                    contentItem: PlainLabel {
                        text: dateButton.text
                        font.family: Style.fontFamily
                        font.pixelSize: Style.fontSizeSmall
                        color: dateButton.hovered ? Style.buttonTextColor : root.textColor
                    }
                    onClicked: root.goToMessage()
                }
            }
        }

        Row {
            id: topRightButtons
            anchors.right: parent.right
            anchors.top: parent.top
            spacing: Style.normalPadding

            MultimediaViewerIconButton {
                objectName: "multimediaViewerMore"
                iconName: "moreActions"
                activated: actionsMenu.opened
                onClicked: actionsMenu.popup(root.width - 242 - actionsMenu.width, 50)
            }
            MultimediaViewerIconButton {
                objectName: "multimediaViewerClose"
                iconName: Style.pageHeaderCloseIconName
                onClicked: root.close()
            }
        }

        MultimediaViewerButton {
            id: previousButton
            objectName: "multimediaViewerGoLeft"
            anchors.left: parent.left
            anchors.leftMargin: Style.normalPadding
            anchors.verticalCenter: parent.verticalCenter
            iconName: "multimediaViewerGoLeft"
            visible: presenter.position > 0
            onClicked: {
                root.showUi()
                presenter.previousAttachment()
            }
        }

        MultimediaViewerButton {
            id: nextButton
            objectName: "multimediaViewerGoRight"
            anchors.right: parent.right
            anchors.rightMargin: Style.normalPadding
            anchors.verticalCenter: parent.verticalCenter
            iconName: "multimediaViewerGoRight"
            visible: presenter.position < presenter.count - 1
            onClicked: {
                root.showUi()
                presenter.nextAttachment()
            }
        }

        ImageLoadIndicator {
            objectName: "multimediaViewerLoadIndicator"
            anchors.centerIn: parent
            width: 48
            height: 48
            visible: String(presenter.url) === "" && !presenter.multimediaMode
            backgroundColor: Theme.colors.seventeen
            backgroundOpacity: 0.7
            button.visible: false
            progress: presenter.downloadProgress > 0 ? presenter.downloadProgress : 0.01
        }

        Title {
            objectName: "multimediaViewerPlaybackError"
            anchors.centerIn: parent
            visible: presenter.multimediaMode ? presenter.playbackError : presenter.imageError
            text: presenter.multimediaMode ? qsTr("This file cannot be played")
                                           : qsTr("This picture cannot be shown")
            color: Style.buttonTextColor
        }

        PlaybackControl {
            id: playbackControl
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Style.extraLargePadding
            visible: presenter.multimediaMode
            playing: presenter.playingMultimedia
            volume: presenter.multimediaVolume
            duration: Number(String(presenter.multimediaDuration))
            position: presenter.multimediaPosition
            rewindControlEnabled: root.rewindControlEnabled
            onPlay: presenter.playMultimedia()
            onPause: presenter.pauseMultimedia()
            onRewindBack: root.rewindBack()
            onRewindForward: root.rewindForward()
            onSetVolume: presenter.multimediaVolume = volume
            onSetPosition: presenter.multimediaPosition = position
        }
    }

    Menu {
        id: actionsMenu
        objectName: "multimediaViewerMenu"
        onClosed: mainItem.forceActiveFocus()
        delegate: MenuItem {
            textColor: Style.buttonTextColor
            hoveredBackgroundColor: Style.multimediaViewerMenuBackgroundHoveredColor
            activeBackgroundColor: Style.multimediaViewerMenuBackgroundHoveredColor
        }
        background: PopupBackground {
            implicitWidth: 200
            implicitHeight: 40
            radius: Style.largeRadius
            color: Style.multimediaViewerMenuBackgroundColor
            shadowColor: Style.multimediaViewerButtonBackgroundColor
        }
    }

    Component.onCompleted: refillMenu()
}
