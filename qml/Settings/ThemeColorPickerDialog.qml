import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The colour theme; the design follows the stored setting.
StackableDialog {
    id: root
    objectName: "themeColorPickerDialog"

    title: qsTr("Theme color")

    contentItem: ListView {
        id: list
        clip: true
        interactive: false
        implicitHeight: contentHeight
        model: Design.availableThemes

        header: Spacer { height: Style.largePadding }
        delegate: RadioDelegate {
            objectName: "theme_" + modelData
            width: list.width
            height: Style.smallEntryHeight
            decorationMargin: Style.normalPadding
            isFirstItem: index === 0
            text: Design.themeDisplayNameByName(modelData)
            checkable: false
            checked: Design.theme === modelData
            onClicked: ApplicationSettings.theme = modelData
        }
        footer: Spacer { height: Style.largePadding }
    }
}
