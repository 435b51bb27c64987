import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0

// The sender's name over a message, as the message's style draws it.
Label {
    property MessageStyle style: null

    font.pixelSize: style ? style.headerTextSize : Style.fontSizeMedium
    font.bold: style ? style.headerTextBold : true
    color: style ? style.headerTextColor : Style.mainTextColor
}
