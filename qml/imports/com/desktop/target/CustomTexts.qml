pragma Singleton
import QtQuick 2.12

// The product's own wording of the onboarding and update screens.
QtObject {
    id: texts

    readonly property string textSecretChatsTitle: qsTr("Secret Chats")
    readonly property string textSecretChatsDescription: qsTr("NUVARO secures all your data in your personal password-protected database. This password is used on your device only and is not available anywhere else.")
    readonly property string textEncryptionTitle: qsTr("Encryption")
    readonly property string textEncryptionDescription: qsTr("Any information transfer between users is open sourced and based on verified cryptographic algorithms.")
    readonly property string textPrivacyTitle: qsTr("Privacy")
    readonly property string textPrivacyDescription: qsTr("No messages or files are stored on any servers after delivery. They are immediately and irrevocably deleted, stored on end-user devices only.")
    readonly property string textSecurityTitle: qsTr("Security")
    readonly property string textSecurityDescription: qsTr("Should there be any changes to the device or its parts, e. g. replacement of a SIM-card, access to the app must be confirmed via a password.")
    readonly property string textUpdateRequiredTitle: qsTr("Update Nuvaro")
    readonly property string textUpdateRequiredDescription: qsTr("You're using a version of Nuvaro that's no longer supported. Please update to the newest app version to use Nuvaro. Thanks!")

    function getText(id) {
        return texts["text" + id]
    }
}
