#pragma once

#include <QByteArray>
#include <QMetaType>

#include "core/components/corecomponent.h"
#include "core/controllers/delegatemetatypes.h"

namespace CoreApi {

// The cache of contact keys that is readable while the container is closed.
class UnencryptedContactsStorageGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    using ContactExists = Delegate<bool>;

    explicit UnencryptedContactsStorageGeneratedInterface(bool dropQueuedCalls);
    ~UnencryptedContactsStorageGeneratedInterface() override = default;

public slots:
    virtual void contactExists(
        const QByteArray& contact,
        CoreApi::UnencryptedContactsStorageGeneratedInterface::ContactExists delegate) = 0;
};

}  // namespace CoreApi
