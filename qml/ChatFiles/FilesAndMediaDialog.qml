import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0

// The files and media of one chat: sorting, searching, selecting, deleting and exporting them.
StackableDialog {
    id: root

    property var chatId: 0
    readonly property bool selectionEnabled: fileList.hasSelection
    readonly property alias fileList: fileList
    readonly property alias sourceModel: sourceModel
    readonly property alias saveDialogs: saveDialogs
    readonly property alias deleteConfirmation: deleteConfirmation
    property bool deleteFromMenu: false
    property var deleteIndex: null

    signal openContactDetails(var contactId)

    function askDelete(count) {
        deleteConfirmation.text = count > 1 ? qsTr("Are you sure you want to delete files?")
                                            : qsTr("Are you sure you want to delete file?")
        deleteConfirmation.open()
    }
    function saveFiles(paths) {
        saveDialogs.containerFilePathList = paths
        saveDialogs.saveFilesAs()
    }

    objectName: "filesAndMediaDialog"
    title: qsTr("Files and media")
    showHeaderSeparator: !fileList.atYBeginning

    FileInfoListModel {
        id: sourceModel
        rootDirectory: AppUtils.getContainerChatDirectory(root.chatId)
    }

    header: Column {
        spacing: 0

        DialogHeader {
            width: parent.width
            title: root.title
            canClose: true
            canGoBack: DialogStack.level > 1
            onBackClicked: root.tryGoBack()
            onCloseClicked: root.reject()
        }

        Item {
            objectName: "filesSummaryRow"
            width: parent.width
            height: sortButton.height + 2 * Style.mediumPadding
            visible: !fileList.isFileListViewWithoutFilterEmpty

            Row {
                anchors.fill: parent
                anchors.leftMargin: Style.normalPadding
                anchors.rightMargin: Style.normalPadding
                spacing: Style.normalPadding

                DetailText {
                    objectName: "filesSummary"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - sortButton.width - searchButton.width - 2 * parent.spacing
                    leftPadding: 0
                    elide: Text.ElideRight
                    text: qsTr("%n Files %1 %2", "Title (total files / size)", fileList.count)
                          .arg(Style.textSeparator).arg(FormatUtils.formatFileSize(fileList.totalSize))
                }

                IconButton {
                    id: sortButton
                    objectName: "fileSortButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "fileSorting"
                    activated: sortMenu.opened
                    onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
                }

                IconButton {
                    id: searchButton
                    objectName: "fileSearchButton"
                    anchors.verticalCenter: parent.verticalCenter
                    iconName: "searchContent"
                    checkable: true
                    activated: checked
                }
            }

            FileSortMenu {
                id: sortMenu
                sourceModel: sourceModel
            }
        }

        Item {
            width: parent.width
            height: searchField.visible ? searchField.height + Style.extraSmallPadding : 0
            visible: searchButton.checked

            SearchField {
                id: searchField
                objectName: "fileSearchField"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                visible: searchButton.checked
                onVisibleChanged: {
                    if (visible)
                        forceActiveFocus()
                    else
                        clear()
                }
            }
        }

        HorizontalLine {
            width: parent.width
            visible: root.showHeaderSeparator
        }
    }

    contentItem: FileListView {
        id: fileList
        implicitHeight: 600
        QQC.ScrollBar.vertical: QQC.ScrollBar {}
        chatId: root.chatId
        filterText: searchField.visible ? searchField.text : ""
        sourceModel: sourceModel
        onContactInfoClicked: root.openContactDetails(contactId)
        onSaveAsRequested: root.saveFiles(filesToSave(true))
        onDeleteFile: {
            root.deleteIndex = modelIndex
            root.askDelete(1)
        }
        onDeleteFiles: {
            root.deleteIndex = null
            root.askDelete(selectedIndexes.length)
        }
    }

    footer: QQC.Control {
        implicitHeight: 50
        horizontalPadding: Style.normalPadding - Style.textButtonHorizontalPadding
        verticalPadding: Style.normalPadding - Style.textButtonVerticalPadding

        contentItem: Row {
            visible: root.selectionEnabled

            FooterTextButton {
                id: saveButton
                objectName: "filesSaveAs"
                text: qsTr("Save as...")
                onClicked: root.saveFiles(fileList.filesToSave(false))
            }
            FooterTextButton {
                id: deleteButton
                objectName: "filesDelete"
                role: Style.RoleDestructive
                text: qsTr("Delete") + (root.selectionEnabled ? " " + fileList.selectedIndexes.length : "")
                onClicked: {
                    root.deleteIndex = null
                    root.askDelete(fileList.selectedIndexes.length)
                }
            }
            Item {
                width: parent.width - saveButton.width - deleteButton.width - cancelButton.width
                height: 1
            }
            FooterTextButton {
                id: cancelButton
                objectName: "filesCancelSelection"
                text: qsTr("Cancel")
                onClicked: fileList.clearSelection()
            }
        }
    }

    ConfirmationDialog {
        id: deleteConfirmation
        objectName: "filesDeleteConfirmation"
        acceptButtonRole: Style.RoleDestructive
        acceptButtonText: qsTr("Delete")
        onAccepted: {
            if (root.deleteIndex !== null && fileList.selectedIndexes.length <= 1) {
                fileList.filteredModel.remove([root.deleteIndex])
                fileList.clearSelection()
            } else {
                fileList.deleteSelectedIndexes()
            }
            root.deleteIndex = null
        }
    }

    FilesSaveDialogSet {
        id: saveDialogs
        objectName: "filesSaveDialogs"
    }
}
