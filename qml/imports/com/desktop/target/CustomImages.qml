pragma Singleton
import QtQuick 2.12

// The product's logos and the sizes of its large pictures.
QtObject {
    readonly property size appIconSize: Qt.size(100, 100)
    readonly property size logoSize: Qt.size(100, 100)
    readonly property string logo: "app_icon"
    readonly property string logoLarge: logo
    readonly property size logoLargeSize: logoSize
    readonly property string logoDetailed: logo
    readonly property size logoDetailedSize: logoSize
    readonly property string logoDetailedLarge: logo
    readonly property size logoDetailedLargeSize: logoSize
    readonly property string logoForOpenContainer: logo
    readonly property size logoForOpenContainerSize: logoSize
    readonly property size onboardingEncryptionSize: Qt.size(256, 235)
    readonly property size onboardingPrivacySize: Qt.size(256, 235)
    readonly property size onboardingSecretChatsSize: Qt.size(256, 235)
    readonly property size onboardingSecuritySize: Qt.size(256, 235)
    readonly property size updateBannerSize: Qt.size(256, 235)
    readonly property string updateImageFile: "update-banner"
}
