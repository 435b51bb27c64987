import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0

QQC.Page {
    id: root

    header: PanelHeader {
        title: root.title
    }

    background: Rectangle {
        color: Style.mainBackgroundColor
    }
}
