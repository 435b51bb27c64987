import QtQuick 2.12
// The style-only types of this folder.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

// The menu is built on the first request only, so that a screen full of fields stays light.
Loader {
    id: loader

    property Item control: parent
    property bool savedPersistentSelection: false

    active: false

    function open() {
        savedPersistentSelection = control.persistentSelection
        // Keeps the selection visible while the menu has the focus.
        control.persistentSelection = true
        active = true
        item.menu.popup()
    }

    Connections {
        target: loader.control
        function onContextMenuRequested() {
            loader.open()
        }
    }

    sourceComponent: Item {
        property alias menu: menu

        Menu {
            id: menu

            onClosed: loader.control.persistentSelection = loader.savedPersistentSelection

            T.Action {
                text: qsTr("Cut")
                icon.name: "cut20"
                enabled: loader.control.selectedText.length > 0
                onTriggered: loader.control.cut()
            }
            T.Action {
                text: qsTr("Copy")
                icon.name: "copy20"
                enabled: loader.control.selectedText.length > 0
                onTriggered: loader.control.copy()
            }
            T.Action {
                text: qsTr("Paste")
                icon.name: "paste20"
                enabled: loader.control.canPaste
                onTriggered: loader.control.paste()
            }
            T.Action {
                text: qsTr("Select all")
                icon.name: "selectAll20"
                enabled: loader.control.length > 0
                         && loader.control.selectedText.length < loader.control.length
                onTriggered: loader.control.selectAll()
            }
            QQC.MenuSeparator {}
            T.Action {
                text: qsTr("Delete")
                icon.name: "delete20"
                enabled: loader.control.selectedText.length > 0
                // Only the selection goes, as one edit that undo brings back.
                onTriggered: loader.control.remove(loader.control.selectionStart,
                                                   loader.control.selectionEnd)
            }
        }
    }
}
