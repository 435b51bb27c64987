import QtQuick 2.15
import QtQuick 2.15 as Q
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0

// The contacts offered for the mention term under the editor's cursor.
Q.ListView {
    id: root

    readonly property int maximumHeight: 203

    signal suggestionAccepted(var contactId, string displayName)

    function acceptCurrentSuggestion() {
        var item = currentItem
        if (item)
            acceptSuggestion(item.contactId, item.contactName)
    }

    function acceptSuggestion(contactId, displayName) {
        suggestionAccepted(contactId, displayName)
        visible = false
    }

    objectName: "suggestedMentions"
    height: Math.min(contentHeight + topMargin + bottomMargin, maximumHeight)
    topMargin: 10
    clip: contentHeight + topMargin + bottomMargin > maximumHeight
    reuseItems: true
    currentIndex: 0
    boundsBehavior: Flickable.StopAtBounds

    QQC.ScrollBar.vertical: QQC.ScrollBar {}

    Rectangle {
        parent: root
        z: -1
        anchors.fill: parent
        color: Style.mainBackgroundColor
    }

    HorizontalLine {
        parent: root
        width: root.width
        anchors.top: parent.top
    }

    delegate: SuggestedMentionItem {
        width: root.width
        contactId: model.contactId
        contactName: model.contactName
        contactAvatarUrl: model.contactAvatarUrl
        contactCredentials: model.contactCredentials
        highlighted: ListView.isCurrentItem
        onClicked: root.acceptSuggestion(contactId, contactName)
    }
}
