import QtQuick 2.12
import com.desktop.controls 1.0

Dialog {
    id: root

    property string text

    modal: true
    header: null
    width: 280 + 2 * Style.largeHorizontalMargin
    topPadding: Style.largeVerticalMargin
    bottomPadding: 0

    contentItem: Column {
        Subtitle {
            width: root.availableWidth
            text: root.text
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Item {
            width: 1
            height: 24 + buttons.height
        }
    }

    footer: ButtonStack {
        id: buttons
        focus: true
        model: ListModel {
            ListElement {
                text: qsTr("OK")
                backgroundRadius: 7
                clicked: function () { root.accept() }
            }
        }
        Keys.onReturnPressed: root.accept()
        Keys.onEnterPressed: root.accept()
    }
}
