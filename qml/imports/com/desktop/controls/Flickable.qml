import QtQuick 2.12 as Q

Q.Flickable {
    boundsBehavior: Q.Flickable.StopAtBounds
}
