// The block list and avatars.

#include <QLoggingCategory>

#include "contactsmodel.h"
#include "core/components/statedispatcherinterface.h"
#include "core/storages/localcontactsstorageinterface.h"
#include "core/utils/logger.h"

bool ContactsModel::mirrorBlocked(const ContactPtr& contact, bool blocked,
                                  const std::function<bool()>& encryptedWrite) {
    const qint64 id = contact->id;
    if (blocked) {
        if (!addContactSaltedHashesBEGIN(id)) {
            return false;
        }
        if (!encryptedWrite()) {
            // Take the half-written keys out again: the contact is not blocked.
            removeContactSaltedHashesBEGIN(contact);
            removeContactSaltedHashesFINISH(contact);
            return false;
        }
        addContactSaltedHashesFINISH(id);
        return true;
    }
    if (!removeContactSaltedHashesBEGIN(contact)) {
        return false;
    }
    if (!encryptedWrite()) {
        // Still blocked: its keys stay present.
        addContactSaltedHashesFINISH(id);
        return false;
    }
    removeContactSaltedHashesFINISH(contact);
    return true;
}

void ContactsModel::setBlockedAnyway(const ContactPtr& contact, bool blocked) {
    const qint64 id = contact->id;
    mirrorBlocked(contact, blocked, [this, id, blocked] {
        return contactsStorage_->updateContactBlocked(id, blocked);
    });
    contact->blocked = blocked;
}

int ContactsModel::updateContactBlocked(qint64 id, bool blocked, bool local) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    if (!mirrorBlocked(contact, blocked, [this, id, blocked] {
            return contactsStorage_->updateContactBlocked(id, blocked);
        })) {
        return 2;
    }
    if (!local && !contact->credentials.isEmpty()) {
        const QByteArray hash = contact->credentials.first().hash;
        if (blocked) {
            contactsServerApi_->requestAddContactToBlockList(0, hash);
        } else {
            contactsServerApi_->requestRemoveContactFromBlockList(0, hash);
        }
    }
    contact->blocked = blocked;
    return 0;
}

void ContactsModel::getBlockedContactsList(QList<qint64>& ids,
                                           std::function<void(QList<qint64> const&)> done) {
    blockedListCallback_ = std::move(done);
    for (const ContactPtr& contact : qAsConst(contactsById_)) {
        if (contact->blocked) {
            ids.append(contact->id);
        }
    }
    contactsServerApi_->requestGetBlockedContactsList(0);
}

void ContactsModel::onBlockedContactsListReceived(
    qulonglong opaqueData, ContactsServerApiInterface::BlockListResult result,
    QByteArrayList blockList) {
    qCDebug(lcContactsModel()) << "onBlockedContactsListReceived" << opaqueData << int(result)
                               << blockList.size();
    if (result != ContactsServerApiInterface::BlockListResult::Success) {
        return;
    }
    if (opaqueData == onlineBlockListOpaque()) {
        takeInServerBlocks(blockList);
        return;
    }
    QHash<QByteArray, ContactPtr> locallyBlocked;
    for (auto it = contactsByHash_.cbegin(); it != contactsByHash_.cend(); ++it) {
        if (it.value()->blocked) {
            locallyBlocked.insert(it.key(), it.value());
        }
    }
    const qint64 generation = ++blockedListGeneration_;
    blockedContacts_.clear();
    blockedListOutstanding_ = 0;

    for (const QByteArray& hash : qAsConst(blockList)) {
        if (const ContactPtr contact = getContactByCredentialHash(hash)) {
            if (!contact->blocked) {
                setBlockedAnyway(contact, true);
                emit callbackContactChanged(contact->id, CoreApi::ContactChangedField::Blocked);
            }
            blockedContacts_.append(contact->id);
        } else {
            qint64 id = 0;
            // A hash that cannot be added is left out of the answer.
            if (addNewRegisteredContactByHash(hash, id) == 0) {
                updateContactBlocked(id, true, true);
                ++blockedListOutstanding_;
                requestContactUpdate(id, [this, generation, id](bool ok) {
                    if (generation != blockedListGeneration_) {
                        return;
                    }
                    if (ok) {
                        blockedContacts_.append(id);
                    }
                    --blockedListOutstanding_;
                    finishBlockedList(generation);
                });
            }
        }
        locallyBlocked.remove(hash);
    }

    // Blocked here but not on the server.
    for (const ContactPtr& contact : qAsConst(locallyBlocked)) {
        if (!contact->blocked) {
            continue;
        }
        const qint64 id = contact->id;
        const bool wasHidden = contact->hidden;
        mirrorBlocked(contact, false, [this, id, wasHidden] {
            contactsStorage_->beginTransaction();
            contactsStorage_->updateContactBlocked(id, false);
            if (wasHidden) {
                contactsStorage_->updateContactHidden(id, false);
            }
            return contactsStorage_->commitTransaction();
        });
        contact->blocked = false;
        emit callbackContactChanged(id, CoreApi::ContactChangedField::Blocked);
        if (wasHidden) {
            contact->hidden = false;
            emit callbackContactAdded(id);
        }
    }
    finishBlockedList(generation);
}

void ContactsModel::takeInServerBlocks(const QByteArrayList& blockList) {
    // Only adds: a block made here while offline never reached the server, and stays.
    for (const QByteArray& hash : blockList) {
        if (const ContactPtr contact = getContactByCredentialHash(hash)) {
            if (!contact->blocked) {
                setBlockedAnyway(contact, true);
                emit callbackContactChanged(contact->id, CoreApi::ContactChangedField::Blocked);
            }
            continue;
        }
        qint64 id = 0;
        if (addNewRegisteredContactByHash(hash, id) == 0) {
            updateContactBlocked(id, true, true);
            requestContactUpdate(id);
        }
    }
}

void ContactsModel::finishBlockedList(qint64 generation) {
    if (generation != blockedListGeneration_ || blockedListOutstanding_ > 0 ||
        !blockedListCallback_) {
        return;
    }
    // The receiver stays set: a later answer calls it again.
    const std::function<void(QList<qint64> const&)> receiver = blockedListCallback_;
    receiver(blockedContacts_);
}

void ContactsModel::onAddContactToBlockListResult(
    qulonglong opaqueData, ContactsServerApiInterface::BlockListResult result) {
    qCDebug(lcContactsModel()) << "onAddContactToBlockListResult" << opaqueData << int(result);
}

void ContactsModel::onRemoveContactFromBlockListResult(
    qulonglong opaqueData, ContactsServerApiInterface::BlockListResult result) {
    qCDebug(lcContactsModel()) << "onRemoveContactFromBlockListResult" << opaqueData << int(result);
}

// ---- Avatars ----------------------------------------------------------------------------------

int ContactsModel::updateContactSmallAvatar(qint64 id, const QByteArray& avatar, bool byUser,
                                            bool notify) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    if (avatar == contact->photo) {
        return 0;
    }
    contact->photo = avatar;
    if (byUser) {
        contactsStorage_->updateContactLocalPhoto(id, true);
        contactsStorage_->updateContactSmallAvatar(id, avatar);
        contact->localPhoto = true;
    }
    if (notify) {
        emit callbackContactChanged(id, CoreApi::ContactChangedField::Avatar);
    }
    return 0;
}

int ContactsModel::updateContactBigAvatar(qint64 id, const QByteArray& avatar, bool byUser,
                                          bool notify) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    contact->photo_big = avatar;
    if (byUser) {
        contactsStorage_->updateContactBigAvatar(id, avatar);
        contactsServerApi_->requestSaveContactVCard(getHash(id), vCardOf(*contact, true),
                                                    contact->photo_big);
    }
    if (notify) {
        emit callbackContactChanged(id, CoreApi::ContactChangedField::Avatar);
    }
    return 0;
}

int ContactsModel::getContactBigAvatar(qint64 id, QByteArray& avatar) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    if (contact->photo.isEmpty()) {
        avatar = contact->photo;
        return 0;
    }
    if (!contact->photo_big.isEmpty()) {
        avatar = contact->photo_big;
        return 0;
    }
    QByteArray stored;
    if (contactsStorage_->getContactBigAvatar(stored, id) && !stored.isEmpty()) {
        avatar = stored;
        return 0;
    }
    avatar = contact->photo;
    return 3;
}

void ContactsModel::loadContactBigAvatarToCache(qint64 id) {
    QByteArray avatar;
    getContactBigAvatar(id, avatar);
    bigAvatarCache_.insert(id, avatar);
}

void ContactsModel::requestContactAvatar(qint64 id) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return;
    }
    const QByteArray hash = registeredHashOf(*contact);
    if (pendingRequests_.contains(hash)) {
        return;
    }
    pendingRequests_.insert(hash, id);
    setFetching("requestContactAvatar");
    if (contact->localPhoto) {
        contactsServerApi_->requestGetContactAvatar(hash);
    } else {
        contactsServerApi_->requestGetUserAvatarByOriginHash(hash);
    }
}

void ContactsModel::onGetUserAvatarResult(QByteArray loginHash,
                                          ContactsServerApiInterface::GetFromServerResult result,
                                          QByteArray avatar) {
    const ContactPtr contact = getContactByCredentialHash(loginHash);
    pendingRequests_.remove(loginHash);
    if (result == ContactsServerApiInterface::GetFromServerResult::Success) {
        if (contact) {
            contactsStorage_->updateContactBigAvatar(contact->id, avatar);
            if (!contact->photo.isEmpty() && !avatar.isEmpty()) {
                emit callbackContactChanged(contact->id, CoreApi::ContactChangedField::Avatar);
            }
        } else {
            qCDebug(lcContactsModel())
                << "Getting unknown user avatar " << nuvaro::log::loginHashForLog(loginHash);
        }
    } else {
        qCDebug(lcContactsModel()) << "Unable to get user avatar " << int(result);
    }
    if (contact && publishAwaitingBigAvatar_ == contact->id) {
        publishAwaitingBigAvatar_ = 0;
        if (result == ContactsServerApiInterface::GetFromServerResult::Success) {
            contact->photo_big = avatar;
        }
        sendPublish(contact->id);
    }
    clearFetchingWhenIdle();
}

void ContactsModel::onGetContactAvatarResult(QByteArray loginHash,
                                             ContactsServerApiInterface::GetFromServerResult result,
                                             QByteArray avatar) {
    pendingRequests_.remove(loginHash);
    if (result == ContactsServerApiInterface::GetFromServerResult::Success) {
        const qint64 id = getId(loginHash);
        qCDebug(lcContactsModel())
            << "onGetContactAvatarResult" << nuvaro::log::loginHashForLog(loginHash) << id;
        if (const ContactPtr contact = getContactByContactId(id)) {
            contact->photo_big = avatar;
            contactsStorage_->updateContactBigAvatar(id, avatar);
            emit callbackContactChanged(id, CoreApi::ContactChangedField::Avatar);
        }
    }
    stateDispatcher_->setFetchingContactDataState(false);
}
