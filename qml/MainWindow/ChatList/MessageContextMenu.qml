import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Templates 2.12 as T
import com.desktop.controls 1.0
import com.desktop.project 1.0

// One per workspace: the actions of the message it was opened on, or of the selection. What
// the message allows comes from its delegate, which hears back what was chosen.
Menu {
    id: root

    property bool enableForwardToPrivateMessages: true
    property bool viewHasSelectedMessages: false
    property bool selectedMessagesHaveAttachment: false
    property bool canForwardSelectedMessages: false
    property bool canSaveSelectedMessageAttachments: false
    property bool canSendMessage: true
    property var targetMessage: null
    property var messageId: 0

    readonly property bool inSelection: viewHasSelectedMessages
    readonly property bool hasTarget: targetMessage !== null
    readonly property string link: hasTarget && targetMessage.linkToCopy ? targetMessage.linkToCopy : ""
    readonly property int linkKind: linkKindOf(link)
    readonly property bool replyShown: hasTarget && targetMessage.replyEnabled && !inSelection
    readonly property bool selectShown: hasTarget && targetMessage.isSelectable
                                        && !targetMessage.selected
    readonly property bool forwardShown: (inSelection && canForwardSelectedMessages)
                                         || (hasTarget && targetMessage.forwardEnabled)
    readonly property bool favoritesShown: hasTarget && targetMessage.forwardEnabled
                                           && enableForwardToPrivateMessages
    readonly property bool linkShown: link !== "" && !inSelection
    readonly property bool selectedTextShown: hasTarget && !!targetMessage.hoveredSelectedText
                                              && !inSelection
    readonly property bool copyShown: hasTarget && !!targetMessage.copyImplementation
                                      && !linkShown && !selectedTextShown && !inSelection
    readonly property bool editShown: hasTarget && targetMessage.editEnabled && canSendMessage
                                      && !inSelection
    readonly property bool saveAsShown: inSelection ? selectedMessagesHaveAttachment
                                                    : hasTarget && targetMessage.saveAsEnabled
    readonly property bool copyGroupShown: copyShown || linkShown || selectedTextShown || editShown
                                           || saveAsShown
    readonly property bool deleteShown: inSelection || (hasTarget && targetMessage.deleteEnabled)

    // Link kinds: a phone number, an e-mail address or any other link.
    readonly property int phoneLink: 0
    readonly property int emailLink: 1
    readonly property int webLink: 2

    signal saveAttachments()

    function linkKindOf(text) {
        if (text.indexOf("tel:") === 0)
            return phoneLink
        if (text.indexOf("mailto:") === 0)
            return emailLink
        return webLink
    }

    // The link as the user wants it pasted: a bare number or address.
    function linkText(text) {
        if (text.indexOf("tel:") === 0)
            return text.substring(4)
        if (text.indexOf("mailto:") === 0)
            return text.substring(7)
        return text
    }

    function showMenu(messageLoader, id) {
        if (targetMessage)
            targetMessage.contextMenuVisible = false
        targetMessage = messageLoader
        messageId = id
        if (targetMessage)
            targetMessage.contextMenuVisible = true
        popup()
    }

    onClosed: {
        if (targetMessage)
            targetMessage.contextMenuVisible = false
        targetMessage = null
    }

    // The delegate goes with its row, and when its message turns into another kind (a removal
    // leaves the placeholder): nothing is left to act on, and the selection's actions would
    // call into a delegate that is gone.
    onTargetMessageChanged: if (!targetMessage && opened)
                                close()

    T.Action {
        objectName: "replyMessageAction"
        property bool hidden: !root.replyShown
        text: qsTr("Reply")
        icon.name: "reply20"
        onTriggered: root.targetMessage.replySelected()
    }
    T.Action {
        objectName: "selectMessageAction"
        property bool hidden: !root.selectShown
        text: qsTr("Select")
        icon.name: "select20"
        onTriggered: root.targetMessage.selectMessage()
    }
    T.Action {
        objectName: "forwardMessageAction"
        property bool hidden: !root.forwardShown
        text: root.inSelection ? qsTr("Forward selected") : qsTr("Forward")
        icon.name: "forward20"
        onTriggered: root.targetMessage.messageForwarded()
    }
    T.Action {
        objectName: "favoritesMessageAction"
        property bool hidden: !root.favoritesShown
        text: qsTr("To Favorites")
        icon.name: "favorites20"
        onTriggered: root.targetMessage.forwardToPrivateMessages()
    }

    // Separators stand between groups that show, never at an end.
    MenuSeparator {
        visible: (root.replyShown || root.selectShown || root.forwardShown || root.favoritesShown)
                 && (root.copyGroupShown || root.deleteShown)
        height: visible ? implicitHeight : 0
    }

    T.Action {
        objectName: "copyMessageAction"
        property bool hidden: !root.copyShown
        text: qsTr("Copy")
        icon.name: "copy20"
        onTriggered: root.targetMessage.copy()
    }
    T.Action {
        objectName: "copyLinkAction"
        property bool hidden: !root.linkShown
        text: root.linkKind === root.phoneLink ? qsTr("Copy Phone Number")
            : root.linkKind === root.emailLink ? qsTr("Copy Email Address") : qsTr("Copy Link")
        icon.name: root.linkKind === root.phoneLink ? "phone20"
                 : root.linkKind === root.emailLink ? "copyEmail20" : "copyLink20"
        onTriggered: Clipboard.content = root.linkText(root.link)
    }
    T.Action {
        objectName: "copySelectionAction"
        property bool hidden: !root.selectedTextShown
        text: qsTr("Copy Selected Text")
        icon.name: "copySelection20"
        onTriggered: root.targetMessage.copySelection()
    }
    T.Action {
        objectName: "editMessageAction"
        property bool hidden: !root.editShown
        text: qsTr("Edit")
        icon.name: "edit20"
        onTriggered: root.targetMessage.editSelected()
    }
    T.Action {
        objectName: "saveAsAction"
        property bool hidden: !root.saveAsShown
        text: qsTr("Save as...")
        icon.name: "saveAs20"
        enabled: !root.inSelection || root.canSaveSelectedMessageAttachments
        onTriggered: root.saveAttachments()
    }

    MenuSeparator {
        visible: root.copyGroupShown && root.deleteShown
        height: visible ? implicitHeight : 0
    }

    T.Action {
        objectName: "deleteMessageAction"
        property bool hidden: !root.deleteShown
        property int role: Style.RoleDestructive
        text: root.inSelection ? qsTr("Delete selected") : qsTr("Delete")
        icon.name: "delete20"
        onTriggered: root.targetMessage.deleteMessage()
    }
}
