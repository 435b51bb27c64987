import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

Drawer {
    id: root

    signal createGroup()
    signal createChannel()
    signal openContacts()
    signal openCalls()
    signal openFavorites()
    signal openSettings()
    signal openProfile()

    width: 270
    height: parent ? parent.height : 0
    edge: Qt.LeftEdge
    // Opens only from the chats column's menu button.
    dragMargin: 0

    Component.onCompleted: {
        if (!Features.contains(Features.Channels))
            entries.remove(1)
    }

    // Each opening starts afresh: the entry used last would keep the keys, unmarked, and
    // Return would open it again unseen.
    onAboutToShow: entryColumn.focus = true

    contentItem: Column {
        id: entryColumn

        Item { width: 1; height: 20 }

        ItemDelegate {
            id: profileRow
            objectName: "sideMenuProfile"
            width: parent.width
            height: 64
            leftPadding: 20
            // The menu's head: no line above it.
            decorationVisible: false
            onClicked: {
                root.close()
                root.openProfile()
            }

            contentItem: Row {
                spacing: Style.normalPadding

                Item {
                    anchors.verticalCenter: parent.verticalCenter
                    width: avatar.width
                    height: avatar.height

                    Avatar {
                        id: avatar
                        size: Avatar.Size.Medium
                        url: ProfilePresenter.avatarUrl
                        text: ProfilePresenter.displayName
                    }

                    Rectangle {
                        objectName: "offlineRing"
                        anchors.centerIn: avatar
                        width: avatar.width + 8
                        height: avatar.height + 8
                        radius: width / 2
                        color: "transparent"
                        border.width: 2
                        border.color: ProfilePresenter.connectionStatus === ProfilePresenter.Online
                                      ? "transparent" : Style.warningColor
                    }
                }

                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: profileRow.availableWidth - avatar.width - parent.spacing

                    NormalText {
                        width: parent.width
                        font.pixelSize: Style.fontSizeMedium
                        text: ProfilePresenter.displayName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    DetailText {
                        width: parent.width
                        text: ProfilePresenter.credential
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Item { width: 1; height: 40 }

        Repeater {
            model: ListModel {
                id: entries
                ListElement { name: "createGroup"; label: QT_TR_NOOP("Create group"); iconName: "group" }
                ListElement { name: "createChannel"; label: QT_TR_NOOP("Create channel"); iconName: "channel" }
                ListElement { name: "contacts"; label: QT_TR_NOOP("Contacts"); iconName: "contacts" }
                ListElement { name: "calls"; label: QT_TR_NOOP("Calls"); iconName: "calls" }
                ListElement { name: "favorites"; label: QT_TR_NOOP("Favorites"); iconName: "favorites" }
                ListElement { name: "settings"; label: QT_TR_NOOP("Settings"); iconName: "settings" }
            }

            delegate: SmallActionDelegate {
                objectName: "sideMenu_" + model.name
                width: root.width
                height: 48
                leftPadding: 20
                decorationVisible: false
                text: qsTr(model.label)
                icon.name: model.iconName
                onClicked: {
                    var name = model.name
                    root.close()
                    if (name === "createGroup")
                        root.createGroup()
                    else if (name === "createChannel")
                        root.createChannel()
                    else if (name === "contacts")
                        root.openContacts()
                    else if (name === "calls")
                        root.openCalls()
                    else if (name === "favorites")
                        root.openFavorites()
                    else if (name === "settings")
                        root.openSettings()
                }
            }
        }
    }
}
