#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include "core/api/types/deviceresults.h"
#include "core/components/corecomponent.h"
#include "core/utils/delegate.h"

namespace CoreApi {

// One device of the account as the application sees it.
struct DeviceInfoData {
    qint64 hash = 0;
    QString name;
    QDateTime registered;
    QString ip;
    // 0 Linux, 1 Windows, 2 Mac, 3 Android, 4 and 5 iOS, 6 Linux; 7 for a code we do not know.
    int platform = 0;
};

using DeviceListDelegate =
    Delegate<CoreApi::DeviceListResult, const QList<CoreApi::DeviceInfoData>&>;
using DeviceRemovedDelegate = Delegate<CoreApi::DeviceRemoveResult, qint64>;
using DeviceNameDelegate = Delegate<CoreApi::UpdateDeviceNameResult>;
using DeviceCurrentDelegate = Delegate<qint64>;

// The devices facade offered to the application: every answer comes through the delegate.
class DevicesGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit DevicesGeneratedInterface(bool dropQueuedCalls);
    ~DevicesGeneratedInterface() override = default;

public slots:
    virtual void requestDeviceList(CoreApi::DeviceListDelegate delegate) = 0;
    virtual void requestRemoveDevice(qlonglong devHash,
                                     CoreApi::DeviceRemovedDelegate delegate) = 0;
    virtual void updateDeviceName(const QString& name, CoreApi::DeviceNameDelegate delegate) = 0;
    virtual void currentDevice(CoreApi::DeviceCurrentDelegate delegate) = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::DeviceInfoData)
Q_DECLARE_METATYPE(CoreApi::DeviceListDelegate)
Q_DECLARE_METATYPE(CoreApi::DeviceRemovedDelegate)
Q_DECLARE_METATYPE(CoreApi::DeviceNameDelegate)
Q_DECLARE_METATYPE(CoreApi::DeviceCurrentDelegate)
