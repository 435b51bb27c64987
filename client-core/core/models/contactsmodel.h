#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <memory>

#include "core/api/contactsserverapiinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/types/contact.h"
#include "core/network/contactlistrecord.h"

class CoreThread;
class ErrorsReportsApiInterface;
class LocalContactsStorageInterface;
class LocalSettingsStorageInterface;
class QLoggingCategory;

namespace CoreApi {
class AccountModelInternalInterface;
class CoreStateGeneratedInterface;
class PlatformInterface;
class StateDispatcherInterface;
}  // namespace CoreApi

namespace nuvaro {
class LocalContactsUnencryptedStorageInterface;
}

const QLoggingCategory& lcContactsModel();

// Every contact of the account in memory over the contacts storage: two maps (by id and by
// credential hash) share one record per contact. The operations live in contactsmodel*.cpp:
// records and identity here, adding and lists in _lists, the block list and avatars in
// _blocking, the server synchronisation in _sync. Runs on CoreExecutionThread; the contacts
// server API answers from ServerConnectionThread through queued signals.
class ContactsModel : public ContactsModelInterface {
    Q_OBJECT
public:
    using ContactPtr = std::shared_ptr<_Contact>;

    ContactsModel(const std::shared_ptr<CoreThread>& thread,
                  const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                  const std::shared_ptr<ContactsServerApiInterface>& contactsServerApi,
                  const std::shared_ptr<LocalContactsStorageInterface>& contactsStorage,
                  const std::shared_ptr<nuvaro::LocalContactsUnencryptedStorageInterface>&
                      unencryptedContactsStorage,
                  const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
                  const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
                  const std::shared_ptr<ErrorsReportsApiInterface>& errorsReports,
                  const std::shared_ptr<CoreApi::PlatformInterface>& platform);
    ~ContactsModel() override;

    static constexpr const char* kSupportAccount = "support_bot";
    static constexpr const char* kAnonymous = "Anonymous";
    static constexpr const char* kSettingsSection = "Contacts";
    static constexpr const char* kListTimestampKey = "SettingsContactsListLastUpdateTimestamp";
    // Immediate re-requests of one contact's vCard after the server failed it.
    static constexpr int kMaxUpdateRetries = 4;

    // SHA-256 of the UTF-8 of the lower-cased text.
    static QByteArray credentialHash(const QString& text);
    // Lower-case hex MD5 of hash followed by the decimal salt.
    static QByteArray saltedKey(const QByteArray& hash, qint64 salt);
    // Empty when the text is not a phone number.
    static QString normalizePhoneNumber(const QString& phone, bool strict);
    // The name, company and avatar of a commentator's packed card; false when it is short
    // (the fields past the end read as empty).
    static bool readCommentatorVCard(const QByteArray& data, QString& name, QString& company,
                                     QByteArray& avatar);
    // The logins addPredefinedContacts adds; none unless configured.
    static void setPredefinedLogins(const QStringList& logins);

    ContactPtr getContactByContactId(qint64 id) const;
    ContactPtr getContactByCredentialHash(const QByteArray& hash) const;

    // ContactIdHashConverterInterface
    QByteArray getHash(qint64 contactId) override;
    qint64 getId(const QByteArray& hash) override;
    std::pair<qint64, QString> getIdAndName(const QByteArray& hash) override;
    bool isContactBlocked(const QByteArray& hash) override;
    utility::optional<long long> getIdQuery(const ContactByHashQuery& query) override;
    qint64 getMyId() override;
    QByteArray getMyHash() override;
    quint64 getMyDeviceHash() override;
    void requestAddContactAndUpdate(const QByteArray& hash,
                                    std::function<void(utility::optional<long long>)> done,
                                    bool keepHidden) override;
    qint64 addHiddenContact(const QByteArray& hash, const QString& name,
                            const QString& company) override;

    // ContactsModelInterface
    AddNewContactResult addNewContact(const QList<CoreApi::Credential>& credentials,
                                      bool registered, qint64& id) override;
    AddNewContactResult addNewContact(const QList<CoreApi::Credential>& credentials,
                                      qint64& id) override;
    AddNewContactResult addNewRegisteredContact(const CoreApi::Credential& credential,
                                                qint64& id) override;
    int addNewRegisteredContactByHash(const QByteArray& hash, qint64& id) override;
    int addRegisteredContactFullData(const CoreApi::Credential& credential, const QString& name,
                                     const QString& company,
                                     utility::optional<QByteArray> smallAvatar, qint64& id,
                                     utility::optional<QByteArray> bigAvatar) override;
    int addCommentatorContact(const QByteArray& hash, const QByteArray& vCardData,
                              qint64& id) override;
    int addFoundContact(qint64 id) override;
    void removeFoundContacts(QList<qint64>& removed) override;
    void takeInStoredContacts() override;
    int removeContact(qint64 id) override;
    void addPredefinedContacts() override;
    void requestAddContactWithDataByOriginHash(
        const QByteArray& hash, std::function<void(utility::optional<long long>)> done,
        bool keepHidden) override;

    int updateContactNameStrings(qint64 id, const QString& name, const QString& company,
                                 bool byUser) override;
    int updateContactSmallAvatar(qint64 id, const QByteArray& avatar, bool byUser,
                                 bool notify) override;
    int updateContactBigAvatar(qint64 id, const QByteArray& avatar, bool byUser,
                               bool notify) override;
    int updateContactRegistered(const QByteArray& hash, bool registered) override;
    int updateContactAuthorized(qint64 id, bool value) override;
    int updateContactBlocked(qint64 id, bool blocked, bool local) override;
    int updateContactFavorites(qint64 id, bool value) override;
    int updateContactInvited(qint64 id, bool value) override;
    int updateContactFound(qint64 id, bool value) override;
    int updateContactHidden(qint64 id, bool hidden, bool local) override;
    int updateContactLastQuery(qint64 id) override;
    int updateCredentialOriginal(qint64 id, const QByteArray& hash, const QString& original,
                                 bool& changed) override;
    void loadContactBigAvatarToCache(qint64 id) override;

    void getContactsList(QList<qint64>& ids) override;
    void getContactsListFiltered(const QString& filter, QList<qint64>& ids) override;
    void getContactsListSorted(QList<qint64>& ids, CoreApi::SortingOrder order,
                               const QString& filter) override;
    void getBlockedContactsList(QList<qint64>& ids,
                                std::function<void(QList<qint64> const&)> done) override;
    qint64 getVisibleContactsCount() override;
    std::pair<bool, qint64> getSupportContactIdInfo() override;

    int getContactName(qint64 id, QString& value) override;
    int getContactDisplayName(qint64 id, QString& value) override;
    int getContactCompany(qint64 id, QString& value) override;
    int getContactSmallAvatar(qint64 id, QByteArray& value) override;
    int getContactBigAvatar(qint64 id, QByteArray& value) override;
    int getContactKnownCredentials(qint64 id, QList<CoreApi::Credential>& value) override;
    int getContactHash(qint64 id, QByteArray& value) override;
    int getContactIdBySaltedHash(const QByteArray& saltedHash, qint64& id) override;
    int isContactRegistered(qint64 id, bool& value) override;
    int isContactAuthorized(qint64 id, bool& value) override;
    using ContactsModelInterface::isContactBlocked;
    int isContactBlocked(qint64 id, bool& value) override;
    int isContactFavorites(qint64 id, bool& value) override;
    int isContactInvited(qint64 id, bool& value) override;
    int isContactHidden(qint64 id, bool& value) override;
    int isContactNeedUpdate(qint64 id, bool& value) override;
    int getContactLastQuery(qint64 id, QDateTime& value) override;
    int getContactColorId(qint64 id, qint64& value) override;
    int getContactInfo(qint64 id, CoreApi::ContactInfo& info) override;

    void requestContactAvatar(qint64 id) override;
    void requestContactUpdate(qint64 id) override;
    void requestContactUpdate(qint64 id, std::function<void(bool)> done) override;
    const ContactRecoveryProgress& getCurrentRecoveryProgress() override;
    void requestGetContactList() override;

    // ---- Search, own profile, activity and the address-book import ----
    void requestContactSearch(const QString& text, bool excludeSelf) override;
    void requestContactSearchByHash(const QByteArray& hash, const QString& text) override;
    void requestPublishContactV2(qint64 contactId) override;
    int sendMyActivityToContact(qint64 contactId, CoreApi::ChatActivity activity) override;
    bool sendImportContactsFromAddressbook(qint64 contactsCount, const QString& data,
                                           int* importCount) override;
    bool markContactAsSynchronized(const QString& credential) override;
    static bool parseContactsDataString(const QString& data, QList<_ContactSync>* entries,
                                        qint64* credentialsCount, int format,
                                        qint64* duplicatesCount);
    // Fields per address-book entry.
    enum ContactSyncFormat : int { IdAndCredential = 0, FullEntry = 1 };

    // One import session between the server's count and the vCards it sends.
    struct ImportContactsFromAddressbookResultData {
        qint64 sessionId = 0;
        qint64 importedContactsCount = 0;
        qint64 receivedContactsCount = 0;
        qint64 potentialContactsCount = 0;
    };

    // The two phases that mirror a contact's salted keys into the unencrypted store around a
    // write of the encrypted storage. Each phase is one transaction of that store.
    bool addContactSaltedHashesBEGIN(qint64 id);
    bool addContactSaltedHashesFINISH(qint64 id);
    bool removeContactSaltedHashesBEGIN(const ContactPtr& contact);
    bool removeContactSaltedHashesFINISH(const ContactPtr& contact);

public slots:
    void onProfileUpdated(const QByteArray& userHash) override;
    void onProfileUpdatedV2(const QByteArray& userHash, const QByteArray& vCardData) override;
    void onContactUpdatedOnOtherDevice() override;
    void onUserJoinedMessenger(const QByteArray& joinedUserLoginHash,
                               const QByteArray& joinedUserVCard) override;
    void onContactListImported() override;
    void onImportContactsFromAddressbookData(qint64 sessionId, const QList<QByteArray>& data,
                                             std::function<void()> onSuccess) override;
    void onUserActivityReceivedInternal(QByteArray senderHash, CoreApi::ChatActivity activity);
    void onPublishMyVCardResultInternal(ContactsServerApiInterface::PublishMyVCardResult result);
    void ImportContactsFromAddressbookResult(qlonglong sessionId,
                                             ContactsServerApiInterface::GetFromServerResult result,
                                             qlonglong importedContactsCount,
                                             qlonglong potentialContactsCount,
                                             qlonglong errorcode);

    void onBlockedContactsListReceived(qulonglong opaqueData,
                                       ContactsServerApiInterface::BlockListResult result,
                                       QByteArrayList blockList);
    void onAddContactToBlockListResult(qulonglong opaqueData,
                                       ContactsServerApiInterface::BlockListResult result);
    void onRemoveContactFromBlockListResult(qulonglong opaqueData,
                                            ContactsServerApiInterface::BlockListResult result);
    void onGetUserAvatarResult(QByteArray loginHash,
                               ContactsServerApiInterface::GetFromServerResult result,
                               QByteArray avatar);
    void onGetContactAvatarResult(QByteArray loginHash,
                                  ContactsServerApiInterface::GetFromServerResult result,
                                  QByteArray avatar);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState);
    void onGetContactListResult(QList<ContactListRecord> contacts,
                                ContactsServerApiInterface::GetFromServerResult result);
    void onGetUserVCardResultInternal(QByteArray loginHash,
                                      ContactsServerApiInterface::GetFromServerResult result,
                                      ContactsServerApiInterface::VCard vCard);
    void onGetUserVCardResult(QByteArray loginHash,
                              ContactsServerApiInterface::GetFromServerResult result,
                              ContactsServerApiInterface::VCard vCard);
    void onGetContactVCardResult(QByteArray loginHash,
                                 ContactsServerApiInterface::GetFromServerResult result,
                                 ContactsServerApiInterface::VCard vCard);

private:
    using VCard = ContactsServerApiInterface::VCard;

    void loadContacts();
    static QString displayNameOf(const _Contact& contact);
    static QByteArray registeredHashOf(const _Contact& contact);
    static QString registeredOriginalOf(const _Contact& contact);
    // The hash a vCard update of the contact would ask for; empty when none can be.
    QByteArray updateHashOf(const ContactPtr& contact, bool markRegistered);
    // Credentials of a server vCard whose hash matches their text, or, without text, whose hash
    // is the one asked for; the others are dropped.
    static QList<ContactsServerApiInterface::ContactCredential> checkedCredentials(
        const VCard& vCard, const QByteArray& askedHash);
    void replaceCredentials(const ContactPtr& contact,
                            const QList<ContactsServerApiInterface::ContactCredential>& creds);
    VCard vCardOf(const _Contact& contact, bool withCredentials) const;
    // The salted keys go in (or out) around the encrypted write of the blocked flag. False,
    // both stores as before, when a phase or the write fails.
    bool mirrorBlocked(const ContactPtr& contact, bool blocked,
                       const std::function<bool()>& encryptedWrite);
    // Reconciling with the server: the record follows whatever the storages answer.
    void setBlockedAnyway(const ContactPtr& contact, bool blocked);
    void setFlagStored(const ContactPtr& contact, bool _Contact::*flag, bool value,
                       bool (LocalContactsStorageInterface::*write)(qint64, bool));
    void showContact(const ContactPtr& contact);
    bool fetchingIdle() const;
    void clearFetchingWhenIdle();
    void setFetching(const char* description);
    void setProgressState(int state);
    void storeListTimestamp(qint64 timestamp);
    void fetchContact();
    void processAsUpdateResult(qint64 contactId, const QByteArray& askedHash, const VCard& vCard,
                               ContactsServerApiInterface::GetFromServerResult result,
                               bool keepTexts = false);
    void drainAvatarQueue();
    void finishBlockedList(qint64 generation);
    // Blocks made on the account's other devices, learnt on coming online. That request goes
    // with an opaque of its own, the model's address, which the connection's counter never
    // reaches.
    quint64 onlineBlockListOpaque() const { return quint64(reinterpret_cast<quintptr>(this)); }
    void takeInServerBlocks(const QByteArrayList& blockList);

    // Search, publishing and import.
    void processAsSearchResult(const QByteArray& searchedHash, const VCard& vCard,
                               ContactsServerApiInterface::GetFromServerResult result);
    void restoreOwnAvatars();
    void sendPublish(qint64 contactId);
    void completeImportSession(qint64 sessionId);

    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<ContactsServerApiInterface> contactsServerApi_;
    std::shared_ptr<LocalContactsStorageInterface> contactsStorage_;
    std::shared_ptr<nuvaro::LocalContactsUnencryptedStorageInterface> unencryptedStorage_;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel_;
    std::shared_ptr<LocalSettingsStorageInterface> settingsStorage_;
    std::shared_ptr<ErrorsReportsApiInterface> errorsReports_;
    std::shared_ptr<CoreApi::PlatformInterface> platform_;

    QHash<qint64, ContactPtr> contactsById_;
    QHash<QByteArray, ContactPtr> contactsByHash_;
    QHash<qint64, QByteArray> bigAvatarCache_;

    QHash<QByteArray, qint64> pendingRequests_;
    // The own name and company when the own card was asked for: its answer does not undo a
    // rename made here while it was on its way.
    utility::optional<QPair<QString, QString>> ownTextsAsked_;
    QHash<qint64, int> updateRetries_;
    QList<qint64> deferredUpdates_;
    // Updates lost with the connection: asked again when it is back, not while it is still
    // going down (that would fail again at once, once per state change).
    QList<qint64> updatesLostOffline_;
    QList<qint64> needUpdateAvatarQueue_;
    QList<ContactListRecord> fetchQueue_;
    QSet<QByteArray> queuedHashes_;
    utility::optional<ContactListRecord> currentRecord_;
    ContactRecoveryProgress recoveryProgress_;
    bool online_ = false;
    bool importingAccountData_ = false;
    bool skipSyncedContacts_ = false;
    bool needUpdateOwnVcard_ = false;

    QList<qint64> blockedContacts_;
    std::function<void(QList<qint64> const&)> blockedListCallback_;
    // Each block list answer starts a new round; late completions of an older one are dropped.
    qint64 blockedListGeneration_ = 0;
    int blockedListOutstanding_ = 0;

    bool supportContactKnown_ = false;
    qint64 supportContactId_ = -1;
    qint64 nextCommentatorId_ = -2;

    // Search, publishing and import.
    QHash<QByteArray, QString> pendingSearches_;
    bool publishInProgress_ = false;
    // The own contact whose publish waits for its big picture from the server, 0 for none.
    qint64 publishAwaitingBigAvatar_ = 0;
    QHash<qint64, std::shared_ptr<ImportContactsFromAddressbookResultData>> importResults_;
};
