import QtQuick 2.12
import QtQuick.Templates 2.12 as T
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12
import com.desktop.controls 1.0

T.Control {
    id: control

    property string text
    property bool acceptable: false
    property color colorSuccess: Style.informativeGreenColor
    property color color: acceptable ? colorSuccess : Style.informativeRedColor

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    verticalPadding: 0
    spacing: Style.mediumPadding
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSizeSmall

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        alignment: Qt.AlignLeft | Qt.AlignVCenter
        icon.source: control.acceptable ? Style.validationCheckImageSource
                                        : Style.validationCrossImageSource
        icon.width: Style.extraSmallIconWidth
        icon.height: Style.extraSmallIconHeight
        icon.color: "transparent"
        text: control.text
        font: control.font
        color: control.color
    }

    background: null
}
