#pragma once

#include <QPair>
#include <QVector>
#include <memory>
#include <mutex>

#include "core/controllers/contactsgeneratedinterface.h"

class ContactsModelInterface;
class ContactsRecordViewModel;
class CoreThread;

namespace CoreApi {

class AccountModelInternalInterface;

// Wraps the contacts model: un-hides contacts added again, refreshes credential texts, announces
// each change with its field code, maps the model's codes to the facade's results and passes the
// model's events on. Lives on CoreExecutionThread beside the model; record data and the sorted
// contacts view are handed over on UIInterchangeThread.
class ContactsController : public ContactsGeneratedInterface,
                           public std::enable_shared_from_this<ContactsController> {
    Q_OBJECT
public:
    static constexpr qint64 kSmallAvatarSizeLimit = 58100;
    static constexpr qint64 kBigAvatarSizeLimit = 1049076;

    ContactsController(std::shared_ptr<CoreThread> thread,
                       const std::shared_ptr<CoreThread>& uiInterchangeThread,
                       std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel,
                       std::shared_ptr<ContactsModelInterface> contactsModel);
    ~ContactsController() override;

    qint64 getSmallAvatarSizeLimit() override;
    qint64 getBigAvatarSizeLimit() override;
    CoreApi::BoolResult isContactSmallAvatarEmpty(qint64 contactId) override;
    void cancelAllContactsRequests() override;
    std::shared_ptr<CoreApi::Disposer> requestContactRecordData(
        qint64 contactId,
        const std::shared_ptr<CoreApi::GetContactRecordListener>& listener) override;

    // The view the controller holds now; empty until the first request built it.
    std::shared_ptr<ContactsRecordViewModel> sortedContactsView() const;

public slots:
    qlonglong addNewContact(QList<CoreApi::Credential> credentials) override;
    qlonglong addNewRegisteredContact(QString credentialOriginal) override;
    bool addFoundContact(qlonglong contactId) override;
    qlonglong addRegisteredContactFullData(const CoreApi::Credential& credential, QString name,
                                           QString company,
                                           utility::optional<QByteArray> encodedImage) override;
    qlonglong addRegisteredContactFullDataV2(
        const CoreApi::Credential& credential, QString name, QString company,
        utility::optional<QByteArray> encodedBigAvatar,
        utility::optional<QByteArray> encodedSmallAvatar) override;
    void addContactByHash(QByteArray hash,
                          CoreApi::AddContactByHashResultDelegate delegate) override;
    bool removeContact(qlonglong contactId) override;
    bool updateContactNameStrings(qlonglong contactId, QString name, QString company) override;
    bool updateContactPhoto(qlonglong contactId,
                            utility::optional<QByteArray> encodedImage) override;
    CoreApi::UpdateAvatarResult updateContactAvatarV2(
        qlonglong contactId, utility::optional<QByteArray> encodedBigAvatar,
        utility::optional<QByteArray> encodedSmallAvatar) override;
    bool updateContactAuthorized(qlonglong contactId, bool value) override;
    bool updateContactBlocked(qlonglong contactId, bool value) override;
    bool updateContactFavorites(qlonglong contactId, bool value) override;
    bool updateContactInvited(qlonglong contactId, bool value) override;
    QList<qint64> getContactsList() override;
    QList<qint64> getContactsListFiltered(QString filter) override;
    QList<qint64> getContactsListSorted(CoreApi::SortingOrder order) override;
    QList<qint64> getContactsListFilteredSorted(QString filter,
                                                CoreApi::SortingOrder order) override;
    QList<qint64> getBlockedContactsList(
        CoreApi::BlockedContactsListDelegate blockedListDelegate) override;
    void requestBlockedContactsList() override;
    qlonglong getMyContactId() override;
    CoreApi::StringResult getContactName(qlonglong contactId) override;
    CoreApi::StringResult getContactCompany(qlonglong contactId) override;
    CoreApi::StringResult getContactDisplayName(qlonglong contactId) override;
    CoreApi::ByteArrayResult getContactPhoto(qlonglong contactId) override;
    CoreApi::ByteArrayResult getContactBigAvatarV2(qlonglong contactId) override;
    CoreApi::ByteArrayResult getContactSmallAvatarV2(qlonglong contactId) override;
    CoreApi::CredentialListResult getContactKnownCredentials(qlonglong contactId) override;
    CoreApi::ByteArrayResult getContactHash(qlonglong contactId) override;
    CoreApi::BoolResult isContactRegistered(qlonglong contactId) override;
    CoreApi::BoolResult isContactAuthorized(qlonglong contactId) override;
    CoreApi::BoolResult isContactBlocked(qlonglong contactId) override;
    CoreApi::BoolResult isContactFavorites(qlonglong contactId) override;
    CoreApi::BoolResult isContactInvited(qlonglong contactId) override;
    CoreApi::BoolResult inContactsList(qlonglong contactId) override;
    CoreApi::ContactInfoResult getContactInfo(qlonglong contactId) override;
    void requestContactSearch(QString credential) override;
    void requestContactSearchV2(QString credential, bool needIgnoreMyContact) override;
    CoreApi::APIResult sendMyActivityToContact(qlonglong contactId,
                                               CoreApi::ChatActivity activity) override;
    void requestPublishMyContactV2() override;
    void requestContactUpdate(qlonglong contactId) override;
    void requestSortedByNameContactsRecordsDataVM(
        std::shared_ptr<CoreApi::GetRecordListDataViewModelListener> callback) override;
    void sendImportContactsFromAddressbook(
        qlonglong contactsCount, QString contactsData,
        CoreApi::ImportContactsFromAddressbookDelegate delegate) override;
    qlonglong getPaybotContactId() override;
    CoreApi::Int64Result getContactColorId(qlonglong chatId) override;
    CoreApi::Int64Result getSupportContactId() override;

    void onCallbackContactUpdateResult(qint64 contactId, CoreApi::UpdateContactResult result);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    // Runs on UIInterchangeThread: builds the view once and hands it to the callback.
    void deliverSortedView(
        const std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>& callback,
        const QList<QPair<qint64, QString>>& entries);
    // Called with viewMutex_ held.
    void connectView(const std::shared_ptr<ContactsRecordViewModel>& view);
    // A model search started by the facade: its synchronous answers belong to nobody waiting.
    template <typename Fn>
    void searchAnsweringNoWaiter(Fn fn);

    std::shared_ptr<CoreThread> uiInterchangeThread_;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel_;
    std::shared_ptr<ContactsModelInterface> contactsModel_;
    mutable std::mutex viewMutex_;
    std::shared_ptr<ContactsRecordViewModel> sortedView_;
    // The view's feed; guarded by viewMutex_.
    QList<QMetaObject::Connection> viewConnections_;
    std::mutex pendingMutex_;
    QVector<std::weak_ptr<CoreApi::Disposer>> pendingRequests_;
    // The search request whose call into the model runs now: 0 none, -1 one nobody waits for.
    qint64 searchInCall_ = 0;
    qint64 nextSearchRequest_ = 0;
};

}  // namespace CoreApi
