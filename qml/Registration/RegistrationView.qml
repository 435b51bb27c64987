import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0
import QtQml 2.15

// The wizard: one page at a time, each page's requests passed to the registration service and
// the service's answers turned into the next page.
FocusScope {
    id: view
    objectName: "registrationView"

    enum LoginPageRole {
        ThreeWayRegistration,
        ExternalWebAuth,
        LoginByUsername,
        EnterPhone,
        EnterPhoneCode,
        EnterEmailCode,
        EnterUsername,
        EnterTwoFACode,
        SignInPassword,
        SignUpPassword,
        SetupProfile
    }

    readonly property var pageFiles: ["ThreeWayRegistration.qml", "ExternalWebAuth.qml",
        "LoginByUsername.qml", "EnterPhone.qml", "EnterCode.qml", "EnterCode.qml",
        "EnterUsername.qml", "EnterTwoFACode.qml", "SignInPassword.qml", "SignUpPassword.qml",
        "SetupProfile.qml"]
    readonly property int backTarget: Features.contains(Features.ThreeWayRegistration)
                                      ? RegistrationView.ThreeWayRegistration
                                      : RegistrationView.EnterPhone
    property string username
    property int currentLoginPage: Features.contains(Features.ThreeWayRegistration)
                                   ? RegistrationView.ThreeWayRegistration
                                   : Features.contains(Features.ExternalWebAuth)
                                     ? RegistrationView.ExternalWebAuth
                                     : RegistrationView.LoginByUsername
    // The callback of the confirmation asked last.
    property var confirmationCallback: null
    // Keys typed while a request is under way are held, with the field that had them.
    property bool holdingKeys: false
    property Item typeAheadOwner: null

    function firstPage() {
        if (Features.contains(Features.ExternalWebAuth))
            return "ExternalWebAuth.qml"
        if (Features.contains(Features.Registration))
            return Features.contains(Features.ThreeWayRegistration) ? "ThreeWayRegistration.qml"
                                                                   : "EnterPhone.qml"
        return "LoginByUsername.qml"
    }

    function propertiesOf(role) {
        switch (role) {
        case RegistrationView.EnterPhoneCode:
            return { type: EnterCode.Type.Phone }
        case RegistrationView.EnterEmailCode:
            return { type: EnterCode.Type.Email }
        case RegistrationView.EnterUsername:
        case RegistrationView.SignInPassword:
        case RegistrationView.SignUpPassword:
            return { username: view.username }
        default:
            return {}
        }
    }

    function showDialog(text, successCallback) {
        confirmationCallback = successCallback
        confirmation.text = text
        confirmation.open()
    }

    function showError(errorDetails) {
        var text = errorDetails && errorDetails.text ? errorDetails.text : ""
        errorBox.text = text !== "" ? text : qsTr("Unknown error")
        errorBox.open()
    }

    function isTextInput(item) {
        return !!item && item.cursorPosition !== undefined
               && typeof item.insert === "function"
    }

    function isOnCurrentPage(item) {
        for (var up = item; up; up = up.parent) {
            if (up === stack.currentItem)
                return true
        }
        return false
    }

    // The answer to a request may open a new page a while after Return: what is typed in the
    // meantime (the password after the login name) is meant for that page, not for the field
    // already sent, where a password would stand in clear.
    function holdTypedKeys() {
        var item = view.Window.activeFocusItem
        if (!isTextInput(item) || !isOnCurrentPage(item))
            return
        typeAheadOwner = item
        holdingKeys = true
        typeAhead.text = ""
        typeAhead.forceActiveFocus()
    }

    function passTypedKeys(target) {
        var text = typeAhead.text
        typeAhead.text = ""
        typeAheadOwner = null
        holdingKeys = false
        if (text !== "" && isTextInput(target))
            target.insert(target.cursorPosition, text)
    }

    onCurrentLoginPageChanged: {
        stack.replace(stack.currentItem, Qt.resolvedUrl(pageFiles[currentLoginPage]),
                      propertiesOf(currentLoginPage), StackView.Immediate)
        if (stack.currentItem)
            stack.currentItem.activate()
        if (holdingKeys) {
            var target = view.Window.activeFocusItem
            passTypedKeys(isOnCurrentPage(target) ? target : null)
        }
    }

    onActiveFocusChanged: {
        if (!activeFocus)
            return
        RegistrationService.activate()
        if (stack.currentItem)
            stack.currentItem.activate()
    }

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: Qt.resolvedUrl(view.firstPage())
    }

    Binding {
        target: stack.currentItem
        property: "busy"
        value: RegistrationService.busy
        when: stack.currentItem !== null
        restoreMode: Binding.RestoreNone
    }

    Connections {
        target: stack.currentItem
        ignoreUnknownSignals: true

        function onSignIn(username, password) { RegistrationService.signIn(username, password) }
        function onSignUp(username, password) { RegistrationService.signUp(username, password) }
        function onSubmitPhoneNumber(phoneNumber) { RegistrationService.submitPhoneNumber(phoneNumber) }
        function onSubmitPhoneCode(code) { RegistrationService.submitPhoneCode(code) }
        function onRequestNewPhoneCode() { RegistrationService.requestNewPhoneCode() }
        function onSubmitEmail(email) { RegistrationService.submitEmail(email) }
        function onSubmitEmailCode(code) { RegistrationService.submitEmailCode(code) }
        function onRequestNewEmailCode() { RegistrationService.requestNewEmailCode() }
        function onSubmitTwoFACode(code) { RegistrationService.submitTwoFACode(code) }
        function onSubmitProfile(displayName, avatarUrl) {
            RegistrationService.submitProfile(displayName, avatarUrl)
        }
        function onCheckUsername(username) {
            view.username = username
            RegistrationService.checkUsername(username)
        }
        function onEnterUsername() { view.currentLoginPage = RegistrationView.EnterUsername }
        function onGoBack() { view.currentLoginPage = view.backTarget }
        function onShowDialog(text, successCallback) { view.showDialog(text, successCallback) }
    }

    TextInput {
        id: typeAhead
        objectName: "typeAhead"
        width: 0
        height: 0
        opacity: 0
        echoMode: TextInput.NoEcho
        inputMethodHints: Qt.ImhHiddenText | Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        activeFocusOnTab: false
        Keys.onTabPressed: event.accepted = true
        Keys.onBacktabPressed: event.accepted = true
    }

    Connections {
        target: RegistrationService

        function onBusyChanged(busy) {
            if (busy) {
                view.holdTypedKeys()
                return
            }
            // No new page: the keys go back where they were typed, and so does the focus
            // unless a dialog has taken it.
            if (!view.holdingKeys)
                return
            var owner = view.typeAheadOwner
            var refocus = typeAhead.activeFocus
            view.passTypedKeys(owner)
            if (refocus && owner)
                owner.forceActiveFocus()
        }
        function onPhoneAuthCodeRequested() { view.currentLoginPage = RegistrationView.EnterPhoneCode }
        function onEmailAuthCodeRequested() { view.currentLoginPage = RegistrationView.EnterEmailCode }
        function onTwoFARequested() { view.currentLoginPage = RegistrationView.EnterTwoFACode }
        function onProfileSetupRequired() { view.currentLoginPage = RegistrationView.SetupProfile }
        function onLoginFree() {
            if (view.currentLoginPage === RegistrationView.EnterUsername) {
                view.currentLoginPage = RegistrationView.SignUpPassword
                return
            }
            view.showDialog(qsTr("This login is not found, want to register a new account?"),
                            function () { view.currentLoginPage = RegistrationView.EnterUsername })
        }
        function onLoginTaken() {
            if (view.currentLoginPage === RegistrationView.EnterUsername)
                RegistrationService.raiseError(qsTr("This login already exists. Try again."))
            else
                view.currentLoginPage = RegistrationView.SignInPassword
        }
        function onErrorOccurred(errorDetails) { view.showError(errorDetails) }
    }

    // A request waits for the service as long as it is away and goes on once it is back; meanwhile
    // the user is told why nothing happens.
    Toast {
        id: noConnectionNotice
        objectName: "noConnectionNotice"
        readonly property bool waiting: RegistrationService.busy
                                        && !RegistrationService.serviceReachable
        z: 10
        x: 16
        visibleYPosition: view.height - height - 16
        hiddenYPosition: view.height
        expireTimeout: -1
        text: qsTr("No connection to the server")
        onWaitingChanged: waiting ? open() : close()
    }

    AuthorizationErrorMessageBox {
        id: errorBox
        objectName: "errorBox"
    }

    RegistrationConfirmationDialog {
        id: confirmation
        objectName: "confirmation"
        onAccepted: {
            var callback = view.confirmationCallback
            if (typeof callback === "function")
                callback()
        }
    }
}
