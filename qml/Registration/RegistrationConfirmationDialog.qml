import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0

// A question before a code is sent: Return or Enter accepts, Escape rejects.
ConfirmationDialog {
    id: root

    header: null
    topPadding: Style.largeVerticalMargin
    bottomPadding: 0
    acceptButtonText: qsTr("OK")
    enableKeys: true

    contentItem: Subtitle {
        objectName: "confirmationText"
        text: root.text
        bottomPadding: 25
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }
}
