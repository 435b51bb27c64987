import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0

// The progress of an export out of the container, with its error when it fails.
Dialog {
    id: root

    property var sourceFileUrlList: []
    property url destinationDirectory
    // Set when the files go to a staging folder first and replace those of finalDirectory
    // only once the export has finished.
    property string stagingDirectory
    property url finalDirectory
    property string errorText
    readonly property alias presenter: presenter

    // The presenter reports the end of every export, cancelled and failed ones included: only
    // a clean end replaces the user's files.
    property bool discardStaged: false

    function discardStaging() {
        if (stagingDirectory !== "")
            IoUtils.removeStagingDirectory(stagingDirectory)
    }

    objectName: "exportFileDialog"
    modal: true
    width: 310 + 2 * Style.largeHorizontalMargin
    title: qsTr("Export from the container")

    onVisibleChanged: {
        if (!visible)
            return
        errorText = ""
        discardStaged = false
        if (sourceFileUrlList.length === 1)
            presenter.startExport(sourceFileUrlList[0], destinationDirectory)
        else
            presenter.startExport(sourceFileUrlList, destinationDirectory)
    }
    onRejected: {
        discardStaged = true
        presenter.cancelExport()
        discardStaging()
    }

    ExportFilePresenter {
        id: presenter
        onExportFinished: {
            if (root.stagingDirectory !== "") {
                if (root.discardStaged || root.errorText !== "")
                    root.discardStaging()
                else if (!IoUtils.moveStagedFiles(root.stagingDirectory, String(root.finalDirectory)))
                    console.warn("ExportFileDialog: not every file replaced in", root.finalDirectory)
                root.stagingDirectory = ""
            }
            // A failed export stays open with its error until the user closes it.
            if (root.errorText === "" && root.visible)
                root.accept()
        }
        onExportError: {
            root.errorText = errorMessage
            root.discardStaged = true
        }
    }

    header: Subtitle {
        topPadding: Style.largeVerticalMargin
        bottomPadding: Style.largeVerticalMargin
        leftPadding: root.leftPadding
        rightPadding: root.rightPadding
        text: root.title
        horizontalAlignment: Text.AlignHCenter
        background: null
    }

    contentItem: Column {
        spacing: Style.extraLargeAdaptiveHorizontalMargin

        NormalText {
            objectName: "exportCurrentFile"
            width: parent.width
            text: presenter.currentFileName
            elide: Text.ElideMiddle
            font.styleName: Style.fontStyleMedium
            color: Style.mainTextColor
        }
        QQC.ProgressBar {
            objectName: "exportFilesProgress"
            width: parent.width
            from: 0
            to: Math.max(1, presenter.totalFileCount)
            value: presenter.currentFileNumber
        }
        QQC.ProgressBar {
            objectName: "exportFileProgress"
            width: parent.width
            from: 0
            to: 1
            value: presenter.currentFileProgress
        }
        NormalText {
            objectName: "exportError"
            width: parent.width
            visible: root.errorText !== ""
            text: root.errorText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Style.informativeRedColor
        }
    }

    footer: QQC.DialogButtonBox {
        alignment: Qt.AlignHCenter
        TextButton {
            objectName: "exportCancel"
            text: root.errorText !== "" ? qsTr("Close") : qsTr("Cancel")
            T.DialogButtonBox.buttonRole: T.DialogButtonBox.RejectRole
        }
    }
}
