import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// Accounts the service found for the typed text.
ListView {
    id: root

    signal contactInfoClicked(var contactId)

    header: Column {
        width: root.width

        SectionTitle {
            width: parent.width
            topPadding: 4
            bottomPadding: 4
            horizontalAlignment: Text.AlignLeft
            text: qsTr("Global search")
        }
        HorizontalLine {
            width: parent.width
        }
    }

    delegate: ContactDelegate {
        objectName: "GlobalContactDelegate"
        width: root.width
        contactId: model.contactId
        avatarUrl: model.contactAvatarUrl || ""
        avatarText: model.contactName
        contactName: model.contactName
        details: model.contactCredentials || ""
        checkable: false
        onContactInfoClicked: root.contactInfoClicked(contactId)
    }
}
