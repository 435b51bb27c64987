import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// Where a comments chat comes from; shown for comments chats only.
Column {
    id: root

    property var presenter

    signal showToast(string text)

    visible: presenter.commentChat

    SectionHeader {
        text: qsTr("Source")
    }
    SmallActionDelegate {
        objectName: "sourceAction"
        width: parent.width
        itemIndex: 0
        enabled: root.presenter.ivOriginalUrl !== ""
        text: root.presenter.ivOriginalUrl !== "" ? root.presenter.ivOriginalUrl
                                                   : qsTr("Not available")
        icon.name: "joinLinkAction"
        rightPadding: Style.normalPadding + arrow.width
        onClicked: {
            Clipboard.content = root.presenter.joinUrl
            root.showToast(qsTr("Copied to buffer"))
        }

        Image {
            id: arrow
            anchors.right: parent.right
            anchors.rightMargin: Style.normalPadding
            anchors.verticalCenter: parent.verticalCenter
            source: Theme.images.joinLinkArrow || ""
            sourceSize: Theme.images.joinLinkArrowSize
        }
    }
}
