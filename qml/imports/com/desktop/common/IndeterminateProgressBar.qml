import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0

// Shows only for operations that last; once shown it finishes its animation cycle.
ProgressBar {
    id: root

    property bool active: false

    indeterminate: true
    visible: false

    onActiveChanged: {
        if (!active)
            delay.stop()
        else if (!visible)
            delay.restart()
    }

    Timer {
        id: delay
        interval: 800
        onTriggered: {
            root.visible = true
            cycle.restart()
        }
    }

    // One pause of 520 ms and one slide of 1240 ms.
    Timer {
        id: cycle
        interval: 1760
        onTriggered: {
            if (root.active)
                restart()
            else
                root.visible = false
        }
    }
}
