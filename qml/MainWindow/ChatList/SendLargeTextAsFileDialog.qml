import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.project 1.0

// A text too long for one message goes as a text file instead, once the user agrees.
Dialog {
    id: root

    property var initiator: 0
    property string largeText
    property var destinationChatId: 0

    signal finished(string containerFilePath)

    // The application's name and the UTC time, with no ":" that file systems refuse.
    function makeFileName() {
        return Qt.application.name + "-" + new Date().toISOString().replace(/:/g, "-") + ".txt"
    }

    function send() {
        importPresenter.destinationChatId = destinationChatId
        importPresenter.fileOwnerId = initiator
        importPresenter.startImportTextAsFile(largeText, makeFileName())
        close()
    }

    objectName: "sendLargeTextAsFileDialog"
    modal: true
    width: 310 + 2 * 20
    horizontalPadding: 20
    bottomPadding: 20
    topPadding: 0
    spacing: 0

    header: Subtitle {
        topPadding: 20
        bottomPadding: 20
        text: qsTr("Confirm sending")
        horizontalAlignment: Text.AlignHCenter
    }

    contentItem: DetailText {
        horizontalAlignment: Text.AlignHCenter
        text: [qsTr("Text message exceeds the maximum"),
               qsTr("allowed number of symbols 4096."),
               qsTr("Would you like to continue and send it"),
               qsTr("as a file?")].join("\n")
    }

    footer: QQC.DialogButtonBox {
        alignment: Qt.AlignHCenter
        topPadding: 16
        leftPadding: 20
        rightPadding: 20
        background: null
        TextButton {
            objectName: "largeTextCancel"
            text: qsTr("Cancel")
            QQC.DialogButtonBox.buttonRole: QQC.DialogButtonBox.RejectRole
        }
        TextButton {
            objectName: "largeTextSend"
            text: qsTr("Send")
            QQC.DialogButtonBox.buttonRole: QQC.DialogButtonBox.ActionRole
            onClicked: root.send()
        }
    }

    ImportFilePresenter {
        id: importPresenter
        onFinished: {
            console.log("Import large text as file dialog finished " + containerFilePath)
            root.finished(containerFilePath)
        }
        onCanceled: root.reject()
    }
}
