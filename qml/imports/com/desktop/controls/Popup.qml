import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.Popup {
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    horizontalPadding: 0
    verticalPadding: Style.mediumPadding

    background: PopupBackground {
        radius: Style.smallRadius
    }
}
