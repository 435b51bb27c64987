/*
 * Turns contacts requests into signals towards the front-end connection and turns the connection's
 * replies back into results for callers. A reply identifies its request by an opaque number rather
 * than by login, so the tables here hold what is needed to name the user, contact or import
 * session again. Changes to the contact list and saves of contact vCards take a longer path: they
 * become stored rows first, and the row id serves as the opaque. A reply to such a request is
 * therefore matched through the sent rows and not through the tables of lookups.
 */
#pragma once

#include <QHash>
#include <memory>

#include "core/api/contactsserverapiinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/loginhash_opaques_cache.h"

// A forward declaration is enough, since this header names the thread only through a shared_ptr.
class CoreThread;

// Contacts requests over the front-end connection. Lives on ServerConnectionThread with the
// connection; requests made on other threads are posted there first, so the tables below are
// only touched on that thread. Contact-list changes and contact vCard saves are stored in the
// cached-requests storage until the server takes them, and sent again at each login.
class ContactsServerApi : public ContactsServerApiInterface {
    Q_OBJECT
public:
    ContactsServerApi(std::shared_ptr<CoreThread> thread,
                      std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                      std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage);
    ~ContactsServerApi() override;

    // Sessions longer than this cannot be numbered in parts of kImportPartSize.
    static constexpr int kImportPartSize = 100;
    // This is the largest value of qint8, the type that carries part numbers and part counts. With
    // 100 entries to a part the limit is 127 * 100 = 12700 entries; 250 entries, for example, need
    // three parts of 100, 100 and 50. Raising it means widening partNumber and both part counters
    // as well.
    static constexpr int kMaxImportParts = 127;

    // The blob codec, usable without an instance.
    static ContactsServerApiInterface::VCard readVCard(const QByteArray& data);
    static QByteArray writeVCard(const ContactsServerApiInterface::VCard& vCard);
    static QByteArray loginHash(const QString& login);
    // Reduces a 64-bit reply code to the few outcomes callers can tell apart. The exact code
    // cannot be recovered from the result, which is why the import callback has a separate
    // errorcode argument.
    static ContactsServerApiInterface::GetFromServerResult parseGetFromServerResult(
        quint64 code);

public slots:
    void requestGetUserVCardV2(const QString& login) override;
    void requestGetUserVCardByOriginHashV2(const QByteArray& loginHash) override;
    void requestGetUserAvatar(const QString& login) override;
    void requestGetUserAvatarByOriginHash(const QByteArray& loginHash) override;
    void requestPublishMyVCardV2(const ContactsServerApiInterface::VCard& vCard,
                                 const QByteArray& encodedAvatar,
                                 const QList<QByteArray>& contactsHashes) override;
    // Carries no opaque and has no result callback, so the caller does not learn whether the
    // status was delivered.
    void sendMyActivityToUser(QByteArray& receiverHash, CoreApi::ChatActivity activity) override;
    // For the three block-list requests the caller picks the opaque, and the result signal hands
    // it back for matching.
    void requestGetBlockedContactsList(quint64 opaqueData) override;
    void requestAddContactToBlockList(quint64 opaqueData, const QByteArray& loginHash) override;
    void requestRemoveContactFromBlockList(quint64 opaqueData,
                                           const QByteArray& loginHash) override;
    void sendImportContactsFromAddressbook(
        const ContactsServerApiInterface::ImportContactsSessionRequestData& data) override;
    ContactsServerApiInterface::VCard parseVCard(const QByteArray& data) override;
    QByteArray packVcard(const ContactsServerApiInterface::VCard& vCard) override;
    void requestAddToContactList(QByteArray contactLoginHash) override;
    void requestRemoveFromContactList(QByteArray contactLoginHash) override;
    void requestGetContactList(quint64 lastUpdateTimestamp) override;
    void requestSaveContactVCard(const QByteArray& loginHash,
                                 const ContactsServerApiInterface::VCard& vCard,
                                 const QByteArray& encodedAvatar) override;
    void requestGetContactVCard(const QByteArray& loginHash) override;
    void requestGetContactAvatar(const QByteArray& loginHash) override;

signals:
    // Each is connected to the connection's request of the same name.
    void sendGetUserVCardV2(qulonglong opaqueData, QByteArray loginHash);
    void sendSetUserVCardV2(qulonglong opaqueData, QByteArray vCard, QByteArray encodedAvatar,
                            QByteArrayList contactsHashes);
    void sendGetUserAvatar(qulonglong opaqueData, QByteArray loginHash);
    // The activity goes out as a bare 16-bit number, and incoming ones arrive in the same width.
    // Callers see CoreApi::ChatActivity instead, so both directions need a conversion.
    void sendActivityStatus(QByteArray receiverHash, ushort status);
    void sendGetBlockedContactsList(qulonglong opaqueData);
    void sendAddContactToBlockList(qulonglong opaqueData, QByteArray loginHash);
    void sendRemoveContactFromBlockList(qulonglong opaqueData, QByteArray loginHash);
    void sendAddToContactList(qulonglong opaqueData, QByteArray contactLoginHash);
    void sendRemoveFromContactList(qulonglong opaqueData, QByteArray contactLoginHash);
    void sendGetContactList(qulonglong opaqueData, qulonglong lastUpdateTimestamp);
    void sendSaveContactVCard(qulonglong opaqueData, QByteArray loginHash, QByteArray vCard,
                              QByteArray encodedAvatar);
    void sendGetContactVCard(qulonglong opaqueData, QByteArray loginHash);
    void sendGetContactAvatar(qulonglong opaqueData, QByteArray loginHash);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    // The reply lacks the login hash that callbackGetUserVCardResult must report, so the hash has
    // to be found again from the opaque.
    void onGetUserVCardResultInternal(qulonglong opaque, qulonglong result, QByteArray vCardData);
    void onGetUserAvatarResultInternal(qulonglong opaque, qulonglong result, QByteArray avatar);
    void onPublishMyVCardResultInternal(qulonglong opaque, qulonglong result);
    // Not a reply to a request: it reports another user's activity, identified by the sender's
    // hash.
    void onContactActivityStatusChangedInternal(QByteArray senderHash, quint16 status);
    void onCallbackBlockedContactsListReceived(qulonglong opaque, qulonglong result,
                                               QList<QByteArray> blockedContacts);
    void onCallbackAddContactToBlockListResult(qulonglong opaque, qulonglong result);
    void onCallbackRemoveContactFromBlockListResult(qulonglong opaque, qulonglong result);
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onCallbackAddToContactListResult(qulonglong opaque, qulonglong resultCode);
    void onCallbackRemoveFromContactListResult(qulonglong opaque, qulonglong resultCode);
    void onCallbackGetContactListResult(qulonglong opaque, qulonglong resultCode,
                                        QList<ContactListRecord> contacts);
    void onCallbackSaveContactVCardResult(qulonglong opaque, qulonglong resultCode);
    void onCallbackGetContactVCardResult(qulonglong opaque, qulonglong result,
                                         QByteArray vCardData);
    void onCallbackGetContactAvatarResult(qulonglong opaque, qulonglong result, QByteArray avatar);
    // One call answers one part, while callers get a result for the session. The counts of the
    // parts have to be brought together before that result is complete.
    void onCallbackImportContactsResult(qulonglong opaqueData, qulonglong resultCode,
                                        qlonglong sessionId, qint8 partNumber,
                                        qlonglong importedContactsCount,
                                        qlonglong potentialContactsCount);

private:
    // Holds the login text of a lookup, which neither the request signal nor the reply carries.
    struct GetUserVCardRequestDef {
        QString original;
    };
    // Progress of one import session. It is held by shared_ptr so that entries for several parts
    // can refer to the same counters.
    struct ImportContactsSessionRequestInfo {
        qint64 sessionId = 0;
        qint64 contactsCount = 0;
        // Fits kMaxImportParts exactly: a 128th part would not fit in this type.
        qint8 partsCount = 0;
        qint8 receivedPartsCount = 0;
        qint64 importedContactsCount = 0;
    };
    using Tag = LocalCachedRequestsStorageInterface::CachedRequestTags;

    // False when called off the component's thread: the call was posted there.
    template <typename Method, typename... Args>
    bool onOwnThread(Method method, const Args&... args);

    // The signal to the connection takes just the hash, so the original text stays on this side.
    void requestGetUserVCardV2Impl(const QString& original, const QByteArray& loginHash);
    void requestGetUserAvatarImpl(const QString& original, const QByteArray& loginHash);
    void sendImportContactsFromAddressbookInternal(
        const ContactsServerApiInterface::ImportContactsSessionRequestData& data);
    // Stores the request and sends it under its row id.
    void storeAndSend(Tag tag, const QByteArray& loginHash, const QByteArray& vCard = QByteArray(),
                      const QByteArray& avatar = QByteArray());
    // The row id doubles as the opaque, so a reply leads straight to its row without another
    // table. The payload holds the request's arguments packed into one array, as the storage keeps
    // them.
    void sendStored(Tag tag, quint64 rowId, const QByteArray& payload);
    // Common handling for the replies that carry nothing but an opaque and a code. The tag tells
    // which kind of stored request is being answered.
    void onStoredRequestResult(Tag tag, const char* name, qulonglong opaque, qulonglong code);
    QList<CachedRequest> storedRows(Tag tag);

    std::shared_ptr<FrontendConnectionInterface> frontendConnection;
    // Kept apart from avatarRequests, so a vCard and an avatar lookup for the same login can be
    // outstanding together.
    LoginHashOpaquesCache<GetUserVCardRequestDef> vCardRequests;
    LoginHashOpaquesCache<GetUserVCardRequestDef> avatarRequests;
    std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage;
    // One number, not a table: a single publish can be tracked at a time. publishPending tells
    // whether it is in use, because zero is also the initial value.
    quint64 publishOpaque = 0;
    bool publishPending = false;
    // Opaque to contact login hash. The contact vCard and avatar replies do not contain the hash,
    // yet their callbacks must report it.
    QHash<quint64, QByteArray> pendingContactRequests;
    QHash<quint64, std::shared_ptr<ImportContactsSessionRequestInfo>> importParts;
    // Stored rows sent and not answered yet: row id to its tag. Only these rows are ever
    // deleted by a reply.
    QHash<quint64, Tag> sentRows;
};
