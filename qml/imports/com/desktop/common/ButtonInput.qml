import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0

// A small number field, 0 to 200, that looks like a button until it is edited.
Control {
    id: root

    property bool active: false
    property alias text: input.text
    property string suffix: qsTr("MB")
    property alias inputFocus: input.focus

    signal clicked()

    height: 27
    horizontalPadding: Style.smallPadding
    verticalPadding: Style.extraSmallPadding

    readonly property color textColor: !enabled ? Style.mainTextInactiveColor
                                                : active ? Style.mainTextColor
                                                         : Style.textButtonTextColor

    contentItem: Row {
        spacing: Style.extraSmallPadding

        TextInput {
            id: input
            objectName: "input"
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: TextInput.AlignRight
            maximumLength: 3
            validator: RegExpValidator { regExp: /[0-9]{0,3}/ }
            color: root.textColor
            font.family: Style.fontFamily
            font.pixelSize: Style.fontSizeMedium
            onTextEdited: {
                if (text !== "" && Number(text) > 200)
                    text = text.slice(0, -1)
            }
            onAccepted: focus = false
            onActiveFocusChanged: root.active = activeFocus
        }

        PlainLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: root.suffix
            color: root.enabled ? Style.textButtonTextColor : Style.mainTextInactiveColor
            font.family: Style.fontFamily
            font.pixelSize: Style.fontSizeMedium
        }
    }

    background: Rectangle {
        radius: Style.smallRadius
        color: root.enabled && root.active ? Style.backgroundHighlightedColor : "transparent"
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.enabled
        onClicked: {
            input.forceActiveFocus()
            root.clicked()
        }
    }
}
