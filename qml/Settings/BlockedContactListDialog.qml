import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The contacts the user blocked, each to unblock after a confirmation.
StackableDialog {
    id: root
    objectName: "blockedContactListDialog"

    signal showToast(string text)

    title: qsTr("Blocked contacts")
    showHeaderSeparator: list.contentY > list.originY

    BlockedContactListModel {
        id: blocked
        onContactUnblockedResult: root.showToast(succeeded ? qsTr("Contact unblocked")
                                                           : qsTr("Unable to unblock contact"))
    }

    property var pendingContactId: 0

    function confirmUnblock(contactId, displayName) {
        pendingContactId = contactId
        var name = FormatUtils.isolatedInSentence(displayName)
        DialogStack.push(Qt.resolvedUrl("../imports/com/desktop/common/SimpleDialog.qml"), {
            objectName: "unblockConfirmation",
            title: qsTr("Unblock %1?").arg(name),
            description: qsTr("You'll receive messages and calls from %1").arg(name),
            buttonModel: unblockButtons
        })
    }

    function unblockConfirmed() {
        DialogStack.pop()
        blocked.unblock(pendingContactId)
    }

    // Declared elements, since get() keeps the functions they hold.
    ListModel {
        id: unblockButtons
        ListElement {
            text: qsTr("Unblock")
            backgroundRadius: 0
            clicked: function () { root.unblockConfirmed() }
        }
        ListElement {
            text: qsTr("Cancel")
            backgroundRadius: 16
            clicked: function () { DialogStack.pop() }
        }
    }

    contentItem: ListView {
        id: list
        objectName: "blockedList"
        clip: true
        implicitHeight: contentHeight
        model: blocked
        QQC.ScrollBar.vertical: QQC.ScrollBar { }

        delegate: SmallEntryDelegate {
            id: row
            objectName: "blocked_" + index
            width: list.width
            hoverEnabled: false
            // Nothing to do on the row itself: Tab goes to its "Unblock".
            focusPolicy: Qt.NoFocus
            itemIndex: index
            avatarUrl: model.avatarUrl
            avatarText: model.displayName
            text: model.displayName

            ClickableText {
                objectName: "unblockButton"
                anchors.right: parent.right
                anchors.rightMargin: Style.largePadding
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Unblock")
                onClicked: root.confirmUnblock(model.contactId, model.displayName)
            }
        }

        footer: Rectangle {
            objectName: "blockedPlaceholder"
            width: list.width
            height: list.count === 0 ? 300 : Style.smallPadding
            color: Style.mainBackgroundColor
            radius: root.background ? root.background.radius || 0 : 0

            ViewPlaceholder {
                anchors.fill: parent
                visible: list.count === 0
                iconName: "blockedContactListEmpty"
                text: qsTr("No blocked contacts")
            }
        }
    }
}
