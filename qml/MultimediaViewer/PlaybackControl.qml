import QtQuick 2.12
import com.desktop.controls 1.0

// The playback bar of the media viewer: position, volume, rewinds and play or pause.
Rectangle {
    id: root

    property alias volume: volumeSlider.value
    property var duration: 0
    property var position: 0
    property bool playing: false
    property bool rewindControlEnabled: false
    readonly property bool adjusting: positionSlider.pressed || volumeSlider.pressed
    property real volumeBeforeMute: 0

    signal play()
    signal pause()
    signal rewindBack()
    signal rewindForward()
    signal setVolume(real volume)
    signal setPosition(real position)

    function prettifyTime(milliseconds) {
        var seconds = milliseconds / 1000
        var hours = Math.floor(seconds / 3600)
        var minutes = Math.floor(seconds / 60) % 60
        var secs = Math.floor(seconds) % 60
        return (hours > 0 ? hours + " : " : "")
                + (minutes < 10 ? "0" : "") + minutes + ":"
                + (secs < 10 ? "0" : "") + secs
    }

    function toggleMute() {
        if (volume > 0) {
            volumeBeforeMute = volume
            volume = 0
        } else {
            volume = volumeBeforeMute
        }
    }

    objectName: "playbackControl"
    width: 500
    height: 112
    radius: Style.extraLargeRadius
    color: Qt.rgba(Style.indicatorBackgroundColor.r, Style.indicatorBackgroundColor.g,
                   Style.indicatorBackgroundColor.b, 0.6)

    Item {
        id: firstRow
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: Style.largePadding
        height: 20

        PlainLabel {
            id: positionText
            objectName: "playbackPosition"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: root.prettifyTime(root.position)
            font.bold: true
            font.pixelSize: Style.fontSizeMedium
            color: Style.indicatorTextColor
        }

        Slider {
            id: positionSlider
            objectName: "playbackPositionSlider"
            anchors.left: positionText.right
            anchors.right: durationText.left
            anchors.leftMargin: Style.largePadding
            anchors.rightMargin: Style.largePadding
            anchors.verticalCenter: parent.verticalCenter
            from: 0
            to: Math.max(1, Number(root.duration))
            value: pressed ? value : Number(root.position)
            onPressedChanged: {
                if (!pressed)
                    root.setPosition(value)
            }

            ToolTip {
                parent: positionSlider.handle
                visible: positionSlider.pressed
                text: root.prettifyTime(positionSlider.value)
            }
        }

        PlainLabel {
            id: durationText
            objectName: "playbackDuration"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: root.prettifyTime(root.duration)
            font.bold: true
            font.pixelSize: Style.fontSizeMedium
            color: Style.indicatorTextColor
        }
    }

    Item {
        anchors.top: firstRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Style.largePadding
        height: 32

        Row {
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: Style.normalPadding

            IconButton {
                objectName: "playbackSpeaker"
                anchors.verticalCenter: parent.verticalCenter
                iconName: root.volume > 0 ? "speaker" : "speakerDisabled"
                onClicked: root.toggleMute()
            }

            Slider {
                id: volumeSlider
                objectName: "playbackVolumeSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: 80
                height: 12
                from: 0
                to: 100
                onValueChanged: root.setVolume(value)

                ToolTip {
                    parent: volumeSlider.handle
                    visible: volumeSlider.pressed
                    text: Math.round(volumeSlider.value)
                }
            }
        }

        IconButton {
            objectName: "playbackRewindBack"
            anchors.right: playButton.left
            anchors.rightMargin: Style.extraLargePadding
            anchors.verticalCenter: parent.verticalCenter
            iconName: "rewindBack"
            enabled: root.rewindControlEnabled
            opacity: enabled ? 1 : 0.5
            onClicked: root.rewindBack()
        }

        IconButton {
            id: playButton
            objectName: "playbackPlay"
            anchors.centerIn: parent
            iconName: root.playing ? "pause" : "play"
            onClicked: root.playing ? root.pause() : root.play()
        }

        IconButton {
            objectName: "playbackRewindForward"
            anchors.left: playButton.right
            anchors.leftMargin: Style.extraLargePadding
            anchors.verticalCenter: parent.verticalCenter
            iconName: "rewindForward"
            enabled: root.rewindControlEnabled
            opacity: enabled ? 1 : 0.5
            onClicked: root.rewindForward()
        }
    }
}
