import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0

// Title, count and search of the member dialogs.
QQC.Control {
    id: root

    property string title
    property string subtitle
    property alias filter: searchField.text
    property bool showSearchField: false
    property bool showHeaderSeparator: false

    signal close()
    signal goBack()

    padding: 0
    Component.onCompleted: searchField.forceActiveFocus()

    contentItem: Column {
        Row {
            width: parent.width
            height: 72
            leftPadding: Style.normalPadding
            rightPadding: Style.normalPadding

            IconButton {
                objectName: "membersBackButton"
                anchors.verticalCenter: parent.verticalCenter
                iconName: Style.pageHeaderBackIconName
                onClicked: root.goBack()
            }
            Column {
                id: titles
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 2 * Style.normalPadding - 2 * closeButton.width
                leftPadding: Style.normalPadding
                rightPadding: Style.normalPadding
                spacing: Style.extraSmallPadding - 1

                MediumText {
                    objectName: "membersTitle"
                    width: titles.width - 2 * Style.normalPadding
                    topPadding: 3
                    elide: Text.ElideRight
                    text: root.title
                }
                NormalText {
                    objectName: "membersSubtitle"
                    width: titles.width - 2 * Style.normalPadding
                    topPadding: 2
                    elide: Text.ElideRight
                    color: Style.secondaryTextColor
                    text: root.subtitle
                }
            }
            IconButton {
                id: closeButton
                objectName: "membersCloseButton"
                anchors.verticalCenter: parent.verticalCenter
                iconName: Style.pageHeaderCloseIconName
                onClicked: root.close()
            }
        }
        Item {
            width: parent.width
            height: searchField.height + Style.smallPadding
            visible: root.showSearchField

            SearchField {
                id: searchField
                objectName: "membersSearchField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
            }
        }
    }

    HorizontalLine {
        visible: root.showHeaderSeparator
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
