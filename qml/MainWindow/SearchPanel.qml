import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// Results of a message search in the open chat.
PanelPage {
    id: root

    // Escape from what Tab reaches past the field (its close button, the results) ends it too.
    Keys.onEscapePressed: messagesSearchPresenter_.closeSearch()

    // Find again from the chat starts over: the presenter has dropped the text and the results,
    // so the field must not keep showing the old text.
    Connections {
        target: messagesSearchPresenter_
        function onSearchStarted() {
            searchField.clear()
            searchField.forceActiveFocus()
        }
    }

    ChatPresenter {
        id: chatPresenter
        chatId: messagesSearchPresenter_.chatId
    }

    header: PanelHeader {
        id: panelHeader
        title: root.title
        bottomPadding: 0
        button.visible: false

        Column {
            width: parent.width

            SearchField {
                id: searchField
                objectName: "messageSearchField"
                x: panelHeader.defaultHorizontalPadding
                width: parent.width - 2 * panelHeader.defaultHorizontalPadding
                maximumLength: 300
                text: messagesSearchPresenter_.searchText
                onTextChanged: messagesSearchPresenter_.searchText = text
                Keys.onReturnPressed: messagesSearchPresenter_.forceSearch()
                Keys.onEnterPressed: messagesSearchPresenter_.forceSearch()
                Keys.onEscapePressed: {
                    if (text !== "")
                        clear()
                    else
                        messagesSearchPresenter_.closeSearch()
                }
                Component.onCompleted: forceActiveFocus()
            }

            Row {
                x: panelHeader.defaultHorizontalPadding
                width: parent.width - 2 * panelHeader.defaultHorizontalPadding
                topPadding: 20
                bottomPadding: 20
                spacing: 12

                Avatar {
                    id: chatAvatar
                    anchors.verticalCenter: parent.verticalCenter
                    size: Avatar.Size.Medium
                    url: chatPresenter.chatAvatarUrl
                    text: chatPresenter.chatName
                }

                NormalText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - chatAvatar.width - closeButton.width - 2 * parent.spacing
                    text: chatPresenter.chatName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }

                ToolButton {
                    id: closeButton
                    objectName: "closeSearchButton"
                    anchors.verticalCenter: parent.verticalCenter
                    icon.name: "close"
                    onClicked: messagesSearchPresenter_.closeSearch()
                }
            }

            HorizontalLine { width: parent.width }

            DetailText {
                width: parent.width
                topPadding: 4
                bottomPadding: 4
                leftPadding: panelHeader.defaultHorizontalPadding
                text: messagesSearchPresenter_.headerText
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
    }

    ListView {
        objectName: "searchResults"
        anchors.fill: parent
        clip: true
        model: messagesSearchPresenter_.searchResultModel

        delegate: MediumEntryDelegate {
            width: ListView.view.width
            highlighted: String(messagesSearchPresenter_.currentMessageId) === String(model.identificator)
            onClicked: messagesSearchPresenter_.showMessage(model.identificator)

            indicatorControl.children: Avatar {
                anchors.centerIn: parent
                size: Avatar.Size.Medium
                url: model.avatarUrl
                text: model.name
            }

            firstLine.children: Item {
                anchors.fill: parent
                NormalText {
                    width: parent.width - time.width
                    text: model.name
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                DetailText {
                    id: time
                    anchors.right: parent.right
                    text: FormatUtils.formatRelativeDateTime(model.dateTime, FormatUtils.timeUpdater)
                }
            }

            secondLine.children: Item {
                anchors.fill: parent
                DetailText {
                    width: parent.width - status.width
                    text: model.text
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                DeliveryStatusIcon {
                    id: status
                    anchors.right: parent.right
                    visible: model.direction === MessageEntry.Outgoing
                    deliveryStatus: model.deliveryStatus
                }
            }
        }
    }
}
