#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <memory>

#include "core/components/corecomponent.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/datamodels/recordlistdataviewmodel.h"
#include "core/models/types/chatactivity.h"
#include "core/models/types/contact.h"
#include "core/models/types/contactresults.h"
#include "core/utils/delegate.h"
#include "core/utils/optional.h"

namespace CoreApi {

class CancellationToken;
class Disposer;

struct CredentialListResult {
    int result = 1;
    QList<CoreApi::Credential> value;
};
struct ContactInfoResult {
    int result = 1;
    CoreApi::ContactInfo value;
};

enum class APIResult : int {
    Ok = 0,
    InvalidId = 1,
};

enum class UpdateAvatarResult : int {
    Success = 0,
    AvatarOversize = 1,
    IdNotFound = 2,
    UnknownError = 3,
};

enum class AddContactByHashResult : int {
    // Found and now in the contact list.
    Added = 0,
    AlreadyInList = 1,
    NotFound = 2,
    SearchInProgress = 3,
    Error = 4,
};

// What the application shows for one contact.
struct ContactRecordEntity {
    qint64 contactId = 0;
    CoreApi::Credential credential;
    // Absent when the name could not be read.
    utility::optional<QString> name;
    QString displayName;
    QString company;
    utility::optional<QByteArray> smallAvatar;
};

class GetContactRecordListener {
public:
    virtual ~GetContactRecordListener() = default;
    virtual void then(const CoreApi::ContactRecordEntity& entity,
                      const std::shared_ptr<CoreApi::CancellationToken>& token) = 0;
};

using AddContactByHashResultDelegate = Delegate<CoreApi::AddContactByHashResult, long long>;
using BlockedContactsListDelegate = Delegate<QList<long long> const&>;
using ImportContactsFromAddressbookDelegate = Delegate<bool, long long>;

// The contacts facade offered to the application.
class ContactsGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ContactsGeneratedInterface(bool dropQueuedCalls);
    ~ContactsGeneratedInterface() override = default;

    virtual qint64 getSmallAvatarSizeLimit() = 0;
    virtual qint64 getBigAvatarSizeLimit() = 0;
    virtual CoreApi::BoolResult isContactSmallAvatarEmpty(qint64 contactId) = 0;
    virtual void cancelAllContactsRequests() = 0;
    virtual std::shared_ptr<CoreApi::Disposer> requestContactRecordData(
        qint64 contactId, const std::shared_ptr<CoreApi::GetContactRecordListener>& listener) = 0;

signals:
    void callbackContactAdded(qlonglong contactId);
    void callbackContactRemoved(qlonglong contactId);
    void callbackContactChanged(qlonglong contactId, CoreApi::ContactChangedField changeDetails);
    void callbackUserActivityReceived(qlonglong contactId, CoreApi::ChatActivity activity);
    void callbackContactSearchResult(qlonglong contactId, CoreApi::SearchContactResult result);
    void callbackPublishContactResult(CoreApi::PublishContactResult result);
    void callbackContactUpdateResult(qlonglong contactId, CoreApi::UpdateContactResult result);
    void callbackBlockedContactsListResult(QList<qint64> blockedContacts);
    void callbackUserJoinedMessenger(QString credential);

public slots:
    virtual qlonglong addNewContact(QList<CoreApi::Credential> credentials) = 0;
    virtual qlonglong addNewRegisteredContact(QString credentialOriginal) = 0;
    virtual bool addFoundContact(qlonglong contactId) = 0;
    virtual qlonglong addRegisteredContactFullData(const CoreApi::Credential& credential,
                                                   QString name, QString company,
                                                   utility::optional<QByteArray> encodedImage) = 0;
    virtual qlonglong addRegisteredContactFullDataV2(
        const CoreApi::Credential& credential, QString name, QString company,
        utility::optional<QByteArray> encodedBigAvatar,
        utility::optional<QByteArray> encodedSmallAvatar) = 0;
    virtual void addContactByHash(QByteArray hash,
                                  CoreApi::AddContactByHashResultDelegate delegate) = 0;
    virtual bool removeContact(qlonglong contactId) = 0;
    virtual bool updateContactNameStrings(qlonglong contactId, QString name, QString company) = 0;
    virtual bool updateContactPhoto(qlonglong contactId,
                                    utility::optional<QByteArray> encodedImage) = 0;
    virtual CoreApi::UpdateAvatarResult updateContactAvatarV2(
        qlonglong contactId, utility::optional<QByteArray> encodedBigAvatar,
        utility::optional<QByteArray> encodedSmallAvatar) = 0;
    virtual bool updateContactAuthorized(qlonglong contactId, bool value) = 0;
    virtual bool updateContactBlocked(qlonglong contactId, bool value) = 0;
    virtual bool updateContactFavorites(qlonglong contactId, bool value) = 0;
    virtual bool updateContactInvited(qlonglong contactId, bool value) = 0;
    virtual QList<qint64> getContactsList() = 0;
    virtual QList<qint64> getContactsListFiltered(QString filter) = 0;
    virtual QList<qint64> getContactsListSorted(CoreApi::SortingOrder order) = 0;
    virtual QList<qint64> getContactsListFilteredSorted(QString filter,
                                                        CoreApi::SortingOrder order) = 0;
    virtual QList<qint64> getBlockedContactsList(
        CoreApi::BlockedContactsListDelegate blockedListDelegate) = 0;
    virtual void requestBlockedContactsList() = 0;
    virtual qlonglong getMyContactId() = 0;
    virtual CoreApi::StringResult getContactName(qlonglong contactId) = 0;
    virtual CoreApi::StringResult getContactCompany(qlonglong contactId) = 0;
    virtual CoreApi::StringResult getContactDisplayName(qlonglong contactId) = 0;
    virtual CoreApi::ByteArrayResult getContactPhoto(qlonglong contactId) = 0;
    virtual CoreApi::ByteArrayResult getContactBigAvatarV2(qlonglong contactId) = 0;
    virtual CoreApi::ByteArrayResult getContactSmallAvatarV2(qlonglong contactId) = 0;
    virtual CoreApi::CredentialListResult getContactKnownCredentials(qlonglong contactId) = 0;
    virtual CoreApi::ByteArrayResult getContactHash(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactRegistered(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactAuthorized(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactBlocked(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactFavorites(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult isContactInvited(qlonglong contactId) = 0;
    virtual CoreApi::BoolResult inContactsList(qlonglong contactId) = 0;
    virtual CoreApi::ContactInfoResult getContactInfo(qlonglong contactId) = 0;
    virtual void requestContactSearch(QString credential) = 0;
    virtual void requestContactSearchV2(QString credential, bool needIgnoreMyContact) = 0;
    virtual CoreApi::APIResult sendMyActivityToContact(qlonglong contactId,
                                                       CoreApi::ChatActivity activity) = 0;
    virtual void requestPublishMyContactV2() = 0;
    virtual void requestContactUpdate(qlonglong contactId) = 0;
    virtual void requestSortedByNameContactsRecordsDataVM(
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> callback) = 0;
    virtual void sendImportContactsFromAddressbook(
        qlonglong contactsCount, QString contactsData,
        CoreApi::ImportContactsFromAddressbookDelegate delegate) = 0;
    virtual qlonglong getPaybotContactId() = 0;
    virtual CoreApi::Int64Result getContactColorId(qlonglong chatId) = 0;
    virtual CoreApi::Int64Result getSupportContactId() = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::CredentialListResult)
Q_DECLARE_METATYPE(CoreApi::ContactInfoResult)
Q_DECLARE_METATYPE(CoreApi::APIResult)
Q_DECLARE_METATYPE(CoreApi::UpdateAvatarResult)
Q_DECLARE_METATYPE(CoreApi::AddContactByHashResult)
Q_DECLARE_METATYPE(CoreApi::ContactRecordEntity)
Q_DECLARE_METATYPE(CoreApi::AddContactByHashResultDelegate)
Q_DECLARE_METATYPE(CoreApi::BlockedContactsListDelegate)
Q_DECLARE_METATYPE(CoreApi::ImportContactsFromAddressbookDelegate)
