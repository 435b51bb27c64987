import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

BaseSearchField {
    id: control

    font.pixelSize: Style.fontSizeMedium

    ClearTextButton {
        objectName: "clearButton"
        icon.source: hovered && Theme.images.clear16Hovered !== undefined
                     ? Theme.images.clear16Hovered : Theme.images.clear16
        icon.width: Theme.images.clear16Size.width
        icon.height: Theme.images.clear16Size.height
    }

    ThemeImage {
        objectName: "searchIcon"
        iconName: "search16"
        anchors.right: parent.right
        anchors.rightMargin: Style.mediumPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: !control.activeFocus && control.length === 0
    }

    background: Rectangle {
        radius: Style.mediumRadius
        color: control.activeFocus ? Style.searchFieldFocusedBackgroundColor
                                   : Style.searchFieldBackgroundColor
        border.width: control.activeFocus ? 1 : 0
        border.color: Style.searchFieldFocusedBackgroundBorderColor
    }
}
