import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0

// In place of the editor while messages are selected: forward or delete them all, or cancel.
Item {
    id: root

    property int selectCount: 0
    property bool canForwardSelectedMessages: false

    signal forward()
    signal deleteMessages()
    signal cancel()

    implicitHeight: Theme.pageFooterBaseHeight + 1

    HorizontalLine {
        width: parent.width
    }

    Row {
        anchors.fill: parent
        anchors.topMargin: 1
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 16

        FooterTextButton {
            id: forwardButton
            objectName: "selectionForwardButton"
            anchors.verticalCenter: parent.verticalCenter
            enabled: root.canForwardSelectedMessages
            text: root.canForwardSelectedMessages
                  ? qsTranslate("Forward N selected messages", "Forward %n", "", root.selectCount)
                  : qsTr("Forward")
            onClicked: root.forward()
        }
        FooterTextButton {
            id: deleteButton
            objectName: "selectionDeleteButton"
            anchors.verticalCenter: parent.verticalCenter
            role: Style.RoleDestructive
            text: qsTranslate("Deleted N selected messages", "Delete %n", "", root.selectCount)
            onClicked: root.deleteMessages()
        }
        Item {
            width: parent.width - forwardButton.width - deleteButton.width - cancelButton.width
                   - 3 * parent.spacing
            height: 1
        }
        FooterTextButton {
            id: cancelButton
            objectName: "selectionCancelButton"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Cancel")
            onClicked: root.cancel()
        }
    }
}
