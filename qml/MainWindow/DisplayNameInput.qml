import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// A contact's or a chat's name with its validity hint. Nothing is marked until the text has
// changed once, so an empty form does not open with an error.
Column {
    id: root

    property bool isGroupName: false
    property alias text: field.text
    readonly property alias acceptable: requirements.acceptable
    property real preferredWidth: 200
    property bool showValidator: touched
    property bool touched: false

    signal inputAccepted()

    function clear() {
        field.clear()
    }

    spacing: 4

    TextFieldExtended {
        id: field
        objectName: "displayNameField"
        width: root.preferredWidth
        focus: true
        maximumLength: 50
        horizontalAlignment: Qt.AlignHCenter
        label: root.isGroupName ? qsTranslate("Group name", "Title")
                                : qsTranslate("Contact name", "Name")
        negativeHighlight: root.showValidator && !root.acceptable
                           && !(text === "" && !hasFocus)
        onTextChanged: root.touched = true
        onAccepted: root.inputAccepted()
    }

    DisplayNameRequirementList {
        id: requirements
        objectName: "displayNameRequirements"
        width: root.preferredWidth
        name: field.text
        text: root.isGroupName ? qsTr("Invalid title") : qsTr("Invalid name")
        opacity: root.showValidator && (field.hasFocus || field.text !== "") ? 1 : 0
    }
}
