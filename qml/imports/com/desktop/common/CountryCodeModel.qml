import QtQuick 2.12

// The calling codes the phone-number fields offer. The popup's filter reads the first role.
ListModel {
    ListElement { country: qsTr("Australia"); code: "+61" }
    ListElement { country: qsTr("Austria"); code: "+43" }
    ListElement { country: qsTr("Belarus"); code: "+375" }
    ListElement { country: qsTr("Belgium"); code: "+32" }
    ListElement { country: qsTr("Brazil"); code: "+55" }
    ListElement { country: qsTr("Canada"); code: "+1" }
    ListElement { country: qsTr("China"); code: "+86" }
    ListElement { country: qsTr("Finland"); code: "+358" }
    ListElement { country: qsTr("France"); code: "+33" }
    ListElement { country: qsTr("Germany"); code: "+49" }
    ListElement { country: qsTr("Netherlands"); code: "+31" }
    ListElement { country: qsTr("Russia"); code: "+7" }
    ListElement { country: qsTr("Spain"); code: "+34" }
    ListElement { country: qsTr("United Kingdom"); code: "+44" }
}
