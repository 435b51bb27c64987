import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Window 2.12
import Qt.labs.platform 1.1 as Platform
import Qt.labs.settings 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

ApplicationWindow {
    id: root

    // The screens by destination, relative to this file.
    readonly property var views: ["Splash/SplashView.qml", "Onboarding/OnboardingView.qml",
        "Registration/RegistrationView.qml", "OpenContainer/View.qml",
        "ThisSessionDestroyed.qml", "NeedRecreateContainer.qml", "ImportData/ImportDataView.qml",
        "MainWindow/MainWindowView.qml", "Update/UpdateView.qml"]
    property alias uiSettings: uiSettings

    function showTray() {
        var trayIcon = "imports/com/desktop/target/images/" + Qt.platform.os + "-tray-icon.svg"
        var path = Theme.images.appIcon
        var resource = Qt.resolvedUrl(trayIcon).toString()
        if (IoUtils.isResourceExist(resource))
            path = resource.replace(/^qrc:/, "icon://")
        TrayPresenter.iconPath = path
        TrayPresenter.toolTip = Qt.application.displayName
        TrayPresenter.show()
    }

    function viewFor(destination) {
        if (destination >= 0 && destination < views.length)
            return Qt.resolvedUrl(views[destination])
        console.error("Unknown view")
        return ""
    }

    width: 1000
    height: 750
    minimumWidth: 800
    minimumHeight: 500
    visible: true
    // Child windows draw their own background over a transparent window.
    color: "transparent"
    title: Qt.application.displayName

    onVisibleChanged: {
        if (!ApplicationSettings.stayInTray)
            return
        if (visible)
            TrayPresenter.restored()
        else
            TrayPresenter.minimized()
    }

    // The settings keep the window's place and size neither maximised nor minimised: a window
    // maximised at the end comes back maximised and un-maximises to that place. They are taken
    // as they load, before the window shows; nothing is kept before that.
    property bool geometryRestored: false

    function restoreGeometry() {
        if (geometryRestored)
            return
        // The kept geometry may be larger than this screen, on a monitor no longer there, or
        // below the least size when the file was cut short.
        var fitted = AppUtils.fitToScreen(Qt.rect(uiSettings.x, uiSettings.y, uiSettings.width,
                                                  uiSettings.height),
                                          Qt.size(minimumWidth, minimumHeight))
        if (fitted.x !== x || fitted.y !== y || fitted.width !== width || fitted.height !== height) {
            x = fitted.x
            y = fitted.y
            width = fitted.width
            height = fitted.height
        }
        // As the window's property: a window still to be shown shows in the state it names.
        if (uiSettings.maximized)
            visibility = Window.Maximized
    }

    // The window manager tells a maximise as a move and a change of state, in either order: a
    // move is kept once both have come.
    function keepNormalGeometry() {
        if (!geometryRestored || visibility !== Window.Windowed)
            return
        uiSettings.x = x
        uiSettings.y = y
        uiSettings.width = width
        uiSettings.height = height
    }

    onXChanged: keepGeometry.restart()
    onYChanged: keepGeometry.restart()
    onWidthChanged: keepGeometry.restart()
    onHeightChanged: keepGeometry.restart()
    onVisibilityChanged: {
        // Hidden in the tray or minimised, the window keeps the state it will come back in.
        if (!geometryRestored)
            return
        var shownAgain = hiddenInTray
        hiddenInTray = visibility === Window.Hidden
        if (visibility === Window.Maximized) {
            uiSettings.maximized = true
        } else if (visibility === Window.Windowed) {
            // Hiding a window drops its state at the window manager: shown again, it comes
            // back maximised.
            if (shownAgain && uiSettings.maximized) {
                showMaximized()
                return
            }
            uiSettings.maximized = false
        }
        keepGeometry.restart()
    }
    property bool hiddenInTray: false

    Timer {
        id: keepGeometry
        interval: 200
        onTriggered: root.keepNormalGeometry()
    }

    Component.onCompleted: {
        restoreGeometry()
        geometryRestored = true
        if (ApplicationSettings.stayInTray)
            showTray()
    }

    Connections {
        target: ApplicationSettings
        function onStayInTrayChanged() {
            // Turning it off leaves the icon until the next start.
            if (ApplicationSettings.stayInTray)
                root.showTray()
        }
    }

    Connections {
        target: ApplicationSettings.stayInTray ? TrayPresenter : null
        function onMinimizeToTray() { root.hide() }
        function onRestoreFromTray() { root.show() }
    }

    onClosing: {
        // Hiding into the tray needs a tray to come back from.
        if (ApplicationSettings.stayInTray && globalNavigation.destination === Navigation.MainWindow
                && tray.available) {
            close.accepted = false
            root.hide()
            return
        }
        Qt.quit()
    }

    Rectangle {
        anchors.fill: parent
        color: Style.mainBackgroundColor
    }

    // The dialogs live in the window's overlay, beyond the screen that opened them: they go
    // with it, or a session ended elsewhere would leave its account's dialogs over the next.
    Connections {
        target: globalNavigation
        function onDestinationChanged() { DialogStack.clear() }
    }

    Loader {
        id: view
        objectName: "view"
        anchors.fill: parent
        source: root.viewFor(globalNavigation.destination)
        onLoaded: {
            console.info("Root window shows", source)
            item.forceActiveFocus()
        }
    }

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }

    Settings {
        id: uiSettings
        category: "ui"
        property int x: 0
        property int y: 0
        property int width: 1000
        property int height: 750
        property bool maximized: false
        property int centralPanelWidth

        onXChanged: root.restoreGeometry()
        onYChanged: root.restoreGeometry()
        onWidthChanged: root.restoreGeometry()
        onHeightChanged: root.restoreGeometry()
        onMaximizedChanged: root.restoreGeometry()
    }

    AdaptiveMarginUpdater {
        availableWidth: root.width
        availableHeight: root.height
        target: Style
    }

    Binding {
        target: DialogStack
        property: "window"
        value: root
    }

    // Asks only whether the desktop has a tray; shows nothing.
    Platform.SystemTrayIcon {
        id: tray
        visible: false
    }
}
