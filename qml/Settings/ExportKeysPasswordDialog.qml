import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import "../MainWindow/SecurityOptions"

// The backup file's password, then where to save it.
StackableDialog {
    id: root
    objectName: "exportKeysPasswordDialog"

    readonly property bool canContinue: rules.acceptable && confirmField.positiveHighlight

    signal showToast(string text)
    signal openSimpleDialog(string title, string description, var callback)

    function exportTo(url) {
        presenter.exportKeys(url, passwordField.text)
    }

    function next() {
        if (canContinue)
            saveDialog.show()
    }

    title: qsTr("Data Export")
    onOpened: passwordField.forceActiveFocus()

    ContainerPresenter {
        id: presenter
        onKeysExportSuccess: {
            root.showToast(qsTr("Export successful"))
            DialogStack.clear()
        }
        onKeysExportError: root.openSimpleDialog(qsTr("Export data error. Try again."), null,
                                                 function () { DialogStack.clear() })
    }

    SaveFileDialog {
        id: saveDialog
        objectName: "backupSaveDialog"
        fileName: AppUtils.composeExportKeysFileName()
        onAccepted: root.exportTo(file)
    }

    contentItem: Flickable {
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight

        Column {
            id: column
            width: root.availableWidth

            Spacer { height: Style.normalPadding }
            TextFieldExtended {
                id: passwordField
                objectName: "exportPasswordField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                horizontalAlignment: Qt.AlignLeft
                echoMode: TextInput.Password
                label: qsTr("Set password")
                onAccepted: confirmField.forceActiveFocus()
            }
            Spacer { height: Style.normalPadding }
            PasswordRequirementsList {
                id: rules
                objectName: "exportRules"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                enabled: passwordField.hasFocus || confirmField.hasFocus
                         || passwordField.text !== "" || confirmField.text !== ""
                password: passwordField.text
            }
            Spacer { height: Style.largeVerticalMargin }
            TextFieldExtended {
                id: confirmField
                objectName: "exportConfirmField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                horizontalAlignment: Qt.AlignLeft
                echoMode: TextInput.Password
                label: qsTr("Confirm the password")
                negativeHighlight: text !== "" && text !== passwordField.text
                positiveHighlight: text !== "" && text === passwordField.text
                // Return in the last field acts as the button.
                onAccepted: root.next()
            }
            NormalText {
                objectName: "exportMismatchHint"
                x: Style.normalPadding
                visible: confirmField.negativeHighlight
                topPadding: Style.smallPadding
                color: confirmField.highlightColor
                text: qsTr("Passwords do not matches")
            }
            Spacer { height: 56 }
            Button {
                objectName: "exportNextButton"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                enabled: root.canContinue
                text: qsTr("Next")
                onClicked: root.next()
            }
            Spacer { height: Style.normalPadding }
        }
    }
}
