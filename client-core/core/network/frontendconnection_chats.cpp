// Chat and group-chat requests of FrontendConnection and the readers of their answers.

#include <QLoggingCategory>

#include "core/utils/boundedstream.h"
#include "core/utils/logger.h"
#include "frontendconnection.h"
#include "frontendconnection_p.h"

namespace {

namespace cmd {
// Each id is used twice: a send method puts it in its frame, and dispatchChatFrame matches its
// answer() form as a case label. A new request needs both places. Two ids with the same value
// would give duplicate case labels, which the compiler rejects.
constexpr quint16 kDeleteGroupChatUser = 0x0B03;
constexpr quint16 kCloseGroupChat = 0x0B04;
constexpr quint16 kUpdateGroupChatMembers = 0x0B05;
constexpr quint16 kUnsubscribeGroupChat = 0x0B07;
constexpr quint16 kUpdateGroupName = 0x0B10;
constexpr quint16 kAcceptGroupChatInvite = 0x0B15;
constexpr quint16 kGetUserGroupChats = 0x0B16;
constexpr quint16 kSetGroupChatMute = 0x0B17;
constexpr quint16 kSetGroupChatAdmin = 0x0B18;
constexpr quint16 kAddNewGroupChatUserV2 = 0x0B1C;
constexpr quint16 kNewSingleChat = 0x0B2E;
constexpr quint16 kDeleteGroupChat = 0x0C0A;
constexpr quint16 kScreenshotTaken = 0x0C0C;
constexpr quint16 kDeleteChatForAll = 0x0861;
// Answers carry the request's id with the top bit set.
constexpr quint16 answer(quint16 request) {
    // The operands are promoted to int by the | operator, so the result is cast back to 16 bits.
    // For example, 0x0B2E becomes 0x8B2E and 0x0861 becomes 0x8861. Being constexpr, the function
    // can be used in case labels.
    return quint16(request | 0x8000);
}
}  // namespace cmd

}  // namespace

// ---- Requests --------------------------------------------------------------------------------

void FrontendConnection::sendNewSingleChat(quint64 opaqueData, const QByteArray& otherLoginHash,
                                           qint64 chatPropertiesBits) {
    // The login hash goes through loginHashForLog before it is printed, so keep that call when
    // changing this line.
    qCDebug(lcFrontend).noquote() << objectName() << "sendNewSingleChat" << opaqueData
                                  << nuvaro::log::loginHashForLog(otherLoginHash)
                                  << chatPropertiesBits;
    // The same signal pointer goes to the watchdog and to the frame sender, and the reader of the
    // answer emits this signal too. The caller therefore has one signal to listen to for the
    // outcome of the request.
    const auto signal = &FrontendConnectionInterface::callbackNewSingleChatResult;
    // The watchdog has to be running before the frame goes out, so that an answer finds an entry
    // to stop. The opaque is passed by address, so the helper can change it; the frame is built
    // afterwards and carries whatever value the call leaves. When the call returns false, nothing
    // is sent.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendNewSingleChat(quint64, const "
                           "QByteArray&, qint64)"),
            commandTimeout, nullptr, signal, qlonglong(0), qlonglong(0), QByteArray())) {
        return;
    }
    // The fixed 20 bytes are 8 for the opaque, 4 for the length in front of the hash and 8 for the
    // property bits. A 32-byte hash gives 52. Adding a field to the frame means adjusting this
    // number as well.
    CommandStream frame(cmd::kNewSingleChat, quint16(20 + otherLoginHash.size()));
    frame << opaqueData << otherLoginHash << chatPropertiesBits;
    // The trailing values fill the signal's parameters after the opaque and the result: chat id,
    // message horizon and service message horizon. They must match those parameters in type and
    // order, and agree with the list given to the watchdog above.
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(0), qlonglong(0), QByteArray());
}

void FrontendConnection::sendUpdateGroupName(quint64 opaqueData, qint64 groupId,
                                             const QByteArray& groupName) {
    // Only the length of the group name is logged, which keeps the text chosen by users out of the
    // log.
    qCDebug(lcFrontend).noquote() << objectName() << "sendUpdateGroupName" << opaqueData
                                  << groupId << "name size" << groupName.size();
    const auto signal = &FrontendConnectionInterface::callbackUpdateGroupChatNameResult;
    // No values follow the signal here because callbackUpdateGroupChatNameResult carries nothing
    // beyond the opaque and the result code.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendUpdateGroupName(quint64, qint64, "
                           "const QByteArray&)"),
            commandTimeout, nullptr, signal)) {
        return;
    }
    // Here the 20 bytes are the opaque, the group id and the 4-byte length of the name. size()
    // counts bytes, not characters, so a name that takes 10 bytes gives 30.
    CommandStream frame(cmd::kUpdateGroupName, quint16(20 + groupName.size()));
    frame << opaqueData << groupId << groupName;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

// Adds one user together with a description. The answer is read by
// processAddNewGroupChatUserResult, whose name and signal lack the V2 suffix.
void FrontendConnection::sendAddNewGroupChatUserV2(quint64 opaqueData, qint64 groupId,
                                                   const QByteArray& newUser,
                                                   const QByteArray& newUserDescription) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendAddNewGroupChatUserV2" << opaqueData
                                  << groupId << newUser.toHex();
    const auto signal = &FrontendConnectionInterface::callbackAddNewGroupChatUserResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendAddNewGroupChatUserV2(quint64, "
                           "qint64, const QByteArray&, const QByteArray&)"),
            commandTimeout, nullptr, signal)) {
        return;
    }
    // There are two byte arrays, so two 4-byte lengths join the two 8-byte numbers: 8 + 8 + 4 + 4
    // = 24. With a 32-byte user and an empty description the size is 56, since an empty array
    // still writes its length.
    CommandStream frame(cmd::kAddNewGroupChatUserV2,
                        quint16(24 + newUser.size() + newUserDescription.size()));
    frame << opaqueData << groupId << newUser << newUserDescription;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

// The answer side calls this operation "exclude": the result arrives in
// processExcludeGroupChatUserResult and leaves through callbackExcludeGroupChatUserResult.
void FrontendConnection::sendDeleteGroupChatUser(quint64 opaqueData, qint64 groupId,
                                                 const QByteArray& deletedUser) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendDeleteGroupChatUser" << opaqueData
                                  << groupId << deletedUser.toHex();
    const auto signal = &FrontendConnectionInterface::callbackExcludeGroupChatUserResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendDeleteGroupChatUser(quint64, "
                           "qint64, const QByteArray&)"),
            commandTimeout, nullptr, signal)) {
        return;
    }
    CommandStream frame(cmd::kDeleteGroupChatUser, quint16(20 + deletedUser.size()));
    frame << opaqueData << groupId << deletedUser;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

// One command serves both directions: the flag at the end of the frame tells whether the admin
// right is set or taken away.
void FrontendConnection::sendSetGroupChatAdmin(quint64 opaqueData, qint64 groupId,
                                               const QByteArray& user, bool set) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendSetGroupChatAdmin" << opaqueData
                                  << groupId << user.toHex() << set;
    const auto signal = &FrontendConnectionInterface::callbackSetGroupChatAdminResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendSetGroupChatAdmin(quint64, "
                           "qint64, const QByteArray&, bool)"),
            commandTimeout, nullptr, signal)) {
        return;
    }
    // The flag takes a single byte after the user, hence 21 rather than 20. A 32-byte user gives
    // 53.
    CommandStream frame(cmd::kSetGroupChatAdmin, quint16(21 + user.size()));
    frame << opaqueData << groupId << user << set;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

// Sends additions and removals in one request, so the caller gets one result code for the whole
// change rather than one per member.
void FrontendConnection::sendUpdateGroupChatMembers(
    quint64 opaqueData, qint64 groupId,
    const QList<QPair<QByteArray, QByteArray>>& membersToAddWithDescription,
    const QList<QByteArray>& membersToRemove) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendUpdateGroupChatMembers" << opaqueData
                                  << groupId << "add" << membersToAddWithDescription.size()
                                  << "remove" << membersToRemove.size();
    const auto signal = &FrontendConnectionInterface::callbackUpdateGroupChatMembersResult;
    // This request waits for updateGroupChatMembersTimeout instead of the commandTimeout used by
    // the other requests here.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendUpdateGroupChatMembers(quint64, "
                           "qint64, const QList<QPair<QByteArray, QByteArray> >&, const "
                           "QList<QByteArray>&)"),
            updateGroupChatMembersTimeout, nullptr, signal)) {
        return;
    }
    // A list too long for one frame ends the request with kResultTooLarge.
    CommandStream frame(cmd::kUpdateGroupChatMembers, 24);
    // The 24 given above covers the opaque, the group id and the two 4-byte list counts, which is
    // the size when both lists are empty; the elements come on top. Additions must be written
    // before removals, since the frame has no other mark to tell the lists apart.
    frame << opaqueData << groupId << membersToAddWithDescription << membersToRemove;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

void FrontendConnection::sendSetGroupChatMute(quint64 opaqueData, qint64 groupId, bool mute) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendSetGroupChatMute" << opaqueData
                                  << groupId << mute;
    const auto signal = &FrontendConnectionInterface::callbackSetGroupChatMuteResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral(
                "virtual void FrontendConnection::sendSetGroupChatMute(quint64, qint64, bool)"),
            commandTimeout, nullptr, signal)) {
        return;
    }
    // 8 bytes of opaque, 8 of group id and 1 for the flag.
    CommandStream frame(cmd::kSetGroupChatMute, 17);
    frame << opaqueData << groupId << mute;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

// Unlike the other requests that carry just a chat id, this one has a signal with a third
// parameter, the group id. That is why it is written out instead of using the macro below, and why
// a zero is passed after the signal in both calls.
void FrontendConnection::sendAcceptGroupChatInvite(quint64 opaqueData, qint64 groupId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendAcceptGroupChatInvite" << opaqueData
                                  << groupId;
    const auto signal = &FrontendConnectionInterface::callbackAcceptGroupChatInviteResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral(
                "virtual void FrontendConnection::sendAcceptGroupChatInvite(quint64, qint64)"),
            commandTimeout, nullptr, signal, qlonglong(0))) {
        return;
    }
    CommandStream frame(cmd::kAcceptGroupChatInvite, 16);
    frame << opaqueData << groupId;
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(0));
}

// The requests that carry the opaque and one chat id and answer with a result code only.
#define NUVARO_GROUP_ID_REQUEST(Operation, Command, Signal, Argument)                             \
    void FrontendConnection::Operation(quint64 opaqueData, qint64 Argument) {                    \
        qCDebug(lcFrontend).noquote() << objectName() << #Operation << opaqueData << Argument;   \
        const auto signal = &FrontendConnectionInterface::Signal;                                 \
        if (!startDefaultLongCommandWatchDog(                                                     \
                &opaqueData,                                                                      \
                QStringLiteral("virtual void FrontendConnection::" #Operation "(quint64, qint64)"), \
                commandTimeout, nullptr, signal)) {                                               \
            return;                                                                               \
        }                                                                                         \
        CommandStream frame(Command, 16);                                                         \
        frame << opaqueData << Argument;                                                          \
        sendDefaultRequestFrame(opaqueData, frame, signal);                                       \
    }

// The macro turns the method name into text for the log and the watchdog, which a function
// template could not do. This first use defines sendUnsubscribeGroupChat(quint64 opaqueData,
// qint64 groupId) and sends 0x0B07 with 16 bytes, 8 for each number. The last argument only names
// the parameter and has no effect on the frame. The macro suits signals that take just an opaque
// and a result code, because it passes no further values.
NUVARO_GROUP_ID_REQUEST(sendUnsubscribeGroupChat, cmd::kUnsubscribeGroupChat,
                        callbackUnsubscribeGroupChatResult, groupId)
NUVARO_GROUP_ID_REQUEST(sendCloseGroupChat, cmd::kCloseGroupChat, callbackCloseGroupChatResult,
                        serverGroupId)
NUVARO_GROUP_ID_REQUEST(sendDeleteGroupChat, cmd::kDeleteGroupChat, callbackDeleteGroupChatResult,
                        groupId)
NUVARO_GROUP_ID_REQUEST(sendDeleteChatForAll, cmd::kDeleteChatForAll,
                        callbackDeleteChatForAllResult, groupId)

#undef NUVARO_GROUP_ID_REQUEST

void FrontendConnection::sendScreenshotTaken(quint64 opaqueData, qint64 groupId,
                                             const QByteArray& user) {
    // The user is raw bytes, so it is printed as hex to stay readable on one log line.
    qCDebug(lcFrontend).noquote() << objectName() << "sendScreenshotTaken" << opaqueData
                                  << groupId << user.toHex();
    const auto signal = &FrontendConnectionInterface::callbackScreenshotTakenResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendScreenshotTaken(quint64, qint64, "
                           "const QByteArray&)"),
            commandTimeout, nullptr, signal)) {
        return;
    }
    CommandStream frame(cmd::kScreenshotTaken, quint16(20 + user.size()));
    frame << opaqueData << groupId << user;
    sendDefaultRequestFrame(opaqueData, frame, signal);
}

// The opaque is the whole payload, hence the size of 8. The empty list takes the place of the chat
// ids in the signal and must have the signal's list type, QList<quint64>.
void FrontendConnection::sendGetUserGroupChats(quint64 opaqueData) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetUserGroupChats" << opaqueData;
    const auto signal = &FrontendConnectionInterface::callbackGetUserGroupChatsResult;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetUserGroupChats(quint64)"),
            commandTimeout, nullptr, signal, QList<quint64>())) {
        return;
    }
    CommandStream frame(cmd::kGetUserGroupChats, 8);
    frame << opaqueData;
    sendDefaultRequestFrame(opaqueData, frame, signal, QList<quint64>());
}

// ---- Answers ---------------------------------------------------------------------------------

bool FrontendConnection::dispatchChatFrame(quint16 command, QDataStream& in) {
    using namespace cmd;
    // The command has already been taken off the stream, so each reader starts at the opaque. True
    // means that a reader was called, not that the operation succeeded; the result code travels in
    // the signal. For example, 0x8B10 goes to the group name reader, while 0x0B10 without the top
    // bit matches no case.
    switch (command) {
        case answer(kNewSingleChat):
            processCreateOrJoinNewSingleChat(in);
            return true;
        case answer(kUpdateGroupName):
            processUpdateGroupChatNameResult(in);
            return true;
        case answer(kAddNewGroupChatUserV2):
            processAddNewGroupChatUserResult(in);
            return true;
        case answer(kDeleteGroupChatUser):
            processExcludeGroupChatUserResult(in);
            return true;
        case answer(kSetGroupChatAdmin):
            processSetGroupChatAdminResult(in);
            return true;
        case answer(kUpdateGroupChatMembers):
            processUpdateGroupChatMembersResult(in);
            return true;
        case answer(kSetGroupChatMute):
            processSetGroupChatMuteResult(in);
            return true;
        case answer(kAcceptGroupChatInvite):
            processAcceptGroupChatInviteResult(in);
            return true;
        case answer(kUnsubscribeGroupChat):
            processUnsubscribeGroupChatResult(in);
            return true;
        case answer(kCloseGroupChat):
            processCloseGroupChatResult(in);
            return true;
        case answer(kDeleteGroupChat):
            processDeleteGroupChatResult(in);
            return true;
        case answer(kDeleteChatForAll):
            processDeleteChatForAllResult(in);
            return true;
        case answer(kScreenshotTaken):
            processScreenshotTakenResult(in);
            return true;
        case answer(kGetUserGroupChats):
            processGetUserGroupChatsResult(in);
            return true;
        default:
            // Nothing has been read from the stream at this point, so the next dispatcher gets the
            // payload from its start and decides the return value.
            return dispatchChatInfoFrame(command, in);
    }
}

// Reads the answers that consist of an opaque and a result code. Result is deduced from the
// signal's second parameter, so signals with signed and unsigned codes share this body. The
// definition is in a .cpp file, so a caller in another source file needs an explicit instantiation
// for its Result type, as the one below gives for qulonglong.
template <typename Result>
void FrontendConnection::processResultOnly(
    QDataStream& in, const char* name,
    void (FrontendConnectionInterface::*signal)(qulonglong, Result)) {
    // The opaque is the value sent in the request and returned by the answer. It selects the
    // watchdog to stop and lets the receiver of the signal match the result to its call.
    quint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    qCDebug(lcFrontend).noquote() << objectName() << name << opaque << Qt::hex << result;
    // The watchdog is stopped before the signal is emitted. With a direct connection the slots run
    // inside the emit, so the other order would leave the watchdog active while they work, and
    // would also stop one that a slot had just started under the same opaque.
    stopCommandWatchDog(opaque);
    // The code is read as 64 unsigned bits and converted here. If the signal takes a signed value,
    // 0xFFFFFFFFFFFFFFFF arrives as -1.
    emit(this->*signal)(opaque, Result(result));
}

// Also used by the readers of the chat-information answers.
template void FrontendConnection::processResultOnly<qulonglong>(
    QDataStream&, const char*, void (FrontendConnectionInterface::*)(qulonglong, qulonglong));

// Needs its own reader because three fields follow the result code. They must be read in exactly
// this order, as the stream carries no field names or tags.
void FrontendConnection::processCreateOrJoinNewSingleChat(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    qint64 chatId = 0;
    qint64 messageHorizon = 0;
    QByteArray serviceMessageHorizon;
    in >> opaque >> result >> chatId >> messageHorizon >> serviceMessageHorizon;
    // Qt::hex stays in force for later numbers, so Qt::dec is needed before the chat id and the
    // horizon.
    qCDebug(lcFrontend).noquote() << objectName() << "processCreateOrJoinNewSingleChat" << opaque
                                  << Qt::hex << result << Qt::dec << chatId << messageHorizon;
    stopCommandWatchDog(opaque);
    emit callbackNewSingleChatResult(opaque, result, chatId, messageHorizon,
                                     serviceMessageHorizon);
}

// Answer to sendUpdateGroupName. The text is only a label for the log line; the type of the signal
// pointer selects the template's Result.
void FrontendConnection::processUpdateGroupChatNameResult(QDataStream& in) {
    processResultOnly(in, "processUpdateGroupChatNameResult",
                      &FrontendConnectionInterface::callbackUpdateGroupChatNameResult);
}

void FrontendConnection::processAddNewGroupChatUserResult(QDataStream& in) {
    processResultOnly(in, "processAddNewGroupChatUserResult",
                      &FrontendConnectionInterface::callbackAddNewGroupChatUserResult);
}

// Answer to sendDeleteGroupChatUser.
void FrontendConnection::processExcludeGroupChatUserResult(QDataStream& in) {
    processResultOnly(in, "processExcludeGroupChatUserResult",
                      &FrontendConnectionInterface::callbackExcludeGroupChatUserResult);
}

void FrontendConnection::processSetGroupChatAdminResult(QDataStream& in) {
    processResultOnly(in, "processSetGroupChatAdminResult",
                      &FrontendConnectionInterface::callbackSetGroupChatAdminResult);
}

// processResultOnly does not fit here, because it would take the second word of the frame for the
// result code. The word still has to be read in order to move the stream 8 bytes on to the real
// code.
void FrontendConnection::processUpdateGroupChatMembersResult(QDataStream& in) {
    quint64 opaque = 0;
    qint64 unused = 0;
    quint64 result = 0;
    // The word before the result code is not interpreted.
    in >> opaque >> unused >> result;
    qCDebug(lcFrontend).noquote() << objectName() << "processUpdateGroupChatMembersResult"
                                  << opaque << Qt::hex << result;
    stopCommandWatchDog(opaque);
    // The signal takes a signed code, while the frame is read as unsigned, so the value is
    // converted here as in processResultOnly.
    emit callbackUpdateGroupChatMembersResult(opaque, qlonglong(result));
}

void FrontendConnection::processSetGroupChatMuteResult(QDataStream& in) {
    processResultOnly(in, "processSetGroupChatMuteResult",
                      &FrontendConnectionInterface::callbackSetGroupChatMuteResult);
}

// The frame and the signal order their values differently. An answer holding 7, 42, 0 is read as
// opaque 7, group 42 and result 0, and is emitted as (7, 0, 42). Both numbers can convert to the
// same type, so the compiler would not report a swap.
void FrontendConnection::processAcceptGroupChatInviteResult(QDataStream& in) {
    quint64 opaque = 0;
    qint64 serverGroupId = 0;
    quint64 result = 0;
    // The group id comes before the result code here.
    in >> opaque >> serverGroupId >> result;
    // The group id is printed before Qt::hex takes effect, so it appears in decimal without a
    // Qt::dec.
    qCDebug(lcFrontend).noquote() << objectName() << "processAcceptGroupChatInviteResult"
                                  << opaque << serverGroupId << Qt::hex << result;
    stopCommandWatchDog(opaque);
    emit callbackAcceptGroupChatInviteResult(opaque, qlonglong(result), serverGroupId);
}

void FrontendConnection::processUnsubscribeGroupChatResult(QDataStream& in) {
    processResultOnly(in, "processUnsubscribeGroupChatResult",
                      &FrontendConnectionInterface::callbackUnsubscribeGroupChatResult);
}

void FrontendConnection::processCloseGroupChatResult(QDataStream& in) {
    processResultOnly(in, "processCloseGroupChatResult",
                      &FrontendConnectionInterface::callbackCloseGroupChatResult);
}

void FrontendConnection::processDeleteGroupChatResult(QDataStream& in) {
    processResultOnly(in, "processDeleteGroupChatResult",
                      &FrontendConnectionInterface::callbackDeleteGroupChatResult);
}

void FrontendConnection::processDeleteChatForAllResult(QDataStream& in) {
    processResultOnly(in, "processDeleteChatForAllResult",
                      &FrontendConnectionInterface::callbackDeleteChatForAllResult);
}

void FrontendConnection::processScreenshotTakenResult(QDataStream& in) {
    processResultOnly(in, "processScreenshotTakenResult",
                      &FrontendConnectionInterface::callbackScreenshotTakenResult);
}

// The result code and the list are handled separately: a list that cannot be read does not change
// the code, and the signal is emitted either way, so the caller still gets its answer.
void FrontendConnection::processGetUserGroupChatsResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    QList<quint64> chatIds;
    in >> opaque >> result;
    // A count larger than the ids the frame holds gives no list.
    if (!nuvaro::stream::readList(in, chatIds)) {
        // Drops any ids that were read before the failure, so the receiver gets the full list or
        // an empty one, never part of it. An empty list can therefore also come from a frame whose
        // list was unreadable.
        chatIds.clear();
    }
    // Logged after the clean-up, so the count is the number of ids the signal delivers, 0 for an
    // unreadable list.
    qCDebug(lcFrontend).noquote() << objectName() << "processGetUserGroupChatsResult" << opaque
                                  << Qt::hex << result << Qt::dec << "chats" << chatIds.size();
    stopCommandWatchDog(opaque);
    emit callbackGetUserGroupChatsResult(opaque, result, chatIds);
}
