import QtQuick 2.12

CheckIndicator {
    radius: width / 2
}
