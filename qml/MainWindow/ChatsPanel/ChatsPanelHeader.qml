import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

Control {
    id: root

    property alias searchText: searchField.text

    signal openSideMenu()
    signal tryAcceptSearch()

    function openGlobalSearch() {
        searchField.forceActiveFocus()
    }

    function typeIntoSearch(text) {
        searchField.forceActiveFocus()
        searchField.insert(searchField.cursorPosition, text)
    }

    function closeGlobalSearch() {
        searchField.clear()
    }

    height: Theme.pageHeaderBaseHeight
    horizontalPadding: Style.largePadding

    onActiveFocusChanged: {
        if (activeFocus)
            searchField.forceActiveFocus()
    }

    contentItem: Row {
        spacing: Style.largePadding

        IconButton {
            id: menuButton
            objectName: "sideMenuButton"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "sideMenu"
            // A click leaves the keyboard where it was: the side menu gives the focus back on
            // closing, and on this button the next space typed would open the menu again.
            focusPolicy: Qt.TabFocus
            onClicked: root.openSideMenu()
        }

        SearchField {
            id: searchField
            objectName: "chatSearchField"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - menuButton.width - parent.spacing
            placeholderText: qsTr("Chat search")
            Keys.onEscapePressed: root.closeGlobalSearch()
            Keys.onReturnPressed: root.tryAcceptSearch()
            Keys.onEnterPressed: root.tryAcceptSearch()
        }
    }

    background: Rectangle {
        color: Style.mainBackgroundColor
        HorizontalLine {
            anchors.bottom: parent.bottom
            width: parent.width
        }
    }
}
