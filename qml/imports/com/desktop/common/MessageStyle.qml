import QtQuick 2.12

// How a message bubble and its pieces are coloured; the theme makes one for incoming and
// outgoing messages and their selected forms.
QtObject {
    property string iconNameSuffix
    property color decorationColor
    property string decorationColorMapping
    property color deliveryTextColor
    property color headerTextColor
    property int headerTextSize
    property bool headerTextBold: true
    property color backgroundColor
    property color backgroundShadowColor
    property real backgroundRadius
    property string arrowRightIconName: "arrowRight16" + iconNameSuffix
    property string arrowUpRightIconName: "arrowUpRight14" + iconNameSuffix
    property color deletedMessageTextColor
    property color deletedReplyTextColor
}
