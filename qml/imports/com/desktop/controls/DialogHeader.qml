import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import QtQuick.Layouts 1.12 as L
import com.desktop.controls 1.0
import com.desktop.target 1.0

T.Control {
    id: control

    property bool canClose: false
    property bool canGoBack: false
    property bool hasDetails: false
    property alias title: titleText.text
    property alias detailsButton: detailsButton
    property bool showSeparator: false

    signal backClicked()
    signal closeClicked()
    signal detailsClicked()

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    horizontalPadding: Style.normalPadding
    verticalPadding: Style.largePadding

    contentItem: RowLayout {
        implicitHeight: Theme.pageHeaderBaseContentHeight

        IconButton {
            objectName: "backButton"
            visible: control.canGoBack
            iconName: Style.pageHeaderBackIconName
            L.Layout.rightMargin: Style.normalPadding
            onClicked: control.backClicked()
        }
        Title {
            id: titleText
            L.Layout.fillWidth: true
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
            color: Style.dialogHeaderTextColor
        }
        IconButton {
            id: detailsButton
            objectName: "detailsButton"
            visible: control.hasDetails
            iconName: "moreActions"
            iconSize: Style.icon20Size
            L.Layout.rightMargin: Style.normalPadding
            onClicked: control.detailsClicked()
        }
        IconButton {
            objectName: "closeButton"
            visible: control.canClose
            iconName: Style.pageHeaderCloseIconName
            iconSize: Style.icon20Size
            onClicked: control.closeClicked()
        }
    }

    HorizontalLine {
        visible: control.showSeparator
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
