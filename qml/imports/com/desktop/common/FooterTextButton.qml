import QtQuick 2.12
import com.desktop.controls 1.0

TextButton {
    font.bold: true
    font.pixelSize: Style.fontSizeMedium
}
