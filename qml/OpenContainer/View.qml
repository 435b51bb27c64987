import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// Asks for the container password when the default one did not open the container.
Item {
    id: view

    property bool inputChangedSinceSubmit: false

    // The same text twice, or Return in an untouched field, tries nothing.
    function submitPassword() {
        if (!inputChangedSinceSubmit)
            return
        model.openContainer(passwordField.text)
        inputChangedSinceSubmit = false
    }

    onActiveFocusChanged: {
        if (activeFocus)
            passwordField.forceActiveFocus()
    }

    OpenContainerModel {
        id: model
    }

    Image {
        objectName: "logo"
        anchors.top: parent.top
        anchors.bottom: passwordField.top
        // Clear of the field's label, and never drawn larger than its own size.
        anchors.bottomMargin: Style.extraLargeAdaptiveVerticalMargin
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, sourceSize.width)
        source: Theme.images.logoForOpenContainer
        sourceSize: Theme.images.logoForOpenContainerSize
        fillMode: Image.PreserveAspectFit
    }

    TextFieldExtended {
        id: passwordField
        objectName: "passwordField"
        anchors.centerIn: parent
        label: qsTr("The container password")
        echoMode: TextInput.Password
        inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoAutoUppercase
                          | Qt.ImhNoPredictiveText
        negativeHighlight: model.errorMessage !== "" && !view.inputChangedSinceSubmit
        onTextChanged: view.inputChangedSinceSubmit = true
        onAccepted: view.submitPassword()
    }

    HintText {
        objectName: "errorText"
        anchors.top: passwordField.bottom
        anchors.topMargin: Style.smallPadding
        anchors.horizontalCenter: parent.horizontalCenter
        width: passwordField.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Style.informativeRedColor
        text: model.errorMessage
        visible: passwordField.negativeHighlight
    }

    Button {
        objectName: "unlockButton"
        anchors.top: passwordField.bottom
        anchors.topMargin: Style.extraLargeAdaptiveVerticalMargin
        anchors.horizontalCenter: parent.horizontalCenter
        text: qsTr("Unlock")
        enabled: passwordField.text !== ""
        onClicked: view.submitPassword()
    }
}
