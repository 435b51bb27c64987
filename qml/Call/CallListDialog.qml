import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The call history: search, call back, delete one record or clear them all.
StackableDialog {
    id: root
    objectName: "callListDialog"

    property var model: CallListModel {}
    property var callPresenter
    property var pendingCall: null
    readonly property bool showPlaceholder: callList.count === 0
    readonly property string placeholderText: {
        if (!showPlaceholder)
            return ""
        return model.filter === "" ? qsTr("No calls", "Empty placeholder for call list")
                                   : qsTr("No result", "Filter not found any calls")
    }

    title: qsTr("Calls")
    closePolicy: searchField.activeFocus ? QQC.Popup.CloseOnPressOutside
                                         : QQC.Popup.CloseOnEscape | QQC.Popup.CloseOnPressOutside

    onOpened: searchField.forceActiveFocus()

    function confirmCall(chatId, name) {
        pendingCall = chatId
        callConfirmation.title = qsTr("Call %1", "Call to contact name")
                                 .arg(FormatUtils.isolatedInSentence(name))
        callConfirmation.open()
    }

    detailsMenu: Menu {
        MenuItem {
            objectName: "clearHistoryAction"
            text: qsTr("Clear History")
            onTriggered: clearConfirmation.open()
        }
    }

    contentItem: Column {
        SearchField {
            id: searchField
            objectName: "callSearchField"
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            onTextChanged: root.model.filter = text
            Keys.onEscapePressed: {
                if (text !== "")
                    text = ""
                else
                    root.tryClose()
            }
        }
        HorizontalLine {
            width: parent.width
            visible: !flickable.atYBeginning
        }
        Flickable {
            id: flickable
            objectName: "callFlickable"
            width: parent.width
            height: 400
            clip: true
            contentHeight: root.showPlaceholder || callList.height < 300 ? 300 : callList.height
            onAtYEndChanged: root.model.fetchMore()
            QQC.ScrollBar.vertical: QQC.ScrollBar {}

            ListView {
                id: callList
                objectName: "callList"
                width: flickable.width
                // Never empty, or no first row would be made to give it a height.
                height: Math.max(contentHeight, 1)
                interactive: false
                model: root.model
                delegate: CallDelegate {
                    objectName: "callRow"
                    width: callList.width
                    height: 80
                    contactName: model.callerName
                    avatarText: model.callerName
                    avatarUrl: model.callerAvatarUrl
                    state: model.state
                    duration: model.duration
                    dateTime: model.dateTime
                    onLeftButtonClicked: root.confirmCall(model.chatId, model.callerName)
                    onRightButtonClicked: {
                        rowMenu.recordId = model.coreId
                        rowMenu.popup()
                    }
                }
            }

            ViewPlaceholder {
                objectName: "callPlaceholder"
                anchors.fill: parent
                visible: root.showPlaceholder
                iconName: "callsEmpty"
                text: root.placeholderText
            }
        }
    }

    Menu {
        id: rowMenu
        property var recordId
        MenuItem {
            objectName: "deleteCallAction"
            text: qsTr("Delete")
            icon.name: "delete20"
            property int role: Style.RoleDestructive
            onTriggered: root.model.deleteRecord(rowMenu.recordId)
        }
    }

    ConfirmationDialog {
        id: clearConfirmation
        objectName: "clearCallsConfirmation"
        parent: QQC.Overlay.overlay
        anchors.centerIn: parent
        text: qsTr("Do you really want to clear your call history?")
        acceptButtonText: qsTr("Clear")
        acceptButtonRole: Style.RoleDestructive
        rejectButtonText: qsTr("Cancel")
        onAccepted: root.model.clearHistory()
    }

    ConfirmationDialog {
        id: callConfirmation
        objectName: "callConfirmation"
        parent: QQC.Overlay.overlay
        anchors.centerIn: parent
        acceptButtonText: qsTr("Call", "Make actual call")
        rejectButtonText: qsTr("Cancel")
        onAccepted: {
            if (root.callPresenter)
                root.callPresenter.startCall(root.pendingCall)
        }
    }
}
