import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The rules a new password must meet, each marked as met or not.
Column {
    id: root

    property string password
    readonly property bool acceptable: length.acceptable && upper.acceptable && lower.acceptable
                                       && other.acceptable

    spacing: Style.extraSmallPadding

    InputValidator {
        id: validator
    }

    HintText {
        topPadding: Style.smallPadding
        text: qsTr("The password requirements:")
    }
    ValidationIndicator {
        id: length
        objectName: "lengthRule"
        text: qsTr("6-32 characters")
        acceptable: root.password.length >= 6 && root.password.length <= 32
    }
    ValidationIndicator {
        id: upper
        objectName: "upperRule"
        text: qsTr("At least one uppercase letter")
        acceptable: validator.containsExpression(root.password, "[\\p{Lu}]")
    }
    ValidationIndicator {
        id: lower
        objectName: "lowerRule"
        text: qsTr("At least one lowercase letter")
        acceptable: validator.containsExpression(root.password, "[\\p{Ll}]")
    }
    ValidationIndicator {
        id: other
        objectName: "otherRule"
        text: qsTr("At least one digit or a special character")
        acceptable: validator.containsExpression(root.password, "[^\\p{L}]")
    }
}
