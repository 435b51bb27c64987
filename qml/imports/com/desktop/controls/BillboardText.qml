import QtQuick 2.12
import com.desktop.controls 1.0

Title {
    color: Style.mainTextInactiveColor
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignHCenter
}
