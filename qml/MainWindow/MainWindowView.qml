import QtQuick 2.12
import QtQuick.Controls 2.13
import QtQuick.Layouts 1.12
import QtQuick.Window 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import "ChatsPanel"
import "../Call"

// The main window's layout and its one router: every request to open a chat, a contact, a
// dialog, a link or the media viewer ends in one of the functions below.
FocusScope {
    id: mainwindow

    readonly property int minimumPanelWidth: 200
    readonly property int maxSelfExpandWidth: 320
    readonly property int minimumWorkspaceWidth: 400
    property real preferredPanelWidth: Math.max(minimumPanelWidth, splitView.width / 3)
    property real previousSplitWidth: 0

    readonly property var topWorkspace: workspacesStack_.depth > 1 ? workspacesStack_.currentItem
                                                                  : null
    readonly property int currentViewRole: topWorkspace && topWorkspace.role !== undefined
                                           ? topWorkspace.role : Workspace.Role.Invalid
    readonly property var currentChatId: topWorkspace && topWorkspace.chatId !== undefined
                                         ? topWorkspace.chatId : 0
    readonly property var currentContactId: currentViewRole === Workspace.Role.MessageView
                                            && topWorkspace.contactId !== undefined
                                            ? topWorkspace.contactId : 0
    property var multimediaViewer: null
    readonly property var pendingChatId: AppLinkService.chatIdFromUrl(AppLinkService.pendingAppUrl)
    readonly property alias chatsPanelStack: chatsPanelStack_
    readonly property alias newChatPresenter: newChatPresenter_
    // Null until the menu button first opens it.
    readonly property var sideMenu: sideMenuLoader.item ? sideMenuLoader.item.drawer : null

    objectName: "mainwindow"

    // ---- Widths of the chats column ----

    function settingsStore() {
        return typeof uiSettings !== "undefined" ? uiSettings : null
    }

    function setPanelWidth(newWidth) {
        var width = newWidth
        if (width < minimumPanelWidth)
            width = minimumPanelWidth
        else if (width > splitView.width - minimumWorkspaceWidth)
            width = splitView.width - minimumWorkspaceWidth
        preferredPanelWidth = width
        var store = settingsStore()
        if (store)
            store.centralPanelWidth = Math.round(width)
    }

    function followSplitWidth() {
        var delta = splitView.width - previousSplitWidth
        previousSplitWidth = splitView.width
        var allowed = maxSelfExpandWidth - preferredPanelWidth
        if (delta > 0 && allowed > 0)
            preferredPanelWidth += Math.min(delta, allowed)
        else if (delta < 0 && allowed < 0)
            preferredPanelWidth += Math.max(delta, allowed)
    }

    // ---- Routing ----

    function isSameChat(a, b) {
        return String(a) === String(b)
    }

    // keepDialogs: the chat opens behind the dialogs, which keep the keyboard.
    function openChat(chatId, keepDialogs) {
        if (currentViewRole === Workspace.Role.MessageView && isSameChat(currentChatId, chatId)) {
            if (!keepDialogs)
                DialogStack.clear()
            topWorkspace.goToLastMessage()
            topWorkspace.clearSelection()
            // Reached by Return in the chat list, the open chat takes the keys as another would.
            if (!keepDialogs)
                topWorkspace.forceActiveFocus()
            return
        }
        var component = Qt.createComponent(Qt.resolvedUrl("ChatList/ChatWorkspace.qml"))
        if (component.status !== Component.Ready) {
            console.error("MainWindow:", component.errorString())
            return
        }
        workspacesStack_.pop(null)
        if (!keepDialogs)
            DialogStack.clear()
        var workspace = workspacesStack_.push(component, { chatId: chatId })
        if (workspace && !keepDialogs)
            workspace.forceActiveFocus()
    }

    function openSideMenu() {
        sideMenuLoader.active = true
        sideMenuLoader.item.drawer.open()
    }

    function openChatWithContact(contactId) {
        if (currentViewRole === Workspace.Role.MessageView
                && isSameChat(currentContactId, contactId)) {
            DialogStack.clear()
            return
        }
        newChatPresenter_.openChatWithContact(contactId)
    }

    function pushDialog(path, properties) {
        return DialogStack.push(Qt.resolvedUrl(path), properties || {})
    }

    function maxGroupSizeFor(chatType) {
        return chatType === Chat.GroupChat || chatType === NewChatPresenter.GroupChat
                ? newChatPresenter_.maxGroupSize : newChatPresenter_.maxChannelSize
    }

    function openContactDetails(contactId) {
        if (isSameChat(contactId, ProfilePresenter.contactId))
            openProfileDialog()
        else
            pushDialog("ContactDetailsDialog.qml", { contactId: contactId })
    }
    function openSingleChatDetails(chatId) { pushDialog("ContactDetailsDialog.qml", { chatId: chatId }) }
    function openPrivateChatDetails(chatId) { pushDialog("PrivateChatDetailsDialog.qml", { chatId: chatId }) }
    function openContactEditor(contactId) { pushDialog("ContactEditorDialog.qml", { contactId: contactId }) }
    function openGroupDetails(chatId) { pushDialog("../ChatDetails/GroupDetailsDialog.qml", { chatId: chatId }) }
    function openChannelDetails(chatId) { pushDialog("../ChatDetails/ChannelDetailsDialog.qml", { chatId: chatId }) }
    function openChatEditor(presenter) { pushDialog("../ChatDetails/ChatEditorDialog.qml", { presenter: presenter }) }
    function openMembersDialog(presenter) {
        pushDialog("../ChatDetails/MembersDialog.qml",
                   { presenter: presenter, maxGroupSize: maxGroupSizeFor(presenter.chatType) })
    }
    function openAddMembersDialog(presenter) {
        pushDialog("../ChatDetails/AddMembersDialog.qml",
                   { presenter: presenter, model: globalContactListModel,
                     maxGroupSize: maxGroupSizeFor(presenter.chatType) })
    }
    function openNewGroupDialog(chatType) {
        newChatPresenter_.reject()
        newChatPresenter_.setChatType(chatType)
        newChatPresenter_.encrypted = chatType === NewChatPresenter.GroupChat
        pushDialog("../ChatCreation/NewChatNameDialog.qml")
    }
    function openNewChatMembersDialog(groupName, avatarUrl) {
        newChatPresenter_.setChatName(groupName)
        newChatPresenter_.setChatAvatarUrl(avatarUrl)
        pushDialog("../ChatCreation/NewChatMembersDialog.qml",
                   { model: globalContactListModel, presenter: newChatPresenter_,
                     maxGroupSize: maxGroupSizeFor(newChatPresenter_.chatType) })
    }
    function createNewGroup() {
        newChatPresenter_.accept()
        DialogStack.clear()
    }
    function openChatFilesAndMedia(chatId) { pushDialog("../ChatFiles/FilesAndMediaDialog.qml", { chatId: chatId }) }
    function openMessageForwardDialog(messageId, messageType) {
        pushDialog("ChatList/MessageForwardDialog.qml",
                   { forwardingMessageId: messageId, forwardingMessageType: messageType })
    }
    function openShareDialogForShareHelperContent() {
        pushDialog("ChatList/MessageForwardDialog.qml", { messageType: MessageEntry.Attachment })
    }
    function openCallListDialog() {
        pushDialog("../Call/CallListDialog.qml",
                   { callPresenter: typeof callPresenter_ !== "undefined" ? callPresenter_ : null })
    }
    function openContactsDialog() { pushDialog("../ContactsPanel/ContactsDialog.qml") }
    function openSettingsDialog() { pushDialog("../Settings/SettingsDialog.qml") }
    function openProfileDialog() { pushDialog("../Settings/ProfileDialog.qml") }
    function openSecurityOptions() { pushDialog("../Settings/SecurityOptionsDialog.qml") }
    function openAccountPasswordDialog() { pushDialog("../Settings/AccountPasswordDialog.qml") }
    function openCryptocontainerSettings() { pushDialog("../Settings/CryptocontainerDialog.qml") }
    function openExportCryptocontainer() { pushDialog("../Settings/ExportKeysDialog.qml") }
    function openExportCryptocontainerPassword() { pushDialog("../Settings/ExportKeysPasswordDialog.qml") }
    function openTechnicalInfo() { pushDialog("../Settings/TechnicalInfoDialog.qml") }
    function openBlockedContactList() { pushDialog("../Settings/BlockedContactListDialog.qml") }
    function openAuthenticatorKeyDialog() { pushDialog("../Settings/AuthenticatorKeyDialog.qml") }
    function openThemeColorPickerDialog() { pushDialog("../Settings/ThemeColorPickerDialog.qml") }
    function openFontSettings() { pushDialog("../Settings/FontsSettings.qml") }
    function openNotificationSettingsDialog() { pushDialog("../Settings/NotificationSettingsDialog.qml") }
    function openAutoDownloadDialog() { pushDialog("../Settings/AutoDownloadDialog.qml") }
    function openContainerPasswordDialog(presenter, mode) {
        pushDialog("../Settings/ContainerPasswordDialog.qml", { containerPresenter: presenter, mode: mode })
    }
    function openImportCryptocontainerPassword(containerUrl) {
        pushDialog("../Settings/ImportKeysPasswordDialog.qml", { containerUrl: containerUrl })
    }
    function openAuthenticatorCodeInputDialog(enableAuthentication) {
        pushDialog("../Settings/AuthenticatorCodeInputDialog.qml",
                   { enableAuthentication: enableAuthentication })
    }
    function openReconfirmAuthenticatorCodeInput() {
        pushDialog("../Registration/ReconfirmAuthenticatorCodeInputDialog.qml")
    }
    function repeatAuthorization() { pushDialog("../Registration/ReconfirmDialog.qml") }
    function openDevicesDialog() {
        if (ProfilePresenter.connectionStatus === ProfilePresenter.Online)
            pushDialog("../Settings/DevicesDialog.qml")
        else
            openSimpleDialog(qsTr("No internet connection"), null, null)
    }
    function openRemoveDeviceDialog(callback) {
        removeDeviceCallback = callback
        return pushDialog("../imports/com/desktop/common/SimpleDialog.qml", {
            objectName: "removeDeviceConfirmation",
            title: qsTr("Are you sure you want to terminate session?"),
            description: qsTr("The cryptocontainer will be deleted on the disconnected device. You will need to reconfirm your account to login on the device."),
            buttonModel: removeDeviceButtons
        })
    }
    function openSimpleDialog(title, description, callback) {
        pushDialog("../imports/com/desktop/common/SimpleDialog.qml",
                   { objectName: "simpleDialog", title: title, description: description || "",
                     callback: callback })
    }
    function openSupportChat() { AppLinkService.openLink(AppLinkService.supportChatLink) }
    function openRecreateCryptocontainerDialog() {
        recreateDialogLoader.active = true
        recreateDialogLoader.item.dialog.open()
    }
    function logout() { logoutDialog.logout() }
    function openMultimediaViewer(messageId, chatId, fileName) {
        if (multimediaViewer === null) {
            var component = Qt.createComponent(
                        Qt.resolvedUrl("../MultimediaViewer/MultimediaViewerWindow.qml"))
            var viewer = component.status === Component.Ready
                    ? component.createObject(mainwindow, { messageId: messageId, chatId: chatId,
                                                           fileName: fileName })
                    : null
            if (viewer === null) {
                console.error("MultimediaViewerWindow creation failed!", component.errorString())
                return
            }
            viewer.closed.connect(function() {
                viewer.destroy(100)
                mainwindow.multimediaViewer = null
            })
            viewer.openContactDetails.connect(mainwindow.openContactDetails)
            viewer.openMessageForward.connect(mainwindow.openMessageForwardDialog)
            multimediaViewer = viewer
        } else {
            multimediaViewer.messageId = messageId
            multimediaViewer.chatId = chatId
            multimediaViewer.fileName = fileName
        }
        if (Qt.platform.os === "osx")
            multimediaViewer.showMaximized()
        else
            multimediaViewer.showFullScreen()
    }
    function openInstantView(viewUrl, originalUrl) {
        if (currentViewRole === Workspace.Role.InstantView)
            workspacesStack_.pop()
        workspacesStack_.push(Qt.resolvedUrl("/qml/imports/com/desktop/target/InstantViewWorkspace.qml"),
                              { url: viewUrl, originalUrl: originalUrl })
    }
    function openNextChat() {
        if (String(currentChatId) === "0")
            return
        var next = chatsPanelStack_.chatsModel.getNextChat(currentChatId)
        if (String(next) !== "0")
            openChat(next)
    }
    function openPreviousChat() {
        if (String(currentChatId) === "0")
            return
        var previous = chatsPanelStack_.chatsModel.getPreviousChat(currentChatId)
        if (String(previous) !== "0")
            openChat(previous)
    }
    function resetView() {
        workspacesStack_.pop(null)
        chatsPanelStack_.forceActiveFocus()
        DialogStack.clear()
    }
    function showToast(text) {
        toast_.expireTimeout = 3000
        toast_.text = text
        toast_.open()
    }
    function showComponent(item, properties, operation) {
        DialogStack.clear()
        workspacesStack_.push(item, properties, operation)
    }

    // The recipient picker for files handed to the program is the top dialog.
    function sharePickerOpen() {
        var picker = DialogStack.currentStackableDialog
        return picker !== null && picker.objectName === "messageForwardDialog"
                && !picker.forwarding && !picker.sharingContact
                && ShareHelper.status === ShareHelper.Acceptable
    }

    function checkPendingFiles() {
        var urls = AppLinkService.pendingFileUrls
        if (!urls || urls.length === 0)
            return
        if (sharePickerOpen()) {
            // The picker for earlier files is still open: the new ones join them. A second
            // picker took the helper over, and the first one's files were never sent.
            var previous = []
            var i
            for (i = 0; i < ShareHelper.fileUrls.length; ++i)
                previous.push(ShareHelper.fileUrls[i])
            // The refused ones too, so that the picker still says some are not sent.
            for (var name in ShareHelper.fileToStatus) {
                if (ShareHelper.fileToStatus[name] !== ShareHelper.Acceptable)
                    previous.push(name)
            }
            var joined = previous.slice()
            for (i = 0; i < urls.length; ++i)
                joined.push(urls[i])
            ShareHelper.input = joined
            // Too many together: the new ones are refused as a start with them all would be.
            if (ShareHelper.status !== ShareHelper.Acceptable)
                ShareHelper.input = previous
        } else {
            ShareHelper.input = urls
            if (ShareHelper.status === ShareHelper.Acceptable)
                openShareDialogForShareHelperContent()
        }
        AppLinkService.clearPendingFileUrls()
    }

    // Only focus given to the view itself goes on to the chats: an item that took it keeps it. A
    // chat opened while the side menu was closing lost it to the menu button, and a space reopened
    // the menu.
    function passFocusToChats() {
        if (mainwindow.Window.activeFocusItem === mainwindow)
            chatsPanelStack_.forceActiveFocus()
    }

    onActiveFocusChanged: {
        if (activeFocus)
            Qt.callLater(passFocusToChats)
    }

    // A message search belongs to its chat: it ends when that chat closes or another one opens.
    onCurrentChatIdChanged: {
        if (messagesSearchPresenter_.active
                && !isSameChat(messagesSearchPresenter_.chatId, currentChatId))
            messagesSearchPresenter_.closeSearch()
    }

    onPendingChatIdChanged: {
        if (String(pendingChatId) === String(AppUtils.invalidId) || isSameChat(pendingChatId, currentChatId))
            return
        // Files handed over with the link keep their picker: it would close with the rest.
        openChat(pendingChatId, sharePickerOpen())
        var url = AppLinkService.makeChatUrl(pendingChatId)
        if (String(AppLinkService.pendingAppUrl) === url)
            AppLinkService.acknowledgePendingAppUrl(url)
    }

    Component.onCompleted: {
        previousSplitWidth = splitView.width
        var store = settingsStore()
        if (store && store.centralPanelWidth > 0)
            Qt.callLater(setPanelWidth, store.centralPanelWidth)
        Qt.callLater(checkPendingFiles)
    }

    Component.onDestruction: {
        var store = settingsStore()
        if (store)
            store.centralPanelWidth = Math.round(preferredPanelWidth)
    }

    // ---- Shared objects of the screens below ----

    // What "Terminate" runs for the device asked about.
    property var removeDeviceCallback: null

    // Declared elements, since get() keeps the functions they hold.
    ListModel {
        id: removeDeviceButtons
        ListElement {
            text: qsTr("Cancel")
            backgroundRadius: 0
            role: 0
            clicked: function () { DialogStack.pop() }
        }
        ListElement {
            text: qsTr("Terminate")
            backgroundRadius: 16
            role: 0
            clicked: function () {
                var callback = mainwindow.removeDeviceCallback
                mainwindow.removeDeviceCallback = null
                if (typeof callback === "function")
                    callback()
            }
        }
        Component.onCompleted: setProperty(1, "role", Style.RoleDestructive)
    }

    NewChatPresenter {
        id: newChatPresenter_
        onAccepted: workspacesStack_.pop()
        onRejected: workspacesStack_.pop()
        onChatOpened: mainwindow.openChat(chatId)
    }

    MessagesSearchPresenter {
        id: messagesSearchPresenter_
        property bool active: false
        property var currentMessageId: 0
        signal showMessage(var messageId)

        onShowMessage: currentMessageId = messageId
        onSearchStarted: {
            currentMessageId = 0
            active = true
        }
        onSearchClosed: {
            active = false
            if (workspacesStack_.depth > 1)
                workspacesStack_.forceActiveFocus()
        }
    }

    ContactListModel {
        id: globalContactListModel
        objectName: "globalContactListModel"
    }

    // ---- Layout ----

    // The drawer opens only from the menu button: built when first asked for.
    Loader {
        id: sideMenuLoader
        active: false
        sourceComponent: Item {
            readonly property alias drawer: sideMenu

            SideMenu {
                id: sideMenu
                objectName: "sideMenu"
                onCreateGroup: mainwindow.openNewGroupDialog(NewChatPresenter.GroupChat)
                onCreateChannel: mainwindow.openNewGroupDialog(NewChatPresenter.Channel)
                onOpenContacts: mainwindow.openContactsDialog()
                onOpenCalls: mainwindow.openCallListDialog()
                onOpenSettings: mainwindow.openSettingsDialog()
                onOpenProfile: mainwindow.openProfileDialog()
                onOpenFavorites: mainwindow.openChatWithContact(ProfilePresenter.contactId)
            }
        }
    }

    Rectangle {
        id: menuLine
        width: Style.itemBorderWidth
        height: parent.height
        color: Style.borderColor
    }

    SplitView {
        id: splitView
        objectName: "splitView"
        anchors.left: menuLine.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        orientation: Qt.Horizontal

        onWidthChanged: mainwindow.followSplitWidth()

        handle: Rectangle {
            implicitWidth: 1
            color: Style.borderColor
        }

        ColumnLayout {
            id: chatsColumn
            objectName: "chatsColumn"
            SplitView.minimumWidth: mainwindow.minimumPanelWidth
            SplitView.preferredWidth: mainwindow.preferredPanelWidth
            spacing: 0

            ChatsPanelStack {
                id: chatsPanelStack_
                objectName: "chatsPanelStack"
                Layout.fillWidth: true
                Layout.fillHeight: true
                focus: true
                title: qsTr("Chats")
                onOpenSideMenu: mainwindow.openSideMenu()
                onChatClicked: mainwindow.openChat(chatId)
            }

            PanelNotification {
                objectName: "authenticationBanner"
                Layout.fillWidth: true
                visible: ClientProperties.authorizationStatus !== ClientProperties.AuthorizationOk
                role: Style.RoleCritical
                text: qsTr("Authentication required")
                onClicked: mainwindow.repeatAuthorization()
            }

            Loader {
                objectName: "newVersionLoader"
                Layout.fillWidth: true
                active: Features.contains(Features.UpdatesChecker)
                // The item's own visibility follows this one: asking it would keep both hidden.
                visible: active && item !== null && item.hasNewVersion && !item.suppressed
                source: "NewVersionNotification.qml"
            }
        }

        StackView {
            id: workspacesStack_
            objectName: "workspacesStack"
            SplitView.fillWidth: true
            SplitView.minimumWidth: mainwindow.minimumWorkspaceWidth
            initialItem: logoPage

            Connections {
                target: mainwindow.topWorkspace
                ignoreUnknownSignals: true
                function onClose() { mainwindow.resetView() }
                function onGoBack() { workspacesStack_.pop() }
                function onOpenChat(chatId) { mainwindow.openChat(chatId) }
                function onOpenChatWithContact(contactId) { mainwindow.openChatWithContact(contactId) }
                function onOpenContactDetails(contactId) { mainwindow.openContactDetails(contactId) }
                function onOpenContactEditor(contactId) { mainwindow.openContactEditor(contactId) }
                function onOpenChannelDetails(chatId) { mainwindow.openChannelDetails(chatId) }
                function onOpenGroupChatDetails(chatId) { mainwindow.openGroupDetails(chatId) }
                function onOpenPrivateChatDetails(chatId) { mainwindow.openPrivateChatDetails(chatId) }
                function onOpenSingleChatDetails(chatId) { mainwindow.openSingleChatDetails(chatId) }
                function onOpenChatFilesAndMedia(chatId) { mainwindow.openChatFilesAndMedia(chatId) }
                function onOpenMessageForward(messageId, messageType) {
                    mainwindow.openMessageForwardDialog(messageId, messageType)
                }
                function onOpenLink(link) { AppLinkService.openLink(link) }
                function onShowToast(text) { mainwindow.showToast(text) }
                function onShowError(title, description, callback) {
                    mainwindow.openSimpleDialog(title, description, callback)
                }
            }
        }
    }

    Component {
        id: logoPage

        Item {
            objectName: "logoPage"

            Image {
                anchors.fill: parent
                // The theme may name only its folder, which is no picture.
                source: Theme.images.background !== undefined
                        && !String(Theme.images.background).endsWith("/")
                        ? Theme.images.background : ""
                fillMode: Image.PreserveAspectCrop
            }

            Image {
                anchors.centerIn: parent
                source: Theme.images.logoDetailed || ""
                sourceSize: Theme.images.logoDetailedSize
            }

            MouseArea {
                anchors.fill: parent
                enabled: false
            }
        }
    }

    MouseArea {
        id: dragStrip
        objectName: "panelDragStrip"
        x: splitView.x + (pressed ? x - splitView.x : chatsColumn.width - 3)
        width: 7
        height: splitView.height
        z: 1
        cursorShape: Qt.SplitHCursor
        onPositionChanged: {
            if (pressed)
                mainwindow.setPanelWidth(x - splitView.x + mouse.x)
        }
    }

    // ---- Requests of the current stackable dialog ----

    Connections {
        target: DialogStack.currentStackableDialog
        ignoreUnknownSignals: true
        function onOpenChat(chatId) { mainwindow.openChat(chatId) }
        function onOpenChatWithContact(contactId) { mainwindow.openChatWithContact(contactId) }
        function onOpenContactDetails(contactId) { mainwindow.openContactDetails(contactId) }
        function onOpenContact(contactId) { mainwindow.openContactDetails(contactId) }
        function onOpenContactEditor(contactId) { mainwindow.openContactEditor(contactId) }
        function onOpenChannelDetails(chatId) { mainwindow.openChannelDetails(chatId) }
        function onOpenPrivateChatDetails(chatId) { mainwindow.openPrivateChatDetails(chatId) }
        function onOpenSingleChatDetails(chatId) { mainwindow.openSingleChatDetails(chatId) }
        function onOpenChatFilesAndMedia(chatId) { mainwindow.openChatFilesAndMedia(chatId) }
        function onShowToast(text) { mainwindow.showToast(text) }
        function onOpenLink(link) { AppLinkService.openLink(link) }
        function onOpenGroupEditor(presenter) { mainwindow.openChatEditor(presenter) }
        function onOpenChannelEditor(presenter) { mainwindow.openChatEditor(presenter) }
        function onOpenMembers(presenter) { mainwindow.openMembersDialog(presenter) }
        function onOpenAddMembers(presenter) { mainwindow.openAddMembersDialog(presenter) }
        function onOpenNewChatMembers(groupName, avatarUrl) {
            mainwindow.openNewChatMembersDialog(groupName, avatarUrl)
        }
        function onCreateNewGroup() { mainwindow.createNewGroup() }
        function onStartCallByContactId(contactId) {
            if (typeof callPresenter_ !== "undefined")
                callPresenter_.startCallByContactId(contactId)
        }
        function onOpenProfileEditor() { mainwindow.openContactEditor(ProfilePresenter.contactId) }
        function onOpenSecurityOptions() { mainwindow.openSecurityOptions() }
        function onOpenTechnicalInfo() { mainwindow.openTechnicalInfo() }
        function onOpenBlockedContactList() { mainwindow.openBlockedContactList() }
        function onOpenSupportChat() { mainwindow.openSupportChat() }
        function onOpenDevices() { mainwindow.openDevicesDialog() }
        function onOpenAuthenticatorKey() { mainwindow.openAuthenticatorKeyDialog() }
        function onOpenThemeColorPicker() { mainwindow.openThemeColorPickerDialog() }
        function onOpenFontSettings() { mainwindow.openFontSettings() }
        function onOpenNotificationSettings() { mainwindow.openNotificationSettingsDialog() }
        function onOpenAutoDownloadSettings() { mainwindow.openAutoDownloadDialog() }
        function onOpenAccountPasswordDialog() { mainwindow.openAccountPasswordDialog() }
        function onOpenCryptocontainerSettings() { mainwindow.openCryptocontainerSettings() }
        function onOpenExportCryptocontainer() { mainwindow.openExportCryptocontainer() }
        function onOpenExportCryptocontainerPassword() { mainwindow.openExportCryptocontainerPassword() }
        function onOpenReconfirmAuthenticatorCodeInput() { mainwindow.openReconfirmAuthenticatorCodeInput() }
        function onOpenRecreateCryptocontainer() { mainwindow.openRecreateCryptocontainerDialog() }
        function onLogout() { mainwindow.logout() }
        function onOpenRemoveDevice(callback) { mainwindow.openRemoveDeviceDialog(callback) }
        function onOpenAuthenticatorCodeInput(enableAuthentication) {
            mainwindow.openAuthenticatorCodeInputDialog(enableAuthentication)
        }
        function onOpenSimpleDialog(title, description, callback) {
            mainwindow.openSimpleDialog(title, description, callback)
        }
        function onOpenContanerPassword(containerPresenter, mode) {
            mainwindow.openContainerPasswordDialog(containerPresenter, mode)
        }
        function onOpenImportCryptocontainerPassword(containerUrl) {
            mainwindow.openImportCryptocontainerPassword(containerUrl)
        }
        function onRequestNewPhoneCode() { RegistrationService.requestNewPhoneCode() }
        function onRequestNewEmailCode() { RegistrationService.requestNewEmailCode() }
    }

    // ---- Application links ----

    Connections {
        target: AppLinkService
        function onOpenChat(chatId) { mainwindow.openChat(chatId) }
        function onOpenChatWithContact(contactId) { mainwindow.openChatWithContact(contactId) }
        function onShowContactDetails(contactId) { mainwindow.openContactDetails(contactId) }
        function onOpenDevicesDialog() { mainwindow.openDevicesDialog() }
        function onResetMainView() { mainwindow.resetView() }
        function onOpenMultimediaViewer(messageId, chatId, fileName) {
            mainwindow.openMultimediaViewer(messageId, chatId, fileName)
        }
        function onOpenInstantView(viewUrl, originalUrl) {
            if (Features.contains(Features.InstantView))
                mainwindow.openInstantView(viewUrl, originalUrl)
            else
                console.error("WebEngine (and thus IV) is disabled for target "
                              + ClientProperties.targetName)
        }
        function onOpenLinkFailed(url) {
            // A chat link that failed names a chat that is not there; a message link, a message.
            var chatLink = String(url).indexOf(
                        AppLinkService.makeChatUrl(AppLinkService.chatIdFromUrl(url))) === 0
            mainwindow.openSimpleDialog(chatLink ? qsTr("This chat is unavailable.")
                                                 : qsTr("Message not found"), null, null)
        }
        function onJoinLinkFailed(unanswered) {
            mainwindow.openSimpleDialog(
                        unanswered ? qsTr("Unable to open the link. Check your connection and try again.")
                                   : qsTr("This invitation link is invalid or has expired."),
                        null, null)
        }
        function onPendingFileUrlsChanged() { Qt.callLater(mainwindow.checkPendingFiles) }
    }

    // Failures the services report, such as a chat that could not be created.
    Connections {
        target: typeof uiService !== "undefined" ? uiService : null
        ignoreUnknownSignals: true
        function onAlertRequested(text, ms) {
            toast_.expireTimeout = ms
            toast_.text = text
            toast_.open()
        }
    }

    // ---- Keyboard ----

    Shortcut {
        sequences: [StandardKey.Find]
        enabled: mainwindow.currentViewRole !== Workspace.Role.MessageView
        onActivated: chatsPanelStack_.openGlobalSearch()
    }
    Shortcut {
        sequences: ["Ctrl+Tab", "Alt+Down"]
        onActivated: mainwindow.openNextChat()
    }
    Shortcut {
        sequences: ["Ctrl+Shift+Tab", "Alt+Up"]
        onActivated: mainwindow.openPreviousChat()
    }

    // ---- Notices and dialogs ----

    Timer {
        id: noConnectionTimer
        interval: 3000
        repeat: true
        running: ProfilePresenter.connectionStatus !== ProfilePresenter.Online
        onTriggered: noConnectionNotice.open()
        onRunningChanged: {
            if (!running)
                noConnectionNotice.close()
        }
    }

    Toast {
        id: noConnectionNotice
        objectName: "noConnectionNotice"
        z: 10
        x: 16
        visibleYPosition: mainwindow.height - height
                          - (16 + mainwindow.height - chatsPanelStack_.height)
        height: 44
        horizontalPadding: 12
        verticalPadding: 0
        expireTimeout: -1
        text: qsTr("No connection")

        contentItem: Row {
            spacing: Style.mediumPadding

            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                running: noConnectionNotice.visible
                contentItem: Canvas {
                    id: arc
                    objectName: "noConnectionArc"
                    implicitWidth: 20
                    implicitHeight: 20
                    onPaint: {
                        var ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = Style.toastTextColor
                        ctx.lineWidth = 2
                        ctx.beginPath()
                        ctx.arc(width / 2, height / 2, width / 2 - 1, 0, 1.5 * Math.PI)
                        ctx.stroke()
                    }
                    // In the steps of the uploading marks, so that both turning draw the
                    // frames of one.
                    rotation: noConnectionNotice.visible ? TurnClock.angle : 0
                    property TurnClockHold turning: TurnClockHold {
                        active: noConnectionNotice.visible
                    }
                }
                background: null
            }

            PlainLabel {
                anchors.verticalCenter: parent.verticalCenter
                text: noConnectionNotice.text
                font: noConnectionNotice.font
                color: Style.toastTextColor
            }
        }
    }

    // Above the dialogs and their dimmer: most toasts answer what was done in a dialog, and at
    // the smallest window sizes a dialog reaches up over the toast's place.
    Toast {
        id: toast_
        objectName: "toast"
        parent: Overlay.overlay
        z: 1e6
        x: (mainwindow.width - width) / 2
        width: Math.min(implicitWidth, mainwindow.width - 32)
        visibleYPosition: 16
    }

    LogoutConfirmationDialog {
        id: logoutDialog
        objectName: "logoutConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        onDeleteFailed: deleteFailedAlert.open()
    }

    CallsIntegration {
        id: callPresenter_
        objectName: "callPresenter"
        windowParent: mainwindow
        alert: callAlert_
    }

    Alert {
        id: callAlert_
        objectName: "callAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        title: qsTr("Warning")
        text: qsTr("Another call in progress!")
    }

    Alert {
        id: deleteFailedAlert
        objectName: "deleteFailedAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        text: qsTr("Unable to delete the local data.")
    }

    // Built when first asked for.
    Loader {
        id: recreateDialogLoader
        active: false
        sourceComponent: Item {
            readonly property alias dialog: recreateDialog

            RecreateCryptocontainerDialog {
                id: recreateDialog
                objectName: "recreateCryptocontainerDialog"
                onOpenRepeatAuthorization: mainwindow.repeatAuthorization()
                onRecreateCryptocontainer: recreateContainerPresenter.deleteContainer()
            }
        }
    }

    ContainerPresenter {
        id: recreateContainerPresenter
        onContainerDeleteFailed: deleteFailedAlert.open()
    }
}
