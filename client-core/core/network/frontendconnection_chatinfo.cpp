// Group chats sent in parts, avatars, chat information and links, modified chats and encryption
// certificates: the requests of FrontendConnection and the readers of their answers.

#include <QIODevice>
#include <QLoggingCategory>

#include "core/utils/boundedstream.h"
#include "frontendconnection.h"
#include "frontendconnection_p.h"

namespace {

namespace cmd {
// Sends the requests of FrontendConnection for group chats, links and certificates, and turns the
// answers into signals. A send method first starts a watchdog for the caller's opaque id, then
// writes one frame or hands a larger payload over to be sent in parts. dispatchChatInfoFrame picks
// the reader by command code. Some answers are read straight from the frame; others are first
// joined from parts and then read by a do... method. The opaque id ties the request, its watchdog
// and the final signal together, so it has to pass through these steps unchanged.
constexpr quint16 kUpdateGroupAvatarV2 = 0x0B0B;
constexpr quint16 kGetGroupAvatarV2 = 0x0B0D;
constexpr quint16 kNewGroupChatV4 = 0x0B1A;
constexpr quint16 kGetGroupChatV4 = 0x0B1B;
constexpr quint16 kJoinToChat = 0x0B2A;
constexpr quint16 kGetChatInfoByChatId = 0x0B2B;
constexpr quint16 kGetShortUrlToChat = 0x0B2C;
constexpr quint16 kGetLinkedChatInfoByUrl = 0x0B2D;
constexpr quint16 kGetChatCommentsInfoByUrl = 0x0B2F;
constexpr quint16 kCreateOrJoinNewGroupChat = 0x0B32;
constexpr quint16 kCheckAndGetChatInfoIfChanged = 0x0B33;
// Used here through answer() alone, so that the dispatcher recognises this answer.
constexpr quint16 kGetGroupEncryptionCertsV3 = 0x0B45;
constexpr quint16 kGetEncryptionCertsV4 = 0x0B50;
constexpr quint16 kGetGroupEncryptionCertsV4 = 0x0B51;
constexpr quint16 kGetPreviewForUrl = 0x0B52;
constexpr quint16 kWhichUrl = 0x0B53;
// The dispatcher compares this code as it stands, without answer(), because the frame comes under
// the bare command.
constexpr quint16 kNewChatUrl = 0x0B54;
constexpr quint16 kGetChatInfoByChatUrl = 0x0B57;
constexpr quint16 kGetModifiedChatsInfoV4 = 0x0863;
constexpr quint16 kGetChatMembersInfoV2 = 0x0A20;
// An answer carries the code of its request with the top bit set: 0x0B1A becomes 0x8B1A and 0x0863
// becomes 0x8863. It must stay constexpr, since the dispatcher uses the results as case labels. A
// request code must itself stay below 0x8000, or it would equal its own answer.
constexpr quint16 answer(quint16 request) {
    return quint16(request | 0x8000);
}
}  // namespace cmd

// Builds the body of a request that goes out in parts. The callback runs before this function
// returns, so lambdas may capture the caller's arguments by reference. The opaque id is not
// written here: sendPartialPacket gets it as a separate argument, unlike the single frames, which
// start with it.
QByteArray writePayload(const std::function<void(QDataStream&)>& write) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The version decides how Qt types are laid out, so it must be set before the first write. The
    // do... readers set the same constant on the payloads they read.
    out.setVersion(frontend::kStreamVersion);
    write(out);
    return payload;
}

// The server's byte as 0..255.
int findResultOf(qint8 byte) {
    // The step through quint8 prevents sign extension: a byte of 0xFF arrives as qint8 -1 and
    // becomes 255, while a direct int(byte) would give -1. Values 0 to 127 are the same either
    // way.
    return int(quint8(byte));
}

// Reads the certificate list at the stream's current position, so the caller must already have
// read the fields before it. An empty result can mean that the server sent an empty list or that
// the list could not be read; the two look the same to the caller.
QList<QByteArray> readCertificates(QDataStream& in) {
    QList<QByteArray> certs;
    if (!nuvaro::stream::readList(in, certs)) {
        // A failed read may leave some entries behind. They are dropped, so that a partial
        // certificate list is never taken for the full one.
        certs.clear();
    }
    return certs;
}

}  // namespace

// Watchdog timeout of sendGetChatInfoByChatUrl. It is a plain static variable, so a new value
// applies to all connections, from the next request on.
int FrontendConnection::MiniBubbleTimeout = 10000;
// Watchdog timeout of sendWhichUrl, half of MiniBubbleTimeout by default and changeable in the
// same way.
int FrontendConnection::IVTimeout = 5000;

// Makes the argument types of the chat signals known to Qt's meta-type system. A queued connection
// copies its arguments through that system, so this has to run before such a signal is delivered
// across threads. A new type in a callback signature needs its own line here.
void FrontendConnection::registerChatMetaTypes() {
    qRegisterMetaType<GroupChatMemberInfo>();
    qRegisterMetaType<ChatInfoParams>();
    qRegisterMetaType<GetGroupChatResultParamsV4>();
    qRegisterMetaType<CheckAndGetChatInfoIfChangedResultParams>();
    qRegisterMetaType<ChatCommentsInfoParams>();
    qRegisterMetaType<CreateOrJoinNewGroupChatData>();
    qRegisterMetaType<ModifiedChatsInfoV6Item>();
    // The list is a type of its own for Qt, and it is the list, not the single item, that
    // callbackGetModifiedChatsInfoV6Result carries.
    qRegisterMetaType<QList<ModifiedChatsInfoV6Item>>();
    // The whole optional is registered because callbackGetModifiedChatsInfoV4Result passes it on
    // as it is, including the state without a list.
    qRegisterMetaType<std::experimental::optional<QList<Messenger::ChatUserInfoData>>>();
    qRegisterMetaType<QList<QByteArray>>();
    qRegisterMetaType<QList<QPair<QByteArray, QByteArray>>>();
}

// Sends a payload in parts and reports a refusal through the same signal that would carry the
// answer, so the caller has one place to handle both. Rest comes from the signal and Defaults from
// the arguments, deduced apart, so a default needs only to convert to the signal's parameter type.
// The watchdog must already be running when this is called.
template <typename Result, typename... Rest, typename... Defaults>
void FrontendConnection::sendDefaultPartialRequest(
    quint64 opaque, quint16 command, const QByteArray& payload,
    void (FrontendConnectionInterface::*signal)(qulonglong, Result, Rest...),
    Defaults... defaults) {
    // sendPartialPacket has ended the watchdog when it refuses.
    if (!sendPartialPacket(opaque, command, payload)) {
        // The constant is cast to the signal's own result type, and the defaults fill the
        // parameters after it. For sendNewGroupChatV4 the receiver gets the opaque id,
        // kResultTooLarge and group id 0. A directly connected slot runs before the send method
        // returns.
        emit(this->*signal)(opaque, Result(kResultTooLarge), defaults...);
    }
}

// ---- Requests: group chats in parts and avatars ----------------------------------------------

void FrontendConnection::sendNewGroupChatV4(
    quint64 opaqueData, const QByteArray& groupChatName, const QByteArray& groupChatBigAvatar,
    const QByteArray& groupChatSmallAvatar,
    const QList<QPair<QByteArray, QByteArray>>& groupChatMembersHashAndDescription,
    qint64 chatPropertiesBits, const QByteArray& creatorDescription) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendNewGroupChatV4" << opaqueData
                                  << "members" << groupChatMembersHashAndDescription.size()
                                  << "big avatar" << groupChatBigAvatar.size() << "small avatar"
                                  << groupChatSmallAvatar.size() << Qt::hex << chatPropertiesBits;
    const auto signal = &FrontendConnectionInterface::callbackNewGroupChatV4Result;
    // The id goes in by address and the payload is sent after this call, so both use whatever
    // value the variable then holds; keep that order. The literal repeats the method's signature
    // as text and does not follow a change of the parameters by itself. The nullptr means that no
    // do... reader is registered: processNewGroupChatV4Result reads the answer directly and ends
    // the watchdog.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendNewGroupChatV4(quint64, const "
                           "QByteArray&, const QByteArray&, const QByteArray&, const "
                           "QList<QPair<QByteArray, QByteArray> >&, qint64, const QByteArray&)"),
            commandTimeout, nullptr, signal, qlonglong(0))) {
        // Without a watchdog nothing is sent, and this method emits no signal of its own.
        return;
    }
    const QByteArray payload = writePayload([&](QDataStream& out) {
        // The stream has no field names, so this order is the format: name, big avatar, small
        // avatar, members, property bits, creator's description. Swapping the two avatars would
        // still compile, as both are QByteArray.
        out << groupChatName << groupChatBigAvatar << groupChatSmallAvatar
            << groupChatMembersHashAndDescription << chatPropertiesBits << creatorDescription;
    });
    // The signal and the default group id 0 are the ones given to the watchdog above. Keep the two
    // calls alike, so that a receiver sees the same fallback values whichever of them reports the
    // failure.
    sendDefaultPartialRequest(opaqueData, cmd::kNewGroupChatV4, payload, signal, qlonglong(0));
}

// Creates a chat or joins one, depending on what data holds. The argument is taken by value, and
// its stream operator alone decides the layout of the payload.
void FrontendConnection::sendCreateOrJoinNewGroupChat(quint64 opaqueData,
                                                      CreateOrJoinNewGroupChatData data) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendCreateOrJoinNewGroupChat" << opaqueData
                                  << "join" << data.join << Qt::hex << data.chatPropertiesBits;
    const auto signal = &FrontendConnectionInterface::callbackCreateOrJoinNewGroupChatResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendCreateOrJoinNewGroupChat(quint64, "
                           "CreateOrJoinNewGroupChatData)"),
            commandTimeout, nullptr, signal, qlonglong(0))) {
        return;
    }
    const QByteArray payload = writePayload([&data](QDataStream& out) { out << data; });
    sendDefaultPartialRequest(opaqueData, cmd::kCreateOrJoinNewGroupChat, payload, signal,
                              qlonglong(0));
}

void FrontendConnection::sendUpdateGroupAvatarV2(quint64 opaqueData, qint64 groupId,
                                                 const QByteArray& groupChatBigAvatar,
                                                 const QByteArray& groupChatSmallAvatar) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendUpdateGroupAvatarV2" << opaqueData
                                  << groupId << "big" << groupChatBigAvatar.size() << "small"
                                  << groupChatSmallAvatar.size();
    const auto signal = &FrontendConnectionInterface::callbackUpdateGroupChatAvatarV2Result;
    // No defaults follow the signal here, because callbackUpdateGroupChatAvatarV2Result has just
    // the opaque id and the result code.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendUpdateGroupAvatarV2(quint64, "
                           "qint64, const QByteArray&, const QByteArray&)"),
            commandTimeout, nullptr, signal)) {
        return;
    }
    // Both avatars are written each time. An empty one still takes its length field, so the fields
    // after the group id keep their places.
    const QByteArray payload = writePayload([&](QDataStream& out) {
        out << groupId << groupChatBigAvatar << groupChatSmallAvatar;
    });
    sendDefaultPartialRequest(opaqueData, cmd::kUpdateGroupAvatarV2, payload, signal);
}

// The request is small and fits one frame, but its answer holds an image and comes in parts. That
// is why a reader for the joined payload is registered with the watchdog.
void FrontendConnection::sendGetGroupAvatarV2(quint64 opaqueData, qint64 groupId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetGroupAvatarV2" << opaqueData
                                  << groupId;
    const auto signal = &FrontendConnectionInterface::callbackGetGroupAvatarV2Result;
    // Passing doGetGroupAvatarV2Result goes together with processGetGroupAvatarResult, which only
    // forwards its frames to parsePartialPacketCommandResponse. Replacing the reader with nullptr
    // would need a process... method that reads the fields itself.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral(
                "virtual void FrontendConnection::sendGetGroupAvatarV2(quint64, qint64)"),
            getChatInfoTimeout, &FrontendConnection::doGetGroupAvatarV2Result, signal,
            qlonglong(0), QByteArray())) {
        return;
    }
    // The size given to CommandStream is the number of bytes written next: 8 for the opaque id and
    // 8 for the group id make 16. A field added below has to be added to this number too.
    CommandStream frame(cmd::kGetGroupAvatarV2, 16);
    frame << opaqueData << groupId;
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(0), QByteArray());
}

// ---- Requests: chat information and links ----------------------------------------------------

void FrontendConnection::sendGetGroupChatV4(quint64 opaqueData, qint64 groupId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetGroupChatV4" << opaqueData << groupId;
    const auto signal = &FrontendConnectionInterface::callbackGetGroupChatV4Result;
    // The defaults follow the signal's parameters after the result: group id 0 and an empty
    // parameter block. The answer is read directly from its frame, so no joined reader is given.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetGroupChatV4(quint64, qint64)"),
            commandTimeout, nullptr, signal, qlonglong(0), GetGroupChatResultParamsV4())) {
        return;
    }
    CommandStream frame(cmd::kGetGroupChatV4, 16);
    frame << opaqueData << groupId;
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(0), GetGroupChatResultParamsV4());
}

// Sends three hashes of what the caller already knows about a chat. The answer carries a presence
// byte beside its fields, and receivers need that byte to tell a field that was not sent from one
// that is empty.
void FrontendConnection::sendCheckAndGetChatInfoIfChanged(quint64 opaqueData, qint64 groupId,
                                                          quint64 knownHashOfMembers,
                                                          quint64 knownHashOfSmallAvatar,
                                                          quint64 knownHashOfChatName) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendCheckAndGetChatInfoIfChanged"
                                  << opaqueData << groupId << Qt::hex << knownHashOfMembers
                                  << knownHashOfSmallAvatar << knownHashOfChatName;
    const auto signal = &FrontendConnectionInterface::callbackCheckAndGetChatInfoIfChangedResult;
    // The default presence byte is 0, so on failure the receiver is told that no field of the
    // parameter block is filled.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendCheckAndGetChatInfoIfChanged("
                           "quint64, qint64, quint64, quint64, quint64)"),
            commandTimeout, nullptr, signal, uchar(0),
            CheckAndGetChatInfoIfChangedResultParams())) {
        return;
    }
    // Five values of 8 bytes each: the opaque id, the group id and three hashes, 40 in all.
    CommandStream frame(cmd::kCheckAndGetChatInfoIfChanged, 40);
    // The order of the hashes is members, small avatar, chat name. All three are quint64, so the
    // compiler would not notice a swap.
    frame << opaqueData << groupId << knownHashOfMembers << knownHashOfSmallAvatar
          << knownHashOfChatName;
    sendDefaultRequestFrame(opaqueData, frame, signal, uchar(0),
                            CheckAndGetChatInfoIfChangedResultParams());
}

void FrontendConnection::sendGetChatInfoByChatId(quint64 opaqueData, qint64 groupId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetChatInfoByChatId" << opaqueData
                                  << groupId;
    const auto signal = &FrontendConnectionInterface::callbackGetChatInfoByChatIdResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral(
                "virtual void FrontendConnection::sendGetChatInfoByChatId(quint64, qint64)"),
            commandTimeout, nullptr, signal, qlonglong(0), ChatInfoParams())) {
        return;
    }
    CommandStream frame(cmd::kGetChatInfoByChatId, 16);
    frame << opaqueData << groupId;
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(0), ChatInfoParams());
}

// Takes a link instead of a chat id; the group id comes back with the answer. Its signal has the
// same parameters as that of sendGetChatInfoByChatId, which lets one reader,
// processChatInfoAnswer, serve both.
void FrontendConnection::sendGetLinkedChatInfoByUrl(quint64 opaqueData, const QByteArray& url) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetLinkedChatInfoByUrl" << opaqueData
                                  << "url size" << url.size();
    const auto signal = &FrontendConnectionInterface::callbackGetLinkedChatInfoByUrlResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetLinkedChatInfoByUrl(quint64, "
                           "const QByteArray&)"),
            commandTimeout, nullptr, signal, qlonglong(0), ChatInfoParams())) {
        return;
    }
    // QDataStream writes a 4-byte length before the bytes of a QByteArray, so the fixed part is 8
    // for the opaque id plus 4 for the length. A link of 30 bytes gives 12 + 30 = 42.
    CommandStream frame(cmd::kGetLinkedChatInfoByUrl, quint16(12 + url.size()));
    frame << opaqueData << url;
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(0), ChatInfoParams());
}

// The answer comes in parts, so doGetChatCommentsInfoResult is registered as its reader, and
// getChatInfoTimeout is used as in the other requests that pair it with a joined reader.
void FrontendConnection::sendGetChatCommentsInfoByUrl(quint64 opaqueData, const QByteArray& url) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetChatCommentsInfoByUrl" << opaqueData
                                  << "url size" << url.size();
    const auto signal = &FrontendConnectionInterface::callbackGetChatCommentsInfoResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetChatCommentsInfoByUrl("
                           "quint64, const QByteArray&)"),
            getChatInfoTimeout, &FrontendConnection::doGetChatCommentsInfoResult, signal,
            qlonglong(0), ChatCommentsInfoParams())) {
        return;
    }
    CommandStream frame(cmd::kGetChatCommentsInfoByUrl, quint16(12 + url.size()));
    frame << opaqueData << url;
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(0), ChatCommentsInfoParams());
}

void FrontendConnection::sendGetChatInfoByChatUrl(quint64 opaqueData, const QByteArray& url) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetChatInfoByChatUrl" << opaqueData
                                  << "url size" << url.size();
    const auto signal = &FrontendConnectionInterface::callbackGetChatInfoByChatUrlResult;
    // The three empty arrays stand for the link, title and avatar of the signal. There is no group
    // id among them, unlike in the other chat information signals.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetChatInfoByChatUrl(quint64, "
                           "const QByteArray&)"),
            MiniBubbleTimeout, nullptr, signal, QByteArray(), QByteArray(), QByteArray())) {
        return;
    }
    CommandStream frame(cmd::kGetChatInfoByChatUrl, quint16(12 + url.size()));
    frame << opaqueData << url;
    sendDefaultRequestFrame(opaqueData, frame, signal, QByteArray(), QByteArray(), QByteArray());
}

// Sends the link in two forms, as given and normalized. The method does not compute the second
// from the first, so the caller has to supply both.
void FrontendConnection::sendWhichUrl(quint64 opaqueData, const QByteArray& url,
                                      const QByteArray& normalizedUrl) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendWhichUrl" << opaqueData << "url size"
                                  << url.size();
    const auto signal = &FrontendConnectionInterface::callbackWhichUrlResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendWhichUrl(quint64, const "
                           "QByteArray&, const QByteArray&)"),
            IVTimeout, nullptr, signal, 0, QByteArray())) {
        return;
    }
    // Two arrays mean two length fields: 8 for the opaque id and 4 + 4 for the lengths make 16.
    // Links of 20 and 25 bytes give 16 + 20 + 25 = 61.
    CommandStream frame(cmd::kWhichUrl, quint16(16 + url.size() + normalizedUrl.size()));
    frame << opaqueData << url << normalizedUrl;
    sendDefaultRequestFrame(opaqueData, frame, signal, 0, QByteArray());
}

void FrontendConnection::sendGetShortUrlToChat(quint64 opaqueData, qint64 chatId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetShortUrlToChat" << opaqueData
                                  << chatId;
    const auto signal = &FrontendConnectionInterface::callbackGetShortUrlToChatResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral(
                "virtual void FrontendConnection::sendGetShortUrlToChat(quint64, qint64)"),
            commandTimeout, nullptr, signal, qlonglong(0), QByteArray())) {
        return;
    }
    CommandStream frame(cmd::kGetShortUrlToChat, 16);
    frame << opaqueData << chatId;
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(0), QByteArray());
}

// The timeout parameter is a field of the request and travels to the server. The local wait is
// separate and uses commandTimeout, so a larger argument here does not make the watchdog wait
// longer.
void FrontendConnection::sendGetPreviewForUrl(quint64 opaqueData, const QByteArray& url,
                                              quint32 timeout) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetPreviewForUrl" << opaqueData
                                  << "url size" << url.size() << timeout;
    const auto signal = &FrontendConnectionInterface::callbackGetPreviewForUrlResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetPreviewForUrl(quint64, const "
                           "QByteArray&, quint32)"),
            commandTimeout, nullptr, signal, QByteArray())) {
        return;
    }
    // The 16 is made up of 8 for the opaque id, 4 for the length of the link and 4 for the quint32
    // timeout written after it.
    CommandStream frame(cmd::kGetPreviewForUrl, quint16(16 + url.size()));
    frame << opaqueData << url << timeout;
    sendDefaultRequestFrame(opaqueData, frame, signal, QByteArray());
}

// Asks to join a chat by its id. The answer has a result code and no further data, so the signal
// takes no defaults.
void FrontendConnection::sendJoinToChat(quint64 opaqueData, qint64 chatId, qint64 key,
                                        const QByteArray& referrer, bool temporary) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendJoinToChat" << opaqueData << chatId
                                  << temporary;
    const auto signal = &FrontendConnectionInterface::callbackJoinToChatResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendJoinToChat(quint64, qint64, "
                           "qint64, const QByteArray&, bool)"),
            commandTimeout, nullptr, signal)) {
        return;
    }
    // Three 8-byte integers make 24, the length of the referrer adds 4, and a bool is streamed as
    // one byte: 29. A referrer of 10 bytes gives 39.
    CommandStream frame(cmd::kJoinToChat, quint16(29 + referrer.size()));
    frame << opaqueData << chatId << key << referrer << temporary;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

// ---- Requests: modified chats and certificates -----------------------------------------------

void FrontendConnection::getModifiedChatsInfoV4(quint64 opaqueData, const QDateTime& time) {
    qCDebug(lcFrontend).noquote() << objectName() << "getModifiedChatsInfoV4" << opaqueData
                                  << time.toString(Qt::ISODateWithMs);
    const auto signal = &FrontendConnectionInterface::callbackGetModifiedChatsInfoV4Result;
    using Chats = std::experimental::optional<QList<Messenger::ChatUserInfoData>>;
    // The answer is joined by its own reader; the watchdog only waits.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::getModifiedChatsInfoV4(quint64, "
                           "const QDateTime&)"),
            getVcardTimeout, nullptr, signal, Chats())) {
        // Chats() given above is an optional without a list. Receivers can therefore tell a
        // request that brought no list from an answer whose list is empty.
        return;
    }
    CommandStream frame(cmd::kGetModifiedChatsInfoV4, 30);
    // The cast fixes the width of the last field at four bytes. The date-time is written by Qt's
    // own operator, so its layout depends on the stream version.
    frame << opaqueData << time << qint32(1);
    sendDefaultRequestFrame(opaqueData, frame, signal, Chats());
}

// Sends the hash of the certificates the caller has. The answer returns a match flag along with a
// list, and both reach the caller through the same signal.
void FrontendConnection::sendGetChatMembersInfoV2(quint64 opaqueData, qint64 chatId,
                                                  quint64 knownCertificatesHash) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetChatMembersInfoV2" << opaqueData
                                  << chatId << Qt::hex << knownCertificatesHash;
    const auto signal = &FrontendConnectionInterface::callbackGetChatMembersInfoV2Result;
    // The default flag is false, so a failed request never looks as if the caller's certificates
    // had been confirmed. The empty list beside it has to be read together with the result code.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetChatMembersInfoV2(quint64, "
                           "qint64, quint64)"),
            getChatInfoTimeout, &FrontendConnection::doGetChatMembersInfoV2, signal,
            QList<QByteArray>(), false)) {
        return;
    }
    CommandStream frame(cmd::kGetChatMembersInfoV2, 24);
    frame << opaqueData << chatId << knownCertificatesHash;
    sendDefaultRequestFrame(opaqueData, frame, signal, QList<QByteArray>(), false);
}

void FrontendConnection::sendGetGroupEncryptionCertsV4(quint64 opaqueData, qint64 serverGroupId,
                                                       quint64 hashOfKnownCertificates) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetGroupEncryptionCertsV4" << opaqueData
                                  << serverGroupId << Qt::hex << hashOfKnownCertificates;
    const auto signal = &FrontendConnectionInterface::callbackGetGroupEncryptionCertsV4Result;
    // The answer is joined from parts and read by doGetGroupEncryptionCertsV4Result. The last
    // default, 0, is the find result; since a real answer may carry 0 there as well, receivers
    // need the result code to tell the two apart.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetGroupEncryptionCertsV4("
                           "quint64, qint64, quint64)"),
            commandTimeout, &FrontendConnection::doGetGroupEncryptionCertsV4Result, signal,
            qlonglong(0), QList<QByteArray>(), 0)) {
        return;
    }
    CommandStream frame(cmd::kGetGroupEncryptionCertsV4, 24);
    frame << opaqueData << serverGroupId << hashOfKnownCertificates;
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(0), QList<QByteArray>(), 0);
}

// The counterpart of sendGetGroupEncryptionCertsV4 for one person, addressed by login instead of
// group id. Its answer fits one frame and is read directly, so no joined reader is registered.
void FrontendConnection::sendGetEncryptionCertsV4(quint64 opaqueData,
                                                  const QByteArray& receiverLogin,
                                                  quint64 hashOfKnownCertificates) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetEncryptionCertsV4" << opaqueData
                                  << receiverLogin.toHex() << Qt::hex << hashOfKnownCertificates;
    const auto signal = &FrontendConnectionInterface::callbackEncryptionCertsV4Result;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetEncryptionCertsV4(quint64, "
                           "const QByteArray&, quint64)"),
            commandTimeout, nullptr, signal, QList<QByteArray>(), 0)) {
        return;
    }
    // Fixed part: 8 for the opaque id, 4 for the length of the login and 8 for the hash, 20 in
    // all. A login of 16 bytes gives 36.
    CommandStream frame(cmd::kGetEncryptionCertsV4, quint16(20 + receiverLogin.size()));
    frame << opaqueData << receiverLogin << hashOfKnownCertificates;
    sendDefaultRequestFrame(opaqueData, frame, signal, QList<QByteArray>(), 0);
}

// ---- Answers ---------------------------------------------------------------------------------

bool FrontendConnection::dispatchChatInfoFrame(quint16 command, QDataStream& in) {
    using namespace cmd;
    // Each case hands the stream, still at the first field after the command, to one reader. True
    // means that the command belongs here, not that the answer was read well or reported success.
    // A new request needs its case here, or its answer is left to the caller as unknown.
    switch (command) {
        case answer(kNewGroupChatV4):
            processNewGroupChatV4Result(in);
            return true;
        case answer(kCreateOrJoinNewGroupChat):
            processCreateOrJoinNewGroupChatV2Result(in);
            return true;
        case answer(kUpdateGroupAvatarV2):
            processUpdateGroupChatAvatarV2Result(in);
            return true;
        case answer(kGetGroupAvatarV2):
            processGetGroupAvatarResult(in);
            return true;
        case answer(kGetGroupChatV4):
            processGetGroupChatV4Result(in);
            return true;
        case answer(kCheckAndGetChatInfoIfChanged):
            processCheckAndGetChatInfoIfChangedResult(in);
            return true;
        case answer(kGetChatInfoByChatId):
            processGetChatInfoByChatIdResult(in);
            return true;
        case answer(kGetLinkedChatInfoByUrl):
            processGetLinkedChatInfoByUrlResult(in);
            return true;
        case answer(kGetChatCommentsInfoByUrl):
            processGetChatCommentsInfoByUrlResult(in);
            return true;
        case answer(kGetChatInfoByChatUrl):
            processGetChatInfoByChatUrlResult(in);
            return true;
        case answer(kWhichUrl):
            processWhichUrlResult(in);
            return true;
        case answer(kGetShortUrlToChat):
            processGetShortUrlToChat(in);
            return true;
        case answer(kGetPreviewForUrl):
            processGetPreviewForUrlResult(in);
            return true;
        case answer(kJoinToChat):
            processJoinToChat(in);
            return true;
        // The one case without the answer bit: this frame is not a reply to a request, so it has
        // no opaque id either.
        case kNewChatUrl:
            processNewChatUrl(in);
            return true;
        case answer(kGetModifiedChatsInfoV4):
            processGetModifiedChatsInfoV4Result(in);
            return true;
        // This code and that of the own certificates come from the frontend namespace, not from
        // cmd, and therefore keep their qualifier.
        case answer(frontend::kGetModifiedChatsInfoV6):
            processGetModifiedChatsInfoV6Result(in);
            return true;
        case answer(kGetChatMembersInfoV2):
            processGetChatMembersInfoV2(in);
            return true;
        case answer(kGetGroupEncryptionCertsV4):
            processGetGroupEncryptionCertsV4Result(in);
            return true;
        case answer(kGetGroupEncryptionCertsV3):
            processGetGroupEncryptionCertsV3Result(in);
            return true;
        case answer(kGetEncryptionCertsV4):
            processGetEncryptionCertsV4Result(in);
            return true;
        case answer(frontend::kGetOwnEncryptionCertsV4):
            processGetOwnEncryptionCertsV4Result(in);
            return true;
        default:
            // Nothing has been read from the stream at this point, so the caller can still offer
            // the frame to another reader.
            return false;
    }
}

void FrontendConnection::processNewGroupChatV4Result(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    qint64 groupId = 0;
    in >> opaque >> result >> groupId;
    // Qt::hex stays in force for the numbers after it. Without Qt::dec the group id would be
    // logged in hexadecimal.
    qCDebug(lcFrontend).noquote() << objectName() << "processNewGroupChatV4Result" << opaque
                                  << Qt::hex << result << Qt::dec << groupId;
    // The watchdog ends before the signal goes out. A directly connected slot may start a new
    // request at once, and stopping afterwards could hit the watchdog of that new request if it
    // used the same id.
    stopCommandWatchDog(opaque);
    emit callbackNewGroupChatV4Result(opaque, result, groupId);
}

void FrontendConnection::processCreateOrJoinNewGroupChatV2Result(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    qint64 groupId = 0;
    in >> opaque >> result >> groupId;
    qCDebug(lcFrontend).noquote() << objectName() << "processCreateOrJoinNewGroupChatV2Result"
                                  << opaque << Qt::hex << result << Qt::dec << groupId;
    stopCommandWatchDog(opaque);
    emit callbackCreateOrJoinNewGroupChatResult(opaque, result, groupId);
}

// The answer has no data after the result code, so the shared processResultOnly does the work; the
// text is the name for the log.
void FrontendConnection::processUpdateGroupChatAvatarV2Result(QDataStream& in) {
    processResultOnly(in, "processUpdateGroupChatAvatarV2Result",
                      &FrontendConnectionInterface::callbackUpdateGroupChatAvatarV2Result);
}

// The frame is one part of an answer. Nothing is read here, because the fields may be split across
// parts; doGetGroupAvatarV2Result gets the joined bytes.
void FrontendConnection::processGetGroupAvatarResult(QDataStream& in) {
    parsePartialPacketCommandResponse(in);
}

// Reads the joined answer. The opaque id comes as an argument and is not in the payload, so the
// first field is the result code. Like the other readers registered with a watchdog, it does not
// call stopCommandWatchDog itself.
void FrontendConnection::doGetGroupAvatarV2Result(quint64 opaque, const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(frontend::kStreamVersion);
    qint64 result = 0;
    qint64 groupId = 0;
    QByteArray avatar;
    in >> result >> groupId >> avatar;
    qCDebug(lcFrontend).noquote() << objectName() << "doGetGroupAvatarV2Result" << opaque
                                  << Qt::hex << result << Qt::dec << groupId << "avatar size"
                                  << avatar.size();
    // The result is read as signed and passed on as unsigned with the same 64 bits: -1 arrives as
    // 0xFFFFFFFFFFFFFFFF. Receivers can compare it with the codes of the answers that are read as
    // quint64.
    emit callbackGetGroupAvatarV2Result(opaque, qulonglong(result), groupId, avatar);
}

void FrontendConnection::processGetGroupChatV4Result(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    qint64 groupId = 0;
    GetGroupChatResultParamsV4 params;
    in >> opaque >> result >> groupId >> params;
    qCDebug(lcFrontend).noquote() << objectName() << "processGetGroupChatV4Result" << opaque
                                  << Qt::hex << result << Qt::dec << groupId << "members"
                                  << params.members.size();
    stopCommandWatchDog(opaque);
    emit callbackGetGroupChatV4Result(opaque, result, groupId, params);
}

void FrontendConnection::processCheckAndGetChatInfoIfChangedResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    // Has to be read before the parameters, because their layout depends on it.
    quint8 fieldPresence = 0;
    in >> opaque >> result >> fieldPresence;
    CheckAndGetChatInfoIfChangedResultParams params;
    // The block has no fixed layout: read() gets the presence byte to know which fields follow. An
    // ordinary >> without that byte could not tell them apart.
    params.read(in, fieldPresence);
    qCDebug(lcFrontend).noquote() << objectName() << "processCheckAndGetChatInfoIfChangedResult"
                                  << opaque << Qt::hex << result << fieldPresence << Qt::dec
                                  << "members" << params.members.size();
    emit callbackCheckAndGetChatInfoIfChangedResult(opaque, result, fieldPresence, params);
    stopCommandWatchDog(opaque);
}

// Shared reader for the two answers that hold an opaque id, a result, a group id and
// ChatInfoParams. The callers differ just in the name for the log and the signal to emit, so a
// change to this layout affects both requests.
void FrontendConnection::processChatInfoAnswer(
    QDataStream& in, const char* name,
    void (FrontendConnectionInterface::*signal)(qulonglong, qulonglong, qlonglong,
                                                ChatInfoParams)) {
    quint64 opaque = 0;
    quint64 result = 0;
    qint64 groupId = 0;
    ChatInfoParams params;
    in >> opaque >> result >> groupId >> params;
    qCDebug(lcFrontend).noquote() << objectName() << name << opaque << Qt::hex << result
                                  << Qt::dec << groupId << "members" << params.members.size();
    stopCommandWatchDog(opaque);
    emit(this->*signal)(opaque, result, groupId, params);
}

void FrontendConnection::processGetChatInfoByChatIdResult(QDataStream& in) {
    processChatInfoAnswer(in, "processGetChatInfoByChatIdResult",
                          &FrontendConnectionInterface::callbackGetChatInfoByChatIdResult);
}

void FrontendConnection::processGetLinkedChatInfoByUrlResult(QDataStream& in) {
    processChatInfoAnswer(in, "processGetLinkedChatInfoByUrlResult",
                          &FrontendConnectionInterface::callbackGetLinkedChatInfoByUrlResult);
}

void FrontendConnection::processGetChatCommentsInfoByUrlResult(QDataStream& in) {
    parsePartialPacketCommandResponse(in);
}

// Reads the joined payload: result, group id, then the comments block. The signal puts the opaque
// id from the argument in front of them.
void FrontendConnection::doGetChatCommentsInfoResult(quint64 opaque, const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(frontend::kStreamVersion);
    qint64 result = 0;
    qint64 groupId = 0;
    ChatCommentsInfoParams params;
    in >> result >> groupId >> params;
    qCDebug(lcFrontend).noquote() << objectName() << "doGetChatCommentsInfoResult" << opaque
                                  << Qt::hex << result << Qt::dec << groupId
                                  << params.commentsCount;
    emit callbackGetChatCommentsInfoResult(opaque, qulonglong(result), groupId, params);
}

void FrontendConnection::processGetChatInfoByChatUrlResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    // Not passed on, but it has to be read: the stream has no field markers, and without this step
    // the link would be read from the wrong bytes.
    qint64 skipped = 0;
    QByteArray url;
    QByteArray title;
    QByteArray avatar;
    in >> opaque >> result >> skipped >> url >> title >> avatar;
    // An i64 and a date-time follow; the receivers have no use for them.
    qCDebug(lcFrontend).noquote() << objectName() << "processGetChatInfoByChatUrlResult" << opaque
                                  << Qt::hex << result << Qt::dec << "avatar size"
                                  << avatar.size();
    stopCommandWatchDog(opaque);
    emit callbackGetChatInfoByChatUrlResult(opaque, result, url, title, avatar);
}

// The type is a signed 32-bit number on the wire and goes to the receivers unchanged. The link in
// the signal is the one from the answer, not the one the caller sent.
void FrontendConnection::processWhichUrlResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    qint32 type = 0;
    QByteArray url;
    in >> opaque >> result >> type >> url;
    qCDebug(lcFrontend).noquote() << objectName() << "processWhichUrlResult" << opaque << Qt::hex
                                  << result << Qt::dec << type;
    stopCommandWatchDog(opaque);
    emit callbackWhichUrlResult(opaque, result, type, url);
}

void FrontendConnection::processGetShortUrlToChat(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    qint64 chatServerId = 0;
    QByteArray url;
    in >> opaque >> result >> chatServerId >> url;
    qCDebug(lcFrontend).noquote() << objectName() << "processGetShortUrlToChat" << opaque
                                  << Qt::hex << result << Qt::dec << chatServerId;
    stopCommandWatchDog(opaque);
    emit callbackGetShortUrlToChatResult(opaque, result, chatServerId, url);
}

void FrontendConnection::processGetPreviewForUrlResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    // The rest of the frame is the preview, without a length of its own.
    QByteArray preview;
    // The bytes are taken from the device itself, because reading a QByteArray with >> would treat
    // the first four bytes of the preview as a length. If the id or the result could not be read,
    // the preview stays empty.
    if (in.status() == QDataStream::Ok && in.device() != nullptr) {
        preview = in.device()->readAll();
    }
    qCDebug(lcFrontend).noquote() << objectName() << "processGetPreviewForUrlResult" << opaque
                                  << Qt::hex << result << Qt::dec << "size" << preview.size();
    stopCommandWatchDog(opaque);
    emit callbackGetPreviewForUrlResult(opaque, result, preview);
}

void FrontendConnection::processJoinToChat(QDataStream& in) {
    processResultOnly(in, "processJoinToChat",
                      &FrontendConnectionInterface::callbackJoinToChatResult);
}

void FrontendConnection::processNewChatUrl(QDataStream& in) {
    // The frame starts with the chat id where answers have their opaque id, so there is no
    // watchdog to stop here.
    qint64 chatId = 0;
    QByteArray url;
    in >> chatId >> url;
    qCDebug(lcFrontend).noquote() << "processNewChatUrl chatId, url:" << chatId << url;
}

void FrontendConnection::processGetModifiedChatsInfoV4Result(QDataStream& in) {
    quint64 opaque = 0;
    QByteArray payload;
    // While this returns false, nothing is read or emitted and the next part is awaited. Once it
    // returns true, opaque and payload are filled in and the joined answer is read at once. The
    // code passed is that of the answer, 0x8863, not that of the request.
    if (parsePartialPacket(cmd::answer(cmd::kGetModifiedChatsInfoV4), in, opaque, payload)) {
        doGetModifiedChatsInfoV4Result(opaque, payload);
    }
}

// Called directly by the method above and not through the watchdog, which was started without a
// reader. That is why it has to stop the watchdog itself, unlike doGetGroupAvatarV2Result.
void FrontendConnection::doGetModifiedChatsInfoV4Result(quint64 opaque, const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(frontend::kStreamVersion);
    qint64 result = 0;
    std::experimental::optional<QList<Messenger::ChatUserInfoData>> chats;
    in >> result;
    Messenger::operator>>(in, chats);
    // The log shows -1 chats when the optional has no list and 0 when the list is there but empty.
    qCDebug(lcFrontend).noquote() << objectName() << "doGetModifiedChatsInfoV4Result" << opaque
                                  << Qt::hex << result << Qt::dec << "chats"
                                  << (chats ? chats->size() : -1);
    stopCommandWatchDog(opaque);
    emit callbackGetModifiedChatsInfoV4Result(opaque, qulonglong(result), chats);
}

// Joins the parts in the same way as the V4 answer, under its own answer code, so parts of the two
// versions are not taken for each other.
void FrontendConnection::processGetModifiedChatsInfoV6Result(QDataStream& in) {
    quint64 opaque = 0;
    QByteArray payload;
    if (parsePartialPacket(cmd::answer(frontend::kGetModifiedChatsInfoV6), in, opaque, payload)) {
        doGetModifiedChatsInfoV6Result(opaque, payload);
    }
}

void FrontendConnection::doGetModifiedChatsInfoV6Result(quint64 opaque, const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(frontend::kStreamVersion);
    qint64 result = 0;
    QList<ModifiedChatsInfoV6Item> chats;
    in >> result;
    // Each item takes at least its fixed fields; a count beyond the bytes gives no list.
    if (!nuvaro::stream::readList(in, chats)) {
        // The items read so far are dropped, so receivers get the full list or an empty one. The
        // result code is still passed on as it was read.
        chats.clear();
    }
    qCDebug(lcFrontend).noquote() << objectName() << "doGetModifiedChatsInfoV6Result" << opaque
                                  << Qt::hex << result << Qt::dec << "chats" << chats.size();
    // Needed here because this reader is called directly after joining, as with the V4 answer.
    stopCommandWatchDog(opaque);
    emit callbackGetModifiedChatsInfoV6Result(opaque, qulonglong(result), chats);
}

void FrontendConnection::processGetChatMembersInfoV2(QDataStream& in) {
    parsePartialPacketCommandResponse(in);
}

// The payload holds the result, the match flag and then the certificates. The flag comes first on
// the wire but last in the signal, so the two orders must not be mixed up when either is changed.
void FrontendConnection::doGetChatMembersInfoV2(quint64 opaque, const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(frontend::kStreamVersion);
    qint64 result = 0;
    bool certsMatch = false;
    in >> result >> certsMatch;
    // The list starts right after the flag and is read whatever the flag says. A list that cannot
    // be read becomes empty, while the flag keeps the value from the answer.
    const QList<QByteArray> certs = readCertificates(in);
    qCDebug(lcFrontend).noquote() << objectName() << "doGetChatMembersInfoV2" << opaque << Qt::hex
                                  << result << Qt::dec << certsMatch << "certs" << certs.size();
    emit callbackGetChatMembersInfoV2Result(opaque, qulonglong(result), certs, certsMatch);
}

void FrontendConnection::processGetGroupEncryptionCertsV4Result(QDataStream& in) {
    parsePartialPacketCommandResponse(in);
}

void FrontendConnection::doGetGroupEncryptionCertsV4Result(quint64 opaque,
                                                           const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(frontend::kStreamVersion);
    // The payload begins with the group id, not with a result code as in the other joined answers.
    // Reading a result first would shift each field after it.
    qint64 groupId = 0;
    qint8 findResult = 0;
    in >> groupId >> findResult;
    const QList<QByteArray> certs = readCertificates(in);
    qCDebug(lcFrontend).noquote() << objectName() << "doGetGroupEncryptionCertsV4Result" << opaque
                                  << groupId << findResultOf(findResult) << "certs"
                                  << certs.size();
    // The answer has no result code of its own.
    emit callbackGetGroupEncryptionCertsV4Result(opaque, 0, groupId, certs,
                                                 findResultOf(findResult));
}

void FrontendConnection::processGetGroupEncryptionCertsV3Result(QDataStream& in) {
    // No request of this client matches: the chunks are dropped there.
    parsePartialPacketCommandResponse(in);
}

// Reads the answer directly from its frame: opaque id, a 64-bit number, the find result and the
// certificates. Since no joined reader was registered for this request, the watchdog has to be
// stopped here.
void FrontendConnection::processGetEncryptionCertsV4Result(QDataStream& in) {
    quint64 opaque = 0;
    // Appears in the log but not in the signal. It still has to be read, so that the find result
    // and the list are taken from the right place.
    qint64 unknown = 0;
    qint8 findResult = 0;
    in >> opaque >> unknown >> findResult;
    const QList<QByteArray> certs = readCertificates(in);
    stopCommandWatchDog(opaque);
    qCDebug(lcFrontend).noquote() << objectName() << "processGetEncryptionCertsV4Result" << opaque
                                  << unknown << "certs" << certs.size() << "findResult"
                                  << findResultOf(findResult);
    // The result argument is always 0 here, as in the answer for groups. What the server reports
    // is in the last argument, in the range 0 to 255.
    emit callbackEncryptionCertsV4Result(opaque, 0, certs, findResultOf(findResult));
}

// Reads an answer whose length depends on its contents. Both locals for the optional fields start
// at zero or empty and keep that value when their field is not read, so the signal has defined
// values on every path.
void FrontendConnection::processGetOwnEncryptionCertsV4Result(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    qint8 hashMatches = 0;
    QList<QByteArray> certs;
    // With any other result the match byte is not expected, and reading stops after the result
    // code. A result of 5, for example, is reported with an empty list and false.
    if (result == 0) {
        in >> hashMatches;
        // The list is read only when the hashes differ. With result 0 and byte 1 the signal
        // carries an empty list and true; with byte 0 it carries the list that was sent and false.
        if (hashMatches == 0) {
            certs = readCertificates(in);
        }
    }
    qCDebug(lcFrontend).noquote() << objectName() << "processGetOwnEncryptionCertsV4Result"
                                  << opaque << Qt::hex << result << Qt::dec << "matches"
                                  << (hashMatches != 0) << "certs" << certs.size();
    // An empty list alone does not mean that there are no certificates. Receivers have to check
    // the result and the match flag first, because a match also leaves the list empty.
    emit callbackOwnEncryptionCertsV4Result(opaque, result, certs, hashMatches != 0);
}
