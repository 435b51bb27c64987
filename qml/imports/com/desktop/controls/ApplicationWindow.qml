import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.ApplicationWindow {
    id: window

    readonly property bool enableDimmer: DialogStack.currentStackableDialog !== null
                                         || DialogStack.currentDialog !== null

    color: Style.mainBackgroundColor

    // One dimmer for every dialog, so that switching between stacked dialogs does not flash.
    T.Overlay.modal: null
    T.Overlay.modeless: null

    Rectangle {
        objectName: "dialogDimmer"
        parent: window.contentItem
        anchors.fill: parent
        z: 1e6
        color: Style.mainModalDimmerColor
        opacity: window.enableDimmer ? 1 : 0
        visible: opacity > 0

        Behavior on opacity {
            NumberAnimation { duration: 150 }
        }
    }
}
