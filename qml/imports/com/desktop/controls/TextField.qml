import QtQuick 2.12
import QtQuick.Templates 2.12 as T
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

T.TextField {
    id: control

    property bool showClearButton: true

    signal contextMenuRequested()

    implicitWidth: implicitBackgroundWidth + leftInset + rightInset
                   || Math.max(contentWidth, placeholder.implicitWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding,
                             placeholder.implicitHeight + topPadding + bottomPadding)

    padding: Style.mediumPadding
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSizeSmall
    font.styleName: Style.fontStyleNormal
    color: enabled ? Style.mainTextColor : Style.mainTextDisabledColor
    selectionColor: Style.mainSelectionColor
    selectedTextColor: Style.mainTextSelectedColor
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    passwordCharacter: Style.passwordMaskCharacter
    cursorDelegate: CursorDelegate {}

    onReleased: {
        if (event.button === Qt.RightButton)
            contextMenuRequested()
    }

    PlaceholderText {
        id: placeholder
        textFormat: Text.PlainText
        x: control.leftPadding
        y: control.topPadding
        width: control.width - (control.leftPadding + control.rightPadding)
        height: control.height - (control.topPadding + control.bottomPadding)
        text: control.placeholderText
        font: control.font
        color: Style.mainTextInactiveHintColor
        verticalAlignment: control.verticalAlignment
        horizontalAlignment: control.horizontalAlignment
        elide: Text.ElideRight
        renderType: control.renderType
        visible: !control.length && !control.preeditText
                 && (!control.activeFocus || control.horizontalAlignment !== Qt.AlignHCenter)
    }

    background: Rectangle {
        radius: Style.textFieldBackgroundRadius
        border.width: Style.textFieldBackgroundBorderWidth
        border.color: Style.textFieldBackgroundBorderColor
        color: control.activeFocus ? Style.textFieldFocusedBackgroundColor
                                   : Style.textFieldBackgroundColor
    }

    CursorShapeSetter {
        target: control
        cursorShape: control.readOnly ? Qt.ArrowCursor : Qt.IBeamCursor
    }
}
