import QtQuick 2.12
import QtQuick.Controls 2.12 as QQC
import com.desktop.controls 1.0
import com.desktop.project 1.0

// Picks a calling code; the typed text filters the countries as a case-insensitive pattern.
QQC.Popup {
    id: root

    // A list model numbers its roles as it likes: they are found by name.
    property int countryRole: -1
    property int codeRole: -1

    signal codeSelected(string code)

    function select(code) {
        codeSelected(code)
        close()
    }

    function applyFilter(text) {
        try {
            new RegExp(text)
        } catch (error) {
            // A pattern still being typed keeps the filter that was in force.
            return
        }
        proxy.setFilterRegularExpression(text)
    }

    onOpened: field.forceActiveFocus()
    onClosed: field.text = ""

    property CountryCodeModel countries: CountryCodeModel {}

    SortFilterProxyModel {
        id: proxy
        filterCaseSensitivity: Qt.CaseInsensitive
    }

    function roleOf(name) {
        var first = countries.get(0)
        var roleCount = Object.keys(first).length
        for (var role = 0; role < roleCount; ++role) {
            if (countries.data(countries.index(0, 0), role) === first[name])
                return role
        }
        return -1
    }

    // The list model has its roles only once its elements are in.
    Component.onCompleted: {
        countryRole = roleOf("country")
        codeRole = roleOf("code")
        proxy.sourceModel = countries
        proxy.filterRole = countryRole
    }

    contentItem: Column {
        spacing: Style.mediumPadding

        SearchField {
            id: field
            objectName: "field"
            x: Style.mediumPadding
            width: parent.width - 2 * Style.mediumPadding
            placeholderText: qsTr("Enter the country name")
            onTextChanged: root.applyFilter(text)
            onAccepted: {
                if (proxy.rowCount() === 1)
                    root.select(proxy.data(proxy.index(0, 0), root.codeRole))
            }
        }

        CountryCodeListView {
            id: list
            objectName: "list"
            width: parent.width
            model: proxy
            onCodeSelected: root.select(code)
        }
    }
}
