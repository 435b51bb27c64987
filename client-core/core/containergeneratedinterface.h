#pragma once

#include <QMetaType>
#include <QString>

#include "core/components/corecomponent.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/utils/delegate.h"

namespace CoreApi {

using ContainerCreationResultDelegate = Delegate<CoreApi::ContainerCreationResult>;
using ContainerCreationProgressDelegate = Delegate<int>;
using OpenContainerResultDelegate = Delegate<CoreApi::OpenContainerResult>;

// The container facade offered to the application. Queries answer synchronously on the
// facade's thread; requests answer once through their delegate.
class ContainerGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ContainerGeneratedInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {
        registerMetaTypes();
    }
    ~ContainerGeneratedInterface() override = default;

    virtual void setContainerPath(const QString& path) = 0;
    virtual QString getContainerPath() = 0;
    virtual bool isContainerExists() = 0;
    virtual bool isContainerOpened() = 0;
    virtual bool canBeOpenedByPinCode() = 0;
    virtual bool canBeOpenedByBiometricKey() = 0;
    virtual qint64 getContainerSize() = 0;
    virtual bool changePassword(const QString& oldPassword, const QString& newPassword) = 0;
    virtual bool isContainerPasswordValid(const QString& password) = 0;
    virtual bool needRecreateContainer() = 0;

public slots:
    virtual void createContainer(const QString& password, qint64 initialSize,
                                 CoreApi::ContainerCreationResultDelegate resultDelegate,
                                 CoreApi::ContainerCreationProgressDelegate progressDelegate) = 0;
    virtual void openContainer(const QString& password,
                               CoreApi::OpenContainerResultDelegate delegate) = 0;
    virtual void openContainerByPinCode(const QString& pincode,
                                        CoreApi::OpenContainerResultDelegate delegate) = 0;
    virtual void openContainerByBiometricKey(const QString& data,
                                             CoreApi::OpenContainerResultDelegate delegate) = 0;

private:
    static void registerMetaTypes();
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ContainerCreationResultDelegate)
Q_DECLARE_METATYPE(CoreApi::ContainerCreationProgressDelegate)
Q_DECLARE_METATYPE(CoreApi::OpenContainerResultDelegate)
