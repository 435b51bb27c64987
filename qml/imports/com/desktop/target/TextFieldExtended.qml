import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0

// An underlined field whose label floats above once there is focus or text.
Control {
    id: root

    property alias text: input.text
    property alias echoMode: input.echoMode
    property alias readOnly: input.readOnly
    property alias inputMethodHints: input.inputMethodHints
    property alias maximumLength: input.maximumLength
    readonly property alias inputActiveFocus: input.activeFocus
    property alias validator: input.validator
    property alias inputTopPadding: input.topPadding
    property alias color: input.color
    property alias selectByMouse: input.selectByMouse
    property alias selectionColor: input.selectionColor
    property alias selectedTextColor: input.selectedTextColor
    property int horizontalAlignment: Qt.AlignHCenter
    property alias label: labelText.text
    property bool negativeHighlight: false
    property bool positiveHighlight: false
    property bool enableIndicators: horizontalAlignment === Qt.AlignLeft
    property color highlightColor: Style.mainThemeColor
    property color decorationColor: highlightColor
    readonly property bool hasFocus: input.activeFocus
    readonly property bool showsClearButton: clearButton.visible
    readonly property bool showsErrorMark: errorMark.visible

    signal accepted()
    signal textEdited()

    function clear() {
        input.clear()
    }

    readonly property real indicatorWidth: Style.extraSmallIconWidth + Style.smallPadding

    width: Style.textFieldExtendedWidth
    implicitHeight: Style.textFieldExtendedHeight
    padding: 0
    bottomPadding: Style.normalPadding / 2
    rightPadding: clearButton.visible || errorMark.visible ? indicatorWidth : 0
    onActiveFocusChanged: {
        if (activeFocus)
            input.forceActiveFocus()
    }

    contentItem: Item {
        // The field's baseline is that of the typed text, for what stands beside it on its line.
        baselineOffset: input.y + input.baselineOffset

        DetailText {
            id: labelText
            objectName: "label"
            width: parent.width
            horizontalAlignment: root.horizontalAlignment
            color: root.highlightColor
            font.pixelSize: root.hasFocus || input.text !== "" ? Style.fontSizeExtraSmall
                                                               : Style.fontSizeMedium
            y: root.hasFocus || input.text !== "" ? 0 : input.topPadding
        }

        TextInput {
            id: input
            objectName: "input"
            width: parent.width
            anchors.bottom: parent.bottom
            topPadding: Style.normalPadding
            // Room for the caret: the input scrolls a long text until the caret reaches its
            // right edge, where the clip would hide it.
            rightPadding: 2
            horizontalAlignment: root.horizontalAlignment
            font.family: Style.fontFamily
            font.pixelSize: Style.fontSizeMedium
            color: Style.mainTextColor
            passwordCharacter: Style.passwordMaskCharacter
            selectionColor: Style.mainSelectionColor
            selectedTextColor: Style.mainTextSelectedColor
            selectByMouse: true
            // A bare text input stays out of the Tab order; forms of these fields go by Tab.
            activeFocusOnTab: true
            clip: true
            // The input's cursorVisible only follows the focus; the delegate does the blinking.
            cursorDelegate: CursorDelegate {
                color: root.highlightColor
            }
            onAccepted: root.accepted()
            onTextEdited: root.textEdited()
            // One line shows a pasted line break or tab as nothing ("CarolKay") while the text
            // keeps it, and names refuse it: it becomes the blank that was meant. A password
            // is kept as it was given.
            onTextChanged: {
                // At the length limit the input keeps the first half of an emoji that did not
                // fit, which shows as a broken glyph and cannot be sent: the half goes.
                if (length >= maximumLength) {
                    var kept = ""
                    var at = cursorPosition
                    for (var i = 0; i < text.length; ++i) {
                        var code = text.charCodeAt(i)
                        var high = code >= 0xd800 && code <= 0xdbff
                        var next = i + 1 < text.length ? text.charCodeAt(i + 1) : 0
                        if (high && next >= 0xdc00 && next <= 0xdfff) {
                            kept += text.substr(i, 2)
                            ++i
                        } else if (code >= 0xd800 && code <= 0xdfff) {
                            if (i < cursorPosition)
                                --at
                        } else {
                            kept += text.charAt(i)
                        }
                    }
                    if (kept.length !== text.length) {
                        text = kept
                        cursorPosition = at
                        return
                    }
                }
                if (echoMode !== TextInput.Normal || !/[\x07\f\n\r\t\v]/.test(text))
                    return
                var position = cursorPosition
                text = text.replace(/[\x07\f\n\r\t\v]/g, " ")
                cursorPosition = position
            }

            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.NoButton
                cursorShape: Qt.IBeamCursor
            }
        }
    }

    IconButton {
        id: clearButton
        objectName: "clearButton"
        x: root.width - width
        y: root.contentItem.y + input.y + input.baselineOffset - height / 2 - 2
        iconSource: Style.clearTextButtonImageSource
        iconSize: Style.extraSmallIconSize
        focusPolicy: Qt.NoFocus
        visible: root.enableIndicators && root.hasFocus && input.text !== "" && !input.readOnly
        onClicked: input.clear()
    }

    Image {
        id: errorMark
        objectName: "errorMark"
        x: root.width - width
        y: clearButton.y
        source: Style.validationErrorImageSource
        sourceSize: Style.extraSmallIconSize
        visible: false
    }

    HorizontalLine {
        objectName: "underline"
        anchors.bottom: parent.bottom
        width: parent.width
        color: root.decorationColor
        visible: root.height > 0
    }

    states: [
        State {
            name: "negative"
            when: root.negativeHighlight
            PropertyChanges { target: root; highlightColor: Style.informativeRedColor }
            PropertyChanges { target: clearButton; visible: false }
            PropertyChanges { target: errorMark; visible: root.enableIndicators }
        },
        State {
            name: "positive"
            when: root.positiveHighlight
            PropertyChanges { target: root; highlightColor: Style.informativeGreenColor }
        },
        State {
            name: "active"
            when: root.hasFocus
            PropertyChanges { target: root; highlightColor: Style.mainThemeColor }
        },
        State {
            name: "inactive"
            when: true
            PropertyChanges {
                target: root
                highlightColor: Style.secondaryTextColor
                decorationColor: Style.mainAlternativeBackgroundColor
            }
        }
    ]
}
