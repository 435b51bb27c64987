import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0

// The consent line under the first pages, with the link to the policy.
NormalText {
    objectName: "privacyText"
    width: parent ? parent.width : implicitWidth
    horizontalAlignment: Text.AlignHCenter
    wrapMode: Text.Wrap
    textFormat: Text.RichText
    text: Style.textButtonCss + qsTr("By registering, you agree that you accepted our") + " "
          + "<a href=\"" + AppLinkService.policyLink + "\">" + qsTr("Privacy Policy") + "</a>"
    onLinkActivated: AppLinkService.openLink(link)
}
