import QtQuick 2.12
import com.desktop.controls 1.0

ItemDelegate {
    id: root

    property alias control: extended
    property alias entry: extended.entry
    property alias extendedControl: extended.extendedControl

    padding: Style.normalPadding
    spacing: Style.normalPadding

    contentItem: Row {
        spacing: root.spacing

        MediumEntryExtendedControl {
            id: extended
            width: parent.width - (check.visible ? check.width + parent.spacing : 0)
        }

        CheckIndicator {
            id: check
            anchors.verticalCenter: parent.verticalCenter
            width: Style.iconButtonWidth
            height: Style.iconButtonHeight
            visible: root.checkable
            checked: root.checked
        }
    }
}
