import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// The one-time import of the account's contacts and messages on a new device.
Rectangle {
    id: root

    readonly property bool importInProgress:
        importer.state === ImportAccountDataPresenter.ImportingContacts
        || importer.state === ImportAccountDataPresenter.ImportingMessages

    objectName: "importDataView"
    color: Style.mainBackgroundColor

    ImportAccountDataPresenter {
        id: importer
        objectName: "importer"
        onStateChanged: {
            if (state === ImportAccountDataPresenter.ImportFinished) {
                console.info("ImportData: Import finished!")
                navSwitchToMainTimer.interval = 500
                navSwitchToMainTimer.start()
            }
        }
    }

    Timer {
        id: navSwitchToMainTimer
        onTriggered: globalNavigation.setDestination(Navigation.MainWindow)
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: parent.width

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: Theme.images.logoForImportingContacts
            sourceSize: Theme.images.logoForImportingContactsSize
        }

        Item { width: 1; height: Style.extraLargePadding }

        NormalText {
            id: statusText
            objectName: "statusText"
            anchors.horizontalCenter: parent.horizontalCenter
            width: root.width - 2 * Style.largePadding
            horizontalAlignment: Text.AlignHCenter
            text: " "
        }

        Item { width: 1; height: Style.largePadding }

        ProgressBar {
            objectName: "progressBar"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(400, column.width - Style.largePadding)
            height: 2
            from: 0
            to: 100
            value: root.importInProgress ? importer.currentProgress : 0
        }

        Item { width: 1; height: Style.mediumPadding }

        HintText {
            id: progressPercentText
            objectName: "progressPercentText"
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            color: Style.mainThemeColor
            text: root.importInProgress ? importer.currentProgress + "%" : " "
        }
    }

    TextButton {
        objectName: "retryButton"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Style.extraLargePadding
        visible: importer.state === ImportAccountDataPresenter.ErrorState
        text: qsTr("Retry")
        onClicked: importer.retry()
    }

    states: [
        State {
            name: "unknown"
            when: importer.state === ImportAccountDataPresenter.Unknown
            PropertyChanges { target: statusText; text: " " }
        },
        State {
            name: "connecting"
            when: importer.state === ImportAccountDataPresenter.ConnectingToServer
            PropertyChanges { target: progressPercentText; text: qsTr("Connecting to server") }
        },
        State {
            name: "importing_contacts"
            when: importer.state === ImportAccountDataPresenter.ImportingContacts
            PropertyChanges { target: statusText; text: qsTr("Import contacts") }
        },
        State {
            name: "importing_messages"
            when: importer.state === ImportAccountDataPresenter.ImportingMessages
            PropertyChanges { target: statusText; text: qsTr("Import messages") }
        },
        State {
            name: "error_state"
            when: importer.state === ImportAccountDataPresenter.ErrorState
            PropertyChanges {
                target: progressPercentText
                text: qsTr("Unknown error")
                color: Style.informativeRedColor
            }
        },
        State {
            name: "import_finished"
            when: importer.state === ImportAccountDataPresenter.ImportFinished
            PropertyChanges { target: statusText; text: qsTr("OK") }
        }
    ]

    Component.onCompleted: {
        if (importer.canImport()) {
            console.info("ImportData: Triggering import start")
            state = "unknown"
            importer.start()
        } else {
            console.info("ImportData: Import has already been completed, no need to import.")
            navSwitchToMainTimer.interval = 10
            navSwitchToMainTimer.start()
        }
    }
}
