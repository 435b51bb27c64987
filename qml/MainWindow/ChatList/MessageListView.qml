import QtQuick 2.15
import QtQuick.Controls 2.12
import com.desktop.project 1.0
import com.desktop.project.models 1.0
import com.desktop.target 1.0

// The rows of one chat: pages older and newer messages in as the user scrolls, keeps the rows
// still while rows are added above, follows the bottom when it should, and tells which rows
// are on screen.
ListView {
    id: root

    property int headerHeight: 20
    property int footerHeight: 20
    property var lastMessageId: -1
    property int unreadMessageCount: 0
    // Whether rows on screen are read as they show (the user is not idle).
    property bool readsShownRows: true
    // -1: no adjustment; -2: keep at the bottom; otherwise the current row's distance from
    // the viewport's top.
    property real keepVisibleY: -1
    readonly property int topVisibleIndex: probeTopIndex(contentY)
    readonly property bool inMotion: moving || dragging || flicking || scrollBar.pressed
    property int typingSpacerHeight: 20
    // The own contact: rows it sends bring the view to the bottom.
    property var ownContactId: ProfilePresenter ? ProfilePresenter.contactId : 0
    // Whether the rows have come since the chat opened or the model was emptied for a jump: a
    // page that holds the newest rows shows them, also when it is taller than the view.
    property bool filled: false
    // The newest row shown when the user went away at the bottom: rows that come after it
    // are followed only until the first of them reaches the top, since coming back reads
    // what shows and everything above it.
    property var awayLastSeenId: -1
    // Set as the workspace goes: its stack drops the list's context at once and the list a
    // moment later, so a step queued by the last move must not run then.
    property bool leaving: false

    signal scrolled()
    signal scrolledToBottom()

    clip: true
    spacing: Theme.messageViewSpacing
    // Rows built far beyond the viewport let the probes and the read scan find them; a
    // shorter chat is built whole.
    cacheBuffer: 10000
    topMargin: Math.max(0, height - contentHeight - 20)
    boundsBehavior: Flickable.StopAtBounds
    // The current row only marks the row the keeper holds still; nothing draws it. The view's
    // default highlight, an empty item, would glide to it at 400 pixels a second, and the
    // window drew a frame for each of its steps while nothing on screen changed.
    highlightFollowsCurrentItem: false
    header: Item { width: root.width; height: root.headerHeight }
    footer: Item { width: root.width; height: root.footerHeight }
    opacity: 0
    Component.onCompleted: opacity = 1
    Component.onDestruction: leaving = true
    Behavior on opacity { NumberAnimation { duration: 100 } }

    ScrollBar.vertical: ScrollBar {
        id: scrollBar
        onPositionChanged: root.scrolled()
    }

    function canFetchNext() { return model ? model.canFetchNext() : false }
    function canFetchPrevious() { return model ? model.canFetchPrevious() : false }
    function fetchPrevious() { if (model) model.fetchPrevious() }
    function fetchNext() { if (model) model.fetchNext() }
    function fetchNextOtherwisePrevious() { if (model) model.fetchNextOtherwisePrevious() }

    // The row at a content position, probed 2 pixels from the left; in the spacing between
    // rows, one spacing lower.
    function probeTopIndex(y) {
        var index = indexAt(2, y)
        if (index < 0)
            index = indexAt(2, y + spacing)
        return index
    }

    // While the list scrolls, the rows within half a viewport of it draw into textures of their
    // own (see the message delegate), walked from the rows last marked so that a scroll step
    // touches only a few. A moment after the last step they draw directly again: at rest the
    // rows are drawn as always, and keep no textures.
    property int layeredFirst: -1
    property int layeredLast: -1
    Connections {
        target: root
        function onContentYChanged() {
            root.updateLayeredRows(true)
            scrollSettled.restart()
        }
        function onHeightChanged() { root.updateLayeredRows(scrollSettled.running) }
        function onCountChanged() { root.updateLayeredRows(scrollSettled.running) }
    }
    Timer {
        id: scrollSettled
        interval: 250
        onTriggered: root.updateLayeredRows(false)
    }

    // Where rows keep what only the screen shows of them, a picture's rounded corners drawn
    // through a texture of its own: the view and half of it above and below, moved in steps of
    // a quarter of it, so that a scroll step changes it, and the rows that follow it, only now
    // and then. A row coming into view has it already; the rows built beyond drop it.
    readonly property real keptStep: Math.max(50, Math.round(height / 4))
    readonly property real keptTop: Math.floor(contentY / keptStep) * keptStep - height / 2
    readonly property real keptBottom: keptTop + keptStep + 2 * height

    // Rows newly drawn into textures on one step: a scroll that starts from rest begins with the
    // rows on screen and does not pay for every texture in its first frame.
    readonly property int layersPerStep: 6

    function updateLayeredRows(scrolling) {
        var first = -1
        var last = -1
        if (scrolling && count > 0 && height > 0) {
            var top = Math.max(contentY - height / 2, originY)
            first = indexAt(2, top)
            if (first < 0)
                first = indexAt(2, top + spacing)
            if (first < 0)
                first = 0
            last = indexAt(2, contentY + height * 1.5)
            if (last < 0)
                last = indexAt(2, contentY + height * 1.5 - spacing)
            if (last < 0)
                last = count - 1
        }
        var i
        var row
        for (i = layeredFirst; i >= 0 && i <= layeredLast; ++i) {
            row = itemAtIndex(i)
            if (row && row.layered && (i < first || i > last || row.height > height))
                row.layered = false
        }
        var budget = layersPerStep
        var mark = function(index) {
            var row = itemAtIndex(index)
            // A row taller than the list (a long text) would need a texture of many megabytes,
            // or more than the graphics card takes: it draws directly, also once it has grown.
            if (row && row.layered === false && row.height <= height) {
                row.layered = true
                --budget
            }
        }
        // From the top row on screen down, then up from it.
        var shown = first < 0 ? -1 : Math.min(Math.max(probeTopIndex(contentY), first), last)
        for (i = shown; i >= 0 && i <= last && budget > 0; ++i)
            mark(i)
        for (i = shown - 1; i >= first && i >= 0 && budget > 0; --i)
            mark(i)
        layeredFirst = first
        layeredLast = last
    }

    function resetViewPositionKeeper() {
        keepVisibleY = -1
    }

    function keepViewAtIndexY(index) {
        currentIndex = index
        var item = itemAtIndex(index)
        if (!item) {
            keepVisibleY = -1
            return
        }
        keepVisibleY = item.y - contentY
        if (keepVisibleY < 0)
            console.warn("keepIndexY(): The index is above the viewport!")
    }

    // Unread rows below must not be skipped; the newest row already shown to a user who is
    // there leaves none below, only a read still on its way.
    function keepViewAtBottom() {
        keepVisibleY = unreadMessageCount !== 0 && !newestRowShown() ? -1 : -2
    }

    // The read of a row shown at the end is on its way: rows that come after it follow.
    function newestRowDisplayed() {
        if (keepVisibleY === -1 && !leaving && !inMotion && (atYEnd || contentHeight <= height)
                && newestRowShown())
            keepVisibleY = -2
    }

    function newestRowShown() {
        if (!readsShownRows || count === 0 || canFetchNext())
            return false
        var last = itemAtIndex(count - 1)
        return !!last && last.displayed === true
    }

    // A new text size changes the height of every row, and the list would lay them out from
    // a row far above: the first row starting on screen keeps its place instead, unless the
    // view follows the bottom. Called before the rows are laid out again.
    function keepTopRowStill() {
        if (leaving || count === 0 || keepVisibleY === -2)
            return
        var index = probeTopIndex(contentY)
        var item = index >= 0 ? itemAtIndex(index) : null
        if (item && item.y < contentY) {
            ++index
            item = index < count ? itemAtIndex(index) : null
        }
        if (item)
            keepViewAtIndexY(index)
        else
            resetViewPositionKeeper()
    }

    function positionViewAtEnd() {
        contentY = contentHeight + originY - height
        scrolledToBottom()
    }

    function centerOnItem(index) {
        resetViewPositionKeeper()
        if (!itemAtIndex(index))
            return
        positionViewAtIndex(index, ListView.End)
        Qt.callLater(function() { root.positionViewAtIndex(index, ListView.Center) })
    }

    function adjustContentPosition() {
        if (leaving || count === 0)
            return
        if (contentHeight <= height) {
            if (!canFetchNext()) {
                keepViewAtBottom()
                fetchPrevious()
                // Nothing scrolls in a chat shorter than the view: a row that comes is on
                // screen at once, at the bottom, and is told so once laid out.
                Qt.callLater(reportShownWhole)
            } else {
                fetchNextOtherwisePrevious()
            }
        }
        if (inMotion)
            return
        if (keepVisibleY === -2) {
            if (!holdFirstUnseenAtTop())
                positionViewAtEnd()
            return
        }
        if (keepVisibleY < 0 || currentIndex < 0)
            return
        var item = itemAtIndex(currentIndex)
        if (!item)
            return
        var distance = item.y - contentY
        if (distance !== keepVisibleY)
            contentY = item.y - keepVisibleY
    }

    function holdFirstUnseenAtTop() {
        if (readsShownRows || String(awayLastSeenId) === "-1" || !model)
            return false
        var index = model.getMessageIndex(awayLastSeenId) + 1
        var item = index > 0 ? itemAtIndex(index) : null
        if (!item || item.y >= contentHeight + originY - height)
            return false
        contentY = item.y
        keepViewAtIndexY(index)
        return true
    }

    function reportShownWhole() {
        if (!leaving && count > 0 && contentHeight <= height)
            scrolledToBottom()
    }

    function updateOnAtEndChanged() {
        if (leaving || count === 0 || contentHeight <= height)
            return
        if (atYEnd) {
            if (!canFetchNext())
                keepViewAtBottom()
            else
                fetchNext()
        } else if (atYBeginning) {
            keepViewAtIndexY(count > 1 ? 1 : 0)
            fetchPrevious()
        }
    }

    function followOwnMessages() {
        if (!model || count === 0)
            return
        var last = model.data(model.index(count - 1, 0), ChatMessageModel.Identificator)
        if (lastMessageId === -1) {
            lastMessageId = last
            return
        }
        if (String(last) === String(lastMessageId))
            return
        lastMessageId = last
        var sender = model.data(model.index(count - 1, 0), ChatMessageModel.SenderIdentificator)
        if (sender !== undefined && String(sender) !== "0"
                && String(sender) === String(ownContactId)) {
            keepViewAtBottom()
            // The new row may be laid out already: no height change would follow.
            Qt.callLater(adjustContentPosition)
        }
    }

    onContentHeightChanged: adjustContentPosition()
    onHeightChanged: adjustContentPosition()
    onAtYBeginningChanged: Qt.callLater(updateOnAtEndChanged)
    onAtYEndChanged: Qt.callLater(updateOnAtEndChanged)
    onCountChanged: {
        if (!filled && count > 0) {
            filled = true
            if (!canFetchNext())
                keepViewAtBottom()
        }
        followOwnMessages()
    }
    onModelChanged: filled = false
    onMovementStarted: resetViewPositionKeeper()
    onDraggingChanged: if (dragging) resetViewPositionKeeper()
    onUnreadMessageCountChanged: if (unreadMessageCount === 0) keepViewAtBottom()
    onReadsShownRowsChanged: {
        awayLastSeenId = -1
        if (!readsShownRows && keepVisibleY === -2 && count > 0 && model)
            awayLastSeenId = model.data(model.index(count - 1, 0), ChatMessageModel.Identificator)
    }

    Connections {
        target: typeof ApplicationSettings !== "undefined" ? ApplicationSettings : null
        ignoreUnknownSignals: true
        function onFontSizeChanged() { root.keepTopRowStill() }
    }

    Connections {
        target: root.model
        ignoreUnknownSignals: true
        function onModelReset() {
            root.filled = false
            root.resetViewPositionKeeper()
            root.adjustContentPosition()
        }
    }
}
