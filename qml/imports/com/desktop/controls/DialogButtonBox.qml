import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.DialogButtonBox {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    horizontalPadding: Style.normalPadding
    verticalPadding: Style.mediumPadding
    alignment: count === 1 ? Qt.AlignRight : undefined

    delegate: TextButton {}

    contentItem: ListView {
        implicitWidth: contentWidth
        implicitHeight: 18 + 2 * Style.extraSmallPadding
        model: control.contentModel
        spacing: control.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.SnapToItem
    }

    background: null
}
