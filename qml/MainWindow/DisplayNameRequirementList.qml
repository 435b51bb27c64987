import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The hint under a display-name field; says nothing while the name is acceptable.
QQC.Control {
    id: root

    property string name
    property string text: qsTr("Invalid name")
    readonly property bool acceptable: validator.result === InputValidator.Ok

    padding: 0

    InputValidator {
        id: validator
        format: InputValidator.DisplayName
        inputText: root.name
    }

    contentItem: NormalText {
        objectName: "displayNameHint"
        text: root.text
        visible: !root.acceptable
        color: Style.informativeRedColor
        font.pixelSize: Style.fontSizeSmall
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
