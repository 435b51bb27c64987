import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import QtQuick.Window 2.12
import QtMultimedia 5.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The window of one call: the other party, the call's state or running time, and its buttons.
Window {
    id: root
    objectName: "callWindow"

    property var presenter
    property int groupCount: 0
    property bool isTalking: false
    property bool showGroupMembers: false
    property int groupMemberDelegateWidth: 75
    property bool shown: false
    readonly property alias elapsedSecs: callTimer.elapsedSecs
    readonly property alias stateText: stateLine.text
    readonly property bool incomingButtons: buttons.currentItem === incomingRow
    readonly property alias closing: closeTimer.running
    readonly property alias soundSource: sound.source
    readonly property bool soundPlaying: sound.playbackState === Audio.PlayingState

    function formattedTimeFromSecs(secs) {
        var minutes = Math.floor(secs / 60)
        var seconds = secs % 60
        return (minutes < 10 ? "0" : "") + minutes + ":" + (seconds < 10 ? "0" : "") + seconds
    }

    function stateOr(error) {
        return error !== "" ? error : root.presenter.state
    }

    function play(name) {
        sound.stop()
        sound.source = Theme.sounds[name]
        sound.play()
    }

    function showWindow(animation) {
        shown = true
        root.show()
        animation.restart()
    }

    function setButtons(row) {
        if (buttons.currentItem !== row)
            buttons.replace(row, QQC.StackView.Immediate)
    }

    function onIncomingCall(error) {
        stateLine.text = stateOr(error)
        isTalking = false
        setButtons(incomingRow)
        showWindow(incomingAnimation)
        play("ringing")
    }

    function onOutgoingCall(error) {
        stateLine.text = stateOr(error)
        isTalking = false
        setButtons(inCallRow)
        showWindow(outgoingAnimation)
        play("dialing")
    }

    function onOfflineCall(error) {
        stateLine.text = error
        isTalking = false
        setButtons(inCallRow)
        closeTimer.start()
        callTimer.stop()
        showWindow(outgoingAnimation)
        play("ending")
    }

    function onEstablishingCall(error) {
        stateLine.text = stateOr(error)
        isTalking = false
        // An answered call that never gets through has to be ended from here: the incoming
        // row's buttons are spent.
        setButtons(inCallRow)
        if (!shown)
            showWindow(outgoingAnimation)
        sound.stop()
    }

    function onCallEstablished(error) {
        stateLine.text = error
        isTalking = true
        setButtons(inCallRow)
        showGroupMembers = root.presenter.chatType === Chat.GroupChat
        sound.stop()
        if (error === "")
            callTimer.resume()
    }

    function onReconnectingCall(error) {
        stateLine.text = stateOr(error)
        isTalking = false
        callTimer.stop()
        play("reconnecting")
    }

    function onCallContinue(error) {
        stateLine.text = stateOr(error)
        isTalking = true
        // The line is back: the reconnecting tone has nothing more to say.
        sound.stop()
    }

    function onCallEnded(error) {
        if (error !== "")
            stateLine.text = error
        else if (callTimer.elapsedSecs > 0)
            stateLine.text = formattedTimeFromSecs(callTimer.elapsedSecs) + " " + root.presenter.state
        else
            stateLine.text = root.presenter.state
        isTalking = false
        closeTimer.start()
        callTimer.stop()
        play("ending")
    }

    // Without a compositor the rounded corners would stand on black: the window is then filled
    // to its square corners.
    readonly property bool roundCorners: AppUtils.windowsShowThrough()

    width: 300
    height: 500
    color: roundCorners ? "transparent" : Theme.callWindowBackgroundColor
    flags: Qt.Popup | Qt.NoDropShadowWindowHint

    onClosing: close.accepted = false

    Component.onCompleted: {
        var host = root.transientParent
        if (host) {
            root.x = Math.round(host.x + (host.width - root.width) / 2)
            root.y = Math.round(host.y + (host.height - root.height) / 2)
        }
    }

    Component.onDestruction: {
        // A call that came while this window still closed has a window of its own and is the
        // presenter's now: it is not this window's to clear.
        if (root.presenter && (!root.presenter.callWindow || root.presenter.callWindow === root))
            root.presenter.clearCall()
    }

    Audio {
        id: sound
        loops: Audio.Infinite
    }

    // A tick shows the time read from the clock: the ticks follow the animation clock, which
    // runs ahead of real time where frames come faster than the screen's rate.
    Timer {
        id: callTimer
        objectName: "callTimer"
        property int elapsedSecs: -1
        // The seconds counted before this run, its start's tick among them, and when it began.
        property int countedSecs: 0
        property double startedAt: 0
        function resume() {
            if (running)
                return
            countedSecs = elapsedSecs + 1
            startedAt = Date.now()
            start()
        }
        interval: 1000
        repeat: true
        triggeredOnStart: true
        onTriggered: {
            elapsedSecs = countedSecs + Math.max(0, Math.floor((Date.now() - startedAt) / 1000))
            stateLine.text = root.formattedTimeFromSecs(elapsedSecs)
        }
    }

    Timer {
        id: closeTimer
        interval: 3000
        onTriggered: closeAnimation.start()
    }

    ParallelAnimation {
        id: closeAnimation
        NumberAnimation { target: root; property: "y"; to: root.y - root.height / 4; duration: 200 }
        NumberAnimation { target: root; property: "opacity"; to: 0; duration: 200 }
        onStopped: {
            // The keyboard it was given goes back to the main window, not to nowhere.
            if (root.active && root.transientParent)
                root.transientParent.requestActivate()
            root.destroy()
        }
    }

    SequentialAnimation {
        id: incomingAnimation
        property int baseX: root.x
        ScriptAction { script: incomingAnimation.baseX = root.x }
        NumberAnimation { target: root; property: "x"; to: incomingAnimation.baseX + 20; duration: 50 }
        NumberAnimation { target: root; property: "x"; to: incomingAnimation.baseX - 35; duration: 50 }
        NumberAnimation { target: root; property: "x"; to: incomingAnimation.baseX + 10; duration: 50 }
        NumberAnimation { target: root; property: "x"; to: incomingAnimation.baseX - 5; duration: 50 }
        NumberAnimation { target: root; property: "x"; to: incomingAnimation.baseX + 10; duration: 50 }
    }

    SequentialAnimation {
        id: outgoingAnimation
        property int baseY: root.y
        ScriptAction {
            script: {
                outgoingAnimation.baseY = root.y
                root.y = root.y - root.height / 4
                root.opacity = 0
            }
        }
        ParallelAnimation {
            NumberAnimation { target: root; property: "y"; to: outgoingAnimation.baseY; duration: 200 }
            NumberAnimation { target: root; property: "opacity"; from: 0; to: 1; duration: 200 }
        }
    }

    QQC.Page {
        id: page
        anchors.fill: parent
        bottomPadding: 30

        background: Rectangle {
            radius: root.roundCorners ? Style.mediumRadius : 0
            color: Theme.callWindowBackgroundColor
            border.width: Theme.callWindowBorderSize
            border.color: Theme.callWindowBorderColor
        }

        MouseArea {
            property point pressPoint
            anchors.fill: parent
            onPressed: {
                pressPoint = Qt.point(mouse.x, mouse.y)
                // A popup window is not given the keyboard on a click: it asks for it, so that
                // Tab then reaches its buttons.
                root.requestActivate()
            }
            onPositionChanged: {
                root.x += mouse.x - pressPoint.x
                root.y += mouse.y - pressPoint.y
            }
        }

        header: Column {
            topPadding: Style.largeVerticalMargin
            PlainLabel {
                objectName: "callChatName"
                width: page.width
                height: 30
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                wrapMode: Text.Wrap
                maximumLineCount: 1
                font.pixelSize: Style.fontSizeExtraLarge
                color: Theme.callTextColor
                text: root.presenter ? root.presenter.chatName
                                       + (root.showGroupMembers ? " (" + root.groupCount + ")" : "")
                                     : ""
            }
            PlainLabel {
                id: stateLine
                objectName: "callState"
                width: page.width
                horizontalAlignment: Text.AlignHCenter
                color: Theme.callSubTextColor
                font.pixelSize: Style.fontSizeMedium
            }
        }

        contentItem: Item {
            clip: true
            CallBackground {
                objectName: "callBackground"
                anchors.centerIn: parent
                // Whole rings in the space there is, not a square cut out of them.
                scale: Math.min(1, parent.width / width, parent.height / height)
                status: root.isTalking ? CallBackground.Status.Talking
                                       : CallBackground.Status.Connecting
            }
            Image {
                objectName: "callLoadIndicator"
                anchors.centerIn: parent
                source: Theme.images.callLoadIndicator
                // Drawn from the vector at the screen's pixels, not its own 1x size scaled up.
                sourceSize: Theme.images.callLoadIndicatorSize
                RotationAnimation on rotation {
                    from: 0; to: 360; duration: 1500; loops: Animation.Infinite
                    running: root.visible
                }
            }
            Avatar {
                anchors.centerIn: parent
                size: Avatar.Size.Big
                text: root.presenter ? root.presenter.chatName : ""
                url: root.presenter ? root.presenter.chatAvatarUrl : ""
            }
        }

        footer: QQC.StackView {
            id: buttons
            width: page.width
            height: 170
            initialItem: inCallRow
        }
    }

    Item {
        id: incomingRow
        visible: false
        Row {
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            height: 100
            spacing: 60
            CallButton {
                id: rejectButton
                objectName: "rejectCallButton"
                anchors.verticalCenter: parent.verticalCenter
                property int role: Style.RoleDestructive
                normalColor: Theme.callRejectButtonBackgroundColor
                hoveredColor: Theme.callRejectHoveredButtonBackgroundColor
                icon.source: Theme.images.rejectCall
                onClicked: {
                    rejectButton.enabled = false
                    acceptButton.enabled = false
                    closeTimer.start()
                    root.presenter.rejectCall(root.presenter.chatId)
                }
            }
            CallButton {
                id: acceptButton
                objectName: "acceptCallButton"
                anchors.verticalCenter: parent.verticalCenter
                normalColor: Theme.callAcceptButtonBackgroundColor
                hoveredColor: Theme.callAcceptHoveredButtonBackgroundColor
                icon.source: Theme.images.acceptCall
                onClicked: {
                    rejectButton.enabled = false
                    acceptButton.enabled = false
                    root.presenter.acceptCall(root.presenter.chatId)
                }
            }
        }
    }

    Item {
        id: inCallRow
        visible: false
        ListView {
            id: members
            objectName: "callGroupMembers"
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            height: 70
            visible: root.showGroupMembers
            orientation: ListView.Horizontal
            clip: true
            model: root.presenter ? root.presenter.contactModel : null
            onCountChanged: {
                width = Math.min(count * root.groupMemberDelegateWidth, root.width)
                root.groupCount = count
            }
            QQC.ScrollBar.horizontal: QQC.ScrollBar {
                policy: members.count * root.groupMemberDelegateWidth > root.width
                        ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
            }
            delegate: Column {
                width: root.groupMemberDelegateWidth
                Avatar {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: Avatar.Size.Medium
                    text: model.contactName
                    url: model.contactAvatarUrl
                }
                PlainLabel {
                    width: parent.width
                    height: 30
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    color: Theme.callSubTextColor
                    text: model.contactName
                }
            }
        }
        Row {
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            height: 100
            spacing: 60
            CallButton {
                id: hangupButton
                objectName: "hangupCallButton"
                anchors.verticalCenter: parent.verticalCenter
                property int role: Style.RoleDestructive
                normalColor: Theme.callRejectButtonBackgroundColor
                hoveredColor: Theme.callRejectHoveredButtonBackgroundColor
                icon.source: Theme.images.rejectCall
                onClicked: {
                    closeTimer.start()
                    hangupButton.enabled = false
                    muteButton.enabled = false
                    root.presenter.hangupCall(root.presenter.chatId)
                }
            }
            CallButton {
                id: muteButton
                objectName: "muteCallButton"
                anchors.verticalCenter: parent.verticalCenter
                readonly property bool muted: root.presenter ? root.presenter.muted : false
                normalColor: muted ? Theme.callActiveButtonBackgroundColor
                                   : Theme.callButtonBackgroundColor
                hoveredColor: muted ? Theme.callActiveButtonBackgroundColor
                                    : Theme.callHoveredButtonBackgroundColor
                icon.source: muted || !enabled ? Theme.images.callMicMuteActivated
                                               : Theme.images.callMicMute
                onClicked: root.presenter.toggleMute(root.presenter.chatId)
            }
        }
    }
}
