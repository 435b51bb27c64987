import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import com.desktop.common 1.0

// The drop zone of a chat: whatever is dragged over it goes to the share helper, which judges
// it; while something is dragged over it, a dotted frame shows the verdict in words.
DropArea {
    id: root

    // The helper the zone feeds; the application's one unless a test hands in its own.
    property var shareHelper: ShareHelper
    readonly property int dropStatus: shareHelper ? shareHelper.status : ShareHelper.NoInput
    readonly property bool acceptableDrop: dropStatus === ShareHelper.Acceptable
    // The words for the current status; the workspace knows the wording.
    property string statusText: ""
    readonly property color statusColor: acceptableDrop ? Style.mainTextHintColor
                                                        : Style.informativeRedColor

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

    // What is sent is a copy. A drag answered with the source's proposed action would tell a
    // text editor or a file manager that proposes a move to delete what it dragged; a refused
    // drag is answered as not taken, while the zone still holds it to show the verdict.
    function answer(event) {
        if (acceptableDrop)
            event.accept(Qt.CopyAction)
        else
            event.accepted = false
    }

    onEntered: {
        handleDragEvent(drag)
        if (acceptableDrop)
            drag.accept(Qt.CopyAction)
    }
    onPositionChanged: answer(drag)
    onExited: {
        shareHelper.clear()
        shareHelper.dragging = false
    }
    onDropped: {
        handleDragEvent(drop)
        answer(drop)
        shareHelper.accept()
        shareHelper.dragging = false
    }

    onStatusColorChanged: {
        if (outline.item)
            outline.item.requestPaint()
    }

    Rectangle {
        id: frame
        objectName: "dropFrame"
        anchors.fill: parent
        anchors.margins: 16
        visible: root.shareHelper ? root.shareHelper.dragging : false
        color: Style.mainBackgroundColor

        // The canvas paints into an image as large as the chat: made only while it is shown.
        Loader {
            id: outline
            anchors.fill: parent
            active: frame.visible
            sourceComponent: Canvas {
                onPaint: {
                    var ctx = getContext("2d")
                    ctx.reset()
                    ctx.globalAlpha = 0.5
                    ctx.strokeStyle = root.statusColor
                    ctx.lineWidth = 5
                    ctx.setLineDash([0.01, 3, 0.01])
                    ctx.strokeRect(2.5, 2.5, width - 5, height - 5)
                }
            }
        }

        Title {
            objectName: "dropStatusText"
            anchors.centerIn: parent
            width: parent.width - 32
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: root.statusColor
            text: root.statusText
        }
    }
}
