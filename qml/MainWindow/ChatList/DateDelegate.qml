import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The day in front of its first message, in a rounded box.
MessageEntryService {
    id: root

    property var date

    type: MessageEntry.Date
    textFormat: Text.PlainText
    wrapMode: Text.NoWrap
    textColor: Style.messageBubbleDateTimeTextColor
    text: date ? FormatUtils.formatRelativeDate(date, FormatUtils.timeUpdater) : ""
    background: Rectangle {
        radius: 12
        border.width: 1
        border.color: Style.borderColor
        color: Style.mainBackgroundColor
    }
}
