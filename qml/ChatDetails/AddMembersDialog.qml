import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "../ContactsPanel"

// Contacts to add to a chat; the chat's current members count against its limit.
StackableDialog {
    id: root
    objectName: "addMembersDialog"

    property alias model: contactList.contactListModel
    property int maxGroupSize: 0
    property var presenter: null
    property var addedMembersIds: []
    property var alreadyInGroupIds: []
    readonly property int alreadyInGroupCount: addedMembersIds.length + alreadyInGroupIds.length

    function indexOfId(ids, contactId) {
        for (var i = 0; i < ids.length; ++i) {
            if (String(ids[i]) === String(contactId))
                return i
        }
        return -1
    }

    function toggle(contactId) {
        var index = indexOfId(addedMembersIds, contactId)
        if (index >= 0) {
            var rest = addedMembersIds.slice()
            rest.splice(index, 1)
            addedMembersIds = rest
        } else if (alreadyInGroupCount < maxGroupSize) {
            addedMembersIds = addedMembersIds.concat([contactId])
        }
    }

    Component.onCompleted: {
        var members = presenter ? presenter.chatMembers : null
        var ids = []
        if (members) {
            for (var i = 0; i < members.rowCount(); ++i)
                ids.push(members.data(members.index(i, 0), ContactListModelRoles.ContactIdRole))
        }
        alreadyInGroupIds = ids
    }

    header: MembersDialogHeader {
        id: header
        title: qsTr("Add members")
        subtitle: root.alreadyInGroupCount + " / " + root.maxGroupSize
        showSearchField: true
        onClose: root.tryClose()
        onGoBack: root.tryGoBack()
    }

    contentItem: Item {
        implicitHeight: contactList.visible ? contactList.contentHeight : 300

        ContactListView {
            id: contactList
            objectName: "addMembersList"
            anchors.fill: parent
            clip: true
            visible: count > 0
            QQC.ScrollBar.vertical: QQC.ScrollBar {}
            filterString: header.filter
            ignoredIds: root.alreadyInGroupIds
            delegate: ContactPickerDelegate {
                width: contactList.width
                picked: root.indexOfId(root.addedMembersIds, model.contactId) >= 0
                onContactInfoClicked: root.toggle(contactId)
            }
        }
        ViewPlaceholder {
            objectName: "addMembersPlaceholder"
            visible: !contactList.visible
            anchors.fill: parent
            iconName: header.filter === "" ? "contactListEmpty" : "nothingFound"
            text: header.filter === "" ? qsTr("All contacts already added") : ""
        }
    }

    footer: QQC.DialogButtonBox {
        background: Rectangle {
            radius: Style.smallRadius
            color: Style.mainBackgroundColor
        }

        TextButton {
            objectName: "cancelButton"
            text: qsTr("Cancel")
            onClicked: root.goBack()
        }
        TextButton {
            objectName: "addMembersButton"
            text: qsTr("Add members")
            enabled: root.addedMembersIds.length > 0
            onClicked: {
                root.presenter.addMembers(root.addedMembersIds)
                root.goBack()
            }
        }
    }
}
