/*
 * Defines asynchronous access to text settings: callers pass a section, a key and a delegate, and
 * the result comes back through that delegate instead of a return value. The constructor registers
 * both delegate types, so the slots can be invoked across threads.
 */
#pragma once

#include <QMetaType>
#include <QString>

#include "core/components/corecomponent.h"
#include "core/controllers/delegatemetatypes.h"

namespace CoreApi {

using SettingsEncryptedGetValueDelegate = Delegate<QString const&>;
using SettingsEncryptedSetValueDelegate = Delegate<bool>;

}  // namespace CoreApi

namespace CoreApi {

// Text settings by section and key, kept inside the encrypted container.
class SettingsEncryptedGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit SettingsEncryptedGeneratedInterface(bool dropQueuedCalls)
        : CoreComponent(dropQueuedCalls) {
        // Queued invocations copy the delegate into an event, which needs its metatype registered
        // before the first such call.
        qRegisterMetaType<CoreApi::SettingsEncryptedGetValueDelegate>();
        qRegisterMetaType<CoreApi::SettingsEncryptedSetValueDelegate>();
    }
    ~SettingsEncryptedGeneratedInterface() override = default;

public slots:
    virtual void get(const QString& section, const QString& key,
                     CoreApi::SettingsEncryptedGetValueDelegate delegate) = 0;
    virtual void set(const QString& section, const QString& key, const QString& value,
                     CoreApi::SettingsEncryptedSetValueDelegate delegate) = 0;
};

}  // namespace CoreApi
