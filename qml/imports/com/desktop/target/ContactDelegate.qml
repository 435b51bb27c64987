import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

// One row of a contact list; a click asks for the contact's details.
MediumEntryDelegate {
    id: root

    property var contactId
    property bool showLine: true
    property alias avatarUrl: avatar.url
    property alias avatarText: avatar.text
    property alias contactName: nameText.text
    property alias details: detailsText.text
    property alias checkBox: check

    signal contactOpenChatClicked()
    signal contactInfoClicked()

    keepUncheckable: true
    secondLineShown: detailsText.text !== ""
    onClicked: contactInfoClicked()

    indicatorControl.children: Avatar {
        id: avatar
        anchors.centerIn: parent
        size: Avatar.Size.Medium
    }

    firstLine.children: NormalText {
        id: nameText
        width: parent.width
        // A right-to-left name starts beside the avatar too.
        horizontalAlignment: Text.AlignLeft
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    secondLine.children: DetailText {
        id: detailsText
        width: parent.width
        visible: text !== ""
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    CheckIndicator {
        id: check
        parent: root.entry.layout
        width: Style.iconButtonWidth
        height: Style.iconButtonHeight
        visible: root.checkable
        checked: root.checked
    }

    background: ItemDelegateBackground {
        down: root.down
        highlighted: root.highlighted
        // The hovered look also marks the focus that Tab gave.
        hovered: root.hovered || root.visualFocus

        HorizontalLine {
            visible: root.showLine
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: root.decorationMargin
        }
    }
}
