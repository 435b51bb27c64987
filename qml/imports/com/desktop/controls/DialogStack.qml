pragma Singleton
import QtQuick 2.12

// The dialogs of the window: stackable dialogs hide the one beneath them and come back in
// order; a non-stackable dialog shows over the current one for as long as it is open.
QtObject {
    id: stack

    property var window: null
    property var overlay: window ? window.overlay : null
    property var dialogStack: []
    property var currentStackableDialog: null
    property var currentDialog: null
    property bool uiBlocked: currentStackableDialog !== null
                             && currentStackableDialog.blockerDialog === true
    property int level: 0

    // dialogFile: a URL the caller resolved with Qt.resolvedUrl, or a name beside this file.
    function push(dialogFile, properties) {
        var component = Qt.createComponent(dialogFile)
        if (component.status !== Component.Ready) {
            console.error("DialogStack:", component.errorString())
            return null
        }
        var initial = Object.assign({}, properties || {})
        initial.createdByStack = true
        var dialog = component.createObject(overlay, initial)
        if (dialog === null) {
            console.error("DialogStack: cannot create", dialogFile, component.errorString())
            return null
        }
        dialog.open()
        return dialog
    }

    // Destruction waits until hiding has finished.
    function dispose(dialog) {
        if (dialog.createdByStack)
            dialog.destroy(100)
    }

    function pop() {
        var dialog = currentStackableDialog
        if (dialog !== null) {
            dialog.visible = false
            dispose(dialog)
        }
        var rest = dialogStack.slice(0, Math.max(0, dialogStack.length - 1))
        dialogStack = rest
        if (rest.length > 0) {
            currentStackableDialog = rest[rest.length - 1]
            currentStackableDialog.visible = true
        } else {
            currentStackableDialog = null
        }
        level = dialogStack.length
    }

    function clear() {
        var dialogs = dialogStack
        dialogStack = []
        currentStackableDialog = null
        level = 0
        dialogs.forEach(function (dialog) {
            dialog.visible = false
            dispose(dialog)
        })
    }

    function blockUi() {
        if (uiBlocked) {
            console.warn("DialogStack: Invalid blockUi() call")
            console.trace()
            return
        }
        push("UiBlockerDialog.qml")
    }

    function unblockUi() {
        if (!uiBlocked) {
            console.warn("DialogStack: Invalid unblockUi() call")
            console.trace()
            return
        }
        currentStackableDialog.accept()
    }

    function onDialogOpened(dialog) {
        if (dialog.stackable) {
            if (dialogStack.indexOf(dialog) < 0) {
                var previous = currentStackableDialog
                dialogStack = dialogStack.concat([dialog])
                currentStackableDialog = dialog
                if (previous !== null && previous !== dialog)
                    previous.visible = false
            } else {
                currentStackableDialog = dialog
            }
        } else {
            currentDialog = dialog
            if (currentStackableDialog !== null)
                currentStackableDialog.visible = false
        }
        level = dialogStack.length
    }

    // Hiding closes a stackable dialog too, so only its signals say why it went.
    function onDialogClosed(dialog) {
        // A dialog being destroyed reports its closing without itself.
        if (!dialog || dialog.stackable || dialog !== currentDialog)
            return
        currentDialog = null
        if (currentStackableDialog !== null)
            currentStackableDialog.visible = true
    }

    property Connections stackableDialogConnections: Connections {
        target: stack.currentStackableDialog
        ignoreUnknownSignals: true
        function onGoBack() {
            stack.pop()
        }
        function onAccepted() {
            stack.pop()
        }
        function onRejected() {
            stack.clear()
        }
    }
}
