import QtQuick 2.12 as Q

Q.ListView {
    boundsBehavior: Q.Flickable.StopAtBounds
}
