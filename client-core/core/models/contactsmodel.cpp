#include "contactsmodel.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QtEndian>
#include <cstring>

#include "core/api/accountmodelinternalinterface.h"
#include "core/api/types/errorsreportsapiinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/storages/local_contacts_unencrypted_storage.h"
#include "core/storages/localcontactsstorageinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/hashutils.h"
#include "core/utils/logger.h"
#include "core/utils/platforminterface.h"

const QLoggingCategory& lcContactsModel() {
    static const QLoggingCategory category("c.cntcs.md");
    return category;
}

namespace {
// A salted hash is a credential hash of four 64-bit words.
constexpr int kSaltedHashBytes = 32;

QStringList& predefinedLogins() {
    static QStringList logins;
    return logins;
}
}  // namespace

ContactsModel::ContactsModel(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
    const std::shared_ptr<ContactsServerApiInterface>& contactsServerApi,
    const std::shared_ptr<LocalContactsStorageInterface>& contactsStorage,
    const std::shared_ptr<nuvaro::LocalContactsUnencryptedStorageInterface>&
        unencryptedContactsStorage,
    const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
    const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
    const std::shared_ptr<ErrorsReportsApiInterface>& errorsReports,
    const std::shared_ptr<CoreApi::PlatformInterface>& platform)
    : ContactsModelInterface(true),
      stateDispatcher_(stateDispatcher),
      contactsServerApi_(contactsServerApi),
      contactsStorage_(contactsStorage),
      unencryptedStorage_(unencryptedContactsStorage),
      accountModel_(accountModel),
      settingsStorage_(settingsStorage),
      errorsReports_(errorsReports),
      platform_(platform) {
    qRegisterMetaType<CoreApi::ContactChangedField>("::CoreApi::ContactChangedField");
    qRegisterMetaType<CoreApi::UpdateContactResult>("::CoreApi::UpdateContactResult");
    qRegisterMetaType<CoreApi::ContactChangedField>();
    qRegisterMetaType<CoreApi::SearchContactResult>();
    qRegisterMetaType<CoreApi::PublishContactResult>();
    qRegisterMetaType<ContactsServerApiInterface::PublishMyVCardResult>();
    qRegisterMetaType<CoreApi::UpdateContactResult>();
    qRegisterMetaType<ContactsServerApiInterface::VCard>();
    qRegisterMetaType<ContactsServerApiInterface::GetFromServerResult>();
    qRegisterMetaType<ContactsServerApiInterface::BlockListResult>();
    qRegisterMetaType<QList<ContactListRecord>>();
    if (thread) {
        moveToThread(thread.get());
    }
    if (contactsStorage_) {
        connect(contactsStorage_.get(), &LocalContactsStorageInterface::callbackNeedUpdateOwnVcard,
                this, [this]() { needUpdateOwnVcard_ = true; });
    }
}

ContactsModel::~ContactsModel() {
    qCCritical(lcContactsModel()) << "~ContactsModel";
}

// ---- Helpers ----------------------------------------------------------------------------------

QByteArray ContactsModel::credentialHash(const QString& text) {
    return QCryptographicHash::hash(text.toLower().toUtf8(), QCryptographicHash::Sha256);
}

QByteArray ContactsModel::saltedKey(const QByteArray& hash, qint64 salt) {
    return QCryptographicHash::hash(hash + QByteArray::number(salt, 10), QCryptographicHash::Md5)
        .toHex();
}

void ContactsModel::setPredefinedLogins(const QStringList& logins) {
    predefinedLogins() = logins;
}

void ContactsModel::addPredefinedContacts() {
    for (const QString& login : qAsConst(predefinedLogins())) {
        qint64 id = 0;
        const AddNewContactResult result =
            addNewRegisteredContact({CoreApi::CredentialType::Username, login}, id);
        if (result == Added) {
            updateContactNameStrings(id, login, QStringLiteral("Nuvaro"), false);
        } else if (result == StorageFailure) {
            qCWarning(lcContactsModel()).noquote()
                << "Predefined contact add error, credential=" << login;
        }
    }
}

ContactsModel::ContactPtr ContactsModel::getContactByContactId(qint64 id) const {
    return contactsById_.value(id);
}

ContactsModel::ContactPtr ContactsModel::getContactByCredentialHash(const QByteArray& hash) const {
    return contactsByHash_.value(hash);
}

QString ContactsModel::displayNameOf(const _Contact& contact) {
    if (!contact.name.isEmpty()) {
        return contact.name;
    }
    for (const _ContactCredential& credential : contact.credentials) {
        if (!credential.original.isEmpty()) {
            return credential.original;
        }
    }
    return QString();
}

QByteArray ContactsModel::registeredHashOf(const _Contact& contact) {
    for (const _ContactCredential& credential : contact.credentials) {
        if (credential.registered) {
            return credential.hash;
        }
    }
    return QByteArray();
}

QString ContactsModel::registeredOriginalOf(const _Contact& contact) {
    for (const _ContactCredential& credential : contact.credentials) {
        if (credential.registered) {
            return credential.original;
        }
    }
    return QString();
}

// ---- Lifecycle --------------------------------------------------------------------------------

bool ContactsModel::doInitialize() {
    if (!CoreComponent::dependencyReady(contactsServerApi_.get()) ||
        !CoreComponent::dependencyReady(unencryptedStorage_.get()) ||
        !CoreComponent::dependencyReady(contactsStorage_.get()) ||
        !CoreComponent::dependencyReady(settingsStorage_.get()) ||
        !CoreComponent::dependencyReady(stateDispatcher_.get())) {
        return false;
    }
    using Api = ContactsServerApiInterface;
    Api* api = contactsServerApi_.get();
    connections_ << connect(stateDispatcher_.get(),
                            &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &ContactsModel::onStateChanged);
    connections_ << connect(api, &Api::callbackGetUserVCardResult, this,
                            &ContactsModel::onGetUserVCardResultInternal, Qt::QueuedConnection);
    connections_ << connect(api, &Api::callbackPublishMyVCardResult, this,
                            &ContactsModel::onPublishMyVCardResultInternal);
    connections_ << connect(api, &Api::callbackUserActivityReceived, this,
                            &ContactsModel::onUserActivityReceivedInternal);
    connections_ << connect(api, &Api::callbackBlockedContactsListReceived, this,
                            &ContactsModel::onBlockedContactsListReceived);
    connections_ << connect(api, &Api::callbackAddContactToBlockListResult, this,
                            &ContactsModel::onAddContactToBlockListResult);
    connections_ << connect(api, &Api::callbackRemoveContactFromBlockListResult, this,
                            &ContactsModel::onRemoveContactFromBlockListResult);
    connections_ << connect(api, &Api::callbackGetUserAvatarResult, this,
                            &ContactsModel::onGetUserAvatarResult);
    connections_ << connect(api, &Api::callbackGetContactListResult, this,
                            &ContactsModel::onGetContactListResult, Qt::QueuedConnection);
    connections_ << connect(api, &Api::callbackGetContactVCardResult, this,
                            &ContactsModel::onGetContactVCardResult, Qt::QueuedConnection);
    connections_ << connect(api, &Api::callbackGetUserVCardResult, this,
                            &ContactsModel::onGetUserVCardResult, Qt::QueuedConnection);
    connections_ << connect(api, &Api::callbackGetContactAvatarResult, this,
                            &ContactsModel::onGetContactAvatarResult, Qt::QueuedConnection);
    connections_ << connect(api, &Api::callbackImportContactsFromAddressbookResult, this,
                            &ContactsModel::ImportContactsFromAddressbookResult,
                            Qt::QueuedConnection);
    qRegisterMetaType<ContactRecoveryProgress>("ContactRecoveryProgress");

    loadContacts();

    const std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state =
        stateDispatcher_->getCurrentState();
    importingAccountData_ = state && state->isImportingAccountData();
    return CoreComponent::doInitialize();
}

void ContactsModel::loadContacts() {
    // Search results do not survive a restart.
    contactsStorage_->deleteFoundContacts();
    const qint64 salt = accountModel_ ? accountModel_->getSalt() : 0;

    QList<_Contact> stored;
    contactsStorage_->getContactsList(stored);
    QSet<QByteArray> blockedKeys;
    for (const _Contact& loaded : stored) {
        const ContactPtr contact = std::make_shared<_Contact>(loaded);
        for (const _ContactCredential& credential : contact->credentials) {
            qCDebug(lcContactsModel()).noquote()
                << "load contact from local contact storage"
                << "===========================================" << contact->id
                << nuvaro::log::loginHashForLog(credential.hash);
            contactsByHash_.insert(credential.hash, contact);
            if (credential.registered) {
                contact->colorId = hashutils::positiveCityHash(credential.hash);
            }
            if (contact->blocked) {
                blockedKeys.insert(saltedKey(credential.hash, salt));
            }
        }
        contactsById_.insert(contact->id, contact);
        if (contact->name == QLatin1String(kNotLoaded)) {
            requestContactUpdate(contact->id);
        }
    }
    unencryptedStorage_->checkConsistency(blockedKeys);
    bigAvatarCache_.reserve(10);

    publishInProgress_ = false;
    publishAwaitingBigAvatar_ = 0;
    const ContactPtr support =
        getContactByCredentialHash(credentialHash(QLatin1String(kSupportAccount)));
    if (support) {
        supportContactKnown_ = true;
        supportContactId_ = support->id;
        qCDebug(lcContactsModel()).noquote()
            << "support contact id: " << support->id << support->name;
    } else {
        qCDebug(lcContactsModel()) << "no support contact available";
    }
}

void ContactsModel::doDeinitialize() {
    contactsById_.clear();
    contactsByHash_.clear();
    bigAvatarCache_.clear();
    pendingRequests_.clear();
    publishAwaitingBigAvatar_ = 0;
    ownTextsAsked_.reset();
    pendingSearches_.clear();
    updateRetries_.clear();
    updatesLostOffline_.clear();
    blockedContacts_.clear();
    ++blockedListGeneration_;
    blockedListOutstanding_ = 0;
    needUpdateAvatarQueue_.clear();
    online_ = false;
    supportContactKnown_ = false;
    supportContactId_ = -1;
    nextCommentatorId_ = -2;
    CoreComponent::doDeinitialize();
}

// ---- Identity ---------------------------------------------------------------------------------

QByteArray ContactsModel::getHash(qint64 contactId) {
    const ContactPtr contact = getContactByContactId(contactId);
    if (!contact || contact->credentials.isEmpty()) {
        NUVARO_DCHECK(false, "Could not find a registered contact");
        return QByteArray();
    }
    return contact->credentials.first().hash;
}

qint64 ContactsModel::getId(const QByteArray& hash) {
    if (const ContactPtr contact = getContactByCredentialHash(hash)) {
        return contact->id;
    }
    qint64 id = 0;
    if (addNewRegisteredContactByHash(hash, id) != 0) {
        return 0;
    }
    requestContactUpdate(id);
    return id;
}

std::pair<qint64, QString> ContactsModel::getIdAndName(const QByteArray& hash) {
    const ContactPtr contact = getContactByCredentialHash(hash);
    if (!contact) {
        return {0, QString()};
    }
    return {contact->id, displayNameOf(*contact)};
}

bool ContactsModel::isContactBlocked(const QByteArray& hash) {
    const ContactPtr contact = getContactByCredentialHash(hash);
    return contact && contact->blocked;
}

utility::optional<long long> ContactsModel::getIdQuery(const ContactByHashQuery& query) {
    const ContactPtr contact = getContactByCredentialHash(query.hash);
    if (!contact) {
        return {};
    }
    if (contact->id == getMyId()) {
        return contact->id;
    }
    if ((query.hidden && *query.hidden != contact->hidden) ||
        (query.authorized && *query.authorized != contact->authorized) ||
        (query.needUpdate && *query.needUpdate != contact->needUpdate)) {
        return {};
    }
    return contact->id;
}

qint64 ContactsModel::getMyId() {
    return accountModel_ ? accountModel_->getSelfContactId() : 0;
}

QByteArray ContactsModel::getMyHash() {
    return getHash(getMyId());
}

quint64 ContactsModel::getMyDeviceHash() {
    return accountModel_ ? accountModel_->getSelfDeviceHash() : 0;
}

int ContactsModel::getContactIdBySaltedHash(const QByteArray& saltedHash, qint64& id) {
    if (saltedHash.size() != kSaltedHashBytes || !accountModel_) {
        return 1;
    }
    const quint64 salt = quint64(accountModel_->getSalt());
    QByteArray hash = saltedHash;
    uchar* data = reinterpret_cast<uchar*>(hash.data());
    for (int word = 0; word < kSaltedHashBytes / 8; ++word) {
        const quint64 value = qFromLittleEndian<quint64>(data + word * 8) ^ salt;
        qToLittleEndian<quint64>(value, data + word * 8);
    }
    const ContactPtr contact = getContactByCredentialHash(hash);
    if (!contact) {
        return 1;
    }
    id = contact->id;
    return 0;
}

std::pair<bool, qint64> ContactsModel::getSupportContactIdInfo() {
    return {supportContactKnown_, supportContactId_};
}

// ---- Getters ----------------------------------------------------------------------------------

namespace {
template <typename T, typename Get>
int readField(const ContactsModel::ContactPtr& contact, T& out, Get get) {
    if (!contact) {
        return 1;
    }
    out = get(*contact);
    return 0;
}
}  // namespace

int ContactsModel::getContactName(qint64 id, QString& value) {
    return readField(getContactByContactId(id), value, [](const _Contact& c) { return c.name; });
}

int ContactsModel::getContactDisplayName(qint64 id, QString& value) {
    return readField(getContactByContactId(id), value, &ContactsModel::displayNameOf);
}

int ContactsModel::getContactCompany(qint64 id, QString& value) {
    return readField(getContactByContactId(id), value, [](const _Contact& c) { return c.company; });
}

int ContactsModel::getContactSmallAvatar(qint64 id, QByteArray& value) {
    return readField(getContactByContactId(id), value, [](const _Contact& c) { return c.photo; });
}

int ContactsModel::isContactRegistered(qint64 id, bool& value) {
    return readField(getContactByContactId(id), value,
                     [](const _Contact& c) { return c.registered; });
}

int ContactsModel::isContactAuthorized(qint64 id, bool& value) {
    return readField(getContactByContactId(id), value,
                     [](const _Contact& c) { return c.authorized; });
}

int ContactsModel::isContactBlocked(qint64 id, bool& value) {
    return readField(getContactByContactId(id), value, [](const _Contact& c) { return c.blocked; });
}

int ContactsModel::isContactFavorites(qint64 id, bool& value) {
    return readField(getContactByContactId(id), value,
                     [](const _Contact& c) { return c.favorites; });
}

int ContactsModel::isContactInvited(qint64 id, bool& value) {
    return readField(getContactByContactId(id), value, [](const _Contact& c) { return c.invited; });
}

int ContactsModel::isContactHidden(qint64 id, bool& value) {
    return readField(getContactByContactId(id), value, [](const _Contact& c) { return c.hidden; });
}

int ContactsModel::isContactNeedUpdate(qint64 id, bool& value) {
    return readField(getContactByContactId(id), value,
                     [](const _Contact& c) { return c.needUpdate; });
}

int ContactsModel::getContactLastQuery(qint64 id, QDateTime& value) {
    return readField(getContactByContactId(id), value,
                     [](const _Contact& c) { return c.lastRegisteredQuery; });
}

int ContactsModel::getContactColorId(qint64 id, qint64& value) {
    return readField(getContactByContactId(id), value, [](const _Contact& c) { return c.colorId; });
}

int ContactsModel::getContactKnownCredentials(qint64 id, QList<CoreApi::Credential>& value) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    for (const _ContactCredential& credential : contact->credentials) {
        value.append({CoreApi::CredentialType(credential.type), credential.original});
    }
    return 0;
}

int ContactsModel::getContactHash(qint64 id, QByteArray& value) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    const QByteArray hash = registeredHashOf(*contact);
    if (hash.isEmpty()) {
        return 2;
    }
    value = hash;
    return 0;
}

int ContactsModel::getContactInfo(qint64 id, CoreApi::ContactInfo& info) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    info.id = contact->id;
    info.displayName = displayNameOf(*contact);
    info.notLoaded = (contact->needUpdate || info.displayName.isEmpty()) ? 1 : 0;
    info.name = contact->name;
    info.company = contact->company;
    for (const _ContactCredential& credential : contact->credentials) {
        info.credentials.append({CoreApi::CredentialType(credential.type), credential.original});
    }
    info.registered = contact->registered;
    info.authorized = contact->authorized;
    info.favorites = contact->favorites;
    info.invited = contact->invited;
    info.blocked = contact->blocked;
    return 0;
}

// ---- Setters ----------------------------------------------------------------------------------

namespace {
template <typename Write>
int writeThrough(const ContactsModel::ContactPtr& contact, Write write) {
    if (!contact) {
        return 1;
    }
    return write() ? 0 : 2;
}
}  // namespace

int ContactsModel::updateContactAuthorized(qint64 id, bool value) {
    const ContactPtr contact = getContactByContactId(id);
    return writeThrough(contact, [&] {
        if (!contactsStorage_->updateContactAuthorized(id, value)) return false;
        contact->authorized = value;
        return true;
    });
}

int ContactsModel::updateContactFavorites(qint64 id, bool value) {
    const ContactPtr contact = getContactByContactId(id);
    return writeThrough(contact, [&] {
        if (!contactsStorage_->updateContactFavorites(id, value)) return false;
        contact->favorites = value;
        return true;
    });
}

int ContactsModel::updateContactInvited(qint64 id, bool value) {
    const ContactPtr contact = getContactByContactId(id);
    return writeThrough(contact, [&] {
        if (!contactsStorage_->updateContactInvited(id, value)) return false;
        contact->invited = value;
        return true;
    });
}

int ContactsModel::updateContactFound(qint64 id, bool value) {
    const ContactPtr contact = getContactByContactId(id);
    return writeThrough(contact, [&] {
        if (!contactsStorage_->updateContactFound(id, value)) return false;
        contact->found = value;
        return true;
    });
}

int ContactsModel::updateContactLastQuery(qint64 id) {
    const ContactPtr contact = getContactByContactId(id);
    return writeThrough(contact, [&] {
        if (!contactsStorage_->updateContactLastQuery(id)) return false;
        contact->lastRegisteredQuery = QDateTime::currentDateTimeUtc();
        return true;
    });
}

ContactsServerApiInterface::VCard ContactsModel::vCardOf(const _Contact& contact,
                                                         bool withCredentials) const {
    VCard vCard;
    vCard.name = contact.name;
    vCard.company = contact.company;
    vCard.photo = contact.photo;
    if (withCredentials) {
        for (const _ContactCredential& credential : contact.credentials) {
            ContactsServerApiInterface::ContactCredential c;
            c.original = credential.original;
            c.hash = credential.hash;
            c.type = credential.type;
            vCard.credentials.append(c);
        }
    }
    return vCard;
}

int ContactsModel::updateContactNameStrings(qint64 id, const QString& name, const QString& company,
                                            bool byUser) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return 1;
    }
    if (!contactsStorage_->updateContactNameStrings(id, name, company)) {
        return 2;
    }
    const bool nameChanged = contact->name != name;
    const bool companyChanged = contact->company != company;
    contact->name = name;
    contact->company = company;
    if (byUser) {
        if (nameChanged && contactsStorage_->updateContactLocalName(id, true)) {
            contact->localName = true;
        }
        if (companyChanged && contactsStorage_->updateContactLocalCompany(id, true)) {
            contact->localCompany = true;
        }
        contactsServerApi_->requestSaveContactVCard(getHash(id), vCardOf(*contact, false),
                                                    contact->photo_big);
    }
    if (nameChanged || companyChanged) {
        emit callbackContactChanged(id, CoreApi::ContactChangedField::NameOrCompany);
    }
    return 0;
}

// ---- Salted keys ------------------------------------------------------------------------------

bool ContactsModel::addContactSaltedHashesBEGIN(qint64 id) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return false;
    }
    const qint64 salt = accountModel_ ? accountModel_->getSalt() : 0;
    if (!unencryptedStorage_->beginTransaction()) {
        return false;
    }
    for (const _ContactCredential& credential : contact->credentials) {
        if (!unencryptedStorage_->insertContactP1(saltedKey(credential.hash, salt))) {
            unencryptedStorage_->rollbackTransaction();
            return false;
        }
    }
    return unencryptedStorage_->commitTransaction();
}

bool ContactsModel::addContactSaltedHashesFINISH(qint64 id) {
    const ContactPtr contact = getContactByContactId(id);
    if (!contact) {
        return false;
    }
    const qint64 salt = accountModel_ ? accountModel_->getSalt() : 0;
    if (!unencryptedStorage_->beginTransaction()) {
        return false;
    }
    for (const _ContactCredential& credential : contact->credentials) {
        if (!unencryptedStorage_->insertContactP2(saltedKey(credential.hash, salt))) {
            unencryptedStorage_->rollbackTransaction();
            return false;
        }
    }
    return unencryptedStorage_->commitTransaction();
}

// A record without credentials has no keys to mark: that counts as done, so it stays
// removable.
bool ContactsModel::removeContactSaltedHashesBEGIN(const ContactPtr& contact) {
    const qint64 salt = accountModel_ ? accountModel_->getSalt() : 0;
    if (!unencryptedStorage_->beginTransaction()) {
        return false;
    }
    for (const _ContactCredential& credential : contact->credentials) {
        if (!unencryptedStorage_->removeContactP1(saltedKey(credential.hash, salt))) {
            unencryptedStorage_->rollbackTransaction();
            return false;
        }
    }
    return unencryptedStorage_->commitTransaction();
}

bool ContactsModel::removeContactSaltedHashesFINISH(const ContactPtr& contact) {
    const qint64 salt = accountModel_ ? accountModel_->getSalt() : 0;
    if (!unencryptedStorage_->beginTransaction()) {
        return false;
    }
    for (const _ContactCredential& credential : contact->credentials) {
        if (!unencryptedStorage_->removeContactP2(saltedKey(credential.hash, salt))) {
            unencryptedStorage_->rollbackTransaction();
            return false;
        }
    }
    return unencryptedStorage_->commitTransaction();
}

// ---- Phone numbers ----------------------------------------------------------------------------

QString ContactsModel::normalizePhoneNumber(const QString& phone, bool strict) {
    qCDebug(lcContactsModel()) << "normalizePhoneNumber"
                               << "phone " << phone;
    static const QRegularExpression separators(QStringLiteral("[\\s|-]"));
    static const QRegularExpression number(
        QStringLiteral("^\\+?(?<code>\\d?)\\(?(?<prefix>\\d{3})\\)?(?<num>\\d*)"));
    QString text = phone;
    text.remove(separators);
    const QChar first = text.isEmpty() ? QChar() : text.at(0);
    const QRegularExpressionMatch match = number.match(text);
    text = match.hasMatch()
               ? match.captured(QStringLiteral("code")) + match.captured(QStringLiteral("prefix")) +
                     match.captured(QStringLiteral("num"))
               : QString();
    if (text.isEmpty()) {
        return text;
    }
    if (!strict) {
        if (text.startsWith(QLatin1Char('8'))) {
            text.remove(0, 1);
        }
        return text;
    }
    if (first == QLatin1Char('+')) {
        return QLatin1Char('+') + text;
    }
    if (text.size() == 11 && text.startsWith(QLatin1Char('8'))) {
        return QStringLiteral("+7") + text.mid(1);
    }
    if (text.size() == 10) {
        return QStringLiteral("+7") + text;
    }
    return QString();
}
