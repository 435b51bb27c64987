import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0

Dialog {
    id: root

    property string text
    property string acceptButtonText: qsTr("Proceed")
    property int acceptButtonRole: Style.RoleNone
    property string rejectButtonText: qsTr("Cancel")
    property int rejectButtonRole: Style.RoleNone
    property bool enableKeys: false
    property int buttonHeight: 44

    title: qsTr("Confirmation")
    modal: true
    width: 310 + 2 * Style.largeHorizontalMargin

    // The control Tab had reached when the question came gets the keys back as the question
    // goes, and its mark with them, or Space there would act unseen. The closing may come
    // with the dialog's own end, when its names no longer resolve: what it needs is kept here.
    onAboutToShow: {
        var item = buttons.Window.activeFocusItem
        if (!item || !item.visualFocus)
            return
        var dialog = root
        var remark = function () {
            dialog.closed.disconnect(remark)
            if (item.activeFocus && !item.visualFocus)
                item.focusReason = Qt.TabFocusReason
        }
        dialog.closed.connect(remark)
    }
    onOpened: {
        if (enableKeys)
            buttons.forceActiveFocus()
    }

    header: Subtitle {
        topPadding: Style.largeVerticalMargin
        bottomPadding: Style.mediumPadding
        leftPadding: root.leftPadding
        rightPadding: root.rightPadding
        text: root.title
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    contentItem: DetailText {
        text: root.text
        font.pixelSize: Style.fontSizeMedium
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    footer: Column {
        id: buttons
        objectName: "buttons"

        Keys.enabled: root.enableKeys
        Keys.onReturnPressed: root.accept()
        Keys.onEnterPressed: root.accept()
        Keys.onEscapePressed: root.reject()

        Repeater {
            model: [
                { text: root.acceptButtonText, role: root.acceptButtonRole, accepts: true },
                { text: root.rejectButtonText, role: root.rejectButtonRole, accepts: false }
            ]
            delegate: TextButton {
                objectName: modelData.accepts ? "acceptButton" : "rejectButton"
                width: buttons.width
                height: root.buttonHeight
                text: modelData.text
                role: modelData.role
                // Reached by Tab as by the mouse; Return gives the answer Tab reached (as on
                // any button), where the footer's own Return would accept.
                focusPolicy: Qt.TabFocus
                onClicked: modelData.accepts ? root.accept() : root.reject()
                HorizontalLine { width: parent.width; anchors.top: parent.top }
            }
        }
    }
}
