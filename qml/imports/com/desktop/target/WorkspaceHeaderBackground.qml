import QtQuick 2.12
import com.desktop.controls 1.0

Item {
    HorizontalLine {
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
