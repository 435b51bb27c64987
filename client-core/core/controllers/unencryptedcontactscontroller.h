/*
 * Declares the facade that answers whether a contact is known, backed by a shared store and a
 * given thread.
 */
#pragma once

#include <memory>

#include "unencryptedcontactsstoragegeneratedinterface.h"

class CoreThread;

namespace nuvaro {

class LocalContactsUnencryptedStorageInterface;

// Answers from the unencrypted contacts store, so it works before the container is open.
class UnencryptedContactsController : public CoreApi::UnencryptedContactsStorageGeneratedInterface {
    Q_OBJECT
public:
    UnencryptedContactsController(
        const std::shared_ptr<CoreThread>& thread,
        const std::shared_ptr<nuvaro::LocalContactsUnencryptedStorageInterface>& storage);
    ~UnencryptedContactsController() override;

public slots:
    // The answer goes through the delegate and not a return value, so the slot can be queued from
    // another thread.
    void contactExists(
        const QByteArray& contact,
        CoreApi::UnencryptedContactsStorageGeneratedInterface::ContactExists delegate) override;

protected:
    bool doInitialize() override;

private:
    // Shared, so the store outlives this facade's use of it.
    std::shared_ptr<nuvaro::LocalContactsUnencryptedStorageInterface> storage_;
};

}  // namespace nuvaro
