import QtQuick 2.12
import com.desktop.controls 1.0

StackableDialog {
    id: root

    property string description: qsTr("Description")
    property var callback: null
    property alias buttonModel: buttons.model

    title: qsTr("Title")
    header: null
    width: 280

    onAccepted: {
        if (typeof callback === "function")
            callback()
    }

    background: PopupBackground {
        radius: Style.extraLargeRadius
    }

    contentItem: Column {
        Item { width: 1; height: 24 }
        Subtitle {
            objectName: "title"
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            visible: text !== ""
            text: root.title
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Item {
            width: 1
            height: Style.normalPadding
            visible: root.title !== "" && root.description !== ""
        }
        DetailText {
            objectName: "description"
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            visible: text !== ""
            text: root.description
            font.pixelSize: Style.fontSizeMedium
            color: Style.mainTextHintColor
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Item { width: 1; height: 24 }
    }

    footer: ButtonStack {
        id: buttons
        focus: true
        model: ListModel {
            ListElement {
                text: qsTr("OK")
                backgroundRadius: 16
                clicked: function () { root.accept() }
            }
        }
        Keys.onReturnPressed: root.accept()
        Keys.onEnterPressed: root.accept()
    }
}
