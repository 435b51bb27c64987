import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

// One contact offered for a mention.
ItemDelegate {
    id: root

    property var contactId
    property string contactName
    property url contactAvatarUrl
    property string contactCredentials

    leftPadding: 16
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6

    contentItem: Row {
        Avatar {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            size: Avatar.Size.Small
            text: root.contactName
            url: root.contactAvatarUrl
        }

        NormalText {
            id: name
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 16
            rightPadding: 10
            text: root.contactName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            width: Math.min(implicitWidth, parent.width - avatar.width)
        }

        DetailText {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, parent.width - avatar.width - name.width)
            text: root.contactCredentials
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
    }
}
