#pragma once

#include <QMetaType>
#include <QString>

#include "core/components/corecomponent.h"
// Declares the delegate types that both settings facades share with the meta-type system.
#include "core/controllers/settingsencryptedgeneratedinterface.h"
#include "core/utils/delegate.h"

namespace CoreApi {

using SettingsUnencryptedGetValueDelegate = Delegate<QString const&>;
using SettingsUnencryptedSetValueDelegate = Delegate<bool>;

// Text settings by key in the unencrypted store, usable before any container is open.
class SettingsUnencryptedGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit SettingsUnencryptedGeneratedInterface(bool dropQueuedCalls)
        : CoreComponent(dropQueuedCalls) {
        qRegisterMetaType<CoreApi::SettingsUnencryptedGetValueDelegate>();
        qRegisterMetaType<CoreApi::SettingsUnencryptedSetValueDelegate>();
    }
    ~SettingsUnencryptedGeneratedInterface() override = default;

public slots:
    virtual void set(const QString& key, const QString& value,
                     CoreApi::SettingsUnencryptedSetValueDelegate delegate) = 0;
    virtual void get(const QString& key, CoreApi::SettingsUnencryptedGetValueDelegate delegate) = 0;
};

}  // namespace CoreApi
