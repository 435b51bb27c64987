import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

PanelNotification {
    id: root

    readonly property bool hasNewVersion: checker.hasNewVersion
    property bool suppressed: false

    objectName: "NewVersionNotification"
    text: qsTr("New version is available")
    showCloseButton: true
    visible: hasNewVersion && !suppressed
    onClicked: checker.openDownloadUrl()
    onCloseClicked: suppressed = true

    UpdatesChecker {
        id: checker
        onNewVersionAvailable: console.info("QML UpdatesChecker: New version found! "
                                            + buildVersion + " " + versionString)
    }

    Timer {
        interval: 2000
        running: true
        onTriggered: checker.startCheckForUpdates()
    }
}
