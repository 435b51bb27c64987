import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

Dialog {
    id: control

    property bool canGoBack: DialogStack.level > 1
    property var detailsMenu: null
    property bool showHeaderSeparator: false
    property var closeEventHandler: function () { control.reject() }
    property var goBackEventHandler: function () { control.goBack() }
    readonly property int magneticThreshold: 2 * Style.extraLargeAdaptiveVerticalMargin
    readonly property bool fillHeight: parent !== null
                                       && implicitHeight > parent.height - magneticThreshold
    readonly property bool hasFooter: footer !== null && footer.visible

    signal goBack()

    function tryGoBack() {
        if (canGoBack)
            goBackEventHandler()
        else
            tryClose()
    }

    function tryClose() {
        closeEventHandler()
    }

    stackable: true
    modal: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    width: 400
    // The dialogs' contents bring their own margins: none of the plain dialog's.
    padding: 0
    horizontalPadding: 0
    bottomPadding: 0
    spacing: 0
    footer: null

    // Taller than the window allows: it fills the height, clear of the edges by the margins.
    topMargin: fillHeight ? Style.largeVerticalMargin : 0
    bottomMargin: fillHeight && hasFooter ? Style.largeVerticalMargin : 0
    y: fillHeight || parent === null ? 0 : Math.round((parent.height - height) / 2)
    height: fillHeight ? parent.height - topMargin - bottomMargin : implicitHeight

    header: DialogHeader {
        title: control.title
        showSeparator: control.showHeaderSeparator
        hasDetails: control.detailsMenu !== null
        canGoBack: control.canGoBack
        canClose: true
        onDetailsClicked: control.detailsMenu.popup(detailsButton, 0, detailsButton.height)
        onBackClicked: control.tryGoBack()
        onCloseClicked: control.tryClose()
    }
}
