/*
 * Sets out how the rest of the client asks the server about contacts: a request slot returns at
 * once with no result, and the outcome arrives later through a signal. Signals reach every
 * connected listener, so a listener has to pick out its own result by the login hash, opaque or
 * session id it carries. Packing and parsing a vCard are the exception, as they hand their result
 * straight back to the caller.
 */
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

#include "core/models/types/chatactivity.h"
#include "core/components/corecomponent.h"
#include "core/network/contactlistrecord.h"

// The contacts requests to the front-end server: vCards and avatars of users and contacts, the
// own vCard, the contact list, the block list, activity statuses and the address-book import.
// Lives on ServerConnectionThread; the request operations may be called from any thread.
class ContactsServerApiInterface : public CoreComponent {
    Q_OBJECT
public:
    // The numbers are not shared between the result enums: 2 is Pending here, UnknownError in
    // PublishMyVCardResult and Error in BlockListResult. Casting from one to another would change
    // the meaning, so convert by name.
    enum class GetFromServerResult : int {
        Success = 0,
        NotFound = 1,
        Pending = 2,
        UnknownError = 3,
        Declined = 4,
        NetworkError = 5,
    };
    Q_ENUM(GetFromServerResult)
    using GetUserVCardResult = GetFromServerResult;

    enum class PublishMyVCardResult : int {
        Success = 0,
        Pending = 1,
        UnknownError = 2,
        NetworkError = 3,
    };
    Q_ENUM(PublishMyVCardResult)

    enum class BlockListResult : int {
        // Has no value for a network failure or a pending state, unlike the other two enums.
        Success = 0,
        Declined = 1,
        Error = 2,
    };
    Q_ENUM(BlockListResult)

    // A text by which a user can be found.
    struct ContactCredential {
        QString original;
        // SHA-256 of the UTF-8 of the lower-cased original; computed, never sent.
        QByteArray hash;
        qint8 type = 0;
        // The hash takes part in the comparison, so a credential whose hash is not filled in
        // differs from one with the same text and a computed hash. Letter case counts too: "Bob"
        // and "bob" share a hash but are not equal, because their originals differ.
        bool operator==(const ContactCredential& o) const {
            return original == o.original && hash == o.hash && type == o.type;
        }
    };

    // A user's public card.
    struct VCard {
        QString name;
        QString company;
        QByteArray photo;
        QList<ContactCredential> credentials;
    };

    // One address-book import session; entry i of every list belongs to the same contact.
    struct ImportContactsSessionRequestData {
        // Comes back in callbackImportContactsFromAddressbookResult, which is how a listener
        // recognises its session.
        qint64 sessionId = 0;
        // This count and the next are carried as given and are separate from the lengths of the
        // lists below.
        qint64 normalizedPhonesCount = 0;
        qint64 contactsForImportCount = 0;
        // The four lists must keep equal lengths: add or remove an entry in all of them together,
        // or later entries pair one contact's phone with another's name.
        QList<QByteArray> credentialHashes;
        QList<QByteArray> credentials;
        QList<QByteArray> originalPhones;
        QList<QByteArray> names;
    };

    explicit ContactsServerApiInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~ContactsServerApiInterface() override = default;

public slots:
    // The result reports the login hash even when the lookup was made by login text, so the caller
    // must compare hashes to recognise its answer.
    virtual void requestGetUserVCardV2(const QString& login) = 0;
    virtual void requestGetUserVCardByOriginHashV2(const QByteArray& loginHash) = 0;
    virtual void requestGetUserAvatar(const QString& login) = 0;
    virtual void requestGetUserAvatarByOriginHash(const QByteArray& loginHash) = 0;
    virtual void requestPublishMyVCardV2(const ContactsServerApiInterface::VCard& vCard,
                                         const QByteArray& encodedAvatar,
                                         const QList<QByteArray>& contactsHashes) = 0;
    // The non-const reference means a temporary cannot be passed; the caller needs a named
    // QByteArray.
    virtual void sendMyActivityToUser(QByteArray& receiverHash,
                                      CoreApi::ChatActivity activity) = 0;
    virtual void requestGetBlockedContactsList(quint64 opaqueData) = 0;
    virtual void requestAddContactToBlockList(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void requestRemoveContactFromBlockList(quint64 opaqueData,
                                                   const QByteArray& loginHash) = 0;
    virtual void sendImportContactsFromAddressbook(
        const ContactsServerApiInterface::ImportContactsSessionRequestData& data) = 0;
    // Returns its value directly, so it must be called as a plain function. A queued invocation
    // could not deliver the result.
    virtual ContactsServerApiInterface::VCard parseVCard(const QByteArray& data) = 0;
    virtual QByteArray packVcard(const ContactsServerApiInterface::VCard& vCard) = 0;
    // Kept until the server takes them, and sent again each time the session comes online.
    virtual void requestAddToContactList(QByteArray contactLoginHash) = 0;
    // No signal reports the outcome of adding or removing a contact, or of saving a contact's
    // vCard, so callers cannot wait for one.
    virtual void requestRemoveFromContactList(QByteArray contactLoginHash) = 0;
    virtual void requestGetContactList(quint64 lastUpdateTimestamp) = 0;
    virtual void requestSaveContactVCard(const QByteArray& loginHash,
                                         const ContactsServerApiInterface::VCard& vCard,
                                         const QByteArray& encodedAvatar) = 0;
    virtual void requestGetContactVCard(const QByteArray& loginHash) = 0;
    virtual void requestGetContactAvatar(const QByteArray& loginHash) = 0;

signals:
    void callbackGetUserVCardResult(QByteArray loginHashSearched,
                                    ContactsServerApiInterface::GetFromServerResult result,
                                    ContactsServerApiInterface::VCard vCard);
    void callbackGetUserAvatarResult(QByteArray loginHashSearched,
                                     ContactsServerApiInterface::GetFromServerResult result,
                                     QByteArray avatar);
    // Carries nothing that identifies the request, so a listener cannot tell the results of two
    // overlapping publishes apart.
    void callbackPublishMyVCardResult(ContactsServerApiInterface::PublishMyVCardResult result);
    void callbackUserActivityReceived(QByteArray senderHash, CoreApi::ChatActivity activity);
    void callbackBlockedContactsListReceived(qulonglong opaqueData,
                                             ContactsServerApiInterface::BlockListResult result,
                                             QByteArrayList blockedContacts);
    void callbackAddContactToBlockListResult(qulonglong opaqueData,
                                             ContactsServerApiInterface::BlockListResult result);
    void callbackRemoveContactFromBlockListResult(
        qulonglong opaqueData, ContactsServerApiInterface::BlockListResult result);
    // Gives the reduced result and the numeric error code side by side, so a listener can log the
    // exact code while deciding by the enum.
    void callbackImportContactsFromAddressbookResult(
        qlonglong sessionId, ContactsServerApiInterface::GetFromServerResult result,
        qlonglong importedContactsCount, qlonglong potentialContactsCount, qlonglong errorcode);
    void callbackGetContactListResult(QList<ContactListRecord> contacts,
                                      ContactsServerApiInterface::GetFromServerResult result);
    void callbackGetContactVCardResult(QByteArray loginHash,
                                       ContactsServerApiInterface::GetFromServerResult result,
                                       ContactsServerApiInterface::VCard vCard);
    void callbackGetContactAvatarResult(QByteArray loginHash,
                                        ContactsServerApiInterface::GetFromServerResult result,
                                        QByteArray avatar);
};

// Makes both structs known to Qt's meta-type system, which is needed to hold them in a QVariant or
// pass them through queued connections.
Q_DECLARE_METATYPE(ContactsServerApiInterface::VCard)
Q_DECLARE_METATYPE(ContactsServerApiInterface::ImportContactsSessionRequestData)
