import QtQuick 2.12
import QtQuick.Templates 2.12 as T

T.StackView {
    readonly property int stackViewSignature: 1

    pushEnter: null
}
