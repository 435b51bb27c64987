/*
 * Translates between the application's contact requests and the front-end connection's signals.
 * Public methods that use the request tables first move to the object's own thread, note the
 * request under an opaque and emit a send signal; the answer comes back with that opaque, is
 * matched against the table and goes out as a callback with a mapped result. Contact-list changes
 * and vCard saves are also written to storage, with the row id as opaque, and are replayed at each
 * login until the server has answered. Address-book imports are cut into parts whose answers are
 * added up.
 */
#include "core/api/contactsserverapi.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QLoggingCategory>
#include <QStringList>
#include <QThread>

#include "core/network/connectionhelper.h"
#include "core/utils/boundedstream.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcContactsApi, "c.cntcs.ap")

namespace {

using Result = ContactsServerApiInterface::GetFromServerResult;
using PublishResult = ContactsServerApiInterface::PublishMyVCardResult;
using BlockResult = ContactsServerApiInterface::BlockListResult;

constexpr int kStreamVersion = QDataStream::Qt_5_4;  // 16
// The limit holds for one read in storedRows(). A replay reads three kinds of rows in turn, so it
// can hold this thread for up to three times as long.
constexpr int kReplayLimitMs = 30000;

constexpr quint64 kNotFound = 0x400000020000001cull;
constexpr quint64 kDeclined = 0x4000000200000014ull;
constexpr quint64 kBlockDeclined = 0x400000020000002dull;
// A credential takes its type byte and its text's length at least.
constexpr qint64 kMinCredentialBytes = 1 + 4;

// kResultNotStarted is not in this group: the functions that map results treat it separately, as a
// request that is still pending.
bool isNetworkError(quint64 code) {
    return code == kResultCancelled || code == kResultTimeout || code == kResultNotOnline;
}

QByteArray shortHex(const QByteArray& hash) {
    return nuvaro::log::loginHashForLog(hash) + "...";
}

}  // namespace

ContactsServerApi::ContactsServerApi(
    std::shared_ptr<CoreThread> thread,
    std::shared_ptr<FrontendConnectionInterface> frontendConnection,
    std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage)
    : ContactsServerApiInterface(true),
      frontendConnection(std::move(frontendConnection)),
      cachedRequestsStorage(std::move(cachedRequestsStorage)) {
    // The same types are registered under several spellings because a queued connection looks a
    // type up by the text in the signal's signature, with or without the class name.
    qRegisterMetaType<ContactsServerApiInterface::GetFromServerResult>(
        "ContactsServerApiInterface::GetUserVCardResult");
    qRegisterMetaType<ContactsServerApiInterface::GetFromServerResult>(
        "ContactsServerApiInterface::GetFromServerResult");
    qRegisterMetaType<ContactsServerApiInterface::VCard>("ContactsServerApiInterface::VCard");
    qRegisterMetaType<ContactsServerApiInterface::PublishMyVCardResult>(
        "ContactsServerApiInterface::PublishMyVCardResult");
    qRegisterMetaType<ContactsServerApiInterface::BlockListResult>(
        "ContactsServerApiInterface::BlockListResult");
    qRegisterMetaType<CoreApi::ChatActivity>("::CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::ChatActivity>("CoreApi::ChatActivity");
    qRegisterMetaType<ContactsServerApiInterface::GetFromServerResult>("GetFromServerResult");
    qRegisterMetaType<ContactsServerApiInterface::PublishMyVCardResult>("PublishMyVCardResult");
    qRegisterMetaType<ContactsServerApiInterface::VCard>("VCard");
    qRegisterMetaType<QList<ContactListRecord>>("QList<ContactListRecord>");
    qRegisterMetaType<ContactsServerApiInterface::ImportContactsSessionRequestData>(
        "ContactsServerApiInterface::ImportContactsSessionRequestData");
    // From here on, queued slots and posted calls run on that thread. Without a thread the object
    // stays on the one that created it.
    if (thread) {
        moveToThread(thread.get());
    }
}

ContactsServerApi::~ContactsServerApi() = default;

// Tells the caller whether it may go on. On another thread it posts the same method with the same
// arguments and returns false, and the caller must return at once; the posted run then finds
// itself on the right thread and does the work. This keeps the request tables to one thread, so
// they need no lock.
template <typename Method, typename... Args>
bool ContactsServerApi::onOwnThread(Method method, const Args&... args) {
    if (QThread::currentThread() == thread()) {
        return true;
    }
    postMemCall(this, method, args...);
    return false;
}

bool ContactsServerApi::doInitialize() {
    // Both dependencies are tested before the first connect(), so a refused attempt leaves no
    // connections behind and a later one does not double them.
    if (!CoreComponent::dependencyReady(frontendConnection.get()) ||
        !CoreComponent::dependencyReady(cachedRequestsStorage.get())) {
        return false;
    }
    using F = FrontendConnectionInterface;
    using Self = ContactsServerApi;
    // Requests leave as this object's own send signals and answers return to its slots. As the
    // connections are made with the default type, Qt queues the call whenever the receiver lives
    // on another thread.
    F* c = frontendConnection.get();
    connections_ << connect(c, &F::callbackGetUserVCardResult, this,
                            &Self::onGetUserVCardResultInternal);
    connections_ << connect(c, &F::callbackGetUserAvatarResult, this,
                            &Self::onGetUserAvatarResultInternal);
    connections_ << connect(c, &F::callbackSetUserVCardV2Result, this,
                            &Self::onPublishMyVCardResultInternal);
    connections_ << connect(c, &F::callbackContactActivityStatusChanged, this,
                            &Self::onContactActivityStatusChangedInternal);
    connections_ << connect(this, &Self::sendGetUserVCardV2, c, &F::sendGetUserVCardV2);
    connections_ << connect(this, &Self::sendSetUserVCardV2, c, &F::sendSetUserVCardV2);
    connections_ << connect(this, &Self::sendGetUserAvatar, c, &F::sendGetUserAvatar);
    connections_ << connect(this, &Self::sendActivityStatus, c, &F::sendActivityStatus);
    connections_ << connect(this, &Self::sendGetBlockedContactsList, c,
                            &F::sendGetBlockedContactsList);
    connections_ << connect(this, &Self::sendAddContactToBlockList, c,
                            &F::sendAddContactToBlockList);
    connections_ << connect(this, &Self::sendRemoveContactFromBlockList, c,
                            &F::sendRemoveContactFromBlockList);
    connections_ << connect(c, &F::callbackBlockedContactsListReceived, this,
                            &Self::onCallbackBlockedContactsListReceived);
    connections_ << connect(c, &F::callbackAddContactToBlockListResult, this,
                            &Self::onCallbackAddContactToBlockListResult);
    connections_ << connect(c, &F::callbackRemoveContactFromBlockListResult, this,
                            &Self::onCallbackRemoveContactFromBlockListResult);
    connections_ << connect(c, &F::callbackConnectionStateChanged, this,
                            &Self::onConnectionStateChanged);
    connections_ << connect(this, &Self::sendAddToContactList, c, &F::sendAddToContactList);
    connections_ << connect(this, &Self::sendRemoveFromContactList, c,
                            &F::sendRemoveFromContactList);
    connections_ << connect(this, &Self::sendGetContactList, c, &F::sendGetContactList);
    connections_ << connect(c, &F::callbackAddToContactListResult, this,
                            &Self::onCallbackAddToContactListResult);
    connections_ << connect(c, &F::callbackRemoveFromContactListResult, this,
                            &Self::onCallbackRemoveFromContactListResult);
    connections_ << connect(c, &F::callbackGetContactListResult, this,
                            &Self::onCallbackGetContactListResult);
    connections_ << connect(this, &Self::sendSaveContactVCard, c, &F::sendSaveContactVCard);
    connections_ << connect(this, &Self::sendGetContactVCard, c, &F::sendGetContactVCard);
    connections_ << connect(this, &Self::sendGetContactAvatar, c, &F::sendGetContactAvatar);
    connections_ << connect(c, &F::callbackSaveContactVCardResult, this,
                            &Self::onCallbackSaveContactVCardResult);
    connections_ << connect(c, &F::callbackGetContactVCardResult, this,
                            &Self::onCallbackGetContactVCardResult);
    connections_ << connect(c, &F::callbackGetContactAvatarResult, this,
                            &Self::onCallbackGetContactAvatarResult);
    connections_ << connect(c, &F::callbackImportContactsResult, this,
                            &Self::onCallbackImportContactsResult);
    return ContactsServerApiInterface::doInitialize();
}

void ContactsServerApi::doDeinitialize() {
    // With the tables empty, a late answer to a vCard or avatar request finds no entry and is
    // dropped. Resetting the publish state does the same for a late publish answer.
    vCardRequests.clear();
    avatarRequests.clear();
    publishOpaque = 0;
    publishPending = false;
    ContactsServerApiInterface::doDeinitialize();
}

// ---- Helpers ----------------------------------------------------------------------------------

QByteArray ContactsServerApi::loginHash(const QString& login) {
    // Lower-casing comes first so that "Anna" and "anna" give the same hash. The result is 32 raw
    // bytes, not hexadecimal text.
    return QCryptographicHash::hash(login.toLower().toUtf8(), QCryptographicHash::Sha256);
}

// A code that matches none of the known ones becomes UnknownError, so a new server code never
// passes for success.
ContactsServerApiInterface::GetFromServerResult ContactsServerApi::parseGetFromServerResult(
    quint64 code) {
    if (code == 0) return Result::Success;
    if (code == kNotFound) return Result::NotFound;
    if (code == kResultNotStarted) return Result::Pending;
    if (code == kDeclined) return Result::Declined;
    if (isNetworkError(code)) return Result::NetworkError;
    return Result::UnknownError;
}

// Reads both card forms and tells them apart by the first byte. Data that ends early is no failure
// for the caller: the card comes back with what could be read, and empty data gives an empty card.
ContactsServerApiInterface::VCard ContactsServerApi::readVCard(const QByteArray& data) {
    VCard vCard;
    QDataStream in(data);
    in.setVersion(kStreamVersion);
    qint8 version = 0;
    in >> version;
    // Qt writes a text as a big-endian 32-bit byte length followed by its characters. An older
    // card whose first text is 10 bytes long therefore starts 00 00 00 0A, and its first byte
    // reads as version 0.
    if (version != 0) {
        in >> vCard.name >> vCard.company >> vCard.photo;
    } else {
        // The older form starts with a text: four of them make the name.
        in.device()->seek(0);
        QString t1, t2, t3, t4;
        in >> t1 >> t2 >> t3 >> t4 >> vCard.photo;
        // trimmed() strips only the outer blanks, which the join leaves when the first or last
        // texts are empty.
        vCard.name = QStringList{t1, t2, t3, t4}.join(QLatin1Char(' ')).trimmed();
    }
    if (in.status() != QDataStream::Ok) {
        // Fields past the end read as empty.
        return vCard;
    }
    qint8 count = 0;
    in >> count;
    // The count comes from the data, so it is tested before the loop: zero and negative values are
    // skipped, and checkCount() is given the least size of an entry, 1 + 4 = 5 bytes, to hold the
    // count against the stream.
    if (count > 0 && nuvaro::stream::checkCount(in, quint64(count), kMinCredentialBytes)) {
        for (int i = 0; i < count; ++i) {
            ContactCredential credential;
            in >> credential.type >> credential.original;
            // A credential cut off by the end of the data is dropped; those read before it stay in
            // the card.
            if (in.status() != QDataStream::Ok) {
                break;
            }
            // The hash is not part of the stored card. It is worked out again from the text, so it
            // follows the same lower-casing rule as the hashes used in requests.
            credential.hash = loginHash(credential.original);
            vCard.credentials.append(credential);
        }
    }
    qCDebug(lcContactsApi) << "parseVCard" << vCard.credentials.size();
    return vCard;
}

// Writes only the newer form, marked by version byte 1. The order of the fields and the stream
// version must stay in step with readVCard(), which also has to read cards packed earlier.
QByteArray ContactsServerApi::writeVCard(const ContactsServerApiInterface::VCard& vCard) {
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    // The count is one signed byte: what does not fit is left out.
    const int count = qMin(vCard.credentials.size(), 127);
    out << qint8(1) << vCard.name << vCard.company << vCard.photo << qint8(count);
    for (int i = 0; i < count; ++i) {
        out << vCard.credentials.at(i).type << vCard.credentials.at(i).original;
    }
    return blob;
}

ContactsServerApiInterface::VCard ContactsServerApi::parseVCard(const QByteArray& data) {
    return readVCard(data);
}

QByteArray ContactsServerApi::packVcard(const ContactsServerApiInterface::VCard& vCard) {
    return writeVCard(vCard);
}

// ---- User vCards and avatars ------------------------------------------------------------------

void ContactsServerApi::requestGetUserVCardV2(const QString& login) {
    if (!onOwnThread(&ContactsServerApi::requestGetUserVCardV2, login)) return;
    requestGetUserVCardV2Impl(login, loginHash(login));
}

void ContactsServerApi::requestGetUserVCardByOriginHashV2(const QByteArray& hash) {
    if (!onOwnThread(&ContactsServerApi::requestGetUserVCardByOriginHashV2, hash)) return;
    // The empty text marks a lookup by hash alone; the answer's handler then compares hashes
    // instead of logins.
    requestGetUserVCardV2Impl(QString(), hash);
}

void ContactsServerApi::requestGetUserAvatar(const QString& login) {
    if (!onOwnThread(&ContactsServerApi::requestGetUserAvatar, login)) return;
    requestGetUserAvatarImpl(login, loginHash(login));
}

void ContactsServerApi::requestGetUserAvatarByOriginHash(const QByteArray& hash) {
    if (!onOwnThread(&ContactsServerApi::requestGetUserAvatarByOriginHash, hash)) return;
    requestGetUserAvatarImpl(QString(), hash);
}

// Keeps at most one outstanding vCard request for each hash. A second caller is told Pending at
// once, and the real result follows through the same callback when the first request is answered.
void ContactsServerApi::requestGetUserVCardV2Impl(const QString& original,
                                                  const QByteArray& hash) {
    if (vCardRequests.contains(hash)) {
        // The outstanding request's answer carries the same hash.
        emit callbackGetUserVCardResult(hash, Result::Pending, VCard());
        return;
    }
    const quint64 opaque = frontendConnection->getUniqueOpaque();
    // The entry goes into the table before the request is sent, so that the answer finds it
    // however soon it comes. The login is kept with it for the comparison made on arrival.
    vCardRequests.add(hash, opaque, {original});
    emit sendGetUserVCardV2(opaque, hash);
}

void ContactsServerApi::requestGetUserAvatarImpl(const QString& original,
                                                 const QByteArray& hash) {
    // Avatars have a table of their own, so an outstanding vCard request for the same hash does
    // not hold this one back.
    if (avatarRequests.contains(hash)) {
        emit callbackGetUserAvatarResult(hash, Result::Pending, QByteArray());
        return;
    }
    const quint64 opaque = frontendConnection->getUniqueOpaque();
    avatarRequests.add(hash, opaque, {original});
    emit sendGetUserAvatar(opaque, hash);
}

void ContactsServerApi::onGetUserVCardResultInternal(qulonglong opaque, qulonglong result,
                                                     QByteArray vCardData) {
    qCDebug(lcContactsApi).noquote()
        << objectName() << "ContactsServerApi::onGetUserVCardResultInternal opaque:" << opaque
        << "result: " << QByteArray::number(result, 16)
        << "vCardData.size: " << vCardData.size();
    // take() also removes the entry: a repeated answer, or one to a request made elsewhere, finds
    // nothing and ends here.
    const auto node = vCardRequests.take(opaque);
    if (!node) {
        return;
    }
    // An answer without a card is a person without one, unless the connection failed the
    // request itself: that card is still to be had once the connection is back.
    const quint64 code = vCardData.isEmpty() && !isNetworkError(result) ? kNotFound : result;
    if (code != 0) {
        emit callbackGetUserVCardResult(node->loginHash, parseGetFromServerResult(code), VCard());
        return;
    }
    VCard vCard = readVCard(vCardData);
    const QString& original = node->def.original;
    // A card without a name is only logged; it is still delivered as a success.
    if (vCard.name.isEmpty()) {
        qCCritical(lcContactsApi).noquote()
            << objectName() << "onGetUserVCardResultInternal vCard.name.isEmpty!, hash="
            << node->loginHash.toHex() << ", original=" << original;
    }
    bool found = false;
    for (const ContactCredential& credential : vCard.credentials) {
        found = original.isEmpty() ? credential.hash == node->loginHash
                                   : credential.original.toLower() == original;
        if (found) break;
    }
    // The receiver should find the searched login among the card's credentials, so it is appended
    // if the card does not list it. After a lookup by hash there is no login, and the added entry
    // has a hash with an empty text.
    if (!found) {
        ContactCredential searched;
        searched.original = original.toLower();
        searched.hash = node->loginHash;
        searched.type = 0;
        vCard.credentials.append(searched);
    }
    emit callbackGetUserVCardResult(node->loginHash, Result::Success, vCard);
}

void ContactsServerApi::onGetUserAvatarResultInternal(qulonglong opaque, qulonglong result,
                                                      QByteArray avatar) {
    const auto node = avatarRequests.take(opaque);
    if (!node) {
        return;
    }
    // Unlike a vCard, an avatar is passed on as it came: empty data with code 0 is still a
    // Success, and the bytes are handed over whatever the code.
    emit callbackGetUserAvatarResult(node->loginHash, parseGetFromServerResult(result), avatar);
}

// ---- Own vCard --------------------------------------------------------------------------------

void ContactsServerApi::requestPublishMyVCardV2(const ContactsServerApiInterface::VCard& vCard,
                                                const QByteArray& encodedAvatar,
                                                const QList<QByteArray>& contactsHashes) {
    if (!onOwnThread(&ContactsServerApi::requestPublishMyVCardV2, vCard, encodedAvatar,
                     contactsHashes)) {
        return;
    }
    // One publish runs at a time. A card that arrives meanwhile is neither sent nor kept: its
    // caller gets Pending and has to publish again later.
    if (publishPending) {
        emit callbackPublishMyVCardResult(PublishResult::Pending);
        return;
    }
    publishPending = true;
    // A fresh opaque each time: a late answer to an earlier publish cannot end this one.
    publishOpaque = frontendConnection->getUniqueOpaque();
    emit sendSetUserVCardV2(publishOpaque, packVcard(vCard), encodedAvatar, contactsHashes);
}

void ContactsServerApi::onPublishMyVCardResultInternal(qulonglong opaque, qulonglong result) {
    // Both tests are needed: the opaque keeps its value after an answer, so only the flag turns
    // away a second answer to the same publish.
    if (!publishPending || opaque != publishOpaque) {
        return;
    }
    // Cleared before the callback, so that its receiver can publish again straight away without
    // being told Pending.
    publishPending = false;
    PublishResult mapped = PublishResult::UnknownError;
    if (result == 0) {
        mapped = PublishResult::Success;
    } else if (result == kResultNotStarted) {
        mapped = PublishResult::Pending;
    } else if (isNetworkError(result)) {
        mapped = PublishResult::NetworkError;
    }
    emit callbackPublishMyVCardResult(mapped);
}

// ---- Activity ---------------------------------------------------------------------------------

void ContactsServerApi::sendMyActivityToUser(QByteArray& receiverHash,
                                             CoreApi::ChatActivity activity) {
    // No change of thread is needed here: the method touches no member data, and the signal's
    // connection carries the call to the connection's thread.
    emit sendActivityStatus(receiverHash, ushort(activity));
}

void ContactsServerApi::onContactActivityStatusChangedInternal(QByteArray senderHash,
                                                               quint16 status) {
    // The cast is unchecked, so a status without an enumerator reaches the receiver as that bare
    // number.
    emit callbackUserActivityReceived(senderHash, CoreApi::ChatActivity(status));
}

// ---- Block list -------------------------------------------------------------------------------

void ContactsServerApi::requestGetBlockedContactsList(quint64 opaqueData) {
    // The block-list calls use the opaque chosen by the caller and hand it back in the callback.
    // The caller matches answers itself, and this class keeps no table for them.
    emit sendGetBlockedContactsList(opaqueData);
}

void ContactsServerApi::requestAddContactToBlockList(quint64 opaqueData,
                                                     const QByteArray& hash) {
    emit sendAddContactToBlockList(opaqueData, hash);
}

void ContactsServerApi::requestRemoveContactFromBlockList(quint64 opaqueData,
                                                          const QByteArray& hash) {
    emit sendRemoveContactFromBlockList(opaqueData, hash);
}

void ContactsServerApi::onCallbackBlockedContactsListReceived(qulonglong opaque,
                                                              qulonglong result,
                                                              QList<QByteArray> blockedContacts) {
    qCDebug(lcContactsApi).noquote() << objectName() << "onCallbackBlockedContactsListReceived"
                                     << opaque << QByteArray::number(result, 16);
    // All failures, network errors included, become Error here. The list is passed on in either
    // case, so the receiver must look at the result before using it.
    emit callbackBlockedContactsListReceived(
        opaque, result == 0 ? BlockResult::Success : BlockResult::Error, blockedContacts);
}

void ContactsServerApi::onCallbackAddContactToBlockListResult(qulonglong opaque,
                                                              qulonglong result) {
    qCDebug(lcContactsApi).noquote() << objectName() << "onCallbackAddContactToBlockListResult"
                                     << opaque << QByteArray::number(result, 16);
    // Only adding can end in Declined; reading the list and removing from it know just Success and
    // Error.
    BlockResult mapped = BlockResult::Error;
    if (result == 0) {
        mapped = BlockResult::Success;
    } else if (result == kBlockDeclined) {
        mapped = BlockResult::Declined;
    }
    emit callbackAddContactToBlockListResult(opaque, mapped);
}

void ContactsServerApi::onCallbackRemoveContactFromBlockListResult(qulonglong opaque,
                                                                   qulonglong result) {
    qCDebug(lcContactsApi).noquote() << objectName()
                                     << "onCallbackRemoveContactFromBlockListResult" << opaque
                                     << QByteArray::number(result, 16);
    emit callbackRemoveContactFromBlockListResult(
        opaque, result == 0 ? BlockResult::Success : BlockResult::Error);
}

// ---- Contacts' vCards and avatars -------------------------------------------------------------

void ContactsServerApi::requestGetContactVCard(const QByteArray& hash) {
    if (!onOwnThread(&ContactsServerApi::requestGetContactVCard, hash)) return;
    qCDebug(lcContactsApi).noquote()
        << objectName() << "requestGetContactVCard" << nuvaro::log::loginHashForLog(hash);
    // An outstanding vCard or avatar request for the contact answers for this one too.
    for (const QByteArray& pending : qAsConst(pendingContactRequests)) {
        if (pending == hash) {
            return;
        }
    }
    const quint64 opaque = frontendConnection->getUniqueOpaque();
    pendingContactRequests.insert(opaque, hash);
    emit sendGetContactVCard(opaque, hash);
}

void ContactsServerApi::requestGetContactAvatar(const QByteArray& hash) {
    if (!onOwnThread(&ContactsServerApi::requestGetContactAvatar, hash)) return;
    qCDebug(lcContactsApi).noquote()
        << objectName() << "requestGetContactAvatar" << nuvaro::log::loginHashForLog(hash);
    const quint64 opaque = frontendConnection->getUniqueOpaque();
    // Sent even if the contact already has an entry: each request has its own opaque, so several
    // entries for one hash stand side by side and are answered one by one.
    pendingContactRequests.insert(opaque, hash);
    emit sendGetContactAvatar(opaque, hash);
}

void ContactsServerApi::onCallbackGetContactVCardResult(qulonglong opaque, qulonglong result,
                                                        QByteArray vCardData) {
    const bool known = pendingContactRequests.contains(opaque);
    qCDebug(lcContactsApi).noquote()
        << objectName() << "onCallbackGetContactVCardResult" << opaque
        << QByteArray::number(result, 16) << vCardData.size() << (known ? "true" : "false");
    if (!known) {
        return;
    }
    // The data is parsed whatever the result code; a failed answer without data gives an empty
    // card next to its error.
    const VCard vCard = parseVCard(vCardData);
    emit callbackGetContactVCardResult(pendingContactRequests.take(opaque),
                                       parseGetFromServerResult(result), vCard);
}

void ContactsServerApi::onCallbackGetContactAvatarResult(qulonglong opaque, qulonglong result,
                                                         QByteArray avatar) {
    qCDebug(lcContactsApi).noquote() << objectName() << "onCallbackGetContactAvatarResult"
                                     << opaque << QByteArray::number(result, 16)
                                     << avatar.size();
    // vCard and avatar answers share this table, and each handler takes out only the entry of the
    // opaque it was given.
    if (!pendingContactRequests.contains(opaque)) {
        return;
    }
    emit callbackGetContactAvatarResult(pendingContactRequests.take(opaque),
                                        parseGetFromServerResult(result), avatar);
}

// ---- Contact list -----------------------------------------------------------------------------

void ContactsServerApi::requestGetContactList(quint64 lastUpdateTimestamp) {
    // The opaque is not kept. Every list answer is passed on, and the callback carries nothing
    // that tells two requests apart.
    emit sendGetContactList(frontendConnection->getUniqueOpaque(), lastUpdateTimestamp);
}

void ContactsServerApi::onCallbackGetContactListResult(qulonglong opaque, qulonglong resultCode,
                                                       QList<ContactListRecord> contacts) {
    qCDebug(lcContactsApi).noquote() << objectName() << "onCallbackGetContactListResult" << opaque
                                     << QByteArray::number(resultCode, 16) << contacts.size();
    // The records go out together with the mapped result, so a failure can come with whatever list
    // the answer held.
    emit callbackGetContactListResult(contacts, parseGetFromServerResult(resultCode));
}

// ---- Stored contact-list changes and vCard saves ----------------------------------------------

void ContactsServerApi::requestAddToContactList(QByteArray contactLoginHash) {
    if (!onOwnThread(&ContactsServerApi::requestAddToContactList, contactLoginHash)) return;
    qCDebug(lcContactsApi).noquote() << objectName() << "requestAddToContactList"
                                     << nuvaro::log::loginHashForLog(contactLoginHash);
    storeAndSend(Tag::AddToContactList, contactLoginHash);
}

void ContactsServerApi::requestRemoveFromContactList(QByteArray contactLoginHash) {
    if (!onOwnThread(&ContactsServerApi::requestRemoveFromContactList, contactLoginHash)) return;
    qCDebug(lcContactsApi).noquote() << objectName() << "requestRemoveFromContactList"
                                     << shortHex(contactLoginHash);
    storeAndSend(Tag::RemoveFromContactList, contactLoginHash);
}

void ContactsServerApi::requestSaveContactVCard(const QByteArray& hash,
                                                const ContactsServerApiInterface::VCard& vCard,
                                                const QByteArray& encodedAvatar) {
    if (!onOwnThread(&ContactsServerApi::requestSaveContactVCard, hash, vCard, encodedAvatar)) {
        return;
    }
    qCDebug(lcContactsApi).noquote() << objectName() << "requestSaveContactVCard"
                                     << shortHex(hash);
    storeAndSend(Tag::SaveContactVcard, hash, packVcard(vCard), encodedAvatar);
}

// Writes the change to storage first and sends it second, so that a change made without a
// connection, or lost on the way, is still there for the next login. The first send goes through
// sendStored() like a replay, so both read the same payload in the same way.
void ContactsServerApi::storeAndSend(Tag tag, const QByteArray& hash, const QByteArray& vCard,
                                     const QByteArray& avatar) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << hash;
        // The layout depends on the tag alone: a hash, followed by card and avatar for a vCard
        // save. sendStored() must read the same fields in the same order, also from rows stored by
        // an earlier run.
        if (tag == Tag::SaveContactVcard) {
            out << vCard << avatar;
        }
    }
    // 0 when it could not be stored: sent once under a fresh opaque of the connection.
    const qint64 rowId = cachedRequestsStorage->addNewRequest(tag, payload);
    sendStored(tag, quint64(rowId), payload);
}

// Unpacks a payload and sends it with the row id as opaque; that is how the answer later finds its
// row without a second table of opaques.
void ContactsServerApi::sendStored(Tag tag, quint64 rowId, const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(kStreamVersion);
    QByteArray hash, vCard, avatar;
    in >> hash;
    if (tag == Tag::SaveContactVcard) {
        in >> vCard >> avatar;
    }
    // Nothing is sent and nothing is noted in sentRows, so the row stays in storage and is tried
    // again at the next login.
    if (in.status() != QDataStream::Ok) {
        qCWarning(lcContactsApi).noquote()
            << objectName() << "stored request unreadable, left as it is:" << rowId;
        return;
    }
    // Noted before the signal goes out, so the answer finds its entry. A request that could not be
    // stored has id 0 and is not tracked; it has no row to delete.
    if (rowId != 0) {
        sentRows.insert(rowId, tag);
    }
    switch (tag) {
        case Tag::AddToContactList:
            emit sendAddToContactList(rowId, hash);
            break;
        case Tag::RemoveFromContactList:
            emit sendRemoveFromContactList(rowId, hash);
            break;
        case Tag::SaveContactVcard:
            emit sendSaveContactVCard(rowId, hash, vCard, avatar);
            break;
        default:
            break;
    }
}

// Settles a stored row by its answer. Take row 12: code 0 deletes it, a connection result keeps it
// for the next login, kResultNotStarted leaves it waiting for the earlier send, and any other code
// deletes it as refused.
void ContactsServerApi::onStoredRequestResult(Tag tag, const char* name, qulonglong opaque,
                                              qulonglong code) {
    qCDebug(lcContactsApi).noquote() << objectName() << name << "opaque:" << opaque
                                     << "result:" << QByteArray::number(code, 16);
    // The tag is compared as well as the id, because an opaque equal to a row id must not settle a
    // row of another kind.
    const auto it = sentRows.constFind(opaque);
    if (it == sentRows.constEnd() || *it != tag) {
        // Not a row of ours: a row of another kind, or a request sent unstored.
        return;
    }
    if (code == kResultNotStarted) {
        // The earlier send of the row is still outstanding; its answer decides.
        return;
    }
    // The entry goes in every remaining case, so a repeated answer is ignored. If the row is kept
    // in storage, the next replay enters it in sentRows again.
    sentRows.erase(it);
    if (code == 0) {
        cachedRequestsStorage->removeRequestById(qint64(opaque));
        return;
    }
    if (isConnectionResult(code)) {
        // The server never saw it: sent again at the next login.
        return;
    }
    // The server refused it: sending it again would be refused again.
    qCWarning(lcContactsApi).noquote() << objectName() << name
                                       << "refused by the server, dropped:"
                                       << QByteArray::number(code, 16);
    cachedRequestsStorage->removeRequestById(qint64(opaque));
}

void ContactsServerApi::onCallbackAddToContactListResult(qulonglong opaque,
                                                         qulonglong resultCode) {
    onStoredRequestResult(Tag::AddToContactList, "onCallbackAddToContactListResult", opaque,
                          resultCode);
}

void ContactsServerApi::onCallbackRemoveFromContactListResult(qulonglong opaque,
                                                              qulonglong resultCode) {
    onStoredRequestResult(Tag::RemoveFromContactList, "onCallbackRemoveFromContactListResult",
                          opaque, resultCode);
}

void ContactsServerApi::onCallbackSaveContactVCardResult(qulonglong opaque,
                                                         qulonglong resultCode) {
    onStoredRequestResult(Tag::SaveContactVcard, "onCallbackSaveContactVCardResult", opaque,
                          resultCode);
}

// Reads one kind of rows on the storage's thread and blocks until they are there or the time limit
// is reached. A failed read gives an empty list, which looks like having no rows; they stay stored
// and are read again at the next login.
QList<CachedRequest> ContactsServerApi::storedRows(Tag tag) {
    QList<CachedRequest> rows;
    LocalCachedRequestsStorageInterface* storage = cachedRequestsStorage.get();
    if (!invokeBlockedQueuedConnectionWithoutDeadlock(
            storage, [storage, tag] { return storage->getRequestsByTag(tag); }, &rows,
            kReplayLimitMs)) {
        qCWarning(lcContactsApi).noquote() << objectName() << "stored requests not read:" << tag;
        return {};
    }
    return rows;
}

void ContactsServerApi::onConnectionStateChanged(
    FrontendConnectionInterface::ConnectionState state) {
    // Other states are ignored, among them any that comes before the login is complete.
    if (state != FrontendConnectionInterface::LoggedInByCertificate) {
        return;
    }
    for (const Tag tag : {Tag::AddToContactList, Tag::RemoveFromContactList,
                          Tag::SaveContactVcard}) {
        for (const CachedRequest& row : storedRows(tag)) {
            // A row whose earlier send is still outstanding goes out again under the same opaque;
            // onStoredRequestResult() passes over the kResultNotStarted that this can bring.
            sendStored(tag, quint64(row.id), row.request);
        }
    }
}

// ---- Address-book import ----------------------------------------------------------------------

void ContactsServerApi::sendImportContactsFromAddressbook(
    const ContactsServerApiInterface::ImportContactsSessionRequestData& data) {
    if (!onOwnThread(&ContactsServerApi::sendImportContactsFromAddressbook, data)) return;
    sendImportContactsFromAddressbookInternal(data);
}

// Cuts an address book into parts and posts each as a message of its own. The session's result is
// put together in onCallbackImportContactsResult() from a record that all its parts share.
void ContactsServerApi::sendImportContactsFromAddressbookInternal(
    const ContactsServerApiInterface::ImportContactsSessionRequestData& data) {
    qCDebug(lcContactsApi).noquote()
        << objectName() << "ContactsServerApi::sendImportContactsFromAddressbookInternal sessionId:"
        << data.sessionId << "contactsCount:" << data.contactsForImportCount;
    // Division rounded up: if the part size were 100, then 250 contacts would make 2 full parts
    // and 1 for the remaining 50, while 200 would make exactly 2.
    const qint64 parts = data.contactsForImportCount / kImportPartSize +
                         (data.contactsForImportCount % kImportPartSize != 0 ? 1 : 0);
    // An import without contacts ends here with nothing sent and no callback.
    if (parts <= 0) {
        return;
    }
    if (parts > kMaxImportParts) {
        // Part numbers are one signed byte each.
        qCWarning(lcContactsApi).noquote()
            << objectName() << "import session too large:" << data.contactsForImportCount;
        emit callbackImportContactsFromAddressbookResult(data.sessionId, Result::UnknownError, 0,
                                                         0, 0);
        return;
    }
    // Each part's table entry holds a reference to this one record, so it lives until the last
    // part has been answered and needs no cleanup of its own.
    auto info = std::make_shared<ImportContactsSessionRequestInfo>();
    info->sessionId = data.sessionId;
    info->contactsCount = data.contactsForImportCount;
    info->partsCount = qint8(parts);
    for (int p = 0; p < parts; ++p) {
        ImportContactsSessionRequestNetworkData part;
        // Session 1000 with three parts uses the opaques 1000, 1001 and 1002. The ids of sessions
        // that run at the same time must therefore lie at least as far apart as the number of
        // parts, or entries would replace one another.
        part.opaque = quint64(data.sessionId + p);
        importParts.insert(part.opaque, info);
        const int from = p * kImportPartSize;
        part.sessionId = data.sessionId;
        // This is the figure for the whole session and is the same in each part; contactsCount
        // below is the size of this part alone.
        part.credentialsCount = data.normalizedPhonesCount;
        part.partsCount = info->partsCount;
        part.partNumber = qint8(p);
        // The lists run in parallel: the same index means the same entry in each, so all are cut
        // at the same place. mid() returns fewer items at the end of a list, which makes the last
        // part shorter without a special case.
        part.credentialHashes = data.credentialHashes.mid(from, kImportPartSize);
        part.credentials = data.credentials.mid(from, kImportPartSize);
        part.originalPhones = data.originalPhones.mid(from, kImportPartSize);
        part.contactNames = data.names.mid(from, kImportPartSize);
        part.contactsCount = part.credentialHashes.size();
        // By now the part is in importParts, so its answer finds the entry however soon it comes.
        postMemCall(frontendConnection.get(), &FrontendConnectionInterface::sendImportContacts,
                    part);
    }
}

void ContactsServerApi::onCallbackImportContactsResult(qulonglong opaqueData,
                                                       qulonglong resultCode, qlonglong sessionId,
                                                       qint8 partNumber, qlonglong imported,
                                                       qlonglong potential) {
    qCDebug(lcContactsApi).noquote()
        << objectName() << "ContactServerAPI::onCallbackImportContactsResult opaque:" << opaqueData
        << "result:" << QByteArray::number(resultCode, 16) << "sessionId:" << sessionId
        << "partNumber:" << partNumber << "imported:" << imported << "potential:" << potential;
    // Each part is answered once: a repeated answer finds no entry.
    const std::shared_ptr<ImportContactsSessionRequestInfo> info = importParts.take(opaqueData);
    if (!info) {
        qCWarning(lcContactsApi).noquote()
            << objectName() << "onCallbackImportContactsResult"
            << "malformed opaque data, part number: " << partNumber;
        return;
    }
    // A failed part is reported at once and is not counted as received. The session can then no
    // longer reach its full count, so no Success follows, though further failing parts each send a
    // report of their own.
    if (resultCode != 0) {
        qCDebug(lcContactsApi).noquote() << "ContactsServerApi::onCallbackImportContactsResult:"
                                         << "error: " << QByteArray::number(resultCode, 16);
        // The connection's own answers carry no session id: the part's own session is named.
        emit callbackImportContactsFromAddressbookResult(
            info->sessionId, isNetworkError(resultCode) ? Result::NetworkError : Result::UnknownError,
            0, 0, qlonglong(resultCode));
        return;
    }
    // The opaque was known but the answer names another session, so its numbers are not added; the
    // session recorded for the part is reported as failed.
    if (sessionId != info->sessionId) {
        qCWarning(lcContactsApi).noquote()
            << "ContactsServerApi::onCallbackImportContactsResult: malformed session id: "
            << sessionId;
        emit callbackImportContactsFromAddressbookResult(info->sessionId, Result::UnknownError, 0,
                                                         0, 0);
        return;
    }
    ++info->receivedPartsCount;
    // Imported contacts are summed over the parts, while potential is taken from the answer that
    // completes the session. Three parts that import 100, 100 and 50 report 250, together with the
    // potential of whichever part was answered last.
    info->importedContactsCount += imported;
    // Only the number of answered parts matters, not their order, so the parts may be answered in
    // any sequence.
    if (info->receivedPartsCount == info->partsCount) {
        emit callbackImportContactsFromAddressbookResult(
            info->sessionId, Result::Success, info->importedContactsCount, potential, 0);
    }
}
