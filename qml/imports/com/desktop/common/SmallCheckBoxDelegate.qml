import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0

ItemDelegate {
    id: root

    property alias extraItemModel: extra.model

    height: Style.smallEntryHeight
    horizontalPadding: Style.largePadding
    verticalPadding: 0
    keepUncheckable: true
    onClicked: checked = !checked

    contentItem: Row {
        QQC.CheckBox {
            id: box
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            checked: root.checked
            // The row is the one stop of the keyboard.
            focusPolicy: Qt.NoFocus
            onToggled: root.checked = checked
        }

        Repeater {
            id: extra
        }
    }
}
