import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.project.models 1.0
import com.desktop.target 1.0

// Versions of the program, the core and Qt and the server's mark; a click copies a value.
StackableDialog {
    id: root
    objectName: "technicalInfoDialog"

    signal showToast(string text)

    title: qsTr("Technical info")
    showHeaderSeparator: flickable.contentY > 0

    TechnicalInfoModel {
        id: info
    }

    contentItem: Flickable {
        id: flickable
        clip: true
        implicitHeight: column.height + 32
        contentHeight: column.height + 32

        Column {
            id: column
            width: root.availableWidth

            Spacer { height: Style.extraSmallPadding }
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: Theme.images.logoDetailed || ""
                sourceSize: Theme.images.logoDetailedSize
            }
            Spacer { height: Style.extraSmallPadding }

            Repeater {
                model: info

                delegate: Column {
                    width: column.width

                    HintText {
                        width: parent.width
                        height: 48
                        leftPadding: Style.normalPadding
                        rightPadding: Style.normalPadding
                        topPadding: 26
                        font.pixelSize: Style.fontSizeExtraSmall
                        color: Style.mainTextHintColor
                        text: model.key
                    }
                    ItemDelegate {
                        objectName: "technicalValue_" + index
                        width: parent.width
                        height: 48
                        itemIndex: 0
                        horizontalPadding: Style.normalPadding
                        font.pixelSize: Style.fontSizeMedium
                        text: model.value
                        onClicked: {
                            Clipboard.content = model.value
                            root.showToast(qsTr("Copied to buffer"))
                        }
                    }
                }
            }
        }
    }
}
