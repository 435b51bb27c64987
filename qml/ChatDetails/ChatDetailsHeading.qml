import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0

// The chat's picture and name at the top of its details.
Column {
    id: root

    property var presenter

    Spacer { height: Style.smallPadding }
    Avatar {
        anchors.horizontalCenter: parent.horizontalCenter
        size: Avatar.Size.Big
        text: root.presenter.chatName
        url: root.presenter.chatAvatarUrl
    }
    Spacer { height: Style.smallPadding + Style.mediumPadding }
    Title {
        objectName: "chatTitle"
        width: parent.width
        leftPadding: Style.largePadding
        rightPadding: Style.largePadding
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: root.presenter.chatName
    }
    Spacer { height: Style.extraLargeAdaptiveVerticalMargin }
}
