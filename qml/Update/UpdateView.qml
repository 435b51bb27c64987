import QtQuick 2.12
import com.desktop.common 1.0
import com.desktop.project 1.0
import com.desktop.target 1.0

// This client version is no longer served: the only way on is a newer one.
BannerScreen {
    title: CustomTexts.getText("UpdateRequiredTitle")
    text: CustomTexts.getText("UpdateRequiredDescription")
    buttonText: qsTr("Update")
    onButtonClicked: {
        AppLinkService.openExternalUrl(AppLinkService.downloadLink)
        Qt.quit()
    }
}
