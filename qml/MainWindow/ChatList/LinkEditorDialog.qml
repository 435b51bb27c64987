import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0

// Creates or edits the link under the editor's selection or cursor.
Dialog {
    id: root

    property alias linkText: textField.text
    property alias linkUrl: urlField.text
    property bool linkExisted: false
    readonly property bool acceptable: linkText.length > 0

    objectName: "linkEditorDialog"
    modal: true
    width: 400
    topPadding: 4
    bottomPadding: 4
    title: linkExisted ? qsTr("Edit link") : qsTr("Create link")

    onAboutToShow: linkExisted = linkText.length > 0
    onOpened: {
        if (urlField.length === 0 && textField.length > 0)
            urlField.forceActiveFocus()
        else
            textField.forceActiveFocus()
    }

    header: DialogHeader {
        title: root.title
        canClose: true
        onCloseClicked: root.reject()
    }

    contentItem: Column {
        spacing: 16

        TextAreaExtended {
            id: textField
            objectName: "linkTextField"
            width: parent.width
            height: Math.min(222, Math.max(36, implicitHeight))
            label: qsTr("Text")
            ignoreTabEnterKeys: true
            onAccepted: urlField.forceActiveFocus()
            onSwitchFocus: urlField.forceActiveFocus()
            TextInputContextMenu {}
        }

        TextAreaExtended {
            id: urlField
            objectName: "linkUrlField"
            width: parent.width
            height: Math.min(222, Math.max(36, implicitHeight))
            label: qsTr("URL")
            ignoreTabEnterKeys: true
            onAccepted: {
                if (root.acceptable)
                    root.accept()
            }
            onSwitchFocus: textField.forceActiveFocus()
            TextInputContextMenu {}
        }
    }

    footer: QQC.DialogButtonBox {
        alignment: Qt.AlignRight
        TextButton {
            text: qsTr("Cancel")
            QQC.DialogButtonBox.buttonRole: QQC.DialogButtonBox.RejectRole
        }
        TextButton {
            objectName: "linkOkButton"
            text: qsTr("OK")
            enabled: root.acceptable
            QQC.DialogButtonBox.buttonRole: QQC.DialogButtonBox.AcceptRole
        }
    }
}
