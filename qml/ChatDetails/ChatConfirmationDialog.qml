import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

// Asks before an action on a chat and runs the action's callback on acceptance.
ConfirmationDialog {
    id: root
    objectName: "chatConfirmation"

    property var callback: null

    function ask(question, action, destructive) {
        text = question
        callback = action
        acceptButtonRole = destructive === false ? Style.RoleNone : Style.RoleDestructive
        open()
    }

    onAccepted: {
        var action = callback
        callback = null
        if (action)
            action()
        else
            console.error("Unhandled confirmation result")
    }
    onRejected: callback = null
}
