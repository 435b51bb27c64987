import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0

// A voice message: play and pause, the wave that shows and seeks the position, and the time.
MessageDelegate {
    id: root

    property int state: content && content.state !== undefined ? content.state
                                                               : VoiceMessageEntry.Stopped
    property url voiceUrl: content && content.voiceUrl ? content.voiceUrl : ""
    property var levels: content && content.levels ? content.levels : []
    property real duration: content && content.duration !== undefined ? content.duration : 0
    property real playbackProgress: content && content.playbackProgress !== undefined
                                    ? content.playbackProgress : 0
    property int modelIndex: -1
    // The workspace's chain of voice messages: the presenter's calls go through it.
    property var voiceChain: null
    readonly property bool playingOrPaused: state === VoiceMessageEntry.Playing
                                            || state === VoiceMessageEntry.Paused
    readonly property bool atRight: mirrored

    function twoDigits(value) {
        return value < 10 ? "0" + value : "" + value
    }

    // Minutes and seconds, each with a leading zero below ten.
    function formatTime(ms) {
        var seconds = Math.floor(Math.max(ms, 0) / 1000)
        return twoDigits(Math.floor(seconds / 60)) + ":" + twoDigits(seconds % 60)
    }

    readonly property string timeText: playingOrPaused
        ? formatTime(duration * playbackProgress) + " / " + formatTime(duration)
        : formatTime(duration)

    function presenter() {
        return voiceChain ? voiceChain.presenter : null
    }

    function buttonClicked() {
        var p = presenter()
        if (!p)
            return
        if (state === VoiceMessageEntry.Playing)
            p.pauseVoiceMessage(messageId, voiceUrl)
        else if (state === VoiceMessageEntry.Paused)
            p.resumeVoiceMessage(messageId, voiceUrl)
        else
            p.playVoiceMessage(messageId, voiceUrl)
    }

    onStateChanged: if (voiceChain) voiceChain.stateChanged(modelIndex, state)

    type: MessageEntry.Voice
    constantWidth: 350
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    // The time and status end where the wave does, not on the bubble's edge.
    deliveryRightMargin: 5 + 6

    Column {
        width: 350
        height: root.isForwarded ? 95 : 70

        MessageHeaderText {
            visible: root.isForwarded
            height: 25
            leftPadding: 12
            verticalAlignment: Text.AlignBottom
            text: qsTr("Forwarded message")
            style: root.style
        }

        Row {
            width: parent.width
            height: 70

            Item {
                width: 70
                height: 70

                Button {
                    objectName: "voicePlayButton"
                    anchors.centerIn: parent
                    width: 42
                    height: 42
                    // The button's own wide paddings would leave the icon no room at all.
                    padding: 6
                    horizontalPadding: 6
                    verticalPadding: 6
                    radius: 21
                    role: root.atRight ? Style.RoleNone : Style.RoleMirrored
                    // The button stretches its content; the icon keeps its own size.
                    contentItem: Item {
                        ThemeImage {
                            objectName: "voicePlayIcon"
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            iconName: root.state === VoiceMessageEntry.Playing ? "pausePlayback"
                                                                               : "playPlayback"
                            iconSize: Qt.size(24, 24)
                        }
                    }
                    onClicked: root.buttonClicked()
                }
            }

            Column {
                width: parent.width - 70 - 5

                AudioWave {
                    id: wave
                    objectName: "voiceWave"
                    y: 10
                    width: parent.width - 6
                    height: 30
                    levels: root.levels
                    progress: root.playbackProgress
                    progressColor: root.atRight ? Style.outgoingVoiceWaveProgressColor
                                                : Style.incomingVoiceWaveProgressColor
                    backgroundColor: root.atRight ? Style.outgoingVoiceWaveBackgroundColor
                                                  : Style.incomingVoiceWaveBackgroundColor

                    MouseArea {
                        anchors.fill: parent
                        enabled: root.playingOrPaused
                        onClicked: {
                            var p = root.presenter()
                            if (p)
                                p.seekVoiceMessage(mouse.x / wave.width * 100)
                        }
                    }
                }

                Item { width: 1; height: 10 }

                DetailText {
                    objectName: "voiceTime"
                    color: root.style.headerTextColor
                    text: root.timeText
                }
            }
        }
    }
}
