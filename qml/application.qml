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

    Component.onCompleted: {
        // The kept geometry may be larger than this screen, or on a monitor no longer there.
        var fitted = AppUtils.fitToScreen(Qt.rect(x, y, width, height))
        if (fitted.x !== x || fitted.y !== y || fitted.width !== width || fitted.height !== height) {
            x = fitted.x
            y = fitted.y
            width = fitted.width
            height = fitted.height
        }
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
        property alias x: root.x
        property alias y: root.y
        property alias width: root.width
        property alias height: root.height
        property int centralPanelWidth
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
