import QtQuick 2.12
import com.desktop.project 1.0

// The colours of one theme of the design file, one property per colour key.
QtObject {
    id: scheme

    property string themeName

    function key(name) {
        var colors = Design.color[themeName]
        return colors ? colors[name] : undefined
    }

    property color one: key("1")
    property color two: key("2")
    property color three: key("3")
    property color four: key("4")
    property color five: key("5")
    property color six: key("6")
    property color seven: key("7")
    property color eight: key("8")
    property color nine: key("9")
    property color ten: key("10")
    property color eleven: key("11")
    property color twelve: key("12")
    property color thirteen: key("13")
    property color fourteenth: key("14")
    property color fifteen: key("15")
    property color sixteen: key("16")
    property color seventeen: key("17")
    property color eighteen: key("18")
    property color nineteen: key("19")
    property color twenty: key("20")
    property color twentyOne: key("21")
    property color twentyTwo: key("22")
    property color twentyThree: key("23")
    property color twentyFour: key("24")
    property color twentyFive: key("25")
    property color colorShadow: key("shadow")
    property color other1: key("other-1")
    property color other2: key("other-2")
    property color other3: key("other-3")
    property color other4: key("other-4")
    property color other5: key("other-5")
    property color other6: key("other-6")
    property color other7: key("other-7")
    property color other8: key("other-8")

    readonly property color colorShadow1: Qt.rgba(colorShadow.r, colorShadow.g, colorShadow.b, 0.2)
    readonly property color colorShadow2: Qt.rgba(colorShadow.r, colorShadow.g, colorShadow.b, 0.7)
    readonly property color colorDimmer: "#6653627b"
}
