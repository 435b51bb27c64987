import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// What arrives downloaded without asking: files up to a size, and photos.
StackableDialog {
    id: root
    objectName: "autoDownloadDialog"

    readonly property bool filesOn: ApplicationSettings.autoDownloadFiles
    readonly property string shownMegabytes: filesOn
                                             ? String(ApplicationSettings.autoDownloadFilesMb) : "0"

    title: qsTr("Auto-download")

    contentItem: Flickable {
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        QQC.ScrollBar.vertical: QQC.ScrollBar { }

        Column {
            id: column
            width: root.availableWidth

            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Max size to auto-download (from 1 to 200 MB)")
            }
            SmallCheckBoxDelegate {
                objectName: "filesCheckBox"
                width: parent.width
                itemIndex: 0
                text: qsTr("Files")
                checked: ApplicationSettings.autoDownloadFiles
                onCheckedChanged: {
                    if (ApplicationSettings.autoDownloadFiles !== checked)
                        ApplicationSettings.autoDownloadFiles = checked
                    sizeField.text = root.shownMegabytes
                }
            }
            Item {
                width: parent.width
                height: Style.smallEntryHeight

                Slider {
                    id: slider
                    objectName: "sizeSlider"
                    x: Style.largePadding
                    width: 320
                    anchors.verticalCenter: parent.verticalCenter
                    from: 1
                    to: 200
                    stepSize: 1
                    enabled: root.filesOn
                    value: root.filesOn ? ApplicationSettings.autoDownloadFilesMb : 0
                    onMoved: {
                        sizeField.text = String(Math.round(value))
                        if (root.filesOn)
                            ApplicationSettings.autoDownloadFilesMb = Math.round(value)
                    }
                }
                ButtonInput {
                    id: sizeField
                    objectName: "sizeField"
                    anchors.right: parent.right
                    anchors.rightMargin: Style.normalPadding
                    anchors.verticalCenter: parent.verticalCenter
                    enabled: root.filesOn
                    text: root.shownMegabytes
                    onActiveChanged: {
                        if (text === "")
                            text = root.shownMegabytes
                        else if (root.filesOn)
                            ApplicationSettings.autoDownloadFilesMb = Number(text)
                    }
                }
            }
            SmallCheckBoxDelegate {
                objectName: "photosCheckBox"
                width: parent.width
                itemIndex: 1
                text: qsTr("Photos")
                checked: ApplicationSettings.autoDownloadImages
                onCheckedChanged: {
                    if (ApplicationSettings.autoDownloadImages !== checked)
                        ApplicationSettings.autoDownloadImages = checked
                }
            }
            Spacer { height: Style.largePadding }
        }
    }
}
