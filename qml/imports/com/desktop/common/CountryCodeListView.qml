import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0

ListView {
    id: root

    readonly property int itemHeight: 2 * Style.smallPadding + 18

    signal codeSelected(string code)

    implicitWidth: 270
    implicitHeight: 10 * itemHeight
    clip: true

    QQC.ScrollBar.vertical: QQC.ScrollBar {
        policy: root.contentHeight > root.height ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AlwaysOff
    }

    delegate: ItemDelegate {
        width: root.width
        height: root.itemHeight
        topPadding: Style.smallPadding
        bottomPadding: Style.smallPadding
        onClicked: root.codeSelected(model.code)

        contentItem: Row {
            spacing: Style.largeHorizontalMargin
            DetailText {
                width: 40
                anchors.verticalCenter: parent.verticalCenter
                text: model.code
            }
            NormalText {
                anchors.verticalCenter: parent.verticalCenter
                text: model.country
            }
        }
    }
}
