import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The top of a chat: its picture and name, the offers for an unknown contact, search, call and
// the details menu.
QQC.Control {
    id: root

    property var chatId: 0
    property string title
    property string detailText
    property url avatarUrl
    property bool showContactActions: false
    property bool canSearch: false
    property bool searchActive: false
    property bool canCall: false
    property bool busy: false
    property var detailsMenu: null

    signal clicked()
    signal addContact()
    signal blockContact()
    signal startSearch()
    signal startCall(var chatId)

    objectName: "chatWorkspaceHeader"
    implicitHeight: Theme.pageHeaderBaseHeight
    implicitWidth: 240
    horizontalPadding: 16

    contentItem: Item {
        TapHandler {
            onTapped: root.clicked()
        }

        Row {
            id: row
            anchors.fill: parent
            spacing: 16

            Avatar {
                id: avatar
                objectName: "chatAvatar"
                anchors.verticalCenter: parent.verticalCenter
                size: Avatar.Size.Medium
                text: root.title
                url: root.avatarUrl
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - avatar.width - buttons.width - 2 * row.spacing

                Subtitle {
                    objectName: "chatTitle"
                    width: parent.width
                    // A right-to-left title starts beside the picture too.
                    horizontalAlignment: Text.AlignLeft
                    text: root.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }

                DetailText {
                    objectName: "chatDetail"
                    width: parent.width
                    visible: text !== ""
                    text: root.detailText
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
            }

            Row {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                spacing: 16

                TextButton {
                    objectName: "addContactButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.showContactActions
                    text: qsTr("Add")
                    onClicked: root.addContact()
                }

                TextButton {
                    objectName: "blockContactButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.showContactActions
                    role: Style.RoleDestructive
                    text: qsTr("Block")
                    onClicked: root.blockContact()
                }

                IconButton {
                    objectName: "searchButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.canSearch
                    activated: root.searchActive
                    iconName: "search"
                    onClicked: root.startSearch()
                }

                IconButton {
                    objectName: "callButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.canCall
                    // The icon has no hovered picture: its activated one marks the pointer, and
                    // Tab's focus too.
                    activated: hovered || visualFocus
                    iconName: "phone20"
                    onClicked: root.startCall(root.chatId)
                }

                IconButton {
                    id: detailsButton
                    objectName: "detailsMenuButton"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: root.detailsMenu !== null
                    iconName: "openMenu"
                    iconSize: Qt.size(12, 20)
                    onClicked: root.detailsMenu.popup(detailsButton, 0, detailsButton.height)
                }
            }
        }
    }

    background: WorkspaceHeaderBackground {
        IndeterminateProgressBar {
            anchors.bottom: parent.bottom
            width: parent.width
            active: root.busy
        }
    }
}
