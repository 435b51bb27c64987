import QtQuick 2.12
import com.desktop.controls 1.0

SmallItemDelegate {
    id: root

    property real iconLeftMargin: 0
    property real iconRightMargin: Style.normalPadding
    property bool iconActivated: true
    property color textColor: Style.mainTextColor
    property alias extraColumnModel: extra.model

    decorationMargin: leftPadding + label.x

    contentItem: Row {
        // Margins as gaps, because a Row ignores anchors.
        Item {
            width: root.iconLeftMargin
            height: 1
        }

        ThemeImage {
            id: image
            anchors.verticalCenter: parent.verticalCenter
            iconName: root.icon.name
            iconSize: Style.smallIconSize
            activated: root.iconActivated
            hovered: root.hovered
            role: root.role
        }

        Item {
            width: root.iconRightMargin
            height: 1
        }

        NormalText {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            font.pixelSize: Style.fontSizeMedium
            color: root.textColor
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Repeater {
            id: extra
        }
    }
}
