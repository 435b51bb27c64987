import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0

// A step of the wizard: collects and checks its input and says what to do through signals.
Page {
    id: page

    property bool busy: false

    signal submit()
    signal activate()

    background: null
}
