import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

// A big avatar with a name and an optional line under it.
Column {
    id: root

    property string avatarText
    property url avatarUrl
    property string titleText
    property string detailText

    spacing: 20

    Avatar {
        anchors.horizontalCenter: parent.horizontalCenter
        size: Avatar.Size.Big
        text: root.avatarText
        url: root.avatarUrl
    }

    Column {
        width: parent.width
        spacing: 6

        Title {
            objectName: "contactInfoTitle"
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: root.titleText
        }

        DetailText {
            width: parent.width
            leftPadding: 20
            rightPadding: 20
            horizontalAlignment: Text.AlignHCenter
            visible: text !== ""
            textFormat: Text.PlainText
            text: root.detailText
        }
    }
}
