import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

// Joining a chat the user sees but is not in.
Column {
    id: root

    property var presenter

    visible: !presenter.joined

    SectionHeader {
        text: qsTr("Actions")
    }
    SmallActionDelegate {
        objectName: "joinAction"
        width: parent.width
        itemIndex: 0
        text: qsTr("Join")
        icon.name: "joinChat"
        onClicked: root.presenter.join()
    }
}
