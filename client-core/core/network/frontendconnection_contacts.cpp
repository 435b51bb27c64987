// Contact requests of FrontendConnection: own and contacts' vCards and avatars, the contact list,
// the block list, the address-book import and the activity status, with the readers of their
// answers and pushes.

#include <QLoggingCategory>

#include "core/utils/boundedstream.h"
#include "core/utils/logger.h"
#include "frontendconnection.h"
#include "frontendconnection_p.h"

namespace nuvaro {
namespace stream {
// A login hash, an i64 update time and the i16 flags.
template <>
struct MinWireSize<ContactListRecord> {
    static constexpr qint64 value = 4 + 8 + 2;
};
}  // namespace stream
}  // namespace nuvaro

int FrontendConnection::setVcardTimeout = 20000;

namespace {

namespace cmd {
constexpr quint16 kActivityStatus = 0x0828;
constexpr quint16 kActivityStatusPush = 0x0829;
constexpr quint16 kImportContacts = 0x0A22;
constexpr quint16 kGroupActivityStatus = 0x0B08;
constexpr quint16 kGroupActivityStatusPush = 0x0B09;
constexpr quint16 kGetBlockedContacts = 0x0B12;
constexpr quint16 kAddToBlockList = 0x0B13;
constexpr quint16 kRemoveFromBlockList = 0x0B14;
constexpr quint16 kGetUserVCardV2 = 0x0B47;
constexpr quint16 kSetUserVCardV2 = 0x0B48;
constexpr quint16 kGetUserAvatar = 0x0B49;
constexpr quint16 kAddToContactList = 0x0C01;
constexpr quint16 kRemoveFromContactList = 0x0C02;
constexpr quint16 kGetContactList = 0x0C03;
constexpr quint16 kSaveContactVCard = 0x0C04;
constexpr quint16 kGetContactVCard = 0x0C05;
constexpr quint16 kGetContactAvatar = 0x0C06;
constexpr quint16 answer(quint16 request) {
    return quint16(request | 0x8000);
}
}  // namespace cmd

QString signature(const char* operation, const char* arguments) {
    return QStringLiteral("virtual void FrontendConnection::%1(%2)")
        .arg(QLatin1String(operation), QLatin1String(arguments));
}

}  // namespace

// ---- Requests --------------------------------------------------------------------------------

// The requests that carry the opaque and one hash.
#define NUVARO_HASH_REQUEST(Operation, Command, Signal, Timeout, Parser, ...)                     \
    void FrontendConnection::Operation(quint64 opaqueData, const QByteArray& hash) {              \
        qCDebug(lcFrontend).noquote()                                                             \
            << objectName() << #Operation << opaqueData << nuvaro::log::loginHashForLog(hash);    \
        const auto signal = &FrontendConnectionInterface::Signal;                                 \
        if (!startDefaultLongCommandWatchDog(&opaqueData,                                         \
                                             signature(#Operation, "quint64, const QByteArray&"), \
                                             Timeout, Parser, signal, ##__VA_ARGS__)) {           \
            return;                                                                               \
        }                                                                                         \
        CommandStream frame(Command, quint16(12 + hash.size()));                                  \
        frame << opaqueData << hash;                                                              \
        sendDefaultRequestFrame(opaqueData, frame, signal, ##__VA_ARGS__);                        \
    }

NUVARO_HASH_REQUEST(sendAddContactToBlockList, cmd::kAddToBlockList,
                    callbackAddContactToBlockListResult, commandTimeout, nullptr)
NUVARO_HASH_REQUEST(sendRemoveContactFromBlockList, cmd::kRemoveFromBlockList,
                    callbackRemoveContactFromBlockListResult, commandTimeout, nullptr)
NUVARO_HASH_REQUEST(sendGetUserVCardV2, cmd::kGetUserVCardV2, callbackGetUserVCardResult,
                    getVcardTimeout, nullptr, QByteArray())
NUVARO_HASH_REQUEST(sendGetUserAvatar, cmd::kGetUserAvatar, callbackGetUserAvatarResult,
                    getVcardTimeout, &FrontendConnection::doGetUserAvatarResult, QByteArray())
NUVARO_HASH_REQUEST(sendGetContactVCard, cmd::kGetContactVCard, callbackGetContactVCardResult,
                    getVcardTimeout, &FrontendConnection::doGetContactVCardResult, QByteArray())
NUVARO_HASH_REQUEST(sendGetContactAvatar, cmd::kGetContactAvatar,
                    callbackGetContactAvatarResult, getVcardTimeout,
                    &FrontendConnection::doGetContactAvatarResult, QByteArray())

#undef NUVARO_HASH_REQUEST

void FrontendConnection::sendAddToContactList(quint64 opaqueData, QByteArray contactLoginHash) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendAddToContactList" << opaqueData
                                  << nuvaro::log::loginHashForLog(contactLoginHash);
    const auto signal = &FrontendConnectionInterface::callbackAddToContactListResult;
    if (!startDefaultLongCommandWatchDog(&opaqueData,
                                         signature("sendAddToContactList", "quint64, QByteArray"),
                                         commandTimeout, nullptr, signal)) {
        return;
    }
    CommandStream frame(cmd::kAddToContactList, quint16(12 + contactLoginHash.size()));
    frame << opaqueData << contactLoginHash;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

void FrontendConnection::sendRemoveFromContactList(quint64 opaqueData,
                                                   QByteArray contactLoginHash) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendRemoveFromContactList" << opaqueData
                                  << nuvaro::log::loginHashForLog(contactLoginHash);
    const auto signal = &FrontendConnectionInterface::callbackRemoveFromContactListResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData, signature("sendRemoveFromContactList", "quint64, QByteArray"),
            commandTimeout, nullptr, signal)) {
        return;
    }
    CommandStream frame(cmd::kRemoveFromContactList, quint16(12 + contactLoginHash.size()));
    frame << opaqueData << contactLoginHash;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

void FrontendConnection::sendGetContactList(quint64 opaqueData, quint64 lastUpdateTimestamp) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetContactList" << opaqueData
                                  << lastUpdateTimestamp;
    const auto signal = &FrontendConnectionInterface::callbackGetContactListResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData, signature("sendGetContactList", "quint64, quint64"), commandTimeout,
            &FrontendConnection::doGetContactListResult, signal, QList<ContactListRecord>())) {
        return;
    }
    CommandStream frame(cmd::kGetContactList, 16);
    frame << opaqueData << lastUpdateTimestamp;
    sendDefaultRequestFrame(opaqueData, frame, signal, QList<ContactListRecord>());
}

void FrontendConnection::sendGetBlockedContactsList(quint64 opaqueData) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetBlockedContactsList" << opaqueData;
    const auto signal = &FrontendConnectionInterface::callbackBlockedContactsListReceived;
    if (!startDefaultLongCommandWatchDog(&opaqueData,
                                         signature("sendGetBlockedContactsList", "quint64"),
                                         commandTimeout, nullptr, signal, QList<QByteArray>())) {
        return;
    }
    CommandStream frame(cmd::kGetBlockedContacts, 8);
    frame << opaqueData;
    sendDefaultRequestFrame(opaqueData, frame, signal, QList<QByteArray>());
}

void FrontendConnection::sendSetUserVCardV2(quint64 opaqueData, const QByteArray& vCard,
                                            const QByteArray& encodedAvatar,
                                            const QList<QByteArray>& contactsHashes) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendSetUserVCardV2" << opaqueData
                                  << "vCard" << vCard.size() << "avatar" << encodedAvatar.size()
                                  << "hashes" << contactsHashes.size();
    const auto signal = &FrontendConnectionInterface::callbackSetUserVCardV2Result;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            signature("sendSetUserVCardV2",
                      "quint64, const QByteArray&, const QByteArray&, const QList<QByteArray>&"),
            setVcardTimeout, nullptr, signal)) {
        return;
    }
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(frontend::kStreamVersion);
        out << vCard << encodedAvatar << qint32(contactsHashes.size());
        // The hashes go as raw bytes: the server knows their size.
        for (const QByteArray& hash : contactsHashes) {
            out.writeRawData(hash.constData(), hash.size());
        }
    }
    if (!sendPartialPacket(opaqueData, cmd::kSetUserVCardV2, payload)) {
        emit callbackSetUserVCardV2Result(opaqueData, kResultTooLarge);
    }
}

void FrontendConnection::sendSaveContactVCard(quint64 opaqueData, const QByteArray& loginHash,
                                              const QByteArray& vCard,
                                              const QByteArray& encodedAvatar) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendSaveContactVCard" << opaqueData
                                  << nuvaro::log::loginHashForLog(loginHash) << "vCard"
                                  << vCard.size() << "avatar" << encodedAvatar.size();
    const auto signal = &FrontendConnectionInterface::callbackSaveContactVCardResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            signature("sendSaveContactVCard",
                      "quint64, const QByteArray&, const QByteArray&, const QByteArray&"),
            setVcardTimeout, nullptr, signal)) {
        return;
    }
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(frontend::kStreamVersion);
        out << loginHash << vCard << encodedAvatar;
    }
    if (!sendPartialPacket(opaqueData, cmd::kSaveContactVCard, payload)) {
        qCDebug(lcFrontend) << "sendPartialPacket failed";
        emit callbackSaveContactVCardResult(opaqueData, kResultTooLarge);
    }
}

void FrontendConnection::sendImportContacts(ImportContactsSessionRequestNetworkData data) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendImportContacts" << data.opaque
                                  << "session" << data.sessionId << "part" << data.partNumber
                                  << "of" << data.partsCount << "contacts" << data.contactsCount;
    const auto signal = &FrontendConnectionInterface::callbackImportContactsResult;
    quint64 opaque = data.opaque;
    if (!startDefaultLongCommandWatchDog(
            &opaque,
            signature("sendImportContacts", "ImportContactsSessionRequestNetworkData"),
            getVcardTimeout, nullptr, signal, qlonglong(0), qint8(0), qlonglong(0),
            qlonglong(0))) {
        return;
    }
    CommandStream frame(cmd::kImportContacts, 0);
    // The counts go contacts first, unlike the record.
    frame << opaque << data.sessionId << data.partsCount << data.partNumber << data.contactsCount
          << data.credentialsCount << data.credentialHashes << data.credentials
          << data.originalPhones << data.contactNames;
    sendDefaultRequestFrame(opaque, frame, signal, qlonglong(0), qint8(0), qlonglong(0),
                            qlonglong(0));
}

void FrontendConnection::sendActivityStatus(const QByteArray& receiverHash, quint16 status) {
    if (getClientState() != ClientOnline) {
        return;
    }
    CommandStream frame(cmd::kActivityStatus, quint16(6 + receiverHash.size()));
    frame << status << receiverHash;
    writeFrame(frame);
}

void FrontendConnection::sendGroupActivityStatus(const QList<QByteArray>& receiversHash,
                                                 qint64 serverGroupId, quint16 status) {
    if (getClientState() != ClientOnline) {
        return;
    }
    CommandStream frame(cmd::kGroupActivityStatus, 0);
    frame << status << serverGroupId << receiversHash;
    writeFrame(frame);
}

// ---- Answers and pushes ----------------------------------------------------------------------

bool FrontendConnection::dispatchContactFrame(quint16 command, QDataStream& in) {
    using namespace cmd;
    switch (command) {
        case answer(kGetUserVCardV2):
            processGetUserVCardV2Result(in);
            return true;
        case answer(kSetUserVCardV2):
            processSetUserVCardV2Result(in);
            return true;
        case answer(kGetUserAvatar):
            processGetUserAvatarResult(in);
            return true;
        case answer(kAddToContactList):
            processAddToContactListResult(in);
            return true;
        case answer(kRemoveFromContactList):
            processRemoveFromContactListResult(in);
            return true;
        case answer(kGetContactList):
            processGetContactListResult(in);
            return true;
        case answer(kSaveContactVCard):
            processSaveContactVCardResult(in);
            return true;
        case answer(kGetContactVCard):
            processGetContactVCardResult(in);
            return true;
        case answer(kGetContactAvatar):
            processGetContactAvatarResult(in);
            return true;
        case answer(kGetBlockedContacts):
            processGetBlackListResult(in);
            return true;
        case answer(kAddToBlockList):
            processInsertToBlackListResult(in);
            return true;
        case answer(kRemoveFromBlockList):
            processRemoveFromBlackListResult(in);
            return true;
        case answer(kImportContacts):
            processImportContactsFromAddressbookResult(in);
            return true;
        case kActivityStatusPush:
            processContactActivityStatusChanged(in);
            return true;
        case kGroupActivityStatusPush:
            processGroupChatActivityStatusChanged(in);
            return true;
        default:
            return false;
    }
}

namespace {

// Reads (opaque, result, one byte array) from a single-frame answer.
struct OpaqueResultBytes {
    quint64 opaque = 0;
    quint64 result = 0;
    QByteArray bytes;
};

OpaqueResultBytes readOpaqueResultBytes(QDataStream& in) {
    OpaqueResultBytes read;
    in >> read.opaque >> read.result >> read.bytes;
    return read;
}

// Reads (result, one byte array) from a joined multi-part answer.
QPair<quint64, QByteArray> readJoinedResultBytes(const QByteArray& data) {
    QDataStream in(data);
    in.setVersion(frontend::kStreamVersion);
    quint64 result = 0;
    QByteArray bytes;
    in >> result >> bytes;
    return {result, bytes};
}

}  // namespace

void FrontendConnection::processGetUserVCardV2Result(QDataStream& in) {
    const OpaqueResultBytes read = readOpaqueResultBytes(in);
    qCDebug(lcFrontend).noquote() << objectName() << "processGetUserVCardV2Result" << read.opaque
                                  << Qt::hex << read.result << Qt::dec << read.bytes.size();
    stopCommandWatchDog(read.opaque);
    emit callbackGetUserVCardResult(read.opaque, read.result, read.bytes);
}

void FrontendConnection::processSetUserVCardV2Result(QDataStream& in) {
    processResultOnly(in, "processSetUserVCardV2Result",
                      &FrontendConnectionInterface::callbackSetUserVCardV2Result);
}

void FrontendConnection::processAddToContactListResult(QDataStream& in) {
    processResultOnly(in, "processAddToContactListResult",
                      &FrontendConnectionInterface::callbackAddToContactListResult);
}

void FrontendConnection::processRemoveFromContactListResult(QDataStream& in) {
    processResultOnly(in, "processRemoveFromContactListResult",
                      &FrontendConnectionInterface::callbackRemoveFromContactListResult);
}

void FrontendConnection::processSaveContactVCardResult(QDataStream& in) {
    processResultOnly(in, "processSaveContactVCardResult",
                      &FrontendConnectionInterface::callbackSaveContactVCardResult);
}

void FrontendConnection::processInsertToBlackListResult(QDataStream& in) {
    processResultOnly(in, "processInsertToBlackListResult",
                      &FrontendConnectionInterface::callbackAddContactToBlockListResult);
}

void FrontendConnection::processRemoveFromBlackListResult(QDataStream& in) {
    processResultOnly(in, "processRemoveFromBlackListResult",
                      &FrontendConnectionInterface::callbackRemoveContactFromBlockListResult);
}

// The multi-part answers: the chunks join in the request's watchdog.
void FrontendConnection::processGetUserAvatarResult(QDataStream& in) {
    parsePartialPacketCommandResponse(in);
}

void FrontendConnection::processGetContactListResult(QDataStream& in) {
    parsePartialPacketCommandResponse(in);
}

void FrontendConnection::processGetContactVCardResult(QDataStream& in) {
    parsePartialPacketCommandResponse(in);
}

void FrontendConnection::processGetContactAvatarResult(QDataStream& in) {
    parsePartialPacketCommandResponse(in);
}

void FrontendConnection::doGetUserAvatarResult(quint64 opaque, const QByteArray& data) {
    const auto read = readJoinedResultBytes(data);
    qCDebug(lcFrontend).noquote() << objectName() << "doGetUserAvatarResult" << opaque << Qt::hex
                                  << read.first << Qt::dec << read.second.size();
    emit callbackGetUserAvatarResult(opaque, read.first, read.second);
}

void FrontendConnection::doGetContactVCardResult(quint64 opaque, const QByteArray& data) {
    const auto read = readJoinedResultBytes(data);
    qCDebug(lcFrontend).noquote() << objectName() << "doGetContactVCardResult" << opaque
                                  << Qt::hex << read.first << Qt::dec << read.second.size();
    emit callbackGetContactVCardResult(opaque, read.first, read.second);
}

void FrontendConnection::doGetContactAvatarResult(quint64 opaque, const QByteArray& data) {
    const auto read = readJoinedResultBytes(data);
    qCDebug(lcFrontend).noquote() << objectName() << "doGetContactAvatarResult" << opaque
                                  << Qt::hex << read.first << Qt::dec << read.second.size();
    emit callbackGetContactAvatarResult(opaque, read.first, read.second);
}

void FrontendConnection::doGetContactListResult(quint64 opaque, const QByteArray& data) {
    QDataStream in(data);
    in.setVersion(frontend::kStreamVersion);
    quint64 result = 0;
    QList<ContactListRecord> contacts;
    in >> result;
    // A count beyond the bytes, or an entry cut short, gives no list.
    nuvaro::stream::readList(in, contacts);
    qCDebug(lcFrontend).noquote() << objectName() << "doGetContactListResult" << opaque << Qt::hex
                                  << result << Qt::dec << "contacts" << contacts.size();
    emit callbackGetContactListResult(opaque, result, contacts);
}

void FrontendConnection::processGetBlackListResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    QList<QByteArray> blocked;
    in >> opaque >> result;
    // A count beyond the bytes, or an item cut short, gives no list.
    nuvaro::stream::readList(in, blocked);
    qCDebug(lcFrontend).noquote() << objectName() << "processGetBlackListResult" << opaque
                                  << Qt::hex << result << Qt::dec << "blocked" << blocked.size();
    stopCommandWatchDog(opaque);
    emit callbackBlockedContactsListReceived(opaque, result, blocked);
}

void FrontendConnection::processImportContactsFromAddressbookResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    qint64 sessionId = 0;
    qint8 partNumber = 0;
    qint64 imported = 0;
    qint64 potential = 0;
    in >> opaque >> result >> sessionId >> partNumber >> imported >> potential;
    qCDebug(lcFrontend).noquote() << objectName() << "processImportContactsFromAddressbookResult"
                                  << opaque << Qt::hex << result << Qt::dec << sessionId
                                  << partNumber << imported << potential;
    stopCommandWatchDog(opaque);
    emit callbackImportContactsResult(opaque, result, sessionId, partNumber, imported, potential);
}

void FrontendConnection::processContactActivityStatusChanged(QDataStream& in) {
    QByteArray senderHash;
    quint16 status = 0;
    in >> senderHash >> status;
    emit callbackContactActivityStatusChanged(senderHash, status);
}

void FrontendConnection::processGroupChatActivityStatusChanged(QDataStream& in) {
    QByteArray loginHash;
    qint64 serverGroupId = 0;
    quint16 status = 0;
    in >> loginHash >> serverGroupId >> status;
    emit callbackGroupChatActivityStatusChanged(loginHash, serverGroupId, status);
}
