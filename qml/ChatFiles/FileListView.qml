import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import QtQml.Models 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0

// The files of one chat, filtered by the search text, with a selection and a context menu.
ListView {
    id: root

    property var chatId: 0
    property string filterText
    property var sourceModel: null
    readonly property var selectedIndexes: selection.selectedIndexes
    readonly property bool hasSelection: selection.hasSelection
    property var totalSize: 0
    readonly property bool isFileListViewWithoutFilterEmpty: filterText === "" && count === 0
    readonly property alias filteredModel: filteredModel
    readonly property alias selectionModel: selection
    readonly property alias contextMenu: contextMenu
    property int menuRow: -1

    signal contactInfoClicked(var contactId)
    signal saveAsRequested()
    signal deleteFile(var modelIndex)
    signal deleteFiles()

    function toggleSelection(row) {
        if (row < 0 || row >= count)
            return
        selection.select(filteredModel.index(row, 0), ItemSelectionModel.Toggle)
    }
    function clearSelection() { selection.clearSelection() }
    function deleteSelectedIndexes() {
        var indexes = selection.selectedIndexes
        selection.clearSelection()
        filteredModel.remove(indexes)
    }
    function deleteRow(row) {
        selection.clearSelection()
        filteredModel.remove([filteredModel.index(row, 0)])
    }
    // Container paths of what "Save as..." exports: the selection, or the row the menu is
    // for unless several rows are selected.
    function filesToSave(fromMenu) {
        if (fromMenu && selection.selectedIndexes.length <= 1 && menuRow >= 0)
            return filteredModel.filePathList([filteredModel.index(menuRow, 0)])
        return filteredModel.filePathList(selection.selectedIndexes)
    }
    function isRowSelected(row) {
        return selection.isSelected(filteredModel.index(row, 0))
    }
    function openMessage(row) {
        var messageId = filteredModel.data(filteredModel.index(row, 0),
                                           FileInfoListModel.Role.MessageId)
        var chat = String(messageId) === String(AppUtils.invalidId) ? AppUtils.invalidId
                                                                    : root.chatId
        AppLinkService.openLink(AppLinkService.makeMessageUrl(chat, messageId))
    }
    function openContextMenu(y) {
        menuRow = indexAt(0, y + contentY)
        if (menuRow < 0)
            return
        selectAction.text = isRowSelected(menuRow) ? qsTr("Deselect") : qsTr("Select")
        deleteAction.text = selection.selectedIndexes.length > 1 ? qsTr("Delete selected")
                                                                 : qsTr("Delete")
        contextMenu.popup()
    }
    function updateTotalSize() { totalSize = filteredModel.totalSize() }

    objectName: "fileListView"
    clip: true
    implicitHeight: 600
    onCountChanged: Qt.callLater(updateTotalSize)
    Component.onCompleted: updateTotalSize()

    model: FilteredFileInfoListModel {
        id: filteredModel
        sourceModel: root.sourceModel
        filterString: root.filterText
        // A file listed while it is written gets its size later.
        onDataChanged: Qt.callLater(root.updateTotalSize)
    }

    ItemSelectionModel {
        id: selection
        model: filteredModel
    }

    delegate: ChatFileDelegate {
        id: row

        readonly property int rowIndex: index

        width: ListView.view.width
        objectName: "chatFileRow" + index
        thumbnailUrl: model.fileThumbnailUrl
        thumbnailText: model.fileSuffix
        fileName: model.fileName
        details: FormatUtils.formatFileSize(model.fileSize)
        extendedDetails: {
            var date = FormatUtils.formatRelativeDate(model.fileLastModified, FormatUtils.timeUpdater)
            var time = FormatUtils.formatTime(model.fileLastModified)
            var sender = senderDetails.displayName
            return sender ? qsTr("%1, %2 at %3", "File details (<sender>, <date> at <time>)")
                            .arg(FormatUtils.isolatedInSentence(sender)).arg(date).arg(time)
                          : qsTr("%1 at %2", "File details (<date> at <time>)").arg(date).arg(time)
        }
        checkable: root.hasSelection
        checked: false
        Component.onCompleted: checked = root.isRowSelected(index)

        Connections {
            target: selection
            function onSelectionChanged() {
                row.checked = root.isRowSelected(row.rowIndex)
            }
        }

        ContactDetailsPresenter {
            id: senderDetails
            contactId: model.fileInitiatorId
        }

        onClicked: {
            if (root.hasSelection) {
                root.toggleSelection(index)
                row.checked = root.isRowSelected(index)
                return
            }
            if (AppUtils.isSupportedImage(model.fileName)
                    || AppUtils.isSupportedMultimedia(model.fileName))
                AppLinkService.openMultimediaViewer(model.messageId, root.chatId, model.fileName)
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: root.openContextMenu(mouse.y)
    }

    ViewPlaceholder {
        objectName: "noFilesPlaceholder"
        anchors.fill: parent
        visible: root.isFileListViewWithoutFilterEmpty
        iconName: "fileInfoListEmpty"
        text: qsTr("No files and media")
    }

    ViewPlaceholder {
        objectName: "nothingFoundPlaceholder"
        anchors.fill: parent
        visible: root.filterText !== "" && root.count === 0
        iconName: "nothingFound"
        text: qsTr("No files and media found")
    }

    Menu {
        id: contextMenu
        objectName: "fileContextMenu"

        T.Action {
            id: selectAction
            objectName: "selectAction"
            icon.name: "select20"
            onTriggered: root.toggleSelection(root.menuRow)
        }
        T.Action {
            objectName: "senderProfileAction"
            property bool hidden: root.hasSelection
            text: qsTr("Show the sender profile")
            icon.name: "info20"
            onTriggered: {
                var sender = filteredModel.initiatorId(filteredModel.index(root.menuRow, 0))
                if (String(sender) !== "0")
                    root.contactInfoClicked(sender)
            }
        }
        T.Action {
            objectName: "saveAsAction"
            text: qsTr("Save as...")
            icon.name: "saveAs20"
            onTriggered: root.saveAsRequested()
        }
        T.Action {
            objectName: "goToMessageAction"
            text: qsTr("Go to Message")
            icon.name: "goToMessage20"
            onTriggered: root.openMessage(root.menuRow)
        }
        QQC.MenuSeparator {}
        T.Action {
            id: deleteAction
            objectName: "deleteAction"
            property int role: Style.RoleDestructive
            icon.name: "delete20"
            onTriggered: {
                if (selection.selectedIndexes.length > 1)
                    root.deleteFiles()
                else
                    root.deleteFile(filteredModel.index(root.menuRow, 0))
            }
        }
    }
}
