import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0

Dialog {
    id: root

    property string text: qsTr("Something goes wrong!")
    property string okButtonText: qsTr("OK")

    title: qsTr("Alert")
    modal: true
    width: 310 + 2 * Style.largeHorizontalMargin

    header: Subtitle {
        topPadding: Style.largeVerticalMargin
        bottomPadding: Style.largeVerticalMargin
        leftPadding: root.leftPadding
        rightPadding: root.rightPadding
        text: root.title
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }

    contentItem: DetailText {
        text: root.text
        font.pixelSize: Style.fontSizeMedium
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    // One button: Return and Enter take it, as in the other boxes with a single OK.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: root.opened
        onActivated: root.accept()
    }

    footer: QQC.DialogButtonBox {
        alignment: Qt.AlignHCenter
        TextButton {
            text: root.okButtonText
            QQC.DialogButtonBox.buttonRole: QQC.DialogButtonBox.AcceptRole
        }
    }
}
