import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// The top of a side panel: an optional button on each side of its title.
Control {
    id: root

    property string title
    property alias button: button
    property alias preButton: preButton
    readonly property int defaultHorizontalPadding: Style.largeHorizontalMargin
    default property alias content: extra.data

    signal buttonClicked()
    signal preButtonClicked()

    topPadding: Style.largePadding
    bottomPadding: Style.largePadding
    horizontalPadding: 0

    contentItem: Column {
        Row {
            id: row
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            height: Theme.pageHeaderBaseContentHeight
            spacing: Style.normalPadding

            IconButton {
                id: preButton
                anchors.verticalCenter: parent.verticalCenter
                visible: iconName !== "" || String(iconSource) !== ""
                onClicked: root.preButtonClicked()
            }

            Subtitle {
                anchors.verticalCenter: parent.verticalCenter
                width: row.width - (preButton.visible ? preButton.width + row.spacing : 0)
                       - (button.visible ? button.width + row.spacing : 0)
                text: root.title
                color: Style.secondaryTextColor
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
            }

            IconButton {
                id: button
                anchors.verticalCenter: parent.verticalCenter
                visible: iconName !== "" || String(iconSource) !== ""
                onClicked: root.buttonClicked()
            }
        }

        Item {
            id: extra
            width: parent.width
            height: childrenRect.height
        }
    }

    background: Rectangle {
        color: Style.mainBackgroundColor
        HorizontalLine {
            anchors.bottom: parent.bottom
            width: parent.width
        }
    }
}
