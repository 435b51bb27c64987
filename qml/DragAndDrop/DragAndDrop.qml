import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import com.desktop.common 1.0

// The drop zone of a chat: whatever is dragged over it goes to the share helper, which judges it.
DropArea {
    id: root

    // The helper the zone feeds; the application's one unless a test hands in its own.
    property var shareHelper: ShareHelper
    readonly property int dropStatus: shareHelper ? shareHelper.status : ShareHelper.NoInput
    readonly property bool acceptableDrop: dropStatus === ShareHelper.Acceptable

    function handleDragEvent(drag) {
        shareHelper.dragging = true
        if (drag.hasUrls || drag.formats.indexOf("text/uri-list") >= 0) {
            var urls = drag.urls
            var singleLink = urls.length === 1 && String(urls[0]).indexOf("http") === 0
            if (singleLink && drag.formats.indexOf("application/octet-stream") >= 0) {
                shareHelper.input = drag.getDataAsArrayBuffer("application/octet-stream")
                return
            }
            if (!singleLink) {
                shareHelper.input = urls
                return
            }
        }
        if (drag.formats.indexOf("image/png") >= 0) {
            shareHelper.input = drag.getDataAsArrayBuffer("image/png")
            return
        }
        shareHelper.input = "FALSE INPUT"
    }

    anchors.fill: parent

    onEntered: handleDragEvent(drag)
    onExited: {
        shareHelper.clear()
        shareHelper.dragging = false
    }
    onDropped: {
        handleDragEvent(drop)
        shareHelper.accept()
        shareHelper.dragging = false
    }
}
