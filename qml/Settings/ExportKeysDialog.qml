import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.target 1.0

// Why the backup file needs a password, before it is chosen.
StackableDialog {
    id: root
    objectName: "exportKeysDialog"

    signal openExportCryptocontainerPassword()

    title: qsTr("Create backup file")
    showHeaderSeparator: flickable.contentY > 0

    contentItem: Flickable {
        id: flickable
        clip: true
        implicitHeight: column.implicitHeight
        contentHeight: column.implicitHeight
        QQC.ScrollBar.vertical: QQC.ScrollBar { }

        Column {
            id: column
            width: root.availableWidth

            Spacer { height: Style.normalPadding }
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: Theme.images.onboardingSecurity || ""
                sourceSize: Theme.images.onboardingSecuritySize
            }
            Spacer { height: 32 }
            Subtitle {
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Password is necessary to protect backup file, it will be needed when importing backup file")
            }
            Spacer { height: 32 }
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: Theme.images.importantSign || ""
                sourceSize: Theme.images.importantSignSize
            }
            Spacer { height: Style.normalPadding }
            NormalText {
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: Style.fontSizeMedium
                text: qsTr("Important: changing and restoring password is not possible")
            }
            Spacer { height: 32 }
            Button {
                objectName: "explanationNextButton"
                x: Style.normalPadding
                width: parent.width - 2 * Style.normalPadding
                text: qsTr("Next")
                onClicked: root.openExportCryptocontainerPassword()
            }
            Spacer { height: Style.normalPadding }
        }
    }
}
