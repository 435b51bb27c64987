import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The password of a chosen backup file, to read its keys into the container.
StackableDialog {
    id: root
    objectName: "importKeysPasswordDialog"

    property url containerUrl
    // Not cleared after an error: the error's dialog closes this one.
    property bool importing: false
    readonly property bool canContinue: passwordField.text !== "" && !importing

    signal showToast(string text)
    signal openSimpleDialog(string title, string description, var callback)

    function next() {
        if (!canContinue)
            return
        importing = true
        presenter.importKeys(containerUrl, passwordField.text)
    }

    title: qsTr("Data Import")
    onOpened: passwordField.forceActiveFocus()

    ContainerPresenter {
        id: presenter
        onKeysImportSuccess: {
            root.showToast(qsTr("Backup file has been imported successfully"))
            DialogStack.clear()
        }
        onKeysImportError: root.openSimpleDialog(qsTr("Import data error. Try again."), error,
                                                 function () { DialogStack.clear() })
    }

    contentItem: Column {
        Spacer { height: Style.normalPadding }
        TextFieldExtended {
            id: passwordField
            objectName: "importPasswordField"
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            horizontalAlignment: Qt.AlignLeft
            echoMode: TextInput.Password
            label: qsTr("Enter password")
            // Return in the only field acts as the button.
            onAccepted: root.next()
        }
        Spacer { height: 56 }
        Button {
            objectName: "importNextButton"
            x: Style.normalPadding
            width: parent.width - 2 * Style.normalPadding
            enabled: root.canContinue
            text: qsTr("Next")
            onClicked: root.next()
        }
        Spacer { height: Style.normalPadding }
    }
}
