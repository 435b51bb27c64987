import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// A full-window notice: the banner, a title and a text in a narrow column, one button below.
Rectangle {
    id: root

    property alias title: titleText.text
    property alias text: bodyText.text
    property alias buttonText: button.text
    property alias buttonRole: button.role

    signal buttonClicked()

    color: Style.mainBackgroundColor

    onActiveFocusChanged: {
        if (activeFocus)
            button.forceActiveFocus()
    }

    Column {
        objectName: "column"
        width: 360
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        // Tall windows keep the column nearer their middle.
        anchors.topMargin: Style.largeVerticalMargin
                           + (root.height > 600 ? (root.height - 600) / 2 : 0)

        Image {
            objectName: "banner"
            anchors.horizontalCenter: parent.horizontalCenter
            source: Theme.images.updateBanner
            sourceSize: Theme.images["updateBannerSize"]
        }
        Item {
            width: 1
            height: Style.extraLargeAdaptiveVerticalMargin
        }
        BillboardText {
            id: titleText
            objectName: "title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Item {
            width: 1
            height: Style.largePadding
        }
        NormalText {
            id: bodyText
            objectName: "text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    Button {
        id: button
        objectName: "button"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Style.extraLargeAdaptiveVerticalMargin
        onClicked: root.buttonClicked()
    }
}
