import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// One row of the call history: who, which way and how it went, when and for how long.
ItemDelegate {
    id: root

    property int state
    property int duration
    property var dateTime
    property bool showLine: true
    property alias avatarUrl: avatar.url
    property alias avatarText: avatar.text
    property alias contactName: name.text
    readonly property string arrowName: {
        switch (state) {
        case CallListModel.IncomingSuccessful: return "callIncomingSuccessful"
        case CallListModel.IncomingCanceled: return "callIncomingCanceled"
        case CallListModel.IncomingDeclined: return "callIncomingDeclined"
        case CallListModel.OutgoingSuccessful: return "callOutgoingSuccessful"
        case CallListModel.OutgoingCanceled: return "callOutgoingCanceled"
        case CallListModel.OutgoingDeclined: return "callOutgoingDeclined"
        }
        return ""
    }
    readonly property string dateText: Qt.formatDateTime(dateTime, "dd/MM/yy · hh:mm")
    readonly property string durationText: FormatUtils.formatDurationFromMSecs(duration)

    signal leftButtonClicked()
    signal rightButtonClicked()

    leftPadding: Style.normalPadding
    rightPadding: Style.normalPadding

    background: ItemDelegateBackground {
        hovered: root.hovered
        down: root.down
        HorizontalLine {
            anchors.left: parent.left
            anchors.leftMargin: 80
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: root.showLine
        }
    }

    contentItem: Row {
        spacing: Style.normalPadding
        Avatar {
            id: avatar
            anchors.verticalCenter: parent.verticalCenter
            size: Avatar.Size.Medium
            width: 48
            height: 48
        }
        // The rest of the row, or a long name would run out of it.
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - avatar.width - parent.spacing
            spacing: Style.extraSmallPadding
            Row {
                width: parent.width
                spacing: Style.extraSmallPadding
                ThemeImage {
                    id: arrow
                    objectName: "callArrow"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: root.arrowName
                    iconSize: Style.icon16Size
                }
                NormalText {
                    id: name
                    objectName: "callName"
                    width: Math.min(implicitWidth, parent.width - arrow.width - parent.spacing)
                    font.pixelSize: Style.fontSizeMedium
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
            }
            HintText {
                objectName: "callDateTime"
                width: parent.width
                text: root.dateText
            }
            HintText {
                objectName: "callDuration"
                width: parent.width
                text: root.durationText
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: {
            if (mouse.button === Qt.RightButton)
                root.rightButtonClicked()
            else
                root.leftButtonClicked()
        }
    }
}
