import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.target 1.0

FocusScope {
    id: view

    property alias currentIndex: pages.currentIndex

    onActiveFocusChanged: {
        if (activeFocus)
            startButton.forceActiveFocus()
    }

    Keys.onReturnPressed: globalNavigation.showRegistration()
    Keys.onEnterPressed: globalNavigation.showRegistration()
    Keys.onLeftPressed: pages.decrementCurrentIndex()
    Keys.onRightPressed: pages.incrementCurrentIndex()

    ListModel {
        id: pageModel
    }

    Component.onCompleted: {
        var pagesData = [["onboardingSecretChats", "SecretChats"],
                         ["onboardingEncryption", "Encryption"],
                         ["onboardingPrivacy", "Privacy"],
                         ["onboardingSecurity", "Security"]]
        pagesData.forEach(function (page) {
            pageModel.append({ image: page[0],
                               title: CustomTexts.getText(page[1] + "Title"),
                               message: CustomTexts.getText(page[1] + "Description") })
        })
    }

    PathView {
        id: pages
        objectName: "pages"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: Style.largeVerticalMargin
                           + (view.height > 550 ? (view.height - 550) / 2 : 0)
        anchors.bottom: controls.top
        anchors.bottomMargin: Style.extraLargeAdaptiveVerticalMargin
        model: pageModel
        snapMode: PathView.SnapOneItem
        preferredHighlightBegin: 0.5
        preferredHighlightEnd: 0.5
        highlightRangeMode: PathView.StrictlyEnforceRange
        clip: true

        path: Path {
            startX: -pages.width
            startY: pages.height / 2
            PathAttribute { name: "pageOpacity"; value: 0 }
            PathLine { x: pages.width * 0.1; y: pages.height / 2 }
            PathAttribute { name: "pageOpacity"; value: 0 }
            PathLine { x: pages.width * 0.5; y: pages.height / 2 }
            PathAttribute { name: "pageOpacity"; value: 1 }
            PathLine { x: pages.width * 0.9; y: pages.height / 2 }
            PathAttribute { name: "pageOpacity"; value: 0 }
            PathLine { x: pages.width * 2; y: pages.height / 2 }
            PathAttribute { name: "pageOpacity"; value: 0 }
        }

        delegate: Column {
            width: 380
            opacity: PathView.pageOpacity !== undefined ? PathView.pageOpacity : 0

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: Theme.images[model.image]
                // The width only: the pictures keep their own proportions.
                sourceSize.width: Theme.images.onboardingImageSize.width
                // Shown once, before signing in: not kept once the screen is gone.
                cache: false
            }
            Item {
                width: 1
                height: Style.extraLargeAdaptiveVerticalMargin
            }
            Title {
                anchors.horizontalCenter: parent.horizontalCenter
                text: model.title
            }
            Item {
                width: 1
                height: Style.largePadding
            }
            DetailText {
                width: parent.width
                text: model.message
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: Style.fontSizeMedium
            }
        }
    }

    Column {
        id: controls
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Style.normalPadding * 2
        spacing: Style.largePadding

        QQC.PageIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            interactive: true
            count: pageModel.count
            currentIndex: pages.currentIndex
            onCurrentIndexChanged: pages.currentIndex = currentIndex
        }

        Button {
            id: startButton
            objectName: "startButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Start messaging")
            onClicked: Qt.callLater(globalNavigation.showRegistration)
            Keys.onReturnPressed: globalNavigation.showRegistration()
            Keys.onEnterPressed: globalNavigation.showRegistration()
            Keys.onLeftPressed: pages.decrementCurrentIndex()
            Keys.onRightPressed: pages.incrementCurrentIndex()
        }
    }
}
