import QtQuick 2.12
import com.desktop.project 1.0

// The call presenter of the main window: each call's events open and drive its window.
CallPresenter {
    id: root

    property var callWindow
    // The item the call windows belong to, and the alert for the presenter's warnings.
    property Item windowParent
    property var alert: null

    function createWindow() {
        var component = Qt.createComponent("CallWindow.qml")
        if (component.status !== Component.Ready) {
            console.warn(component.errorString())
            return null
        }
        callWindow = component.createObject(windowParent, { presenter: root })
        return callWindow
    }

    function isCurrent(chatId) {
        return String(chatId) === String(root.chatId)
    }

    onIncomingCall: {
        var window = createWindow()
        if (window)
            window.onIncomingCall(error)
    }
    onOutgoingCall: {
        var window = createWindow()
        if (window)
            window.onOutgoingCall(error)
    }
    onOfflineCall: {
        var window = createWindow()
        if (window)
            window.onOfflineCall(error)
    }
    onEstablishingCall: {
        if (!isCurrent(chatId))
            return
        if (!callWindow)
            createWindow()
        if (callWindow)
            callWindow.onEstablishingCall(error)
    }
    onCallEstablished: {
        if (isCurrent(chatId) && callWindow)
            callWindow.onCallEstablished(error)
    }
    onReconnectingCall: {
        if (isCurrent(chatId) && callWindow)
            callWindow.onReconnectingCall(error)
    }
    onContinueCall: {
        if (isCurrent(chatId) && callWindow)
            callWindow.onCallContinue(error)
    }
    onCallEnded: {
        // The end of another chat's call, such as a group call that rang unheard while this one
        // ran, leaves this call's window to it: let go, the window would miss its own end.
        if (!isCurrent(chatId))
            return
        if (callWindow)
            callWindow.onCallEnded(error)
        callWindow = undefined
    }
    onShowWarning: {
        if (!alert)
            return
        alert.title = qsTr("Warning")
        alert.text = warning
        alert.open()
    }
}
