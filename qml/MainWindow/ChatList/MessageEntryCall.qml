import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// A call: its direction and outcome by the icon's colour, the state or the duration.
MessageDelegate {
    id: root

    property real duration: content && content.duration !== undefined ? content.duration : 0
    property bool isIncoming: content ? !!content.isIncoming : false
    property string stateText: content && content.stateText !== undefined ? content.stateText : ""
    property int callState: content && content.state !== undefined ? content.state
                                                                    : CallMessageEntry.Unknown
    readonly property string iconColorId: callState === CallMessageEntry.Accepted ? "14"
                                        : callState === CallMessageEntry.Missed ? "13" : "3"
    // The state or duration line ends beside the time and status, or they take a line below.
    readonly property bool lineFitsDelivery: callIcon.width + callRow.spacing
                                             + callStateText.implicitWidth + deliveryItemAdvance
                                             <= resultWidth

    type: MessageEntry.Call
    constantWidth: 222
    forwardEnabled: false

    Column {
        width: root.resultWidth
        spacing: 8

        SenderName {
            objectName: "senderName"
            width: parent.width
            visible: root.sender !== ""
            style: root.style
            text: root.sender
            contactId: root.senderPresenter ? root.senderPresenter.contactId : 0
            onOpenContactDetails: root.openContactDetails(contactId)
        }

        Row {
            id: callRow
            spacing: 8

            ThemeImage {
                id: callIcon
                objectName: "callIcon"
                width: 48
                height: 48
                iconSize: Qt.size(48, 48)
                iconName: root.isIncoming ? "callIncoming" : "callOutgoing"
                customColorId: root.iconColorId
            }

            Column {
                id: callLines
                anchors.top: parent.top
                spacing: 2

                NormalText {
                    topPadding: 2
                    text: root.text
                }
                DetailText {
                    id: callStateText
                    objectName: "callStateText"
                    topPadding: 1
                    color: root.style.deliveryTextColor
                    text: root.duration === 0 ? root.stateText
                                              : FormatUtils.formatDurationFromMSecs(root.duration)
                }
            }
        }

        // Room for the delivery information under the lines, the column's spacing included; a
        // positioner leaves out an item without height.
        Item {
            objectName: "callDeliveryLine"
            visible: !root.lineFitsDelivery
            width: 1
            height: Math.max(1, callLines.height + 2 + Style.extraSmallIconHeight - callRow.height
                                - parent.spacing)
        }
    }
}
