import QtQuick 2.12
import com.desktop.controls 1.0

// The rings behind a call: still while connecting, lit while talking.
Item {
    id: root

    enum Status {
        Connecting,
        Talking
    }

    property int status: CallBackground.Status.Connecting
    readonly property bool talking: status === CallBackground.Status.Talking

    function ring(name) {
        var source = Theme.images[name + (talking ? "Activated" : "")]
        return source === undefined ? "" : source
    }

    width: 440
    height: 440

    Image {
        objectName: "ring4"
        anchors.centerIn: parent
        width: 440
        height: 440
        sourceSize: Qt.size(width, height)
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignLeft
        verticalAlignment: Image.AlignTop
        source: root.ring("callBackground4")
    }

    Image {
        objectName: "ring3"
        anchors.centerIn: parent
        width: 350
        height: 350
        sourceSize: Qt.size(width, height)
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignLeft
        verticalAlignment: Image.AlignTop
        source: root.ring("callBackground3")
        RotationAnimation on rotation {
            from: 0; to: 360; duration: 7500; loops: Animation.Infinite
            running: root.visible
        }
    }

    Image {
        id: ring2
        objectName: "ring2"
        anchors.centerIn: parent
        width: 280
        height: 280
        sourceSize: Qt.size(330, 330)
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignLeft
        verticalAlignment: Image.AlignTop
        source: root.ring("callBackground2")
        RotationAnimation on rotation {
            from: 360; to: 0; duration: 5000; loops: Animation.Infinite
            running: root.visible
        }
        SequentialAnimation {
            running: root.visible
            loops: Animation.Infinite
            NumberAnimation { target: ring2; properties: "width,height"; to: 330; duration: 500 }
            NumberAnimation { target: ring2; properties: "width,height"; to: 280; duration: 500 }
        }
    }

    Image {
        id: ring1
        objectName: "ring1"
        anchors.centerIn: parent
        width: 210
        height: 210
        sourceSize: Qt.size(250, 250)
        fillMode: Image.PreserveAspectFit
        horizontalAlignment: Image.AlignLeft
        verticalAlignment: Image.AlignTop
        source: root.ring("callBackground1")
        RotationAnimation on rotation {
            from: 0; to: 360; duration: 2500; loops: Animation.Infinite
            running: root.visible
        }
        SequentialAnimation {
            running: root.visible
            loops: Animation.Infinite
            NumberAnimation { target: ring1; properties: "width,height"; to: 250; duration: 300 }
            NumberAnimation { target: ring1; properties: "width,height"; to: 210; duration: 300 }
        }
    }
}
