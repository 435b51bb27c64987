#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <utility>

#include "core/models/contactidhashconverterinterface.h"
#include "core/models/types/chatactivity.h"
#include "core/models/types/contactresults.h"
#include "core/utils/optional.h"

// The core's registry of people: contact records, adding and listing, the block list, avatars
// and the synchronisation with the server. Lives on CoreExecutionThread. Operations on one
// contact answer 0 on success, 1 when no contact has the id (or hash), 2 when the storage
// refused the change.
class ContactsModelInterface : public ContactIdHashConverterInterface {
    Q_OBJECT
public:
    enum AddNewContactResult : int {
        Added = 0,
        // A contact holds one of the credentials; its id is given.
        Exists = 1,
        StorageFailure = 2,
    };

    explicit ContactsModelInterface(bool dropQueuedCalls)
        : ContactIdHashConverterInterface(dropQueuedCalls) {}
    ~ContactsModelInterface() override = default;

    // Adding. Only the first one may be called from another thread: it waits for the model's.
    virtual AddNewContactResult addNewContact(const QList<CoreApi::Credential>& credentials,
                                              bool registered, qint64& id) = 0;
    virtual AddNewContactResult addNewContact(const QList<CoreApi::Credential>& credentials,
                                              qint64& id) = 0;
    virtual AddNewContactResult addNewRegisteredContact(const CoreApi::Credential& credential,
                                                        qint64& id) = 0;
    virtual int addNewRegisteredContactByHash(const QByteArray& hash, qint64& id) = 0;
    virtual int addRegisteredContactFullData(const CoreApi::Credential& credential,
                                             const QString& name, const QString& company,
                                             utility::optional<QByteArray> smallAvatar, qint64& id,
                                             utility::optional<QByteArray> bigAvatar) = 0;
    // 0 added (a negative id for this run only), 1 exists, 2 empty hash.
    virtual int addCommentatorContact(const QByteArray& hash, const QByteArray& vCardData,
                                      qint64& id) = 0;
    virtual int addFoundContact(qint64 id) = 0;
    virtual void removeFoundContacts(QList<qint64>& removed) = 0;
    virtual int removeContact(qint64 id) = 0;
    virtual void addPredefinedContacts() = 0;
    // Takes in contacts written to the storage past the model (a restored backup): new ones, and
    // hidden ones the storage now shows, are announced with callbackContactAdded.
    virtual void takeInStoredContacts() = 0;
    virtual void requestAddContactWithDataByOriginHash(
        const QByteArray& hash, std::function<void(utility::optional<long long>)> done,
        bool keepHidden) = 0;

    // Setters.
    virtual int updateContactNameStrings(qint64 id, const QString& name, const QString& company,
                                         bool byUser) = 0;
    virtual int updateContactSmallAvatar(qint64 id, const QByteArray& avatar, bool byUser,
                                         bool notify) = 0;
    virtual int updateContactBigAvatar(qint64 id, const QByteArray& avatar, bool byUser,
                                       bool notify) = 0;
    virtual int updateContactRegistered(const QByteArray& hash, bool registered) = 0;
    virtual int updateContactAuthorized(qint64 id, bool value) = 0;
    virtual int updateContactBlocked(qint64 id, bool blocked, bool local) = 0;
    virtual int updateContactFavorites(qint64 id, bool value) = 0;
    virtual int updateContactInvited(qint64 id, bool value) = 0;
    virtual int updateContactFound(qint64 id, bool value) = 0;
    virtual int updateContactHidden(qint64 id, bool hidden, bool local) = 0;
    virtual int updateContactLastQuery(qint64 id) = 0;
    virtual int updateCredentialOriginal(qint64 id, const QByteArray& hash, const QString& original,
                                         bool& changed) = 0;
    virtual void loadContactBigAvatarToCache(qint64 id) = 0;

    // Lists; each appends.
    virtual void getContactsList(QList<qint64>& ids) = 0;
    virtual void getContactsListFiltered(const QString& filter, QList<qint64>& ids) = 0;
    virtual void getContactsListSorted(QList<qint64>& ids, CoreApi::SortingOrder order,
                                       const QString& filter) = 0;
    // The locally blocked ids now; done with the server's list later.
    virtual void getBlockedContactsList(QList<qint64>& ids,
                                        std::function<void(QList<qint64> const&)> done) = 0;
    virtual qint64 getVisibleContactsCount() = 0;
    // (known, id).
    virtual std::pair<bool, qint64> getSupportContactIdInfo() = 0;

    // Getters: 0 and the value, or 1 with the out-argument untouched.
    virtual int getContactName(qint64 id, QString& value) = 0;
    virtual int getContactDisplayName(qint64 id, QString& value) = 0;
    virtual int getContactCompany(qint64 id, QString& value) = 0;
    virtual int getContactSmallAvatar(qint64 id, QByteArray& value) = 0;
    // 3: only the small avatar was found.
    virtual int getContactBigAvatar(qint64 id, QByteArray& value) = 0;
    virtual int getContactKnownCredentials(qint64 id, QList<CoreApi::Credential>& value) = 0;
    // 2 when none of the contact's credentials is registered.
    virtual int getContactHash(qint64 id, QByteArray& value) = 0;
    virtual int getContactIdBySaltedHash(const QByteArray& saltedHash, qint64& id) = 0;
    virtual int isContactRegistered(qint64 id, bool& value) = 0;
    virtual int isContactAuthorized(qint64 id, bool& value) = 0;
    using ContactIdHashConverterInterface::isContactBlocked;
    virtual int isContactBlocked(qint64 id, bool& value) = 0;
    virtual int isContactFavorites(qint64 id, bool& value) = 0;
    virtual int isContactInvited(qint64 id, bool& value) = 0;
    virtual int isContactHidden(qint64 id, bool& value) = 0;
    virtual int isContactNeedUpdate(qint64 id, bool& value) = 0;
    virtual int getContactLastQuery(qint64 id, QDateTime& value) = 0;
    virtual int getContactColorId(qint64 id, qint64& value) = 0;
    virtual int getContactInfo(qint64 id, CoreApi::ContactInfo& info) = 0;

    // The server.
    virtual void requestContactAvatar(qint64 id) = 0;
    virtual void requestContactUpdate(qint64 id) = 0;
    virtual void requestContactUpdate(qint64 id, std::function<void(bool)> done) = 0;
    virtual const ContactRecoveryProgress& getCurrentRecoveryProgress() = 0;
    virtual void requestGetContactList() = 0;

    // Search, the own profile, activity and the address-book import.
    virtual void requestContactSearch(const QString& text, bool excludeSelf) = 0;
    virtual void requestContactSearchByHash(const QByteArray& hash, const QString& text) = 0;
    virtual void requestPublishContactV2(qint64 contactId) = 0;
    // 0 sent, 1 no such contact, 2 no registered credential to send to.
    virtual int sendMyActivityToContact(qint64 contactId, CoreApi::ChatActivity activity) = 0;
    // contactsCount: the entries the platform delivered; importCount: the entries sent.
    virtual bool sendImportContactsFromAddressbook(qint64 contactsCount, const QString& data,
                                                   int* importCount) = 0;
    virtual bool markContactAsSynchronized(const QString& credential) = 0;

signals:
    void callbackContactUpdateResult(qint64 contactId, CoreApi::UpdateContactResult result);
    void callbackContactChanged(qint64 contactId, CoreApi::ContactChangedField changeDetails);
    void callbackContactAdded(qint64 contactId);
    void callbackContactRemoved(qint64 contactId);
    void callbackContactsRecoveryProgressChanged(ContactRecoveryProgress progress);
    void callbackUserJoinedMessenger(QString userCredential);
    void callbackContactSearchResult(qint64 contactId, CoreApi::SearchContactResult result);
    void callbackPublishContactResult(CoreApi::PublishContactResult result);
    void callbackUserActivityReceived(qint64 contactId, CoreApi::ChatActivity activity);
    void callbackImportContactsFromAddressbookResult(bool result, qint64 importedContactsCount);
    // Emitted just before callbackContactSearchResult, naming the hash that was searched for.
    void callbackContactSearchResultForHash(QByteArray hash, qint64 contactId,
                                            CoreApi::SearchContactResult result);
};
