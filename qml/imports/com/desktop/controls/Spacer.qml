import QtQuick 2.12

Item {
    width: 1
    height: 1
}
