// Keeping the contacts in step with the server: the contact list, vCards and the server's
// notifications about people.

#include <QLoggingCategory>
#include <memory>
#include <utility>

#include "contactsmodel.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/storages/localcontactsstorageinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/logger.h"

using GetFromServerResult = ContactsServerApiInterface::GetFromServerResult;

// ---- Small helpers ----------------------------------------------------------------------------

void ContactsModel::setFlagStored(const ContactPtr& contact, bool _Contact::*flag, bool value,
                                  bool (LocalContactsStorageInterface::*write)(qint64, bool)) {
    ((*contactsStorage_).*write)(contact->id, value);
    (*contact).*flag = value;
}

void ContactsModel::showContact(const ContactPtr& contact) {
    setFlagStored(contact, &_Contact::hidden, false,
                  &LocalContactsStorageInterface::updateContactHidden);
    emit callbackContactAdded(contact->id);
}

bool ContactsModel::fetchingIdle() const {
    return pendingRequests_.isEmpty() && pendingSearches_.isEmpty() && !publishInProgress_;
}

void ContactsModel::clearFetchingWhenIdle() {
    if (fetchingIdle()) {
        stateDispatcher_->setFetchingContactDataState(false);
    }
}

void ContactsModel::setFetching(const char* description) {
    stateDispatcher_->setFetchingContactDataState(true);
    stateDispatcher_->setOperationDescription(QString::fromLatin1(description));
}

void ContactsModel::setProgressState(int state) {
    recoveryProgress_.state = state;
    emit callbackContactsRecoveryProgressChanged(recoveryProgress_);
}

void ContactsModel::storeListTimestamp(qint64 timestamp) {
    settingsStorage_->setValue(QLatin1String(kSettingsSection), QLatin1String(kListTimestampKey),
                               QVariant(timestamp), false);
}

QList<ContactsServerApiInterface::ContactCredential> ContactsModel::checkedCredentials(
    const VCard& vCard, const QByteArray& askedHash) {
    QList<ContactsServerApiInterface::ContactCredential> checked;
    for (const ContactsServerApiInterface::ContactCredential& credential : vCard.credentials) {
        const bool sound = credential.original.isEmpty()
                               ? !askedHash.isEmpty() && credential.hash == askedHash
                               : credential.hash == credentialHash(credential.original);
        if (sound) {
            checked.append(credential);
        } else {
            qCWarning(lcContactsModel()) << "vCard credential dropped: its hash does not match";
        }
    }
    return checked;
}

void ContactsModel::replaceCredentials(
    const ContactPtr& contact,
    const QList<ContactsServerApiInterface::ContactCredential>& credentials) {
    QList<_ContactCredential> replaced;
    for (const ContactsServerApiInterface::ContactCredential& credential : credentials) {
        // A hash belongs to one contact: one held by another contact stays with it.
        const ContactPtr holder = getContactByCredentialHash(credential.hash);
        if (holder && holder != contact) {
            continue;
        }
        _ContactCredential c;
        c.contactId = contact->id;
        c.hash = credential.hash;
        c.original = credential.original;
        c.type = credential.type;
        c.registered = true;
        contactsStorage_->updateContactCredential(c);
        replaced.append(c);
        contactsByHash_.insert(c.hash, contact);
    }
    if (replaced.isEmpty()) {
        return;
    }
    contact->credentials = replaced;
    contact->registered = true;
}

QByteArray ContactsModel::updateHashOf(const ContactPtr& contact, bool markRegistered) {
    const QByteArray hash = registeredHashOf(*contact);
    if (!hash.isEmpty()) {
        return hash;
    }
    if (contact->credentials.size() == 1) {
        const QByteArray only = contact->credentials.first().hash;
        if (markRegistered) {
            updateContactRegistered(only, true);
        }
        return only;
    }
    return QByteArray();
}

// ---- State ------------------------------------------------------------------------------------

void ContactsModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState) {
    if (!newState) {
        return;
    }
    const bool online = newState->isOnlineState();
    if (online != online_) {
        online_ = online;
        if (online_) {
            requestGetContactList();
            // Another device of the account may have blocked someone meanwhile.
            contactsServerApi_->requestGetBlockedContactsList(onlineBlockListOpaque());
            if (needUpdateOwnVcard_) {
                needUpdateOwnVcard_ = false;
                requestPublishContactV2(getMyId());
            }
            needUpdateAvatarQueue_.clear();
            for (const ContactPtr& contact : qAsConst(contactsById_)) {
                if (contact->needUpdateAvatar) {
                    needUpdateAvatarQueue_.append(contact->id);
                }
            }
            if (!needUpdateAvatarQueue_.isEmpty() && pendingRequests_.isEmpty()) {
                requestContactUpdate(needUpdateAvatarQueue_.takeFirst());
            }
            const QList<qint64> lost = std::exchange(updatesLostOffline_, {});
            for (const qint64 id : lost) {
                requestContactUpdate(id);
            }
        }
    }
    importingAccountData_ = newState->isImportingAccountData();
    if (!importingAccountData_ && online_) {
        while (!deferredUpdates_.isEmpty()) {
            requestContactUpdate(deferredUpdates_.takeFirst());
        }
    }
}

// ---- Contact list -----------------------------------------------------------------------------

void ContactsModel::requestGetContactList() {
    bool ok = false;
    quint64 since =
        settingsStorage_
            ->getValue(QLatin1String(kSettingsSection), QLatin1String(kListTimestampKey))
            .toULongLong(&ok);
    if (!ok) {
        since = 0;
    }
    contactsServerApi_->requestGetContactList(since);
}

const ContactRecoveryProgress& ContactsModel::getCurrentRecoveryProgress() {
    return recoveryProgress_;
}

void ContactsModel::onGetContactListResult(QList<ContactListRecord> contacts,
                                           GetFromServerResult result) {
    qCDebug(lcContactsModel()).noquote()
        << "onGetContactListResult"
        << "contacts.size:" << contacts.size() << "result:" << QString::number(int(result), 16);
    if (result != GetFromServerResult::Success) {
        setProgressState(result == GetFromServerResult::NetworkError
                             ? ContactRecoveryProgress::ConnectingToServer
                             : ContactRecoveryProgress::UnknownError);
        return;
    }
    recoveryProgress_.total = 0;
    recoveryProgress_.current = 0;
    for (const ContactListRecord& record : qAsConst(contacts)) {
        const ContactPtr contact = getContactByCredentialHash(record.loginHash);
        if (skipSyncedContacts_ && record.isSyncedContact()) {
            continue;
        }
        if (record.isRemoved()) {
            if (contact && !contact->hidden) {
                setFlagStored(contact, &_Contact::hidden, true,
                              &LocalContactsStorageInterface::updateContactHidden);
                emit callbackContactRemoved(contact->id);
            }
            continue;
        }
        ++recoveryProgress_.total;
        if (!queuedHashes_.contains(record.loginHash)) {
            ContactListRecord copy;
            copy.loginHash = record.loginHash;
            copy.updateTimestamp = record.updateTimestamp;
            copy.setLocal(record.isLocal());
            fetchQueue_.append(copy);
            queuedHashes_.insert(record.loginHash);
        }
        if (!contact) {
            qint64 id = 0;
            addNewRegisteredContactByHash(record.loginHash, id);
        }
    }
    fetchContact();
}

void ContactsModel::fetchContact() {
    for (;;) {
        qCDebug(lcContactsModel()) << "fetchContact" << fetchQueue_.size() << bool(currentRecord_);
        if (fetchQueue_.isEmpty()) {
            if (currentRecord_) {
                storeListTimestamp(currentRecord_->updateTimestamp);
                ++recoveryProgress_.current;
                currentRecord_ = utility::optional<ContactListRecord>();
            }
            setProgressState(ContactRecoveryProgress::Finished);
            return;
        }
        if (currentRecord_) {
            storeListTimestamp(currentRecord_->updateTimestamp);
            ++recoveryProgress_.current;
            setProgressState(ContactRecoveryProgress::Fetching);
        }
        currentRecord_ = fetchQueue_.takeFirst();
        queuedHashes_.remove(currentRecord_->loginHash);
        const ContactPtr contact = getContactByCredentialHash(currentRecord_->loginHash);
        // A record whose request cannot be sent would never be answered: it is passed over.
        if (!contact) {
            continue;
        }
        if (currentRecord_->isLocal()) {
            const QByteArray hash = getHash(contact->id);
            if (hash.isEmpty()) {
                continue;
            }
            contactsServerApi_->requestGetContactVCard(hash);
            return;
        }
        if (updateHashOf(contact, false).isEmpty()) {
            continue;
        }
        requestContactUpdate(contact->id);
        return;
    }
}

// ---- vCard answers ----------------------------------------------------------------------------

void ContactsModel::onGetUserVCardResult(QByteArray loginHash, GetFromServerResult result,
                                         VCard vCard) {
    Q_UNUSED(vCard);
    const bool isCurrent = currentRecord_ && currentRecord_->loginHash == loginHash;
    switch (result) {
        case GetFromServerResult::Success: {
            if (!isCurrent) {
                return;
            }
            if (const ContactPtr contact = getContactByContactId(getId(loginHash))) {
                if (contact->hidden) {
                    if (contact->blocked) {
                        setBlockedAnyway(contact, false);
                    }
                    showContact(contact);
                }
            }
            fetchContact();
            return;
        }
        case GetFromServerResult::NotFound: {
            if (const ContactPtr contact = getContactByCredentialHash(loginHash)) {
                if (contact->needUpdateAvatar) {
                    setFlagStored(contact, &_Contact::needUpdateAvatar, false,
                                  &LocalContactsStorageInterface::updateContactNeedUpdateAvatar);
                }
                if (contact->needUpdate) {
                    setFlagStored(contact, &_Contact::needUpdate, false,
                                  &LocalContactsStorageInterface::updateContactNeedUpdate);
                }
            }
            if (isCurrent || (!currentRecord_ && !fetchQueue_.isEmpty())) {
                fetchContact();
            }
            return;
        }
        case GetFromServerResult::NetworkError:
            setProgressState(ContactRecoveryProgress::ConnectingToServer);
            return;
        default:
            setProgressState(ContactRecoveryProgress::UnknownError);
            return;
    }
}

void ContactsModel::onGetContactVCardResult(QByteArray loginHash, GetFromServerResult result,
                                            VCard vCard) {
    if (result != GetFromServerResult::Success) {
        setProgressState(result == GetFromServerResult::NetworkError
                             ? ContactRecoveryProgress::ConnectingToServer
                             : ContactRecoveryProgress::UnknownError);
        return;
    }
    const qint64 id = getId(loginHash);
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return;
    }
    const QList<ContactsServerApiInterface::ContactCredential> credentials =
        checkedCredentials(vCard, loginHash);
    if (!credentials.isEmpty()) {
        replaceCredentials(contact, credentials);
    }
    const bool storedPhoto = !vCard.photo.isEmpty();
    if (storedPhoto) {
        contact->photo = vCard.photo;
        setFlagStored(contact, &_Contact::localPhoto, true,
                      &LocalContactsStorageInterface::updateContactLocalPhoto);
        contactsStorage_->updateContactBigAvatar(id, QByteArray());
        contactsStorage_->updateContactSmallAvatar(id, vCard.photo);
    }
    if (!vCard.name.isEmpty() || !vCard.company.isEmpty()) {
        updateContactNameStrings(id, vCard.name, vCard.company, false);
        setFlagStored(contact, &_Contact::localName, true,
                      &LocalContactsStorageInterface::updateContactLocalName);
        setFlagStored(contact, &_Contact::localCompany, true,
                      &LocalContactsStorageInterface::updateContactLocalCompany);
        if (storedPhoto) {
            setFlagStored(contact, &_Contact::needUpdate, false,
                          &LocalContactsStorageInterface::updateContactNeedUpdate);
        } else {
            requestContactUpdate(id);
        }
    } else {
        requestContactUpdate(id);
    }
    if (currentRecord_ && contact->hidden) {
        showContact(contact);
    } else if (!contact->hidden) {
        emit callbackContactChanged(id, CoreApi::ContactChangedField::NameOrCompany);
        emit callbackContactChanged(id, CoreApi::ContactChangedField::Avatar);
    }
    if (currentRecord_ && currentRecord_->loginHash == loginHash) {
        fetchContact();
    }
}

// ---- vCard updates ----------------------------------------------------------------------------

void ContactsModel::requestContactUpdate(qint64 id) {
    if (!online_) {
        deferredUpdates_.append(id);
        return;
    }
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        emit callbackContactUpdateResult(id, CoreApi::UpdateContactResult::NotFound);
        return;
    }
    const QByteArray hash = updateHashOf(contact, true);
    if (hash.isEmpty()) {
        emit callbackContactUpdateResult(id, CoreApi::UpdateContactResult::NoCredential);
        return;
    }
    if (pendingRequests_.contains(hash)) {
        emit callbackContactUpdateResult(id, CoreApi::UpdateContactResult::Pending);
        return;
    }
    // Entered first: setting the state bit re-enters onStateChanged, which may ask again.
    pendingRequests_.insert(hash, id);
    if (id == getMyId()) {
        ownTextsAsked_ = qMakePair(contact->name, contact->company);
    }
    setFetching("requestContactUpdate");
    const QString original = registeredOriginalOf(*contact);
    if (!original.isEmpty()) {
        contactsServerApi_->requestGetUserVCardV2(original);
    } else {
        contactsServerApi_->requestGetUserVCardByOriginHashV2(hash);
    }
}

void ContactsModel::requestContactUpdate(qint64 id, std::function<void(bool)> done) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        this, &ContactsModelInterface::callbackContactUpdateResult, this,
        [connection, id, done](qint64 contactId, CoreApi::UpdateContactResult result) {
            if (contactId != id || result == CoreApi::UpdateContactResult::Pending) {
                return;
            }
            QObject::disconnect(*connection);
            if (done) {
                done(result == CoreApi::UpdateContactResult::Ok);
            }
        },
        Qt::DirectConnection);
    requestContactUpdate(id);
}

void ContactsModel::onGetUserVCardResultInternal(QByteArray loginHash, GetFromServerResult result,
                                                 VCard vCard) {
    qCDebug(lcContactsModel()).noquote()
        << "ContactsModel::onGetUserVCardResultInternal"
        << nuvaro::log::loginHashForLog(loginHash) + "..." << vCard.name;
    if (loginHash.isEmpty()) {
        qCWarning(lcContactsModel()) << "onGetUserVCardResultInternal unprocessed";
    }
    const auto pending = pendingRequests_.find(loginHash);
    // A search of the same hash was sent too: this "in flight" answer is the other request's,
    // and the update waits for the real answer.
    const bool updateStillInFlight =
        result == GetFromServerResult::Pending && pendingSearches_.contains(loginHash);
    if (!loginHash.isEmpty() && pending != pendingRequests_.end() && !updateStillInFlight) {
        const qint64 id = pending.value();
        pendingRequests_.erase(pending);
        bool renamedMeanwhile = false;
        if (id == getMyId() && ownTextsAsked_) {
            const ContactPtr self = getContactByContactId(id);
            renamedMeanwhile = self && (self->name != ownTextsAsked_->first ||
                                        self->company != ownTextsAsked_->second);
            ownTextsAsked_.reset();
        }
        processAsUpdateResult(id, loginHash, vCard, result, renamedMeanwhile);
    }
    if (!loginHash.isEmpty() && pendingSearches_.contains(loginHash)) {
        pendingSearches_.remove(loginHash);
        processAsSearchResult(loginHash, vCard, result);
    }
    if (pendingRequests_.isEmpty()) {
        drainAvatarQueue();
    }
    clearFetchingWhenIdle();
}

void ContactsModel::drainAvatarQueue() {
    while (!needUpdateAvatarQueue_.isEmpty()) {
        const ContactPtr contact = getContactByContactId(needUpdateAvatarQueue_.takeFirst());
        if (contact && contact->needUpdateAvatar) {
            requestContactUpdate(contact->id);
            return;
        }
    }
}

void ContactsModel::processAsUpdateResult(qint64 contactId, const QByteArray& askedHash,
                                          const VCard& vCard, GetFromServerResult result,
                                          bool keepTexts) {
    using Update = CoreApi::UpdateContactResult;
    Update outcome = Update::Failed;
    switch (result) {
        case GetFromServerResult::NotFound:
            outcome = Update::NotFound;
            break;
        case GetFromServerResult::Pending:
            outcome = Update::Pending;
            break;
        case GetFromServerResult::UnknownError:
            if (contactId != 0) {
                int& retries = updateRetries_[contactId];
                if (retries <= kMaxUpdateRetries) {
                    ++retries;
                    requestContactUpdate(contactId);
                    return;
                }
            }
            outcome = Update::Failed;
            break;
        case GetFromServerResult::NetworkError:
            if (contactId != 0 && !updatesLostOffline_.contains(contactId)) {
                updatesLostOffline_.append(contactId);
            }
            outcome = Update::Failed;
            break;
        case GetFromServerResult::Success: {
            const QList<ContactsServerApiInterface::ContactCredential> credentials =
                checkedCredentials(vCard, askedHash);
            ContactPtr contact;
            for (const ContactsServerApiInterface::ContactCredential& c : credentials) {
                contact = getContactByCredentialHash(c.hash);
                if (contact) break;
            }
            if (!contact) {
                outcome = Update::NotFound;
                break;
            }
            qCDebug(lcContactsModel())
                << "ContactsModel::processAsUpdateResult contactId:" << contactId
                << "existContactId:" << contact->id
                << "hidden:" << (contact->hidden ? "true" : "false");
            if (contact->id != contactId) {
                qCWarning(lcContactsModel())
                    << "processAsUpdateResult updatingContactId != received vcard contactId";
                outcome = Update::Failed;
                break;
            }
            const qint64 id = contact->id;
            if (id != getMyId()) {
                replaceCredentials(contact, credentials);
            }
            if (!contact->needUpdateAvatar && !keepTexts) {
                if (vCard.name != contact->name && !contact->localName) {
                    updateContactNameStrings(
                        id, vCard.name, contact->localCompany ? contact->company : vCard.company,
                        false);
                } else if (vCard.company != contact->company && !contact->localCompany) {
                    updateContactNameStrings(id, contact->localName ? contact->name : vCard.name,
                                             vCard.company, false);
                }
            }
            if (vCard.photo != contact->photo && !contact->localPhoto) {
                contact->photo = vCard.photo;
                contactsStorage_->updateContactBigAvatar(id, QByteArray());
                contactsStorage_->updateContactSmallAvatar(id, vCard.photo);
                bigAvatarCache_.remove(id);
                contact->photo_big.clear();
                emit callbackContactChanged(id, CoreApi::ContactChangedField::Avatar);
            }
            if (contact->needUpdate) {
                setFlagStored(contact, &_Contact::needUpdate, false,
                              &LocalContactsStorageInterface::updateContactNeedUpdate);
            }
            if (contact->needUpdateAvatar) {
                setFlagStored(contact, &_Contact::needUpdateAvatar, false,
                              &LocalContactsStorageInterface::updateContactNeedUpdateAvatar);
                if (contact->hidden) {
                    qCDebug(lcContactsModel()) << "callbackContactAdded";
                    showContact(contact);
                }
            }
            outcome = Update::Ok;
            break;
        }
        default:
            outcome = Update::Failed;
            break;
    }
    emit callbackContactUpdateResult(contactId, outcome);
}

// ---- Notifications ----------------------------------------------------------------------------

void ContactsModel::onProfileUpdated(const QByteArray& userHash) {
    if (const ContactPtr contact = getContactByCredentialHash(userHash)) {
        requestContactUpdate(contact->id);
    }
}

void ContactsModel::onProfileUpdatedV2(const QByteArray& userHash, const QByteArray& vCardData) {
    qCDebug(lcContactsModel()) << "onProfileUpdatedV2";
    if (const ContactPtr contact = getContactByCredentialHash(userHash)) {
        processAsUpdateResult(contact->id, userHash, contactsServerApi_->parseVCard(vCardData),
                              GetFromServerResult::Success);
    }
}

void ContactsModel::onUserJoinedMessenger(const QByteArray& joinedUserLoginHash,
                                          const QByteArray& joinedUserVCard) {
    const qint64 id = getId(joinedUserLoginHash);
    const ContactPtr before = getContactByContactId(id);
    // One the user already sees stays in his list.
    const bool visible = before && !before->hidden;
    if (!joinedUserVCard.isEmpty()) {
        onProfileUpdatedV2(joinedUserLoginHash, joinedUserVCard);
    }
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return;
    }
    if (!visible) {
        contactsStorage_->updateContactHidden(id, true);
        contact->hidden = true;
    }
    contact->needUpdate = false;
    contactsStorage_->updateContactNeedUpdate(id, false);
    emit callbackUserJoinedMessenger(
        contact->credentials.isEmpty() ? QString() : contact->credentials.first().original);
}

void ContactsModel::onContactUpdatedOnOtherDevice() {
    qCDebug(lcContactsModel()) << "onContactUpdatedOnOtherDevice";
    if (!importingAccountData_) {
        requestGetContactList();
    }
}

void ContactsModel::onContactListImported() {
    if (!importingAccountData_) {
        skipSyncedContacts_ = true;
        requestGetContactList();
    }
}
