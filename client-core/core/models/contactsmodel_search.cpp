// Finding people on the server, publishing the own profile and passing activity states.

#include <QLoggingCategory>
#include <QMetaEnum>

#include "contactsmodel.h"
#include "core/components/statedispatcherinterface.h"
#include "core/storages/localcontactsstorageinterface.h"

using GetFromServerResult = ContactsServerApiInterface::GetFromServerResult;
using Search = CoreApi::SearchContactResult;
using Publish = CoreApi::PublishContactResult;

namespace {

const char* searchResultName(Search result) {
    switch (result) {
        case Search::Exist:
            return "Exist";
        case Search::Found:
            return "Found";
        case Search::NotFound:
            return "NotFound";
        case Search::Pending:
            return "Pending";
        case Search::UnknownError:
            return "UnknownError";
    }
    return "UnknownError";
}

}  // namespace

// ---- Search -----------------------------------------------------------------------------------

void ContactsModel::requestContactSearch(const QString& text, bool excludeSelf) {
    // A login pasted with the blank or line end around it is still that login.
    QString query = text.trimmed();
    const QString phone = normalizePhoneNumber(query, true);
    if (!phone.isEmpty()) {
        query = phone;
    }
    query = query.toLower();
    if (query.isEmpty()) {
        emit callbackContactSearchResultForHash(QByteArray(), -1, Search::NotFound);
        emit callbackContactSearchResult(-1, Search::NotFound);
        return;
    }
    const QByteArray hash = credentialHash(query);
    if (excludeSelf && hash == getMyHash()) {
        emit callbackContactSearchResultForHash(hash, -1, Search::NotFound);
        emit callbackContactSearchResult(-1, Search::NotFound);
        return;
    }
    requestContactSearchByHash(hash, query);
}

void ContactsModel::requestContactSearchByHash(const QByteArray& hash, const QString& text) {
    const ContactPtr known = getContactByCredentialHash(hash);
    if (pendingSearches_.contains(hash)) {
        emit callbackContactSearchResultForHash(hash, known ? known->id : -1, Search::Pending);
        emit callbackContactSearchResult(known ? known->id : -1, Search::Pending);
        return;
    }
    if (known) {
        // The answer refreshes its texts and avatar; not stored.
        known->needUpdate = true;
    }
    // Entered first: setting the state bit re-enters onStateChanged.
    pendingSearches_.insert(hash, text);
    setFetching("requestContactSearchByHash");
    if (!text.isEmpty()) {
        contactsServerApi_->requestGetUserVCardV2(text);
    } else {
        contactsServerApi_->requestGetUserVCardByOriginHashV2(hash);
    }
}

void ContactsModel::processAsSearchResult(const QByteArray& searchedHash, const VCard& vCard,
                                          GetFromServerResult result) {
    qCDebug(lcContactsModel()) << "ContactsModel::processAsSearchResult" << vCard.name
                               << int(result);
    qint64 id = -1;
    Search outcome = Search::UnknownError;
    if (result == GetFromServerResult::NotFound) {
        outcome = Search::NotFound;
    } else if (result == GetFromServerResult::Pending) {
        outcome = Search::Pending;
    } else if (result == GetFromServerResult::Success) {
        // A credential counts only when its hash is that of its text; one without text only
        // as the hash that was searched for.
        QList<ContactsServerApiInterface::ContactCredential> credentials;
        for (const ContactsServerApiInterface::ContactCredential& c : vCard.credentials) {
            const bool sound = c.original.isEmpty() ? c.hash == searchedHash
                                                    : c.hash == credentialHash(c.original);
            if (sound) {
                credentials.append(c);
            } else {
                qCWarning(lcContactsModel()) << "search answer credential dropped";
            }
        }
        ContactPtr contact;
        for (const ContactsServerApiInterface::ContactCredential& c : credentials) {
            contact = getContactByCredentialHash(c.hash);
            if (contact) break;
        }
        if (contact) {
            id = contact->id;
            if (contact->needUpdate) {
                updateContactNameStrings(id, contact->localName ? contact->name : vCard.name,
                                         contact->localCompany ? contact->company : vCard.company,
                                         false);
                if (vCard.photo != contact->photo && !contact->localPhoto) {
                    contact->photo = vCard.photo;
                    contactsStorage_->updateContactBigAvatar(id, QByteArray());
                    contactsStorage_->updateContactSmallAvatar(id, vCard.photo);
                    bigAvatarCache_.remove(id);
                    contact->photo_big.clear();
                    emit callbackContactChanged(id, CoreApi::ContactChangedField::Avatar);
                }
                setFlagStored(contact, &_Contact::needUpdate, false,
                              &LocalContactsStorageInterface::updateContactNeedUpdate);
            } else {
                for (const ContactsServerApiInterface::ContactCredential& c : credentials) {
                    bool changed = false;
                    updateCredentialOriginal(id, c.hash, c.original, changed);
                    updateContactRegistered(c.hash, true);
                }
            }
            outcome = (contact->found || contact->hidden) ? Search::Found : Search::Exist;
        } else {
            QList<CoreApi::Credential> withText;
            QList<QByteArray> bareHashes;
            for (const ContactsServerApiInterface::ContactCredential& c : credentials) {
                if (!c.original.isEmpty()) {
                    withText.append({CoreApi::CredentialType(c.type), c.original});
                } else if (!c.hash.isEmpty()) {
                    bareHashes.append(c.hash);
                }
            }
            bool added = false;
            qint64 newId = -1;
            if (!withText.isEmpty()) {
                added = addNewContact(withText, true, newId) == Added;
            } else if (!bareHashes.isEmpty()) {
                added = addNewRegisteredContactByHash(bareHashes.first(), newId) == 0;
            }
            if (!added) {
                newId = -1;
            }
            if (!credentials.isEmpty() &&
                credentials.first().original == QLatin1String(kSupportAccount)) {
                supportContactKnown_ = true;
                supportContactId_ = newId;
                qCDebug(lcContactsModel()).noquote() << "support contact id: " << newId
                                                     << vCard.name << vCard.photo.size();
            } else if (added) {
                updateContactFound(newId, true);
            }
            if (added) {
                updateContactHidden(newId, true, false);
                updateContactNameStrings(newId, vCard.name, vCard.company, false);
                if (const ContactPtr fresh = getContactByContactId(newId)) {
                    fresh->photo = vCard.photo;
                    contactsStorage_->updateContactSmallAvatar(newId, vCard.photo);
                }
                id = newId;
                outcome = Search::Found;
            } else {
                outcome = Search::UnknownError;
            }
        }
    }
    qCDebug(lcContactsModel()).noquote() << "ContactsModel::processAsSearchResult end. Emiting "
                                         << id << searchResultName(outcome);
    emit callbackContactSearchResultForHash(searchedHash, id, outcome);
    emit callbackContactSearchResult(id, outcome);
}

// ---- Own profile ------------------------------------------------------------------------------

void ContactsModel::requestPublishContactV2(qint64 contactId) {
    qCDebug(lcContactsModel()) << "requestPublishContactV2";
    const ContactPtr contact = getContactByContactId(contactId);
    if (!contact) {
        emit callbackPublishContactResult(Publish::Failed);
        return;
    }
    publishInProgress_ = true;
    setFetching("requestPublishContactV2");
    if (publishAwaitingBigAvatar_ == contactId) {
        // The waiting publish sends the contact as it is when the picture has come.
        return;
    }
    if (contact->photo_big.isEmpty()) {
        contactsStorage_->getContactBigAvatar(contact->photo_big, contactId);
    }
    // A picture taken from the own card of another device is stored small only; the card goes
    // out with its big picture, or the service would lose it.
    QByteArray storedPhoto;
    contactsStorage_->getContactSmallAvatar(storedPhoto, contactId);
    const QByteArray hash = registeredHashOf(*contact);
    if (contact->photo_big.isEmpty() && !contact->photo.isEmpty() &&
        storedPhoto == contact->photo && !hash.isEmpty() && !pendingRequests_.contains(hash)) {
        publishAwaitingBigAvatar_ = contactId;
        requestContactAvatar(contactId);
        return;
    }
    sendPublish(contactId);
}

void ContactsModel::sendPublish(qint64 contactId) {
    const ContactPtr contact = getContactByContactId(contactId);
    if (!contact) {
        onPublishMyVCardResultInternal(
            ContactsServerApiInterface::PublishMyVCardResult::UnknownError);
        return;
    }
    const VCard vCard = vCardOf(*contact, true);
    QList<QByteArray> recipients;
    for (auto it = contactsByHash_.constBegin(); it != contactsByHash_.constEnd(); ++it) {
        if (!it.value()->blocked) {
            recipients.append(it.key());
        }
    }
    recipients.append(getMyHash());
    contactsServerApi_->requestPublishMyVCardV2(vCard, contact->photo_big, recipients);
}

void ContactsModel::restoreOwnAvatars() {
    const qint64 ownId = getMyId();
    const ContactPtr own = getContactByContactId(ownId);
    if (!own) {
        return;
    }
    QByteArray small, big;
    contactsStorage_->getContactSmallAvatar(small, ownId);
    contactsStorage_->getContactBigAvatar(big, ownId);
    own->photo = small;
    own->photo_big = big;
    bigAvatarCache_.remove(ownId);
    emit callbackContactChanged(ownId, CoreApi::ContactChangedField::Avatar);
}

void ContactsModel::onPublishMyVCardResultInternal(
    ContactsServerApiInterface::PublishMyVCardResult result) {
    using ApiResult = ContactsServerApiInterface::PublishMyVCardResult;
    switch (result) {
        case ApiResult::Pending:
            emit callbackPublishContactResult(Publish::NotSent);
            break;
        case ApiResult::Success: {
            const qint64 ownId = getMyId();
            if (const ContactPtr own = getContactByContactId(ownId)) {
                contactsStorage_->updateContactSmallAvatar(ownId, own->photo);
                contactsStorage_->updateContactBigAvatar(ownId, own->photo_big);
            }
            emit callbackPublishContactResult(Publish::Published);
            emit callbackMyProfileUpdated();
            break;
        }
        case ApiResult::NetworkError:
            emit callbackPublishContactResult(Publish::NetworkFailure);
            restoreOwnAvatars();
            break;
        default:
            qCDebug(lcContactsModel()) << "onPublishMyVCardResultInternal UnknownError";
            emit callbackPublishContactResult(Publish::Failed);
            restoreOwnAvatars();
            break;
    }
    publishInProgress_ = false;
    clearFetchingWhenIdle();
}

// ---- Activity ---------------------------------------------------------------------------------

void ContactsModel::onUserActivityReceivedInternal(QByteArray senderHash,
                                                   CoreApi::ChatActivity activity) {
    if (const ContactPtr contact = getContactByCredentialHash(senderHash)) {
        emit callbackUserActivityReceived(contact->id, activity);
    }
}

int ContactsModel::sendMyActivityToContact(qint64 contactId, CoreApi::ChatActivity activity) {
    const ContactPtr contact = getContactByContactId(contactId);
    if (!contact) {
        return 1;
    }
    QByteArray hash = registeredHashOf(*contact);
    if (contact->credentials.isEmpty() || hash.isEmpty()) {
        return 2;
    }
    contactsServerApi_->sendMyActivityToUser(hash, activity);
    return 0;
}
