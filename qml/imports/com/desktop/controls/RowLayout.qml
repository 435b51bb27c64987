import QtQuick.Layouts 1.12 as L

L.RowLayout {
    spacing: 0
}
