import QtQuick 2.12
// The style-only types of this folder.
import QtQuick.Controls 2.12 as QQC
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.Dialog {
    id: control

    property bool stackable: false
    property bool createdByStack: false
    property var acceptEventHandler: null

    function tryAccept() {
        if (acceptEventHandler)
            acceptEventHandler()
    }

    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            contentWidth + leftPadding + rightPadding,
                            implicitHeaderWidth, implicitFooterWidth)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             contentHeight + topPadding + bottomPadding
                             + (implicitHeaderHeight > 0 ? implicitHeaderHeight + spacing : 0)
                             + (implicitFooterHeight > 0 ? implicitFooterHeight + spacing : 0))

    horizontalPadding: Style.normalPadding
    topPadding: 0
    bottomPadding: Style.largeHorizontalMargin
    spacing: Style.mediumPadding
    focus: true
    closePolicy: modal ? T.Popup.CloseOnEscape : T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside

    enter: Transition {
        NumberAnimation {
            property: "scale"
            from: 0.9
            to: 1.0
            duration: 220
            easing.type: Easing.OutQuint
        }
        NumberAnimation {
            property: "opacity"
            from: 0.0
            to: 1.0
            duration: 150
            easing.type: Easing.OutCubic
        }
    }
    exit: null

    onOpened: {
        if (!enter)
            DialogStack.onDialogOpened(control)
    }
    onClosed: DialogStack.onDialogClosed(control)

    // Registered as soon as it starts to appear, so the dimmer never blinks between dialogs.
    property Connections enterConnections: Connections {
        target: control.enter
        function onRunningChanged() {
            if (control.enter.running)
                DialogStack.onDialogOpened(control)
        }
    }

    background: PopupBackground {
        radius: Style.smallRadius
    }

    footer: QQC.DialogButtonBox {
        visible: count > 0
    }
}
