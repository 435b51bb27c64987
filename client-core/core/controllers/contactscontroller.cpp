#include "core/controllers/contactscontroller.h"

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QMultiMap>
#include <QPointer>
#include <QThread>

#include "core/api/accountmodelinternalinterface.h"
#include "core/datamodels/contactsrecordviewmodel.h"
#include "core/models/contactsmodelinterface.h"
#include "core/utils/cancellationtoken.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/disposer.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"

Q_LOGGING_CATEGORY(lcContactsController, "c.cntcs.cn")

namespace CoreApi {

namespace {

QByteArray credentialHash(const QString& original) {
    return QCryptographicHash::hash(original.toLower().toUtf8(), QCryptographicHash::Sha256);
}

template <typename Result, typename Value, typename Getter>
Result query(Getter getter) {
    Result result;
    Value value{};
    if (getter(value) == 0) {
        result.result = 0;
        result.value = value;
    }
    return result;
}

}  // namespace

ContactsGeneratedInterface::ContactsGeneratedInterface(bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    qRegisterMetaType<CredentialListResult>("CoreApi::CredentialListResult");
    qRegisterMetaType<ContactInfoResult>("CoreApi::ContactInfoResult");
    qRegisterMetaType<APIResult>("CoreApi::APIResult");
    qRegisterMetaType<UpdateAvatarResult>("CoreApi::UpdateAvatarResult");
    qRegisterMetaType<AddContactByHashResult>("CoreApi::AddContactByHashResult");
    qRegisterMetaType<ContactRecordEntity>("CoreApi::ContactRecordEntity");
    qRegisterMetaType<AddContactByHashResultDelegate>("CoreApi::AddContactByHashResultDelegate");
    qRegisterMetaType<BlockedContactsListDelegate>("CoreApi::BlockedContactsListDelegate");
    qRegisterMetaType<ImportContactsFromAddressbookDelegate>(
        "CoreApi::ImportContactsFromAddressbookDelegate");
    qRegisterMetaType<ContactChangedField>("CoreApi::ContactChangedField");
    qRegisterMetaType<SearchContactResult>("CoreApi::SearchContactResult");
    qRegisterMetaType<PublishContactResult>("CoreApi::PublishContactResult");
    qRegisterMetaType<UpdateContactResult>("CoreApi::UpdateContactResult");
    qRegisterMetaType<SortingOrder>("CoreApi::SortingOrder");
    qRegisterMetaType<ChatActivity>("CoreApi::ChatActivity");
    qRegisterMetaType<Credential>("CoreApi::Credential");
    qRegisterMetaType<QList<Credential>>("QList<CoreApi::Credential>");
    qRegisterMetaType<ListRecordIndexPath>("CoreApi::ListRecordIndexPath");
    qRegisterMetaType<RecordListDataVMType>("CoreApi::RecordListDataVMType");
    qRegisterMetaType<std::shared_ptr<GetRecordListDataViewModelListener>>(
        "std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>");
    qRegisterMetaType<std::shared_ptr<RecordListDataViewModel>>(
        "std::shared_ptr<CoreApi::RecordListDataViewModel>");
    qRegisterMetaType<QList<qint64>>("QList<qint64>");
}

ContactsController::ContactsController(std::shared_ptr<CoreThread> thread,
                                       const std::shared_ptr<CoreThread>& uiInterchangeThread,
                                       std::shared_ptr<AccountModelInternalInterface> accountModel,
                                       std::shared_ptr<ContactsModelInterface> contactsModel)
    : ContactsGeneratedInterface(true),
      uiInterchangeThread_(uiInterchangeThread),
      accountModel_(std::move(accountModel)),
      contactsModel_(std::move(contactsModel)) {
    if (thread) {
        moveToThread(thread.get());
    }
}

ContactsController::~ContactsController() {
    for (const QMetaObject::Connection& c : viewConnections_) {
        disconnect(c);
    }
}

bool ContactsController::doInitialize() {
    if (!CoreComponent::dependencyReady(contactsModel_.get())) {
        return false;
    }
    ContactsModelInterface* model = contactsModel_.get();
    connections_ << connect(model, &ContactsModelInterface::callbackContactSearchResult, this,
                            &ContactsGeneratedInterface::callbackContactSearchResult);
    connections_ << connect(model, &ContactsModelInterface::callbackPublishContactResult, this,
                            &ContactsGeneratedInterface::callbackPublishContactResult);
    connections_ << connect(model, &ContactsModelInterface::callbackUserActivityReceived, this,
                            &ContactsGeneratedInterface::callbackUserActivityReceived);
    connections_ << connect(model, &ContactsModelInterface::callbackContactUpdateResult, this,
                            &ContactsController::onCallbackContactUpdateResult);
    connections_ << connect(model, &ContactsModelInterface::callbackContactChanged, this,
                            &ContactsGeneratedInterface::callbackContactChanged);
    connections_ << connect(model, &ContactsModelInterface::callbackContactAdded, this,
                            &ContactsGeneratedInterface::callbackContactAdded);
    connections_ << connect(model, &ContactsModelInterface::callbackContactRemoved, this,
                            &ContactsGeneratedInterface::callbackContactRemoved);
    connections_ << connect(model, &ContactsModelInterface::callbackUserJoinedMessenger, this,
                            &ContactsGeneratedInterface::callbackUserJoinedMessenger);
    return CoreComponent::doInitialize();
}

void ContactsController::doDeinitialize() {
    {
        std::lock_guard<std::mutex> guard(pendingMutex_);
        pendingRequests_.clear();
    }
    QList<QMetaObject::Connection> cut;
    {
        std::lock_guard<std::mutex> guard(viewMutex_);
        sortedView_.reset();
        cut.swap(viewConnections_);
    }
    for (const QMetaObject::Connection& c : qAsConst(cut)) {
        disconnect(c);
    }
    CoreComponent::doDeinitialize();
}

void ContactsController::onCallbackContactUpdateResult(qint64 contactId,
                                                       UpdateContactResult result) {
    emit callbackContactUpdateResult(contactId, result);
}

// ---- Limits and avatars -----------------------------------------------------------------------

qint64 ContactsController::getSmallAvatarSizeLimit() {
    return kSmallAvatarSizeLimit;
}

qint64 ContactsController::getBigAvatarSizeLimit() {
    return kBigAvatarSizeLimit;
}

BoolResult ContactsController::isContactSmallAvatarEmpty(qint64 contactId) {
    const ByteArrayResult avatar = getContactSmallAvatarV2(contactId);
    BoolResult result;
    result.result = avatar.result;
    result.value = avatar.value.isEmpty();
    return result;
}

// ---- Adding and removing ----------------------------------------------------------------------

qlonglong ContactsController::addNewContact(QList<Credential> credentials) {
    qint64 id = 0;
    const int r = contactsModel_->addNewContact(credentials, id);
    if (r == ContactsModelInterface::Added) {
        emit callbackContactAdded(id);
        return id;
    }
    if (r != ContactsModelInterface::Exists) {
        return id;
    }
    bool hidden = false;
    if (contactsModel_->isContactHidden(id, hidden) == 0 && hidden) {
        contactsModel_->updateContactHidden(id, false, false);
        emit callbackContactAdded(id);
    }
    for (const Credential& credential : qAsConst(credentials)) {
        bool changed = false;
        contactsModel_->updateCredentialOriginal(id, credentialHash(credential.text),
                                                 credential.text, changed);
        if (changed) {
            emit callbackContactChanged(id, ContactChangedField::NameOrCompany);
        }
    }
    return id;
}

qlonglong ContactsController::addNewRegisteredContact(QString credentialOriginal) {
    const Credential credential{CredentialType(0), credentialOriginal};
    const QByteArray hash = credentialHash(credentialOriginal);
    // The model marks a contact it finds registered itself; read the flag first so that the
    // change is still announced.
    bool registeredBefore = true;
    const qint64 known = contactsModel_->getIdAndName(hash).first;
    if (known != 0) {
        contactsModel_->isContactRegistered(known, registeredBefore);
    }
    qint64 id = 0;
    const int r = contactsModel_->addNewRegisteredContact(credential, id);
    if (r == ContactsModelInterface::Added) {
        emit callbackContactAdded(id);
        return id;
    }
    if (r != ContactsModelInterface::Exists) {
        return id;
    }
    bool hidden = false;
    if (contactsModel_->isContactHidden(id, hidden) == 0 && hidden) {
        contactsModel_->updateContactHidden(id, false, false);
        emit callbackContactAdded(id);
    }
    bool changed = false;
    contactsModel_->updateCredentialOriginal(id, hash, credentialOriginal, changed);
    if (changed) {
        emit callbackContactChanged(id, ContactChangedField::NameOrCompany);
    }
    bool registered = false;
    const bool queried = contactsModel_->isContactRegistered(id, registered) == 0;
    if (queried && !registered) {
        contactsModel_->updateContactRegistered(hash, true);
    }
    if ((queried && !registered) || (known == id && !registeredBefore)) {
        emit callbackContactChanged(id, ContactChangedField::Registered);
    }
    return id;
}

bool ContactsController::addFoundContact(qlonglong contactId) {
    if (contactsModel_->addFoundContact(contactId) != 0) {
        return false;
    }
    QList<qint64> removed;
    contactsModel_->removeFoundContacts(removed);
    for (qint64 id : qAsConst(removed)) {
        emit callbackContactRemoved(id);
    }
    return true;
}

qlonglong ContactsController::addRegisteredContactFullData(
    const Credential& credential, QString name, QString company,
    utility::optional<QByteArray> encodedImage) {
    const qint64 myId = contactsModel_->getMyId();
    QList<Credential> own;
    contactsModel_->getContactKnownCredentials(myId, own);
    if (!own.isEmpty() && own.first().text == credential.text) {
        return myId;
    }
    qint64 id = 0;
    contactsModel_->addRegisteredContactFullData(credential, name, company, encodedImage, id, {});
    return id;
}

qlonglong ContactsController::addRegisteredContactFullDataV2(
    const Credential& credential, QString name, QString company,
    utility::optional<QByteArray> encodedBigAvatar,
    utility::optional<QByteArray> encodedSmallAvatar) {
    const qint64 myId = contactsModel_->getMyId();
    QList<Credential> own;
    contactsModel_->getContactKnownCredentials(myId, own);
    if (!own.isEmpty() && own.first().text == credential.text) {
        return myId;
    }
    qint64 id = 0;
    const int r = contactsModel_->addRegisteredContactFullData(
        credential, name, company, encodedSmallAvatar, id, encodedBigAvatar);
    if (r == 0 || r == 1) {
        contactsModel_->markContactAsSynchronized(credential.text);
    }
    return id;
}

void ContactsController::addContactByHash(QByteArray hash,
                                          AddContactByHashResultDelegate delegate) {
    const qint64 request = ++nextSearchRequest_;
    auto connection = std::make_shared<QMetaObject::Connection>();
    std::weak_ptr<ContactsModelInterface> weakModel = contactsModel_;
    *connection = connect(
        contactsModel_.get(), &ContactsModelInterface::callbackContactSearchResultForHash, this,
        [this, request, hash, delegate, connection, weakModel](
            const QByteArray& answered, qint64 contactId, SearchContactResult result) {
            // Answers made inside another request's call into the model are that request's.
            if (answered != hash || (searchInCall_ != 0 && searchInCall_ != request) ||
                !*connection) {
                return;
            }
            disconnect(*connection);
            *connection = QMetaObject::Connection();
            AddContactByHashResult answer = AddContactByHashResult::Error;
            qint64 id = -1;
            switch (result) {
                case SearchContactResult::Exist:
                    answer = AddContactByHashResult::AlreadyInList;
                    id = contactId;
                    break;
                case SearchContactResult::Found: {
                    id = contactId;
                    const std::shared_ptr<ContactsModelInterface> model = weakModel.lock();
                    const int added = model ? model->addFoundContact(contactId) : 1;
                    answer = (added == 0 || added == 2) ? AddContactByHashResult::Added
                                                        : AddContactByHashResult::Error;
                    break;
                }
                case SearchContactResult::NotFound:
                    answer = AddContactByHashResult::NotFound;
                    break;
                case SearchContactResult::Pending:
                    answer = AddContactByHashResult::SearchInProgress;
                    break;
                default:
                    break;
            }
            delegate.callOnce(answer, id);
        });
    const qint64 outer = searchInCall_;
    searchInCall_ = request;
    contactsModel_->requestContactSearchByHash(hash, QString());
    searchInCall_ = outer;
}

bool ContactsController::removeContact(qlonglong contactId) {
    bool hidden = false;
    if (contactsModel_->isContactHidden(contactId, hidden) != 0 || hidden) {
        return false;
    }
    if (contactsModel_->updateContactHidden(contactId, true, false) != 0) {
        return false;
    }
    if (contactsModel_->updateContactBlocked(contactId, false, true) != 0) {
        return false;
    }
    emit callbackContactRemoved(contactId);
    return true;
}

// ---- Setters ----------------------------------------------------------------------------------

bool ContactsController::updateContactNameStrings(qlonglong contactId, QString name,
                                                  QString company) {
    return contactsModel_->updateContactNameStrings(contactId, name, company,
                                                    contactId != getMyContactId()) == 0;
}

bool ContactsController::updateContactPhoto(qlonglong contactId,
                                            utility::optional<QByteArray> encodedImage) {
    const QByteArray bytes = encodedImage ? *encodedImage : QByteArray();
    return contactsModel_->updateContactSmallAvatar(contactId, bytes, contactId != getMyContactId(),
                                                    true) == 0;
}

UpdateAvatarResult ContactsController::updateContactAvatarV2(
    qlonglong contactId, utility::optional<QByteArray> encodedBigAvatar,
    utility::optional<QByteArray> encodedSmallAvatar) {
    const QByteArray small = encodedSmallAvatar ? *encodedSmallAvatar : QByteArray();
    const QByteArray big = encodedBigAvatar ? *encodedBigAvatar : QByteArray();
    if (small.size() > getSmallAvatarSizeLimit() || big.size() > getBigAvatarSizeLimit()) {
        return UpdateAvatarResult::AvatarOversize;
    }
    const bool byUser = contactId != contactsModel_->getMyId();
    const int s = contactsModel_->updateContactSmallAvatar(contactId, small, byUser, false);
    const int b = contactsModel_->updateContactBigAvatar(contactId, big, byUser, true);
    if (s == 0 && b == 0) {
        return UpdateAvatarResult::Success;
    }
    if (s == 1 && b == 1) {
        return UpdateAvatarResult::IdNotFound;
    }
    return UpdateAvatarResult::UnknownError;
}

bool ContactsController::updateContactAuthorized(qlonglong contactId, bool value) {
    if (contactsModel_->updateContactAuthorized(contactId, value) != 0) {
        return false;
    }
    bool hidden = false;
    if (contactsModel_->isContactHidden(contactId, hidden) == 0 && hidden &&
        contactsModel_->updateContactHidden(contactId, false, false) == 0) {
        emit callbackContactAdded(contactId);
    }
    emit callbackContactChanged(contactId, ContactChangedField::Authorized);
    return true;
}

bool ContactsController::updateContactBlocked(qlonglong contactId, bool value) {
    if (contactsModel_->updateContactBlocked(contactId, value, false) != 0) {
        return false;
    }
    if (contactsModel_->updateContactHidden(contactId, value, false) != 0) {
        return false;
    }
    emit callbackContactChanged(contactId, ContactChangedField::Blocked);
    return true;
}

bool ContactsController::updateContactFavorites(qlonglong contactId, bool value) {
    if (contactsModel_->updateContactFavorites(contactId, value) != 0) {
        return false;
    }
    emit callbackContactChanged(contactId, ContactChangedField::Favorites);
    return true;
}

bool ContactsController::updateContactInvited(qlonglong contactId, bool value) {
    if (contactsModel_->updateContactInvited(contactId, value) != 0) {
        return false;
    }
    emit callbackContactChanged(contactId, ContactChangedField::Invited);
    return true;
}

// ---- Lists ------------------------------------------------------------------------------------

QList<qint64> ContactsController::getContactsList() {
    QList<qint64> ids;
    contactsModel_->getContactsList(ids);
    return ids;
}

QList<qint64> ContactsController::getContactsListFiltered(QString filter) {
    QList<qint64> ids;
    contactsModel_->getContactsListFiltered(filter, ids);
    return ids;
}

QList<qint64> ContactsController::getContactsListSorted(SortingOrder order) {
    QList<qint64> ids;
    contactsModel_->getContactsListSorted(ids, order, QString());
    return ids;
}

QList<qint64> ContactsController::getContactsListFilteredSorted(QString filter,
                                                                SortingOrder order) {
    QList<qint64> ids;
    contactsModel_->getContactsListSorted(ids, order, filter);
    return ids;
}

QList<qint64> ContactsController::getBlockedContactsList(
    BlockedContactsListDelegate blockedListDelegate) {
    auto holder = std::make_shared<BlockedContactsListDelegate>(std::move(blockedListDelegate));
    QList<qint64> ids;
    contactsModel_->getBlockedContactsList(
        ids, [holder](QList<qint64> const& list) { holder->callOnce(list); });
    return ids;
}

void ContactsController::requestBlockedContactsList() {
    QList<qint64> discarded;
    QPointer<ContactsController> self(this);
    contactsModel_->getBlockedContactsList(discarded, [self](QList<qint64> const& list) {
        if (self) {
            emit self->callbackBlockedContactsListResult(list);
        }
    });
}

qlonglong ContactsController::getMyContactId() {
    return accountModel_ && accountModel_->isPresent() ? accountModel_->getSelfContactId() : 0;
}

// ---- Queries ----------------------------------------------------------------------------------

StringResult ContactsController::getContactName(qlonglong contactId) {
    return query<StringResult, QString>(
        [&](QString& v) { return contactsModel_->getContactName(contactId, v); });
}

StringResult ContactsController::getContactCompany(qlonglong contactId) {
    return query<StringResult, QString>(
        [&](QString& v) { return contactsModel_->getContactCompany(contactId, v); });
}

StringResult ContactsController::getContactDisplayName(qlonglong contactId) {
    return query<StringResult, QString>(
        [&](QString& v) { return contactsModel_->getContactDisplayName(contactId, v); });
}

ByteArrayResult ContactsController::getContactPhoto(qlonglong contactId) {
    return getContactSmallAvatarV2(contactId);
}

ByteArrayResult ContactsController::getContactBigAvatarV2(qlonglong contactId) {
    ByteArrayResult result;
    QByteArray bytes;
    const int r = contactsModel_->getContactBigAvatar(contactId, bytes);
    if (r == 0) {
        result.result = 0;
        result.value = bytes;
    } else if (r == 3) {
        contactsModel_->requestContactAvatar(contactId);
        result = getContactSmallAvatarV2(contactId);
    }
    return result;
}

ByteArrayResult ContactsController::getContactSmallAvatarV2(qlonglong contactId) {
    return query<ByteArrayResult, QByteArray>(
        [&](QByteArray& v) { return contactsModel_->getContactSmallAvatar(contactId, v); });
}

CredentialListResult ContactsController::getContactKnownCredentials(qlonglong contactId) {
    return query<CredentialListResult, QList<Credential>>([&](QList<Credential>& v) {
        return contactsModel_->getContactKnownCredentials(contactId, v);
    });
}

ByteArrayResult ContactsController::getContactHash(qlonglong contactId) {
    return query<ByteArrayResult, QByteArray>(
        [&](QByteArray& v) { return contactsModel_->getContactHash(contactId, v); });
}

BoolResult ContactsController::isContactRegistered(qlonglong contactId) {
    return query<BoolResult, bool>(
        [&](bool& v) { return contactsModel_->isContactRegistered(contactId, v); });
}

BoolResult ContactsController::isContactAuthorized(qlonglong contactId) {
    return query<BoolResult, bool>(
        [&](bool& v) { return contactsModel_->isContactAuthorized(contactId, v); });
}

BoolResult ContactsController::isContactBlocked(qlonglong contactId) {
    return query<BoolResult, bool>(
        [&](bool& v) { return contactsModel_->isContactBlocked(contactId, v); });
}

BoolResult ContactsController::isContactFavorites(qlonglong contactId) {
    return query<BoolResult, bool>(
        [&](bool& v) { return contactsModel_->isContactFavorites(contactId, v); });
}

BoolResult ContactsController::isContactInvited(qlonglong contactId) {
    return query<BoolResult, bool>(
        [&](bool& v) { return contactsModel_->isContactInvited(contactId, v); });
}

BoolResult ContactsController::inContactsList(qlonglong contactId) {
    BoolResult result;
    bool hidden = false;
    if (contactsModel_->isContactHidden(contactId, hidden) == 0) {
        result.result = 0;
        result.value = !hidden;
    }
    return result;
}

ContactInfoResult ContactsController::getContactInfo(qlonglong contactId) {
    return query<ContactInfoResult, ContactInfo>(
        [&](ContactInfo& v) { return contactsModel_->getContactInfo(contactId, v); });
}

Int64Result ContactsController::getContactColorId(qlonglong chatId) {
    return query<Int64Result, qint64>(
        [&](qint64& v) { return contactsModel_->getContactColorId(chatId, v); });
}

Int64Result ContactsController::getSupportContactId() {
    const std::pair<bool, qint64> info = contactsModel_->getSupportContactIdInfo();
    Int64Result result;
    if (info.first) {
        result.result = 0;
        result.value = info.second;
    } else {
        result.result = 1;
        result.value = -1;
    }
    return result;
}

qlonglong ContactsController::getPaybotContactId() {
    return contactsModel_->getId(credentialHash(QStringLiteral("paybot")));
}

// ---- Server requests --------------------------------------------------------------------------

template <typename Fn>
void ContactsController::searchAnsweringNoWaiter(Fn fn) {
    const qint64 outer = searchInCall_;
    searchInCall_ = -1;
    fn();
    searchInCall_ = outer;
}

void ContactsController::requestContactSearch(QString credential) {
    qCDebug(lcContactsController).noquote()
        << objectName() << "ContactsController::requestContactSearch" << credential;
    searchAnsweringNoWaiter([&] { contactsModel_->requestContactSearch(credential, false); });
}

void ContactsController::requestContactSearchV2(QString credential, bool needIgnoreMyContact) {
    qCDebug(lcContactsController).noquote()
        << objectName() << "requestContactSearchV2" << (needIgnoreMyContact ? "true" : "false");
    searchAnsweringNoWaiter(
        [&] { contactsModel_->requestContactSearch(credential, needIgnoreMyContact); });
}

APIResult ContactsController::sendMyActivityToContact(qlonglong contactId, ChatActivity activity) {
    return contactsModel_->sendMyActivityToContact(contactId, activity) == 0 ? APIResult::Ok
                                                                             : APIResult::InvalidId;
}

void ContactsController::requestPublishMyContactV2() {
    contactsModel_->requestPublishContactV2(getMyContactId());
}

void ContactsController::requestContactUpdate(qlonglong contactId) {
    contactsModel_->requestContactUpdate(contactId);
}

void ContactsController::sendImportContactsFromAddressbook(
    qlonglong contactsCount, QString contactsData, ImportContactsFromAddressbookDelegate delegate) {
    qCDebug(lcContactsController).noquote() << objectName() << "sendImportContactsFromAddressbook"
                                            << contactsCount << contactsData.size();
    if (QThread::currentThread() != thread()) {
        QPointer<ContactsController> self(this);
        postCall(this, [self, contactsCount, contactsData, delegate]() {
            if (self) {
                self->sendImportContactsFromAddressbook(contactsCount, contactsData, delegate);
            }
        });
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        contactsModel_.get(), &ContactsModelInterface::callbackImportContactsFromAddressbookResult,
        contactsModel_.get(),
        [this, delegate, connection](bool ok, qint64 imported) {
            if (!*connection) {
                return;
            }
            disconnect(*connection);
            *connection = QMetaObject::Connection();
            qCDebug(lcContactsController).noquote() << objectName() << "call delegate";
            delegate.callOnce(ok, imported);
        },
        Qt::DirectConnection);
    int sent = 0;
    contactsModel_->sendImportContactsFromAddressbook(contactsCount, contactsData, &sent);
    qCDebug(lcContactsController).noquote() << objectName() << "sendImportContactsFromAddressbook"
                                            << "sent" << sent;
}

// ---- Record data ------------------------------------------------------------------------------

std::shared_ptr<Disposer> ContactsController::requestContactRecordData(
    qint64 contactId, const std::shared_ptr<GetContactRecordListener>& listener) {
    auto disposer = std::make_shared<DisposerImpl>();
    {
        std::lock_guard<std::mutex> guard(pendingMutex_);
        pendingRequests_.append(disposer);
    }
    const std::shared_ptr<CancellationToken> token = disposer->cancelToken();
    postCall(this, [this, contactId, token, listener, disposer]() {
        ContactRecordEntity entity;
        entity.contactId = contactId;
        const StringResult name = getContactName(contactId);
        if (name.result == 0) {
            entity.name = name.value;
        }
        if (token->isCancelled()) {
            return;
        }
        const CredentialListResult credentials = getContactKnownCredentials(contactId);
        if (credentials.result != 0 || credentials.value.isEmpty()) {
            NUVARO_DCHECK(false, "");
        } else {
            entity.credential = credentials.value.first();
        }
        if (token->isCancelled()) {
            return;
        }
        const StringResult displayName = getContactDisplayName(contactId);
        if (displayName.result == 0) {
            entity.displayName = displayName.value;
        }
        if (token->isCancelled()) {
            return;
        }
        const StringResult company = getContactCompany(contactId);
        if (company.result == 0) {
            entity.company = company.value;
        }
        if (token->isCancelled()) {
            return;
        }
        const ByteArrayResult avatar = getContactSmallAvatarV2(contactId);
        if (avatar.result == 0) {
            entity.smallAvatar = avatar.value;
        }
        if (token->isCancelled() || !uiInterchangeThread_) {
            return;
        }
        postCallInThread(uiInterchangeThread_.get(), [entity, listener, token, disposer]() {
            if (token->isCancelled() || !listener) {
                return;
            }
            listener->then(entity, token);
        });
    });
    return disposer;
}

void ContactsController::cancelAllContactsRequests() {
    QVector<std::weak_ptr<Disposer>> taken;
    {
        std::lock_guard<std::mutex> guard(pendingMutex_);
        taken.swap(pendingRequests_);
    }
    for (int i = taken.size() - 1; i >= 0; --i) {
        if (const std::shared_ptr<Disposer> disposer = taken.at(i).lock()) {
            disposer->dispose();
        }
    }
}

// ---- Sorted contacts view ---------------------------------------------------------------------

std::shared_ptr<ContactsRecordViewModel> ContactsController::sortedContactsView() const {
    std::lock_guard<std::mutex> guard(viewMutex_);
    return sortedView_;
}

void ContactsController::requestSortedByNameContactsRecordsDataVM(
    std::shared_ptr<GetRecordListDataViewModelListener> callback) {
    // The model is read only on its own thread.
    if (QThread::currentThread() != thread()) {
        QPointer<ContactsController> self(this);
        postCall(this, [self, callback]() {
            if (self) {
                self->requestSortedByNameContactsRecordsDataVM(callback);
            }
        });
        return;
    }
    // The names are read here, on the core thread, before the work moves on.
    QList<QPair<qint64, QString>> entries;
    if (!sortedContactsView()) {
        for (qint64 id : getContactsList()) {
            const StringResult name = getContactDisplayName(id);
            if (name.result == 0) {
                entries.append({id, name.value});
            }
        }
    }
    if (!uiInterchangeThread_) {
        return;
    }
    std::weak_ptr<ContactsController> weakSelf = weak_from_this();
    postCallInThread(uiInterchangeThread_.get(), [weakSelf, callback, entries]() {
        if (const std::shared_ptr<ContactsController> self = weakSelf.lock()) {
            self->deliverSortedView(callback, entries);
        }
    });
}

void ContactsController::deliverSortedView(
    const std::shared_ptr<GetRecordListDataViewModelListener>& callback,
    const QList<QPair<qint64, QString>>& entries) {
    std::shared_ptr<ContactsRecordViewModel> view;
    {
        std::lock_guard<std::mutex> guard(viewMutex_);
        view = sortedView_;
        if (!view) {
            QMultiMap<QChar, qint64> byFirstChar;
            for (const QPair<qint64, QString>& entry : entries) {
                // A later entry of a key goes in front of the earlier ones.
                byFirstChar.insert(entry.second.isEmpty() ? QChar(0) : entry.second.at(0),
                                   entry.first);
            }
            // Dies on this thread whoever lets it go last.
            view = make_shared_delete_later<ContactsRecordViewModel>(byFirstChar);
            connectView(view);
            sortedView_ = view;
        }
    }
    if (callback) {
        callback->then(view);
    }
}

void ContactsController::connectView(const std::shared_ptr<ContactsRecordViewModel>& view) {
    // The handlers run on the core thread, inside the emission, where the contact data may be
    // read; what they found travels to the view's thread with the call.
    std::weak_ptr<ContactsRecordViewModel> weakView = view;
    ContactsRecordViewModel* target = view.get();
    auto toView = [target, weakView](std::function<void(ContactsRecordViewModel&)> fn) {
        postCall(target, [weakView, fn = std::move(fn)]() {
            if (const std::shared_ptr<ContactsRecordViewModel> alive = weakView.lock()) {
                fn(*alive);
            }
        });
    };
    viewConnections_ << connect(
        this, &ContactsGeneratedInterface::callbackContactRemoved, this,
        [toView](qlonglong id) {
            toView([id](ContactsRecordViewModel& v) { v.onContactRemoved(id); });
        },
        Qt::DirectConnection);
    viewConnections_ << connect(
        this, &ContactsGeneratedInterface::callbackContactAdded, this,
        [this, toView](qlonglong id) {
            const StringResult name = getContactDisplayName(id);
            if (name.result != 0 || name.value.isEmpty()) {
                return;
            }
            const QString displayName = name.value;
            toView([id, displayName](ContactsRecordViewModel& v) {
                v.onContactAdded(id, displayName);
            });
        },
        Qt::DirectConnection);
    viewConnections_ << connect(
        this, &ContactsGeneratedInterface::callbackContactChanged, this,
        [this, toView](qlonglong id, ContactChangedField) {
            bool hidden = false;
            bool blocked = false;
            if (contactsModel_->isContactHidden(id, hidden) != 0 ||
                contactsModel_->isContactBlocked(id, blocked) != 0) {
                return;
            }
            const bool shown = !hidden && !blocked;
            const StringResult name = shown ? getContactDisplayName(id) : StringResult();
            const bool named = name.result == 0 && !name.value.isEmpty();
            const QString displayName = name.value;
            toView([id, shown, named, displayName](ContactsRecordViewModel& v) {
                const bool held = bool(v.getRecordArrayIndexById(id));
                if (!shown) {
                    if (held) {
                        v.onContactRemoved(id);
                    }
                } else if (named) {
                    if (held) {
                        v.onContactChanged(id, displayName);
                    } else {
                        v.onContactAdded(id, displayName);
                    }
                }
            });
        },
        Qt::DirectConnection);
}

}  // namespace CoreApi
