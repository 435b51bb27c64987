import QtQuick 2.12
import com.desktop.controls 1.0

// The "Next" button at the foot of a page.
Column {
    id: root

    property alias text: button.text
    property alias buttonEnabled: button.enabled

    signal clicked()

    Button {
        id: button
        objectName: "nextButton"
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Next")
        onClicked: root.clicked()
    }
    Spacer { height: Style.extraLargePadding }
}
