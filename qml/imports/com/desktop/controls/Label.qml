import QtQuick 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0

T.Label {
    id: control

    color: Style.mainTextColor
    linkColor: Style.textLinkColor
    // Labels show names and titles of other people; formatted text is asked for where it is built.
    textFormat: Text.PlainText
    font.family: Style.fontFamily
    font.styleName: Style.fontStyleNormal
    elide: Text.ElideRight

    // Takes no clicks: links still reach the label, the mouse area only shows the hand.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        cursorShape: control.hoveredLink ? Qt.PointingHandCursor : Qt.ArrowCursor
        visible: control.hoveredLink !== ""
    }
}
