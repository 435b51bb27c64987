import QtQuick 2.12
import com.desktop.controls 1.0
import com.desktop.models 1.0
import com.desktop.project 1.0

// The device this program runs on and the account's other devices, each of which can be
// signed out after a confirmation.
StackableDialog {
    id: root
    objectName: "devicesDialog"

    signal openRemoveDevice(var callback)
    signal openSimpleDialog(string title, string description, var callback)

    title: qsTr("Devices")
    showHeaderSeparator: list.contentY > list.originY

    DevicePresenter {
        id: presenter
        onDeviceRemovedError: root.openSimpleDialog(error, null, function () {})
    }

    DeviceListModel {
        id: devices
    }

    contentItem: ListView {
        id: list
        objectName: "deviceList"
        clip: true
        implicitHeight: contentHeight
        model: devices

        header: Column {
            width: list.width

            SectionHeader {
                x: Style.normalPadding
                text: qsTr("Current device")
            }
            DeviceDelegate {
                objectName: "currentDevice"
                width: parent.width
                height: 78
                itemIndex: 0
                os: presenter.os
                deviceName: presenter.name
                ip: presenter.ip
                closeButton.visible: false
            }
            SectionHeader {
                objectName: "connectedDevicesHeader"
                x: Style.normalPadding
                visible: devices.count > 0
                height: visible ? implicitHeight : 0
                text: qsTr("Connected devices")
            }
        }

        delegate: DeviceDelegate {
            objectName: "device_" + index
            width: list.width
            height: 78
            itemIndex: index
            decorationMargin: Style.normalPadding
            os: model.os
            deviceName: model.name
            ip: model.ip
            onClose: {
                var id = model.id
                root.openRemoveDevice(function () {
                    presenter.removeDevice(id)
                    DialogStack.pop()
                })
            }
        }

        footer: Spacer { height: Style.extraLargePadding }
    }
}
