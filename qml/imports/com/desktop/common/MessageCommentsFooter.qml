import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// Who commented a post and how many times, under its bubble; a click opens the comments chat.
Item {
    id: root

    property var commentatorsIds: []
    property int commentsCount: 0
    property bool loaded: false
    property color textColor: "transparent"

    readonly property real avatarStep: avatarWidth * 2 / 3
    readonly property real avatarWidth: Theme.predefinedAvatarProperties.small.width
    readonly property var shownIds: state === "hasComments"
                                    ? commentatorsIds : [ProfilePresenter.contactId]

    signal clicked()

    visible: enabled
    implicitWidth: avatars.width + Style.mediumPadding + hint.implicitWidth
    implicitHeight: Math.max(avatarWidth, hint.implicitHeight)

    // The presenters come from the enclosing screen's list under the id contactInfo_.
    function presenterFor(id) {
        return typeof contactInfo_ !== "undefined" && contactInfo_
                ? contactInfo_.ensurePresenterForId(id) : null
    }

    states: [
        State { name: "disabled"; when: !root.enabled },
        State { name: "loading"; when: !root.loaded },
        State { name: "noComments"; when: root.commentsCount === 0 },
        State { name: "hasComments"; when: root.commentsCount > 0 }
    ]

    Item {
        id: avatars
        width: repeater.count * root.avatarStep + root.avatarWidth / 3
        height: root.avatarWidth
        anchors.verticalCenter: parent.verticalCenter

        Repeater {
            id: repeater
            objectName: "commentators"
            model: root.state === "disabled" ? [] : root.shownIds
            delegate: Avatar {
                readonly property var presenter: root.presenterFor(modelData)
                x: index * root.avatarStep
                size: Avatar.Size.Small
                url: presenter ? presenter.avatarUrl : ""
                text: presenter ? presenter.displayName : ""
            }
        }
    }

    NormalText {
        id: hint
        objectName: "commentsText"
        anchors.left: avatars.right
        anchors.leftMargin: Style.mediumPadding
        anchors.verticalCenter: parent.verticalCenter
        color: root.textColor.a > 0 ? root.textColor : Style.textButtonTextColor
        text: root.state === "hasComments" ? qsTr("%n comments", "", root.commentsCount)
                                           : qsTr("Comment")
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
