/*
 * Tells through a delegate whether a contact is in the unencrypted store. The facade lives on the
 * given thread and initialises once its store is ready; each question is then one synchronous
 * lookup there.
 */
#include "unencryptedcontactscontroller.h"

#include <QLoggingCategory>

#include "core/storages/local_contacts_unencrypted_storage.h"
#include "core/utils/corethreadpool.h"

// The category is built on first use, so logging from another static initialiser cannot meet it
// unconstructed.
const QLoggingCategory& UnencryptedContactsController() {
    static const QLoggingCategory category("c.ucnts.cn");
    return category;
}

namespace CoreApi {

UnencryptedContactsStorageGeneratedInterface::UnencryptedContactsStorageGeneratedInterface(
    bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    // Qt finds a queued argument's type by the name spelled in the slot's signature, so the short
    // and the fully qualified spelling are both registered.
    qRegisterMetaType<ContactExists>("ContactExists");
    qRegisterMetaType<ContactExists>(
        "CoreApi::UnencryptedContactsStorageGeneratedInterface::ContactExists");
}

}  // namespace CoreApi

namespace nuvaro {

UnencryptedContactsController::UnencryptedContactsController(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<LocalContactsUnencryptedStorageInterface>& storage)
    : UnencryptedContactsStorageGeneratedInterface(true), storage_(storage) {
    if (thread) {
        moveToThread(thread.get());
    }
}

UnencryptedContactsController::~UnencryptedContactsController() = default;

bool UnencryptedContactsController::doInitialize() {
    if (!CoreComponent::dependencyReady(storage_.get())) {
        return false;
    }
    return CoreComponent::doInitialize();
}

void UnencryptedContactsController::contactExists(const QByteArray& contact,
                                                  ContactExists delegate) {
    // The store answers false when its query fails.
    delegate.callOnce(storage_->lookupContact(contact));
}

}  // namespace nuvaro
