import QtQuick 2.12
import com.desktop.controls 1.0

BaseUnreadIndicator {
    ThemeImage {
        anchors.centerIn: parent
        iconName: "mention14"
        customColorId: "15"
    }
}
