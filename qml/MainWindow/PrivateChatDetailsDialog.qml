import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The chat with oneself: its picture, its name and its files.
StackableDialog {
    id: root
    objectName: "privateChatDetailsDialog"

    property var chatId: 0

    signal openChatFilesAndMedia(var chatId)

    showHeaderSeparator: !flickable.atYBeginning

    ChatPresenter {
        id: chatPresenter
        chatId: root.chatId
    }

    contentItem: Flickable {
        id: flickable
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: flickable.width

            Spacer { height: 6 }
            Avatar {
                anchors.horizontalCenter: parent.horizontalCenter
                size: Avatar.Size.Big
                text: chatPresenter.chatName
                url: chatPresenter.chatAvatarUrl
            }
            Spacer { height: 6 + 12 }
            Title {
                objectName: "chatName"
                width: parent.width
                leftPadding: 20
                rightPadding: 20
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: chatPresenter.chatName
            }
            Spacer { height: Style.extraLargeAdaptiveVerticalMargin }
            SmallActionDelegate {
                objectName: "filesAndMediaAction"
                width: parent.width
                itemIndex: 0
                text: qsTr("Files and Media")
                icon.name: "openFilesAction"
                onClicked: root.openChatFilesAndMedia(root.chatId)
            }
            Spacer { height: 20 }
        }
    }
}
