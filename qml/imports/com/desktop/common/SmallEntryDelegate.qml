import QtQuick 2.12
import com.desktop.controls 1.0

ItemDelegate {
    id: root

    property alias avatarUrl: avatar.url
    property alias avatarText: avatar.text
    property alias extraItemModel: extra.model

    height: Style.smallEntryHeight
    horizontalPadding: Style.largePadding
    verticalPadding: 0

    contentItem: Row {
        spacing: Style.normalPadding

        Avatar {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            size: Avatar.Size.Small
        }

        NormalText {
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            maximumLineCount: 1
            elide: Text.ElideRight
        }

        Repeater {
            id: extra
        }
    }
}
