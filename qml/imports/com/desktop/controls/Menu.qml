import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import QtQuick.Window 2.12
import com.desktop.controls 1.0

T.Menu {
    id: control

    property string iconName
    property alias backgroundColor: background.color

    // Hidden rows take no room; the width fits the widest visible row.
    function fitWidth() {
        var contentWidth = 0
        var padding = 0
        for (var i = 0; i < count; ++i) {
            var item = itemAt(i)
            if (!item)
                continue
            if (!item.visible) {
                item.height = 0
                continue
            }
            item.height = Qt.binding(function () { return this.implicitHeight }.bind(item))
            if (item.contentItem) {
                // A row that changed since the last frame, or was never shown, has its size
                // from before: a menu made or changed just before opening was too narrow.
                if (item.contentItem.forceLayout)
                    item.contentItem.forceLayout()
                contentWidth = Math.max(contentWidth, item.contentItem.implicitWidth)
            }
            padding = Math.max(padding, item.leftPadding, item.rightPadding)
        }
        width = contentWidth + 2 * padding
    }

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)

    modal: true
    dim: false
    margins: Style.smallPadding
    overlap: -8
    delegate: MenuItem {}

    onOpened: fitWidth()

    // The control Tab had reached when the menu came gets the keys back as the menu goes, and
    // its mark with them: the closing popup gives the keys back for a reason the controls do
    // not mark, and Space there would open the menu again unseen.
    onAboutToShow: {
        var item = contentItem.Window.activeFocusItem
        if (!item || !item.visualFocus)
            return
        var menu = control
        var remark = function () {
            menu.closed.disconnect(remark)
            if (item.activeFocus && !item.visualFocus)
                item.focusReason = Qt.TabFocusReason
        }
        menu.closed.connect(remark)
    }

    contentItem: ListView {
        implicitHeight: contentHeight
        model: control.contentModel
        clip: true
        interactive: Window.window ? contentHeight > Window.window.height : false
        currentIndex: control.currentIndex
        header: Item { height: Style.smallPadding; width: 1 }
        footer: Item { height: Style.smallPadding; width: 1 }

        T.ScrollIndicator.vertical: T.ScrollIndicator {
            contentItem: Rectangle {
                implicitWidth: 2
                color: Style.scrollbarColor
            }
        }
    }

    background: PopupBackground {
        id: background
        implicitWidth: 200
        implicitHeight: 40
        radius: Style.largeRadius
    }
}
