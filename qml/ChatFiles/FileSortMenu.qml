import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.models 1.0

// The orders of a chat's files; the one in force is disabled.
Menu {
    id: root

    property var sourceModel: null
    readonly property int currentSortType: sourceModel ? sourceModel.sortType : -1
    readonly property int currentSortOrder: sourceModel ? sourceModel.sortOrder : -1

    objectName: "fileSortMenu"

    Repeater {
        model: [
            { name: "sortDateDescending", text: qsTr("Date (descending)"),
              type: FileInfoListModel.SortType.DateTime, order: Qt.DescendingOrder },
            { name: "sortDateAscending", text: qsTr("Date (ascending)"),
              type: FileInfoListModel.SortType.DateTime, order: Qt.AscendingOrder },
            { name: "sortSizeDescending", text: qsTr("Size (descending)"),
              type: FileInfoListModel.SortType.Size, order: Qt.DescendingOrder },
            { name: "sortSizeAscending", text: qsTr("Size (ascending)"),
              type: FileInfoListModel.SortType.Size, order: Qt.AscendingOrder }
        ]
        delegate: MenuItem {
            objectName: modelData.name
            text: modelData.text
            enabled: !(root.currentSortType === modelData.type
                       && root.currentSortOrder === modelData.order)
            onTriggered: root.sourceModel.sort(modelData.type, modelData.order)
        }
    }
}
