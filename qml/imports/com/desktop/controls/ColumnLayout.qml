import QtQuick.Layouts 1.12 as L

L.ColumnLayout {
    spacing: 0
}
