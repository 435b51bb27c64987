import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The container's size and its key backup, to write or to read back.
StackableDialog {
    id: root
    objectName: "cryptocontainerDialog"

    signal openImportCryptocontainerPassword(url containerUrl)
    signal openExportCryptocontainer()

    title: qsTr("Cryptocontainer")

    ChooseFileDialog {
        id: chooser
        objectName: "backupChooser"
        title: qsTr("Please choose file")
        startFolder: ChooseFileDialog.Location.Downloads
        onAccepted: root.openImportCryptocontainerPassword(file)
    }

    contentItem: ListView {
        id: list
        clip: true
        interactive: false
        implicitHeight: contentHeight
        model: [
            { name: "importBackup", text: qsTr("Import backup file"), margin: 0 },
            { name: "createBackup", text: qsTr("Create backup file"), margin: 16 }
        ]

        header: Column {
            width: list.width
            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Size")
            }
            Title {
                objectName: "containerSize"
                leftPadding: Style.normalPadding
                text: FormatUtils.formatFileSize(AppUtils.getContainerSize())
            }
            Spacer { height: Style.normalPadding }
        }

        delegate: ItemDelegate {
            objectName: modelData.name
            width: list.width
            height: 56
            itemIndex: index
            decorationMargin: modelData.margin
            horizontalPadding: Style.normalPadding
            font.pixelSize: Style.fontSizeMedium
            text: modelData.text
            onClicked: {
                if (modelData.name === "importBackup")
                    chooser.open()
                else
                    root.openExportCryptocontainer()
            }
        }

        footer: Spacer { height: Style.largePadding }
    }
}
