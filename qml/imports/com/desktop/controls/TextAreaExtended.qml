import QtQuick 2.12
import com.desktop.controls 1.0

TextArea {
    id: control

    property string label
    property bool negativeHighlight: false
    property bool positiveHighlight: false
    property bool ignoreTabEnterKeys: false
    property bool enableIndicators: horizontalAlignment === TextEdit.AlignLeft
    property color highlightColor: Style.secondaryTextColor
    property color decorationColor: Style.mainAlternativeBackgroundColor

    signal accepted()
    signal switchFocus()

    function getFocus() {
        forceActiveFocus()
        cursorPosition = length
    }

    horizontalAlignment: TextEdit.AlignLeft
    leftPadding: 0
    rightPadding: 0
    topPadding: Style.normalPadding
    bottomPadding: 8
    wrapMode: TextEdit.Wrap

    Keys.onPressed: {
        if (!ignoreTabEnterKeys)
            return
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            if (event.modifiers & (Qt.ControlModifier | Qt.ShiftModifier))
                insert(cursorPosition, "\n")
            else
                accepted()
            event.accepted = true
        } else if (event.key === Qt.Key_Tab) {
            switchFocus()
            event.accepted = true
        }
    }

    DetailText {
        id: labelText
        width: control.width
        text: control.label
        color: control.highlightColor
        font.pixelSize: control.activeFocus || control.length > 0 ? Style.fontSizeExtraSmall
                                                                   : Style.fontSizeMedium
        y: 0
    }

    Image {
        anchors.right: parent.right
        y: control.topPadding + control.cursorRectangle.height - height
        width: Style.extraSmallIconWidth
        height: Style.extraSmallIconHeight
        sourceSize: Style.extraSmallIconSize
        source: Style.validationErrorImageSource
        visible: control.state === "negative" && control.enableIndicators
    }

    HorizontalLine {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: control.decorationColor
    }

    states: [
        State {
            name: "negative"
            when: control.negativeHighlight
            PropertyChanges {
                target: control
                highlightColor: Style.informativeRedColor
                decorationColor: Style.informativeRedColor
            }
        },
        State {
            name: "positive"
            when: control.positiveHighlight
            PropertyChanges {
                target: control
                highlightColor: Style.informativeGreenColor
                decorationColor: Style.informativeGreenColor
            }
        },
        State {
            name: "active"
            when: control.activeFocus
            PropertyChanges {
                target: control
                highlightColor: Style.mainThemeColor
                decorationColor: Style.mainThemeColor
            }
        },
        State {
            name: "inactive"
            when: true
            PropertyChanges {
                target: control
                highlightColor: Style.secondaryTextColor
                decorationColor: Style.mainAlternativeBackgroundColor
            }
            // Empty: the label stands where the first line would be.
            PropertyChanges {
                target: labelText
                y: control.length > 0 ? 0 : control.topPadding
            }
        }
    ]
}
