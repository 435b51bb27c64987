import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

Rectangle {
    color: Style.mainBackgroundColor

    Image {
        objectName: "splashLogo"
        anchors.centerIn: parent
        source: Theme.images.logoDetailedLarge
        sourceSize: Theme.images.logoDetailedLargeSize
    }
}
