import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.controls 1.0
import com.desktop.project 1.0

// Another device ended this one's session; the local data are being deleted.
Rectangle {
    color: Style.mainBackgroundColor

    Component.onCompleted: signedOut.open()

    Alert {
        id: signedOut
        objectName: "signedOutAlert"
        title: qsTr("Signed out of the account")
        text: qsTr("Access to the account was terminated from another device. To continue working with the application, please sign in again.")
        onClosed: ProfilePresenter.acceptAccountDestruction()
    }
}
