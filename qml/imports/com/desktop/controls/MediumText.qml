import QtQuick 2.12
// The style-only types of this folder.
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0

QQC.Label {
    font.pixelSize: Style.fontSizeMedium
    font.styleName: Style.fontStyleMedium
}
