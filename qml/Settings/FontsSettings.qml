import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The base size of the message text.
StackableDialog {
    id: root
    objectName: "fontsSettingsDialog"

    title: qsTr("Text Size")

    contentItem: ListView {
        id: list
        clip: true
        interactive: false
        implicitHeight: contentHeight
        model: ApplicationSettings.possibleFontSizes()

        delegate: RadioDelegate {
            objectName: "fontSize_" + modelData
            width: list.width
            height: Style.smallEntryHeight
            decorationMargin: Style.normalPadding
            isFirstItem: index === 0
            text: ApplicationSettings.getFontSizeName(modelData)
            checkable: false
            checked: ApplicationSettings.fontSize === modelData
            onClicked: ApplicationSettings.fontSize = modelData
        }

        footer: Spacer { height: Style.largePadding }
    }
}
