import QtQuick 2.12
import com.desktop.controls 1.0

TextField {
    id: control

    placeholderText: qsTr("Search")
    persistentSelection: true

    TextInputContextMenu {}
}
