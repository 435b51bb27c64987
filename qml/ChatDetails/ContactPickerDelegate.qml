import QtQuick 2.12
import com.desktop.target 1.0

// A contact row of the member pickers with its check mark.
ContactDelegate {
    id: root

    property bool picked: false

    objectName: "ContactDelegate"
    contactId: model.contactId
    avatarUrl: model.contactAvatarUrl || ""
    avatarText: model.contactName
    contactName: model.contactName
    details: model.contactCompanyName || ""
    checkable: false
    checkBox.visible: true
    checkBox.checked: picked
}
