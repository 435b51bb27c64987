import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// Sound, whether popups show at all, what they tell, where they appear and how many at once.
// While popups are off their choices stay stored and untouched.
StackableDialog {
    id: root
    objectName: "notificationSettingsDialog"

    readonly property bool shown: ApplicationSettings.showNotifications
    readonly property int placement: ApplicationSettings.notificationPlacement

    title: qsTr("Notifications")

    contentItem: Flickable {
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        QQC.ScrollBar.vertical: QQC.ScrollBar { }

        Column {
            id: column
            width: root.availableWidth

            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Sound")
            }
            SmallCheckBoxDelegate {
                objectName: "playSoundCheckBox"
                width: parent.width
                itemIndex: 0
                text: qsTr("Play sound")
                checked: ApplicationSettings.playNotificationSound
                onCheckedChanged: {
                    if (ApplicationSettings.playNotificationSound !== checked)
                        ApplicationSettings.playNotificationSound = checked
                }
            }

            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Visual")
            }
            SmallCheckBoxDelegate {
                objectName: "showNotificationsCheckBox"
                width: parent.width
                itemIndex: 0
                text: qsTr("Show notifications")
                checked: ApplicationSettings.showNotifications
                onCheckedChanged: {
                    if (ApplicationSettings.showNotifications !== checked)
                        ApplicationSettings.showNotifications = checked
                }
            }

            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Information in the notification")
            }
            SwitchDelegate {
                objectName: "authorSwitch"
                width: parent.width
                itemIndex: 0
                enabled: root.shown
                checkable: false
                checked: root.shown && ApplicationSettings.showAuthorInNotification
                text: qsTr("Author of message")
                onClicked: {
                    if (root.shown)
                        ApplicationSettings.showAuthorInNotification =
                                !ApplicationSettings.showAuthorInNotification
                }
            }
            SwitchDelegate {
                objectName: "previewSwitch"
                width: parent.width
                itemIndex: 1
                enabled: root.shown
                checkable: false
                checked: root.shown && ApplicationSettings.showPreviewInNotification
                text: qsTr("Message preview")
                onClicked: {
                    if (root.shown)
                        ApplicationSettings.showPreviewInNotification =
                                !ApplicationSettings.showPreviewInNotification
                }
            }

            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Location on the screen")
            }
            Spacer { height: Style.normalPadding }
            NormalText {
                objectName: "placementLabel"
                anchors.horizontalCenter: parent.horizontalCenter
                font.pixelSize: Style.fontSizeMedium
                color: root.shown ? Style.mainTextColor : Style.buttonTextDisabledColor
                text: {
                    if (!root.shown)
                        return "..."
                    switch (root.placement) {
                    case ApplicationSettings.TopLeft: return qsTr("Top left")
                    case ApplicationSettings.TopRight: return qsTr("Top right")
                    case ApplicationSettings.BottomLeft: return qsTr("Bottom left")
                    default: return qsTr("Bottom right")
                    }
                }
            }
            Spacer { height: Style.normalPadding }
            Image {
                id: monitor
                anchors.horizontalCenter: parent.horizontalCenter
                source: Theme.images.notificationPositionMonitor || ""
                sourceSize: Theme.images.notificationPositionMonitorSize

                Rectangle {
                    id: screenArea
                    x: 13
                    y: 13
                    width: 300
                    height: 170
                    radius: Style.smallRadius
                    color: root.shown ? Style.mainThemeColor : Style.mainAlternativeBackgroundColor

                    Repeater {
                        model: [ApplicationSettings.TopLeft, ApplicationSettings.TopRight,
                            ApplicationSettings.BottomLeft, ApplicationSettings.BottomRight]

                        // A button, so that Tab reaches each corner and Space or Return picks it.
                        delegate: QQC.AbstractButton {
                            id: tile
                            readonly property bool atLeft: modelData === ApplicationSettings.TopLeft
                                                         || modelData === ApplicationSettings.BottomLeft
                            readonly property bool atTop: modelData === ApplicationSettings.TopLeft
                                                        || modelData === ApplicationSettings.TopRight
                            objectName: "placementTile_" + modelData
                            x: atLeft ? Style.smallPadding : screenArea.width - width - Style.smallPadding
                            y: atTop ? Style.smallPadding : screenArea.height - height - Style.smallPadding
                            visible: root.shown
                            opacity: root.placement === modelData ? 1 : 0.5
                            implicitWidth: implicitContentWidth
                            implicitHeight: implicitContentHeight
                            focusPolicy: Qt.TabFocus
                            topInset: -Style.extraSmallPadding
                            bottomInset: -Style.extraSmallPadding
                            leftInset: -Style.extraSmallPadding
                            rightInset: -Style.extraSmallPadding
                            onClicked: ApplicationSettings.notificationPlacement = modelData
                            Keys.onReturnPressed: clicked()
                            Keys.onEnterPressed: clicked()

                            // A frame round the corner under the mouse and for Tab's focus.
                            background: Rectangle {
                                radius: Style.smallRadius
                                color: Style.textButtonHoveredBackgroundColor
                                opacity: tile.hovered || tile.visualFocus ? 1 : 0
                                visible: opacity > 0
                            }
                            contentItem: Image {
                                source: Theme.images.notificationPattern || ""
                                sourceSize: Theme.images.notificationPatternSize
                            }

                            CursorShapeSetter {
                                target: tile
                                cursorShape: Qt.PointingHandCursor
                            }
                        }
                    }
                }
            }

            Spacer { height: Style.normalPadding }
            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Number of notifications")
            }
            Spacer { height: Style.normalPadding }
            Row {
                spacing: 5
                Spacer { width: Style.mediumPadding }
                Repeater {
                    model: 5
                    delegate: SwitchableButton {
                        objectName: "notificationCount_" + (index + 1)
                        text: String(index + 1)
                        enabled: root.shown
                        active: root.shown && ApplicationSettings.notificationCount === index + 1
                        onClicked: ApplicationSettings.notificationCount = index + 1
                    }
                }
            }
            Spacer { height: 36 }
        }
    }
}
