import QtQuick 2.12
import com.desktop.controls 1.0

Item {
    property alias text: title.text

    height: Style.sectionHeaderHeight
    implicitHeight: Style.sectionHeaderHeight
    implicitWidth: title.implicitWidth
    width: title.width

    SectionTitle {
        id: title
        topPadding: Style.sectionHeaderTopPadding
    }
}
