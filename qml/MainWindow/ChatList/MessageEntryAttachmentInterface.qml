import QtQuick 2.12
import com.desktop.project 1.0

// What the picture and file rows share: the file's state and what it allows.
MessageDelegate {
    id: root

    property string fileName: content && content.fileName !== undefined ? content.fileName : ""
    property var fileSize: content && content.fileSize !== undefined ? content.fileSize : 0
    property int fileState: content && content.fileContentState !== undefined
                            ? content.fileContentState : MessageEntry.ContentAbsent
    property real fileProgress: content && content.fileProgress !== undefined
                                ? content.fileProgress : 0
    readonly property int fileProgressPercentage: Math.round(fileProgress * 100)
    property url thumbnailUrl: content && content.thumbnailUrl ? content.thumbnailUrl : ""
    readonly property bool fileOperationInProgress: fileState === MessageEntry.ContentUploading
        || fileState === MessageEntry.ContentDownloading
        || fileState === MessageEntry.ContentExporting
        || fileState === MessageEntry.ContentImporting
    // The row host gives the message's own answer; without it the file state decides.
    property var forwardable: undefined
    readonly property var senderContactId: senderPresenter ? senderPresenter.contactId : 0

    signal attachmentClicked()
    signal toggleAttachmentDownload()

    // A click on the file itself: the message's in selection mode.
    function clickAttachment(mouse) {
        if (selectionMode || (mouse && mouse.button !== Qt.LeftButton))
            onDelegateClicked(mouse)
        else
            attachmentClicked()
    }

    deleteEnabled: !fileOperationInProgress
    saveAsEnabled: fileState === MessageEntry.ContentAvailable
    forwardEnabled: forwardable !== undefined
                    ? forwardable
                    : fileState === MessageEntry.ContentExporting
                      || fileState === MessageEntry.ContentAvailable
}
