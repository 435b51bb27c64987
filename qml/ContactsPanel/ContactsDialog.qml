import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import QtQuick.Templates 2.12 as T
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The user's contacts with the service's search below them; a contact found by the search is
// not listed twice.
StackableDialog {
    id: root
    objectName: "contactsDialog"

    property alias filter: searchField.text
    readonly property int localCount: localRepeater.count
    readonly property int globalCount: globalRepeater.count
    readonly property bool showsPlaceholder: localCount === 0
                                             && (filter === "" || globalCount === 0)
    readonly property int minimumContentHeight: 300

    signal openContact(var contactId)

    function updateIgnoredIds() {
        var model = searchPresenter.searchResultModel
        var ids = []
        for (var i = 0; i < model.rowCount(); ++i)
            ids.push(model.data(model.index(i, 0), ContactListModelRoles.ContactIdRole))
        localModel.ignoredContactIds = ids
    }

    title: qsTr("Contacts")
    showHeaderSeparator: false
    closePolicy: searchField.activeFocus ? T.Popup.CloseOnPressOutside
                                         : T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    onOpened: searchField.forceActiveFocus()

    ContactListModel {
        id: contactsModel
    }

    ContactSearchPresenter {
        id: searchPresenter
        credentials: root.filter
    }

    Connections {
        target: searchPresenter.searchResultModel
        function onRowsInserted() { Qt.callLater(root.updateIgnoredIds) }
        function onRowsRemoved() { Qt.callLater(root.updateIgnoredIds) }
        function onModelReset() { Qt.callLater(root.updateIgnoredIds) }
    }

    contentItem: Item {
        implicitHeight: searchField.height + flickable.implicitHeight + 12 + 8

        SearchField {
            id: searchField
            objectName: "contactsSearchField"
            x: 16
            width: parent.width - 32
            focus: true
            Keys.onEscapePressed: {
                if (text !== "")
                    clear()
                else
                    root.tryClose()
            }
        }
        HorizontalLine {
            anchors.bottom: flickable.top
            width: parent.width
            visible: !flickable.atYBeginning
        }
        Flickable {
            id: flickable
            objectName: "contactsFlickable"
            y: searchField.height + 12
            width: parent.width
            readonly property real listsHeight: lists.implicitHeight
            implicitHeight: root.showsPlaceholder ? root.minimumContentHeight
                                                  : Math.max(root.minimumContentHeight, listsHeight)
            height: Math.max(0, parent.height - y - 8)
            clip: true
            contentHeight: root.showsPlaceholder ? height : listsHeight
            boundsBehavior: Flickable.StopAtBounds
            QQC.ScrollBar.vertical: QQC.ScrollBar {}

            Column {
                id: lists
                width: flickable.width
                visible: !root.showsPlaceholder

                Repeater {
                    id: localRepeater
                    objectName: "localContacts"
                    model: FilteredContactListModel {
                        id: localModel
                        sourceModel: contactsModel
                        filterString: root.filter
                    }
                    delegate: ContactDelegate {
                        objectName: "ContactDelegate"
                        width: lists.width
                        height: 64
                        verticalPadding: 0
                        showLine: false
                        checkable: false
                        contactId: model.contactId
                        avatarUrl: model.contactAvatarUrl || ""
                        avatarText: model.contactName
                        contactName: model.contactName
                        details: model.contactCompanyName || ""
                        onContactInfoClicked: root.openContact(contactId)
                    }
                }
                Repeater {
                    id: globalRepeater
                    objectName: "globalContacts"
                    model: searchPresenter.searchResultModel
                    delegate: ContactDelegate {
                        objectName: "GlobalContactDelegate"
                        width: lists.width
                        height: 64
                        verticalPadding: 0
                        showLine: false
                        checkable: false
                        contactId: model.contactId
                        avatarUrl: model.contactAvatarUrl || ""
                        avatarText: model.contactName
                        contactName: model.contactName
                        details: model.contactCompanyName || ""
                        onContactInfoClicked: root.openContact(contactId)
                    }
                }
            }

            ViewPlaceholder {
                objectName: "contactsPlaceholder"
                visible: root.showsPlaceholder
                width: flickable.width
                height: root.minimumContentHeight
                iconName: "contactListEmpty"
                text: root.filter === "" ? qsTr("You don't have any contacts")
                                         : searchPresenter.searchResult
                background: Rectangle { color: Style.mainBackgroundColor }
            }
        }
    }

    // Closes the bottom with the dialog's corners.
    Rectangle {
        parent: root.background
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 6
        radius: Style.smallRadius
        color: Style.mainBackgroundColor
    }
}
