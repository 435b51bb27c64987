import QtQuick 2.12
import QtQuick.Layouts 1.12
import com.desktop.controls 1.0

// Six boxes over one hidden input, so that typing, deleting and pasting work as in a field.
RowLayout {
    id: root

    readonly property alias code: input.text
    readonly property var digits: [first, second, third, fourth, fifth, sixth]

    signal submit()

    spacing: 10

    SingleCharacter { id: first; text: input.text.charAt(0) }
    SingleCharacter { id: second; text: input.text.charAt(1) }
    SingleCharacter { id: third; text: input.text.charAt(2) }

    Item {
        // A layout leaves out items without any size.
        Layout.preferredWidth: 0
        Layout.preferredHeight: 1

        TextInput {
            id: input
            objectName: "input"
            width: 0
            height: 0
            opacity: 0
            maximumLength: 6
            validator: RegExpValidator { regExp: /[0-9]{6}/ }
            onAccepted: {
                if (text.length === 6)
                    root.submit()
            }
        }
    }

    SingleCharacter { id: fourth; text: input.text.charAt(3) }
    SingleCharacter { id: fifth; text: input.text.charAt(4) }
    SingleCharacter { id: sixth; text: input.text.charAt(5) }

    // A page that focuses the row, as on its activation, means the keys for the input.
    onActiveFocusChanged: {
        if (activeFocus)
            input.forceActiveFocus()
    }
    Component.onCompleted: input.forceActiveFocus()
}
