import QtQuick 2.12
import QtQuick.Controls 2.12
import com.desktop.controls 1.0
import com.desktop.target 1.0

// A translucent plate for texts and marks drawn over pictures; clicks pass through it.
Control {
    id: root

    enabled: false
    leftPadding: Style.normalPadding / 2
    rightPadding: Style.normalPadding / 2
    topPadding: 1
    bottomPadding: 2 - (contentItem && contentItem.bottomPadding !== undefined
                        ? contentItem.bottomPadding : 0)

    background: Rectangle {
        color: Theme.colors.seventeen
        radius: 10
        opacity: 0.7
    }
}
