import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.models 1.0
import com.desktop.target 1.0

// Contacts grouped under their first letter.
ListView {
    id: root

    property alias contactListModel: filtered.sourceModel
    property alias filterString: filtered.filterString
    property alias ignoredIds: filtered.ignoredContactIds

    signal contactOpenChatClicked(var contactId)
    signal contactInfoClicked(var contactId)

    model: FilteredContactListModel {
        id: filtered
    }

    section.property: "contactName"
    section.criteria: ViewSection.FirstCharacter
    section.delegate: Column {
        width: root.width

        SectionTitle {
            width: parent.width
            topPadding: 4
            bottomPadding: 4
            horizontalAlignment: Text.AlignLeft
            color: Style.mainTextColor
            text: section
        }
        HorizontalLine {
            width: parent.width
        }
    }

    delegate: ContactDelegate {
        objectName: "ContactDelegate"
        width: root.width
        contactId: model.contactId
        avatarUrl: model.contactAvatarUrl || ""
        avatarText: model.contactName
        contactName: model.contactName
        details: model.contactCompanyName || ""
        checkable: false
        highlighted: typeof mainwindow !== "undefined"
                     && String(mainwindow.currentContactId) === String(model.contactId)
        onContactInfoClicked: root.contactInfoClicked(contactId)
        onContactOpenChatClicked: root.contactOpenChatClicked(contactId)
    }
}
