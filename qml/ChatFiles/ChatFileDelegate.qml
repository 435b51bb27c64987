import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.common 1.0

// One file of a chat: its thumbnail or type, its name, size, sender and date.
MediumEntryExtendedCheckableDelegate {
    id: root

    property url thumbnailUrl
    property string thumbnailText
    property string fileName
    property string details
    property string extendedDetails

    entry.indicatorControl.children: LoadIndicator {
        anchors.centerIn: parent
        status: LoadIndicator.Status.Ready
        thumbnailSource: root.thumbnailUrl
        contentFileType: root.thumbnailText
        fileName: root.fileName
        hovered: root.hovered
    }

    entry.firstLine.children: NormalText {
        width: parent.width
        text: root.fileName
        elide: Text.ElideMiddle
        font.styleName: Style.fontStyleMedium
    }

    entry.secondLine.children: DetailText {
        width: parent.width
        elide: Text.ElideRight
        text: root.details + " " + Style.textSeparator + " " + root.extendedDetails
    }
}
