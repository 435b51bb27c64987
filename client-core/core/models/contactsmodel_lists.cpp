// Adding, hiding, removing and listing contacts.

#include <QDataStream>
#include <QLoggingCategory>
#include <QThread>
#include <algorithm>

#include "contactsmodel.h"
#include "core/storages/localcontactsstorageinterface.h"
#include "core/utils/hashutils.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"

namespace {
// The commentator vCard blob.
constexpr int kCommentatorStreamVersion = 16;
}  // namespace

bool ContactsModel::readCommentatorVCard(const QByteArray& data, QString& name, QString& company,
                                         QByteArray& avatar) {
    QDataStream in(data);
    in.setVersion(kCommentatorStreamVersion);
    // The format version byte is not checked. Fields past the end read as empty.
    qint8 version = 0;
    in >> version >> name >> company >> avatar;
    return in.status() == QDataStream::Ok;
}

ContactsModel::AddNewContactResult ContactsModel::addNewContact(
    const QList<CoreApi::Credential>& credentials, bool registered, qint64& id) {
    if (QThread::currentThread() != thread()) {
        // A call that cannot run here adds nothing: the caller is told the storage refused.
        std::pair<AddNewContactResult, qint64> answer{StorageFailure, 0};
        const bool ran = invokeBlockedQueuedConnectionWithoutDeadlock(
            this,
            [this, credentials, registered]() {
                qint64 newId = 0;
                const AddNewContactResult result = addNewContact(credentials, registered, newId);
                return std::make_pair(result, newId);
            },
            &answer, CoreComponent::kStartLimitMs);
        if (!ran) {
            answer = {StorageFailure, 0};
        }
        id = answer.second;
        return answer.first;
    }

    for (const CoreApi::Credential& credential : credentials) {
        if (credential.text.isEmpty()) {
            continue;
        }
        const ContactPtr existing = getContactByCredentialHash(credentialHash(credential.text));
        if (!existing) {
            continue;
        }
        id = existing->id;
        if (existing->registered != registered &&
            contactsStorage_->updateContactRegistered(id, registered)) {
            existing->registered = registered;
        }
        return Exists;
    }

    qint64 newId = 0;
    if (!contactsStorage_->addNewContact(credentials, newId)) {
        return StorageFailure;
    }
    contactsStorage_->updateContactRegistered(newId, registered);
    const ContactPtr contact = std::make_shared<_Contact>(newId);
    contact->registered = registered;
    contactsById_.insert(newId, contact);
    for (const CoreApi::Credential& credential : credentials) {
        if (credential.text.isEmpty()) {
            continue;
        }
        _ContactCredential c;
        c.contactId = newId;
        c.hash = credentialHash(credential.text);
        c.original = credential.text;
        c.type = qint8(credential.type);
        c.registered = registered;
        contact->credentials.append(c);
        contactsByHash_.insert(c.hash, contact);
        contact->colorId = hashutils::positiveCityHash(c.hash);
    }
    id = newId;
    return Added;
}

ContactsModel::AddNewContactResult ContactsModel::addNewContact(
    const QList<CoreApi::Credential>& credentials, qint64& id) {
    return addNewContact(credentials, false, id);
}

ContactsModel::AddNewContactResult ContactsModel::addNewRegisteredContact(
    const CoreApi::Credential& credential, qint64& id) {
    return addNewContact({credential}, true, id);
}

int ContactsModel::addNewRegisteredContactByHash(const QByteArray& hash, qint64& id) {
    if (const ContactPtr existing = getContactByCredentialHash(hash)) {
        id = existing->id;
        return 1;
    }
    qint64 newId = 0;
    if (!contactsStorage_->addNewContactWithCredentialHashOnly(hash, newId)) {
        return 2;
    }
    const ContactPtr contact = std::make_shared<_Contact>(newId);
    contact->colorId = hashutils::positiveCityHash(hash);
    contact->registered = true;
    contact->hidden = true;
    contact->needUpdate = true;
    _ContactCredential c;
    c.contactId = newId;
    c.hash = hash;
    c.type = qint8(CoreApi::CredentialType::Unknown);
    c.registered = true;
    contact->credentials.append(c);
    contactsById_.insert(newId, contact);
    contactsByHash_.insert(hash, contact);
    updateContactNameStrings(newId, QLatin1String(kNotLoaded), QString(), false);
    id = newId;
    return 0;
}

int ContactsModel::addRegisteredContactFullData(const CoreApi::Credential& credential,
                                                const QString& name, const QString& company,
                                                utility::optional<QByteArray> smallAvatar,
                                                qint64& id,
                                                utility::optional<QByteArray> bigAvatar) {
    const QByteArray hash = credentialHash(credential.text);
    const bool hasSmall = smallAvatar && !smallAvatar->isEmpty();
    const auto requestAvatarUpdate = [this](qint64 contactId) {
        if (!pendingRequests_.isEmpty()) {
            needUpdateAvatarQueue_.append(contactId);
        } else {
            requestContactUpdate(contactId);
        }
    };

    ContactPtr contact = getContactByCredentialHash(hash);
    if (contact && !contact->hidden) {
        id = contact->id;
        requestContactUpdate(id);
        return 1;
    }
    if (contact) {
        // Known but not in the list: complete it in one transaction, all or nothing.
        const qint64 cid = contact->id;
        const utility::optional<QByteArray> storedSmall =
            hasSmall ? smallAvatar : utility::optional<QByteArray>();
        const bool photoWillBeEmpty = !hasSmall && contact->photo.isEmpty();
        if (!contactsStorage_->beginNestableTransaction()) {
            return 2;
        }
        const bool written =
            contactsStorage_->updateContact(cid, credential, name, company, storedSmall) &&
            (!bigAvatar || contactsStorage_->updateContactBigAvatar(cid, *bigAvatar)) &&
            contactsStorage_->updateContactFound(cid, false) &&
            contactsStorage_->updateContactNeedUpdate(cid, false) &&
            (!photoWillBeEmpty || contactsStorage_->updateContactNeedUpdateAvatar(cid, true)) &&
            contactsStorage_->updateContactHidden(cid, false);
        if (!written || !contactsStorage_->commitTransaction()) {
            if (written) {
                qCWarning(lcContactsModel()) << "addRegisteredContactFullData: commit failed";
            }
            contactsStorage_->rollbackTransaction();
            return 2;
        }
        const bool textChanged = contact->name != name || contact->company != company;
        contact->name = name;
        contact->company = company;
        if (textChanged) {
            emit callbackContactChanged(cid, CoreApi::ContactChangedField::NameOrCompany);
        }
        if (hasSmall && *smallAvatar != contact->photo) {
            contact->photo = *smallAvatar;
            if (bigAvatar) {
                contact->photo_big = *bigAvatar;
            }
            emit callbackContactChanged(cid, CoreApi::ContactChangedField::Avatar);
        }
        for (_ContactCredential& c : contact->credentials) {
            if (c.hash == hash) {
                c.original = credential.text;
                c.type = qint8(credential.type);
            }
        }
        contact->found = false;
        contact->needUpdate = false;
        if (contact->photo.isEmpty()) {
            contact->needUpdateAvatar = true;
            requestAvatarUpdate(cid);
        }
        contact->hidden = false;
        emit callbackContactAdded(cid);
        id = cid;
    } else {
        qint64 newId = 0;
        if (!contactsStorage_->addNewContact(credential, name, company, smallAvatar, newId)) {
            return 2;
        }
        if (bigAvatar) {
            contactsStorage_->updateContactBigAvatar(newId, *bigAvatar);
        }
        contact = std::make_shared<_Contact>(newId);
        contact->colorId = hashutils::positiveCityHash(hash);
        contact->name = name;
        contact->company = company;
        contact->photo = smallAvatar ? *smallAvatar : QByteArray();
        contact->photo_big = bigAvatar ? *bigAvatar : QByteArray();
        contact->registered = true;
        _ContactCredential c;
        c.contactId = newId;
        c.hash = hash;
        c.original = credential.text;
        c.type = qint8(credential.type);
        c.registered = true;
        contact->credentials.append(c);
        contactsById_.insert(newId, contact);
        contactsByHash_.insert(hash, contact);
        if (contact->photo.isEmpty() &&
            contactsStorage_->updateContactNeedUpdateAvatar(newId, true)) {
            contact->needUpdateAvatar = true;
            requestAvatarUpdate(newId);
        }
        if (contactsStorage_->updateContactHidden(newId, false)) {
            contact->hidden = false;
        }
        emit callbackContactAdded(newId);
        id = newId;
    }

    if (!name.isEmpty() && contactsStorage_->updateContactLocalName(id, true)) {
        contact->localName = true;
    }
    if (!company.isEmpty() && contactsStorage_->updateContactLocalCompany(id, true)) {
        contact->localCompany = true;
    }
    if (hasSmall) {
        if (contactsStorage_->updateContactLocalPhoto(id, true)) {
            contact->localPhoto = true;
        }
    } else {
        requestContactUpdate(id);
    }
    contactsServerApi_->requestAddToContactList(hash);
    VCard vCard;
    vCard.name = name;
    vCard.company = company;
    vCard.photo = smallAvatar ? *smallAvatar : QByteArray();
    contactsServerApi_->requestSaveContactVCard(hash, vCard, bigAvatar ? *bigAvatar : QByteArray());
    return 0;
}

int ContactsModel::addCommentatorContact(const QByteArray& hash, const QByteArray& vCardData,
                                         qint64& id) {
    if (hash.isEmpty()) {
        return 2;
    }
    if (const ContactPtr existing = getContactByCredentialHash(hash)) {
        id = existing->id;
        return 1;
    }
    QString name;
    QString company;
    QByteArray avatar;
    readCommentatorVCard(vCardData, name, company, avatar);

    id = --nextCommentatorId_;
    const ContactPtr contact = std::make_shared<_Contact>(id);
    contact->colorId = hashutils::positiveCityHash(hash);
    contact->name = name;
    contact->company = company;
    contact->photo = avatar;
    contact->registered = true;
    contact->needUpdate = true;
    contact->hidden = true;
    _ContactCredential c;
    c.contactId = id;
    c.hash = hash;
    c.type = qint8(CoreApi::CredentialType::Unknown);
    c.registered = true;
    contact->credentials.append(c);
    contactsById_.insert(id, contact);
    return 0;
}

qint64 ContactsModel::addHiddenContact(const QByteArray& hash, const QString& name,
                                       const QString& company) {
    if (const ContactPtr existing = getContactByCredentialHash(hash)) {
        return existing->id;
    }
    qint64 id = 0;
    if (addNewRegisteredContactByHash(hash, id) != 0) {
        return 0;
    }
    const ContactPtr contact = getContactByContactId(id);
    contactsStorage_->updateContactNameStrings(id, name, company);
    contactsStorage_->updateContactNeedUpdate(id, false);
    contact->name = name;
    contact->company = company;
    contact->needUpdate = false;
    return id;
}

int ContactsModel::addFoundContact(qint64 id) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    if (id == getMyId() || (!contact->found && !contact->hidden)) {
        return 2;
    }
    contactsServerApi_->requestAddToContactList(getHash(id));
    updateContactFound(id, false);
    updateContactHidden(id, false, true);
    updateContactBlocked(id, false, false);
    emit callbackContactAdded(id);
    return 0;
}

void ContactsModel::takeInStoredContacts() {
    QList<_Contact> stored;
    contactsStorage_->getContactsList(stored);
    for (const _Contact& loaded : qAsConst(stored)) {
        const ContactPtr known = getContactByContactId(loaded.id);
        if (!known) {
            const ContactPtr contact = std::make_shared<_Contact>(loaded);
            for (const _ContactCredential& credential : qAsConst(contact->credentials)) {
                contactsByHash_.insert(credential.hash, contact);
                if (credential.registered) {
                    contact->colorId = hashutils::positiveCityHash(credential.hash);
                }
            }
            contactsById_.insert(contact->id, contact);
            // A block restored here is one the plain store must know too.
            if (contact->blocked && (!addContactSaltedHashesBEGIN(contact->id) ||
                                     !addContactSaltedHashesFINISH(contact->id))) {
                qCWarning(lcContactsModel())
                    << "takeInStoredContacts: salted keys not stored, contactId" << contact->id;
            }
            if (contact->name == QLatin1String(kNotLoaded)) {
                requestContactUpdate(contact->id);
            }
            if (!contact->hidden) {
                emit callbackContactAdded(contact->id);
            }
        } else if (known->hidden && !loaded.hidden) {
            // Shown again with the texts and flags the storage now holds.
            known->hidden = false;
            known->name = loaded.name;
            known->company = loaded.company;
            known->photo = loaded.photo;
            // The big avatar is read again from the storage when asked for.
            known->photo_big.clear();
            bigAvatarCache_.remove(known->id);
            known->needUpdate = loaded.needUpdate;
            known->needUpdateAvatar = loaded.needUpdateAvatar;
            known->localName = loaded.localName;
            known->localCompany = loaded.localCompany;
            known->localPhoto = loaded.localPhoto;
            emit callbackContactAdded(known->id);
        }
    }
}

void ContactsModel::removeFoundContacts(QList<qint64>& removed) {
    // Found contacts that are chats' members stay: removing them would empty their chats.
    QList<qint64> kept;
    if (!contactsStorage_->keepFoundChatMembers(&kept)) {
        return;
    }
    for (qint64 id : qAsConst(kept)) {
        if (const ContactPtr contact = contactsById_.value(id)) {
            contact->found = false;
        }
    }
    QList<qint64> found;
    for (const ContactPtr& contact : qAsConst(contactsById_)) {
        if (contact->found) {
            found.append(contact->id);
        }
    }
    for (qint64 id : qAsConst(found)) {
        removeContact(id);
        removed.append(id);
    }
}

int ContactsModel::updateContactHidden(qint64 id, bool hidden, bool local) {
    qCDebug(lcContactsModel()) << "ContactsModel::updateContactHidden contactId" << id << "value"
                               << (hidden ? "true" : "false") << "local"
                               << (local ? "true" : "false");
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    if (contact->hidden == hidden) {
        return 0;
    }
    if (!contactsStorage_->updateContactHidden(id, hidden)) {
        return 2;
    }
    if (hidden) {
        contactsStorage_->deleteContactSyncByLoginHash(getHash(id));
        contact->hidden = true;
        if (!local) {
            contactsServerApi_->requestRemoveFromContactList(getHash(id));
        }
    } else {
        contact->hidden = false;
        if (!local) {
            contactsServerApi_->requestAddToContactList(getHash(id));
        }
    }
    return 0;
}

int ContactsModel::updateContactRegistered(const QByteArray& hash, bool registered) {
    const ContactPtr contact = getContactByCredentialHash(hash);
    if (!contact) {
        return 1;
    }
    if (!contactsStorage_->updateContactRegistered(hash, registered)) {
        return 2;
    }
    contact->registered = registered;
    for (_ContactCredential& credential : contact->credentials) {
        if (credential.hash == hash) {
            credential.registered = registered;
        }
    }
    return 0;
}

int ContactsModel::updateCredentialOriginal(qint64 id, const QByteArray& hash,
                                            const QString& original, bool& changed) {
    changed = false;
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 2;
    }
    for (_ContactCredential& credential : contact->credentials) {
        if (credential.hash != hash) {
            continue;
        }
        if (credential.original.isEmpty() || credential.original == QLatin1String(kAnonymous)) {
            credential.original = original;
            contactsStorage_->updateContactCredential(credential);
            changed = true;
        }
        break;
    }
    return 0;
}

int ContactsModel::removeContact(qint64 id) {
    qCDebug(lcContactsModel()) << "removeContact" << id;
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    if (!contactsStorage_->beginTransaction()) {
        return 2;
    }
    const QByteArray hash =
        contact->credentials.isEmpty() ? QByteArray() : contact->credentials.first().hash;
    if ((!hash.isEmpty() && !contactsStorage_->deleteContactSyncByLoginHash(hash)) ||
        !contactsStorage_->deleteContact(id)) {
        contactsStorage_->rollbackTransaction();
        return 2;
    }
    if (!removeContactSaltedHashesBEGIN(contact)) {
        contactsStorage_->rollbackTransaction();
        return 2;
    }
    if (!contactsStorage_->commitTransaction()) {
        contactsStorage_->rollbackTransaction();
        return 2;
    }
    removeContactSaltedHashesFINISH(contact);
    contactsById_.remove(id);
    for (const _ContactCredential& credential : contact->credentials) {
        if (contactsByHash_.value(credential.hash) == contact) {
            contactsByHash_.remove(credential.hash);
        }
    }
    bigAvatarCache_.remove(id);
    return 0;
}

void ContactsModel::requestAddContactWithDataByOriginHash(
    const QByteArray& hash, std::function<void(utility::optional<long long>)> done,
    bool keepHidden) {
    const auto completeWithUpdate = [this, done, keepHidden](qint64 id) {
        requestContactUpdate(id, [this, id, done, keepHidden](bool ok) {
            if (!ok) {
                done(utility::optional<long long>());
                return;
            }
            if (!keepHidden && getContactByContactId(id)) {
                const bool wasHidden = getContactByContactId(id)->hidden;
                updateContactHidden(id, false, false);
                if (wasHidden) {
                    emit callbackContactAdded(id);
                }
            }
            done(id);
        });
    };

    const ContactPtr contact = getContactByCredentialHash(hash);
    if (!contact) {
        qint64 id = 0;
        if (addNewRegisteredContactByHash(hash, id) != 0) {
            if (done) done(utility::optional<long long>());
            return;
        }
        if (!done) {
            requestContactUpdate(id);
            return;
        }
        completeWithUpdate(id);
        return;
    }
    const qint64 id = contact->id;
    if (contact->needUpdate) {
        if (!done) {
            requestContactUpdate(id);
            return;
        }
        completeWithUpdate(id);
        return;
    }
    if (contact->hidden && !keepHidden) {
        updateContactHidden(id, false, false);
        emit callbackContactAdded(id);
    }
    if (done) done(id);
}

void ContactsModel::requestAddContactAndUpdate(
    const QByteArray& hash, std::function<void(utility::optional<long long>)> done,
    bool keepHidden) {
    requestAddContactWithDataByOriginHash(hash, std::move(done), keepHidden);
}

// ---- Lists ------------------------------------------------------------------------------------

void ContactsModel::getContactsList(QList<qint64>& ids) {
    for (const ContactPtr& contact : qAsConst(contactsById_)) {
        if (!contact->hidden && !contact->blocked) {
            ids.append(contact->id);
        }
    }
}

void ContactsModel::getContactsListFiltered(const QString& filter, QList<qint64>& ids) {
    const QString phone = normalizePhoneNumber(filter, false);
    for (const ContactPtr& contact : qAsConst(contactsById_)) {
        if (contact->hidden || contact->blocked) {
            continue;
        }
        const QString display = displayNameOf(*contact);
        const bool match =
            (!phone.isEmpty() && display.contains(phone, Qt::CaseSensitive)) ||
            display.contains(filter, Qt::CaseInsensitive) ||
            contact->company.contains(filter, Qt::CaseInsensitive) ||
            (!phone.isEmpty() && !contact->credentials.isEmpty() &&
             contact->credentials.first().type == qint8(CoreApi::CredentialType::Phone) &&
             contact->credentials.first().original.contains(phone, Qt::CaseSensitive));
        if (match) {
            ids.append(contact->id);
        }
    }
}

void ContactsModel::getContactsListSorted(QList<qint64>& ids, CoreApi::SortingOrder order,
                                          const QString& filter) {
    const QString phone = normalizePhoneNumber(filter, false);
    for (const ContactPtr& contact : qAsConst(contactsById_)) {
        if (contact->hidden || contact->blocked) {
            continue;
        }
        const QString display = displayNameOf(*contact);
        bool match = contact->name.contains(filter, Qt::CaseInsensitive) ||
                     contact->company.contains(filter, Qt::CaseInsensitive) ||
                     (!phone.isEmpty() && contact->name.contains(phone, Qt::CaseInsensitive)) ||
                     (!phone.isEmpty() && display.contains(phone, Qt::CaseInsensitive)) ||
                     display.contains(filter, Qt::CaseInsensitive);
        for (int i = 0; !match && i < contact->credentials.size(); ++i) {
            const _ContactCredential& c = contact->credentials.at(i);
            match = c.type == qint8(CoreApi::CredentialType::Phone) &&
                    c.original.contains(filter, Qt::CaseInsensitive);
        }
        if (match) {
            ids.append(contact->id);
        }
    }
    QHash<qint64, QString> keys;
    for (qint64 id : qAsConst(ids)) {
        const ContactPtr contact = getContactByContactId(id);
        keys.insert(id, contact ? displayNameOf(*contact).toLower() : QString());
    }
    std::sort(ids.begin(), ids.end(), [&keys, order](qint64 a, qint64 b) {
        switch (order) {
            case CoreApi::SortingOrder::Ascending:
                return keys.value(a) < keys.value(b);
            case CoreApi::SortingOrder::Descending:
                return keys.value(b) < keys.value(a);
        }
        return false;
    });
}

qint64 ContactsModel::getVisibleContactsCount() {
    qint64 count = 0;
    for (const ContactPtr& contact : qAsConst(contactsById_)) {
        if (!contact->hidden) {
            ++count;
        }
    }
    return count;
}
