import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0
import "../ChatDetails"

// Second step of a new group or channel: its members. The user is one of them, so a chat
// needs at least one more.
StackableDialog {
    id: root
    objectName: "newChatMembersDialog"

    property var model: null
    property int maxGroupSize: 0
    property var presenter: null
    readonly property int inGroupCount: (presenter ? presenter.contacts.length : 0) + 1

    signal createNewGroup()

    function isPicked(contactId) {
        var contacts = presenter ? presenter.contacts : []
        for (var i = 0; i < contacts.length; ++i) {
            if (String(contacts[i]) === String(contactId))
                return true
        }
        return false
    }

    function toggle(contactId) {
        if (isPicked(contactId))
            presenter.removeContact(contactId)
        else if (inGroupCount < maxGroupSize)
            presenter.addContact(contactId)
    }

    onAccepted: createNewGroup()

    header: MembersDialogHeader {
        id: header
        title: qsTr("Add members")
        subtitle: root.inGroupCount + " / " + root.maxGroupSize
        showSearchField: true
        onClose: root.tryClose()
        onGoBack: root.tryGoBack()
    }

    contentItem: Item {
        implicitHeight: Math.max(list.contentHeight, placeholder.visible ? 300 : 0)

        ListView {
            id: list
            objectName: "newChatContactList"
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: FilteredContactListModel {
                sourceModel: root.model
                filterString: header.filter
            }
            delegate: ContactPickerDelegate {
                width: list.width
                height: 64
                verticalPadding: 0
                showLine: false
                picked: root.isPicked(model.contactId)
                onContactInfoClicked: root.toggle(contactId)
            }
            QQC.ScrollBar.vertical: QQC.ScrollBar {}
        }
        ViewPlaceholder {
            id: placeholder
            objectName: "nothingFoundPlaceholder"
            anchors.fill: parent
            visible: list.count === 0 && header.filter !== ""
            iconName: "nothingFound"
        }
    }

    footer: QQC.DialogButtonBox {
        TextButton {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            onClicked: root.canGoBack ? root.goBack() : root.reject()
        }
        TextButton {
            objectName: "createButton"
            text: qsTr("Create")
            enabled: root.inGroupCount > 1
            onClicked: root.accept()
        }
    }
}
