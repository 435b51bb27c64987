import QtQuick 2.12
import QtQuick.Templates 2.12 as T
// Loads the plugin that provides the internal types.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Controls.impl 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

T.TextArea {
    id: control

    property alias placeholder: placeholder
    // The leading of a line of small text.
    readonly property real leading: Style.fontMetricsSizeSmall.leading

    signal contextMenuRequested()

    implicitWidth: Math.max(contentWidth + leftPadding + rightPadding,
                            implicitBackgroundWidth + leftInset + rightInset,
                            placeholder.implicitWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(contentHeight + topPadding + bottomPadding,
                             implicitBackgroundHeight + topInset + bottomInset,
                             placeholder.implicitHeight + leading + topPadding + bottomPadding)

    padding: Style.mediumPadding
    font.family: Style.fontFamily
    font.pixelSize: Style.fontSizeSmall
    font.styleName: Style.fontStyleNormal
    color: enabled ? Style.mainTextColor : Style.mainTextDisabledColor
    selectionColor: Style.mainSelectionColor
    selectedTextColor: Style.mainTextSelectedColor
    verticalAlignment: TextEdit.AlignTop
    selectByMouse: true
    cursorDelegate: CursorDelegate {}

    onReleased: {
        if (event.button === Qt.RightButton)
            contextMenuRequested()
    }

    PlaceholderText {
        id: placeholder
        textFormat: Text.PlainText
        x: control.leftPadding
        anchors.bottom: parent.bottom
        anchors.bottomMargin: control.bottomPadding + control.leading
        width: control.width - (control.leftPadding + control.rightPadding)
        text: control.placeholderText
        font: control.font
        color: Style.mainTextInactiveColor
        horizontalAlignment: control.horizontalAlignment
        elide: Text.ElideRight
        renderType: control.renderType
        visible: !control.length && !control.preeditText
    }

    background: null

    // The caret's own blinking is the cursor delegate's.
    CursorBlinkFilter {
        target: control
    }

    CursorShapeSetter {
        target: control
        cursorShape: control.hoveredLink !== "" ? Qt.PointingHandCursor
                                                : control.readOnly ? Qt.ArrowCursor
                                                                   : Qt.IBeamCursor
    }
}
