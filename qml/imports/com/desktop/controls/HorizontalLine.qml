import QtQuick 2.12
import com.desktop.controls 1.0

Rectangle {
    implicitWidth: 100
    implicitHeight: Style.itemBorderWidth
    color: Style.borderColor
}
