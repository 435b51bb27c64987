// One-to-one call signalling and group-call requests of FrontendConnection, with the readers of
// their answers and pushes.

#include <QLoggingCategory>

#include "core/utils/boundedstream.h"
#include "core/utils/logger.h"
#include "frontendconnection.h"
#include "frontendconnection_p.h"

namespace {

namespace cmd {
// Requests and pushes of both directions share this one number space, and in each of them the top
// bit is clear. The server's reply to a request has no constant of its own: it is formed from the
// request's id by answer() below.
constexpr quint16 kClientCall = 0x0901;
constexpr quint16 kServerCall = 0x0902;
constexpr quint16 kCallEstablished = 0x0905;
constexpr quint16 kReadyForReceiveDirectCall = 0x0907;
constexpr quint16 kServerCallConfirm = 0x0908;
// The client's "unestablished" and the server's call error share the id.
constexpr quint16 kCallUnestablished = 0x0909;
constexpr quint16 kServerCallError = 0x0909;
constexpr quint16 kBreakCall = 0x090A;
constexpr quint16 kClientDirectCallBackPortReady = 0x090B;
constexpr quint16 kReadyContinueOutgoingDirectCall = 0x090C;
constexpr quint16 kIncreaseCallTimers = 0x090D;
// The client's acceptance through a push and the server's UDP port confirmation share the id.
constexpr quint16 kAcceptIncomingCallViaPush = 0x0910;
constexpr quint16 kServerUdpPacketReceived = 0x0910;
constexpr quint16 kRejectIncomingCallViaPush = 0x0911;
constexpr quint16 kStartRinging = 0x0912;
constexpr quint16 kStopRinging = 0x0913;
constexpr quint16 kStartCall = 0x0914;
constexpr quint16 kAcceptCall = 0x0915;
constexpr quint16 kCallBusy = 0x0916;
constexpr quint16 kCallReject = 0x0917;
constexpr quint16 kCallClientError = 0x0918;

constexpr quint16 kStartGroupCall = 0x0B20;
constexpr quint16 kGroupCallNotify = 0x0B21;
constexpr quint16 kGroupCallMemberConnected = 0x0B22;
constexpr quint16 kGroupCallMemberDisconnected = 0x0B23;
constexpr quint16 kGetGroupCallActiveMembers = 0x0B24;
constexpr quint16 kGetGroupCallEncryptionKey = 0x0B25;
constexpr quint16 kRequestGroupCallEncryptionKey = 0x0B26;
constexpr quint16 kGetGroupCallServerKeys = 0x0B27;
constexpr quint16 kGroupCallEndNotify = 0x0B28;
constexpr quint16 kGroupCallInitiatorNotify = 0x0B29;
constexpr quint16 kGroupCallReject = 0x0B30;
// Sets the top bit to turn a request id into the id of its reply: kStartCall 0x0914 becomes
// 0x8914. The cast is needed because the OR is done in int, and constexpr lets dispatchCallFrame
// use the result as a case label.
constexpr quint16 answer(quint16 request) {
    return quint16(request | 0x8000);
}
}  // namespace cmd

// The most of a client call's extra data sent.
constexpr int kCallExtraDataBytes = 1024;

// Builds the result for a request that ended on this side, without an answer from the server. Only
// the opaque value and the code are set, so the call id keeps its default and must not be read as
// a real call.
CallDefinitionParams localDefinition(quint64 opaque, quint64 code) {
    CallDefinitionParams params;
    params.opaque = opaque;
    params.resultCode = code;
    return params;
}

// Counterpart of localDefinition for the server keys request, which is known by its group call id
// instead of an opaque value. The remaining fields keep their defaults, so a receiver has to look
// at resultCode first.
GroupCallServerKeysParams localServerKeys(quint64 groupCallId, quint64 code) {
    GroupCallServerKeysParams params;
    params.resultCode = code;
    params.groupCallId = groupCallId;
    return params;
}

// The start of a group call the server says began `elapsed` seconds ago. The count comes from the
// wire: bounded to a century either way so that neither its negation nor Qt's milliseconds overflow.
QDateTime startedSecondsAgo(qint64 elapsed) {
    // 100 * 366 * 86400 is 3,162,240,000 seconds, more than a 32-bit int holds; the LL makes the
    // whole product 64 bits wide.
    constexpr qint64 kCentury = 100LL * 366 * 24 * 3600;
    // An elapsed of 90 gives the local time 90 seconds ago, and a negative count gives a start in
    // the future. The bound has to come before the minus sign: the lowest qint64 has no positive
    // counterpart, but here it has already become -kCentury.
    return QDateTime::currentDateTime().addSecs(-qBound(-kCentury, elapsed, kCentury));
}

// Returns a value only so that it can initialise a namespace-scope constant, which is what makes
// it run without an explicit call. A new value type that is to travel through a queued signal of
// this class belongs in this list.
bool registerCallMetaTypes() {
    qRegisterMetaType<CallDefinitionParams>();
    qRegisterMetaType<ClientCallResultParams>();
    qRegisterMetaType<ServerCallParams>();
    qRegisterMetaType<GroupCallServerKeysParams>();
    qRegisterMetaType<ImportContactsSessionRequestNetworkData>();
    qRegisterMetaType<ContactListRecord>();
    qRegisterMetaType<QList<ContactListRecord>>();
    return true;
}

// Queued signals and calls find the value types under their own names from the start on.
const bool callMetaTypesRegistered = registerCallMetaTypes();

}  // namespace

// ---- One-to-one calls ------------------------------------------------------------------------

void FrontendConnection::sendCallDefinitionRequest(
    quint64 opaqueData, quint16 command, const char* name,
    void (FrontendConnectionInterface::*signal)(CallDefinitionParams),
    const std::function<void(CommandStream&)>& write) {
    // Nothing else reads the constant, as its initialiser does the work; this mention keeps the
    // compiler from reporting it as unused.
    Q_UNUSED(callMetaTypesRegistered);
    // Each failure is told through the same signal that later carries the server's answer, so a
    // caller has one place to listen. This one is emitted before the method returns, so a directly
    // connected slot runs while the caller is still inside its send call.
    if (getClientState() != ClientOnline) {
        emit(this->*signal)(localDefinition(opaqueData, kResultNotOnline));
        return;
    }
    // The watchdog gets a pointer to opaqueData and may write to it. The copy lets a refused start
    // be reported under the value the caller passed in.
    const quint64 requested = opaqueData;
    // Runs when the wait ends without an answer: timedOut tells an expired wait from a cancelled
    // one. The signal pointer is captured by value because the callback outlives this method, and
    // the opaque value comes from the watchdog itself.
    auto callback = [this, signal](bool timedOut, quint64 opaque) {
        emit(this->*signal)(localDefinition(opaque, timedOut ? kResultTimeout : kResultCancelled));
    };
    // The wait begins before the frame is written, so there is already something to stop when the
    // answer arrives. Once it has started, opaqueData and not the copy is the value to use.
    if (!startCommandWatchDog(&opaqueData, callback, QLatin1String(name), commandTimeout)) {
        emit(this->*signal)(localDefinition(requested, kResultNotStarted));
        return;
    }
    // The opaque value goes first and the fields added by write follow it. processStartCallResult
    // and processAcceptCallResult use the opaque value in the answer to find the wait to stop.
    CommandStream frame(command, 0);
    frame << qint64(opaqueData);
    write(frame);
    // A frame that was not written gets no answer, so its wait is stopped first. Left running, it
    // would later report a timeout for a request already reported as too large.
    if (!writeFrame(frame)) {
        stopCommandWatchDog(opaqueData);
        emit(this->*signal)(localDefinition(opaqueData, kResultTooLarge));
    }
}

void FrontendConnection::sendStartCall(quint64 opaqueData, const QByteArray& calleeLoginHash) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendStartCall"
                                  << nuvaro::log::loginHashForLog(calleeLoginHash);
    qCDebug(lcFrontend).noquote() << " #NETSTAT" << "sendStartCall" << " OUTGOUING CALL";
    // The lambda may hold the hash by reference because write is called before
    // sendCallDefinitionRequest returns and is not stored in the watchdog's callback.
    sendCallDefinitionRequest(opaqueData, cmd::kStartCall, "sendStartCall",
                              &FrontendConnectionInterface::callbackStartCall,
                              [&calleeLoginHash](CommandStream& frame) { frame << calleeLoginHash; });
}

void FrontendConnection::sendAcceptCall(quint64 opaqueData, quint64 callId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendAcceptCall" << opaqueData
                                  << Qt::hex << callId;
    // Two ids travel here: opaqueData names this request and is used to match the answer, while
    // callId names the call being accepted. The frame holds them in that order.
    sendCallDefinitionRequest(opaqueData, cmd::kAcceptCall, "sendAcceptCall",
                              &FrontendConnectionInterface::callbackAcceptCall,
                              [callId](CommandStream& frame) { frame << qint64(callId); });
}

void FrontendConnection::sendOnlineCallFrame(const char* name, quint64 callId,
                                             CommandStream& frame) {
    // Common end of the call frames that wait for no answer. Offline, the frame is dropped after
    // this log line and no signal is emitted, so a caller that needs to know has to check the
    // client state itself. The frame is built by the caller before that check.
    qCDebug(lcFrontend).noquote() << objectName() << name << Qt::hex << callId;
    if (getClientState() != ClientOnline) {
        return;
    }
    writeFrame(frame);
}

// The unwatched operations that carry the call id alone.
#define NUVARO_CALL_ID_FRAME(Operation, Command)                  \
    void FrontendConnection::Operation(quint64 callId) {          \
        CommandStream frame(Command, 8);                          \
        frame << qint64(callId);                                  \
        sendOnlineCallFrame(#Operation, callId, frame);           \
    }

// Each line defines a whole method, and the operation's name also becomes the text in its log
// line. An operation with any further field can't be added here, since the macro writes nothing
// after the call id.
NUVARO_CALL_ID_FRAME(sendCallBusy, cmd::kCallBusy)
NUVARO_CALL_ID_FRAME(sendCallReject, cmd::kCallReject)
NUVARO_CALL_ID_FRAME(sendCallClientError, cmd::kCallClientError)
NUVARO_CALL_ID_FRAME(sendCallEstablished, cmd::kCallEstablished)
NUVARO_CALL_ID_FRAME(sendCallUnestablished, cmd::kCallUnestablished)
NUVARO_CALL_ID_FRAME(sendAcceptIncomingCallViaPush, cmd::kAcceptIncomingCallViaPush)
NUVARO_CALL_ID_FRAME(sendRejectIncomingCallViaPush, cmd::kRejectIncomingCallViaPush)

#undef NUVARO_CALL_ID_FRAME

void FrontendConnection::sendClientCall(quint64 callId, const QByteArray& callingLoginHash,
                                        quint64 oldCallId, quint64 oldOtherPartyDeviceHash,
                                        const QByteArray& callExtraData) {
    CommandStream frame(cmd::kClientCall, 0);
    // The order of the fields is the wire order. Extra data beyond the limit is cut without
    // notice: 1500 bytes go out as the first 1024, while shorter data goes out whole.
    frame << qint64(callId) << callingLoginHash << qint64(oldCallId)
          << qint64(oldOtherPartyDeviceHash) << callExtraData.left(kCallExtraDataBytes);
    sendOnlineCallFrame("sendClientCall", callId, frame);
}

void FrontendConnection::sendReadyForReceiveDirectCall(quint64 callId, const QHostAddress& ha,
                                                       quint16 udpPort, quint64 resultCode) {
    CommandStream frame(cmd::kReadyForReceiveDirectCall, 0);
    // The casts to signed types keep the bits, so nothing is lost on the wire: port 50000 is
    // written as -15536, and a reader that casts back to quint16 gets 50000 again. The process
    // methods below do the same in reverse.
    frame << qint64(callId) << ha << qint16(udpPort) << qint64(resultCode);
    sendOnlineCallFrame("sendReadyForReceiveDirectCall", callId, frame);
}

void FrontendConnection::sendIncreaseCallTimers(quint64 callId, quint32 seconds) {
    // The second argument is the payload's size in bytes where that is fixed: 8 for the call id
    // and 4 for the seconds. Frames with an address or a byte array, whose size varies, pass 0. A
    // change to the fields has to be followed in this number.
    CommandStream frame(cmd::kIncreaseCallTimers, 12);
    frame << qint64(callId) << qint32(seconds);
    sendOnlineCallFrame("sendIncreaseCallTimers", callId, frame);
}

void FrontendConnection::sendClientDirectCallBackPortReady(quint64 callId,
                                                           const QHostAddress& udpAddress,
                                                           quint16 port) {
    // Same payload as sendReadyContinueOutgoingDirectCall: call id, address, port. Only the
    // command id tells the two frames apart.
    CommandStream frame(cmd::kClientDirectCallBackPortReady, 0);
    frame << qint64(callId) << udpAddress << qint16(port);
    sendOnlineCallFrame("sendClientDirectCallBackPortReady", callId, frame);
}

void FrontendConnection::sendReadyContinueOutgoingDirectCall(quint64 callId,
                                                             const QHostAddress& udpAddress,
                                                             quint16 port) {
    CommandStream frame(cmd::kReadyContinueOutgoingDirectCall, 0);
    frame << qint64(callId) << udpAddress << qint16(port);
    sendOnlineCallFrame("sendReadyContinueOutgoingDirectCall", callId, frame);
}

void FrontendConnection::sendBreakCall(quint64 callId, quint64 reason) {
    // The two directions of this command differ: the client sends a reason after the call id,
    // while processBreakCall reads just the call id from the server's frame.
    CommandStream frame(cmd::kBreakCall, 16);
    frame << qint64(callId) << qint64(reason);
    sendOnlineCallFrame("sendBreakCall", callId, frame);
}

// ---- Group calls -----------------------------------------------------------------------------

void FrontendConnection::sendStartGroupCall(quint64 opaqueData, qint64 groupId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendStartGroupCall" << opaqueData
                                  << groupId;
    const auto signal = &FrontendConnectionInterface::callbackStartGroupCallResult;
    // The online check is handed to the helper as an argument, together with the signal and the -1
    // that stands in for a group call id. When it returns false, nothing is sent and this method
    // emits nothing itself.
    if (!startShortCommandWatchDog(&opaqueData, getClientState() == ClientOnline,
                                   QStringLiteral("sendStartGroupCall"), commandTimeout, signal,
                                   qlonglong(-1))) {
        return;
    }
    CommandStream frame(cmd::kStartGroupCall, 16);
    frame << qint64(opaqueData) << groupId;
    // Gets the same signal and the same -1 as the watchdog above, so that a local failure looks
    // alike at either step. The opaque value here is the one left by the watchdog start, which is
    // also the one in the frame.
    sendDefaultRequestFrame(opaqueData, frame, signal, qlonglong(-1));
}

void FrontendConnection::sendGetGroupCallActiveMembers(quint64 opaqueData, quint64 groupCallId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetGroupCallActiveMembers"
                                  << opaqueData << groupCallId;
    // A local failure carries no code: the requested id and an empty list.
    if (getClientState() != ClientOnline) {
        emit callbackGroupCallActiveMembers(opaqueData, groupCallId, {});
        return;
    }
    // Kept for the refused start below, as the watchdog is given a pointer to opaqueData.
    const quint64 requested = opaqueData;
    // The timeout flag is ignored because the signal has no room for a code: timeout, cancel and
    // an answer without members all reach the listener as an empty list. The group call id is
    // captured since the watchdog hands back the opaque value alone.
    auto callback = [this, groupCallId](bool, quint64 opaque) {
        emit callbackGroupCallActiveMembers(opaque, groupCallId, {});
    };
    if (!startCommandWatchDog(&opaqueData, callback,
                              QStringLiteral("sendGetGroupCallActiveMembers"), commandTimeout)) {
        emit callbackGroupCallActiveMembers(requested, groupCallId, {});
        return;
    }
    CommandStream frame(cmd::kGetGroupCallActiveMembers, 16);
    frame << qint64(opaqueData) << qint64(groupCallId);
    writeFrame(frame);
}

void FrontendConnection::sendGetGroupCallServerKeys(quint64 groupCallId) {
    // No opaque value is involved: the frame carries the group call id alone, and
    // processGroupCallServerKeysResult stops the wait by the id found in the answer.
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetGroupCallServerKeys" << groupCallId;
    if (getClientState() != ClientOnline) {
        emit callbackGroupCallServerKeys(localServerKeys(groupCallId, kResultNotOnline));
        return;
    }
    // Waits under the group call id, shared with the key request.
    quint64 key = groupCallId;
    // The second argument, the watchdog's key, is left unnamed because the captured groupCallId
    // already says which call failed.
    auto callback = [this, groupCallId](bool timedOut, quint64) {
        emit callbackGroupCallServerKeys(
            localServerKeys(groupCallId, timedOut ? kResultTimeout : kResultCancelled));
    };
    if (!startCommandWatchDog(&key, callback, QStringLiteral("sendGetGroupCallServerKeys"),
                              commandTimeout)) {
        emit callbackGroupCallServerKeys(localServerKeys(groupCallId, kResultNotStarted));
        return;
    }
    CommandStream frame(cmd::kGetGroupCallServerKeys, 8);
    frame << qint64(groupCallId);
    writeFrame(frame);
}

void FrontendConnection::sendRequestGroupCallEncryptionKey(quint64 groupCallId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendRequestGroupCallEncryptionKey"
                                  << groupCallId;
    // Local failures use the answer's own signal with an empty key and the reason as the code. A
    // listener must therefore check the code before it uses the key.
    if (getClientState() != ClientOnline) {
        emit callbackRequestGroupCallEncryptionKeyResult(groupCallId, {},
                                                         qlonglong(kResultNotOnline));
        return;
    }
    // The answer to this request names only the group call, so the call's id has to serve as the
    // key of the wait. It is a copy because the watchdog takes a pointer, and the signals must
    // still report the caller's id.
    quint64 key = groupCallId;
    auto callback = [this, groupCallId](bool timedOut, quint64) {
        emit callbackRequestGroupCallEncryptionKeyResult(
            groupCallId, {}, qlonglong(timedOut ? kResultTimeout : kResultCancelled));
    };
    if (!startCommandWatchDog(&key, callback,
                              QStringLiteral("sendRequestGroupCallEncryptionKey"),
                              commandTimeout)) {
        emit callbackRequestGroupCallEncryptionKeyResult(groupCallId, {},
                                                         qlonglong(kResultNotStarted));
        return;
    }
    CommandStream frame(cmd::kRequestGroupCallEncryptionKey, 8);
    frame << qint64(groupCallId);
    writeFrame(frame);
}

void FrontendConnection::sendGetGroupCallEncryptionKeyResult(quint64 groupCallId,
                                                             const QByteArray& loginHash,
                                                             quint64 deviceHash,
                                                             const QByteArray& encryptionKey) {
    // The roles are reversed here: the server asked with kGetGroupCallEncryptionKey and the client
    // replies, so the id sent is 0x0B25 with the top bit set, 0x8B25. The log line names the call,
    // login and device but leaves out the key.
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetGroupCallEncryptionKeyResult"
                                  << groupCallId << nuvaro::log::loginHashForLog(loginHash)
                                  << Qt::hex << deviceHash;
    CommandStream frame(cmd::answer(cmd::kGetGroupCallEncryptionKey), 0);
    // The first three fields have the order in which processGetGroupCallEncryptionKey reads them
    // from the server's request; the key takes the place of the certificate.
    frame << qint64(groupCallId) << loginHash << qint64(deviceHash) << encryptionKey;
    writeFrame(frame);
}

void FrontendConnection::sendGroupCallReject(quint64 groupCallId) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGroupCallReject" << groupCallId;
    // A rejection made while offline is dropped without a signal. Online, no wait is started
    // either, so the listener gets no confirmation from here.
    if (getClientState() != ClientOnline) {
        return;
    }
    CommandStream frame(cmd::kGroupCallReject, 8);
    frame << qint64(groupCallId);
    writeFrame(frame);
}

// ---- Answers and pushes ----------------------------------------------------------------------

bool FrontendConnection::dispatchCallFrame(quint16 command, QDataStream& in) {
    using namespace cmd;
    // True means that the command belongs to this group, not that its payload was complete; false
    // leaves the frame to the caller. Case labels must differ, so an id with two meanings can
    // appear once only, under the meaning it has when the server sends it: 0x0909 is read as a
    // call error and 0x0910 as a UDP confirmation.
    switch (command) {
        case answer(kStartCall):
            processStartCallResult(in);
            return true;
        case answer(kAcceptCall):
            processAcceptCallResult(in);
            return true;
        case kStartRinging:
            processStartRinging(in);
            return true;
        case kStopRinging:
            processStopRinging(in);
            return true;
        case answer(kClientCall):
            processClientCallResult(in);
            return true;
        case kServerCall:
            processServerCall(in);
            return true;
        case kServerCallConfirm:
            processServerCallConfirm(in);
            return true;
        case kServerCallError:
            processServerCallError(in);
            return true;
        case kBreakCall:
            processBreakCall(in);
            return true;
        case kServerUdpPacketReceived:
            processServerUdpPacketReceived(in);
            return true;
        case answer(kStartGroupCall):
            processStartGroupCallResult(in);
            return true;
        case answer(kGetGroupCallActiveMembers):
            processGroupCallActiveMembers(in);
            return true;
        case answer(kGetGroupCallServerKeys):
            processGroupCallServerKeysResult(in);
            return true;
        case answer(kRequestGroupCallEncryptionKey):
            processRequestGroupCallEncryptionKeyResult(in);
            return true;
        case kGroupCallNotify:
            processGroupCallNotify(in);
            return true;
        case kGroupCallInitiatorNotify:
            processGroupCallInitiatorNotify(in);
            return true;
        case kGroupCallEndNotify:
            processGroupCallEndNotify(in);
            return true;
        case kGroupCallMemberConnected:
            processGroupCallMemberConnected(in);
            return true;
        case kGroupCallMemberDisconnected:
            processGroupCallMemberDisconnected(in);
            return true;
        // A request from the server, hence the label without answer(). The reply leaves through
        // sendGetGroupCallEncryptionKeyResult.
        case kGetGroupCallEncryptionKey:
            processGetGroupCallEncryptionKey(in);
            return true;
        default:
            return false;
    }
}

void FrontendConnection::processStartCallResult(QDataStream& in) {
    CallDefinitionParams params;
    in >> params;
    qCDebug(lcFrontend).noquote() << objectName() << "processStartCallResult" << params.opaque
                                  << Qt::hex << params.resultCode << params.callId;
    // The wait is stopped before the signal goes out and whatever the result code is, so a refused
    // call is not followed by a timeout and a slot that runs at once finds the request finished.
    stopCommandWatchDog(params.opaque);
    emit callbackStartCall(params);
}

void FrontendConnection::processAcceptCallResult(QDataStream& in) {
    CallDefinitionParams params;
    in >> params;
    qCDebug(lcFrontend).noquote() << objectName() << "processAcceptCallResult" << params.opaque
                                  << Qt::hex << params.resultCode << params.callId;
    // The opaque value, not the call id, is the key here, as it was when sendAcceptCall started
    // the wait.
    stopCommandWatchDog(params.opaque);
    emit callbackAcceptCall(params);
}

void FrontendConnection::processStartRinging(QDataStream& in) {
    qCDebug(lcFrontend).noquote() << " #NETSTAT" << "processStartRinging" << " INCOMING CALL";
    qint64 callId = 0;
    QByteArray callerLoginHash;
    qint64 callerDeviceHash = 0;
    in >> callId >> callerLoginHash >> callerDeviceHash;
    qCDebug(lcFrontend).noquote() << objectName() << "processStartRinging" << Qt::hex << callId
                                  << nuvaro::log::loginHashForLog(callerLoginHash)
                                  << callerDeviceHash;
    // A push has no opaque value and no wait to stop, so it goes straight to the signal. The ids
    // are read as signed numbers and cast back to the unsigned ones that the senders take.
    emit callbackStartRinging(quint64(callId), callerLoginHash, quint64(callerDeviceHash));
}

void FrontendConnection::processStopRinging(QDataStream& in) {
    // The zeros are also what QDataStream gives for an integer when the frame ends too early. The
    // signal is emitted in that case as well, so a call id of 0 can come from a short frame.
    qint64 callId = 0;
    qint64 reason = 0;
    in >> callId >> reason;
    qCDebug(lcFrontend).noquote() << objectName() << "processStopRinging" << Qt::hex << callId
                                  << reason;
    emit callbackStopRinging(quint64(callId), quint64(reason));
}

void FrontendConnection::processClientCallResult(QDataStream& in) {
    // The answer to sendClientCall, which starts no watchdog: there is no wait to stop here, and a
    // missing answer is not reported as a timeout. The call id and the result come before the
    // parameter block and are passed on separately.
    qint64 initialCallId = 0;
    qint64 result = 0;
    ClientCallResultParams params;
    in >> initialCallId >> result >> params;
    emit callbackClientCallResult(quint64(initialCallId), quint64(result), params);
}

void FrontendConnection::processServerCall(QDataStream& in) {
    ServerCallParams params;
    in >> params;
    qCDebug(lcFrontend).noquote() << objectName() << "processServerCall" << Qt::hex
                                  << params.callId << params.oldCallId;
    emit callbackServerCall(params);
}

void FrontendConnection::processServerCallConfirm(QDataStream& in) {
    qint64 callId = 0;
    qint64 result = 0;
    QHostAddress destAddress;
    // Read as signed, the way the client writes its own ports, and cast back when emitted: -15536
    // becomes port 50000.
    qint16 destUdpPort = 0;
    qint64 calleeDeviceHash = 0;
    in >> callId >> result >> destAddress >> destUdpPort >> calleeDeviceHash;
    // The signal's order is not the wire order: the device hash is read last but passed third,
    // ahead of the address and the port.
    emit callbackServerCallConfirm(quint64(callId), quint64(result), quint64(calleeDeviceHash),
                                   destAddress, quint16(destUdpPort));
}

void FrontendConnection::processServerCallError(QDataStream& in) {
    qint64 callId = 0;
    qint64 errorCode = 0;
    in >> callId >> errorCode;
    emit callbackCallError(quint64(callId), quint64(errorCode));
}

void FrontendConnection::processBreakCall(QDataStream& in) {
    qint64 callId = 0;
    in >> callId;
    emit callbackBreakCall(quint64(callId));
}

void FrontendConnection::processServerUdpPacketReceived(QDataStream& in) {
    qint16 udpPort = 0;
    qint64 key = 0;
    in >> udpPort >> key;
    // This push carries no call id, so the listener has to find the call by the port and the key.
    emit callbackServerUdpPortCatchConfirm(quint16(udpPort), quint64(key));
}

void FrontendConnection::processStartGroupCallResult(QDataStream& in) {
    qint64 opaque = 0;
    qint64 resultCode = 0;
    qint64 serverGroupId = 0;
    in >> opaque >> resultCode >> serverGroupId;
    // The stream manipulators stay in force until changed, so Qt::dec is needed to bring the last
    // id back to decimal after the hexadecimal code.
    qCDebug(lcFrontend).noquote() << objectName() << "processStartGroupCallResult" << opaque
                                  << Qt::hex << resultCode << Qt::dec << serverGroupId;
    stopCommandWatchDog(quint64(opaque));
    emit callbackStartGroupCallResult(quint64(opaque), resultCode, serverGroupId);
}

void FrontendConnection::processGroupCallActiveMembers(QDataStream& in) {
    qint64 opaque = 0;
    qint64 groupCallId = 0;
    QList<QByteArray> loginHashes;
    in >> opaque >> groupCallId;
    // A count beyond the bytes, or a hash cut short, gives no list.
    nuvaro::stream::readList(in, loginHashes);
    qCDebug(lcFrontend).noquote() << objectName() << "processGroupCallActiveMembers" << opaque
                                  << groupCallId << "members" << loginHashes.size();
    // The opaque value is read ahead of the list, so the wait can be ended even when the list
    // itself turns out unusable. The request is then answered with an empty list instead of
    // running into its timeout.
    stopCommandWatchDog(quint64(opaque));
    emit callbackGroupCallActiveMembers(quint64(opaque), quint64(groupCallId), loginHashes);
}

void FrontendConnection::processGroupCallServerKeysResult(QDataStream& in) {
    GroupCallServerKeysParams params;
    in >> params;
    qCDebug(lcFrontend).noquote() << objectName() << "processGroupCallServerKeysResult"
                                  << params.groupCallId << Qt::hex << params.resultCode;
    // The id comes from the answer and must equal the group call id under which
    // sendGetGroupCallServerKeys waits.
    stopCommandWatchDog(params.groupCallId);
    emit callbackGroupCallServerKeys(params);
}

void FrontendConnection::processRequestGroupCallEncryptionKeyResult(QDataStream& in) {
    // The result code comes first on the wire here, while processStartGroupCallResult reads its
    // opaque value first. Swapping the two reads would use the code as the watchdog key, and the
    // real wait would run on to its timeout.
    qint64 resultCode = 0;
    qint64 groupCallId = 0;
    QByteArray encryptionKey;
    in >> resultCode >> groupCallId >> encryptionKey;
    qCDebug(lcFrontend).noquote() << objectName() << "processRequestGroupCallEncryptionKeyResult"
                                  << groupCallId << Qt::hex << resultCode;
    // A refusal answers the request too: it must not time out afterwards.
    stopCommandWatchDog(quint64(groupCallId));
    emit callbackRequestGroupCallEncryptionKeyResult(quint64(groupCallId), encryptionKey,
                                                     resultCode);
}

void FrontendConnection::processGroupCallNotify(QDataStream& in) {
    qint64 groupCallId = 0;
    qint64 groupId = 0;
    QByteArray initiatorHash;
    qint64 elapsed = 0;
    in >> groupCallId >> groupId >> initiatorHash >> elapsed;
    // The server sends an age and not a point in time, so the start is worked out on the local
    // clock and a difference between the two clocks does not distort the call's duration.
    const QDateTime startDate = startedSecondsAgo(elapsed);
    emit callbackGroupCallNotify(quint64(groupCallId), groupId, initiatorHash, startDate);
}

void FrontendConnection::processGroupCallInitiatorNotify(QDataStream& in) {
    // Like processGroupCallNotify but without an initiator hash between the group id and the
    // elapsed seconds. The two layouts can't share a reader as they stand.
    qint64 groupCallId = 0;
    qint64 groupId = 0;
    qint64 elapsed = 0;
    in >> groupCallId >> groupId >> elapsed;
    const QDateTime startDate = startedSecondsAgo(elapsed);
    emit callbackGroupCallInitiatorNotify(quint64(groupCallId), groupId, startDate);
}

void FrontendConnection::processGroupCallEndNotify(QDataStream& in) {
    qint64 groupCallId = 0;
    qint64 groupId = 0;
    in >> groupCallId >> groupId;
    // Both ids are passed on: the first names the call that ended, the second the group it was
    // held in. The group id stays signed, as in sendStartGroupCall.
    emit callbackGroupCallEndNotify(quint64(groupCallId), groupId);
}

void FrontendConnection::processGroupCallMemberConnected(QDataStream& in) {
    // The payload has the same layout as that of processGroupCallMemberDisconnected, so a change
    // to the fields of one has to be checked against the other.
    qint64 callId = 0;
    qint64 groupId = 0;
    QByteArray loginHash;
    in >> callId >> groupId >> loginHash;
    emit callbackGroupCallMemberConnected(quint64(callId), groupId, loginHash);
}

void FrontendConnection::processGroupCallMemberDisconnected(QDataStream& in) {
    qint64 callId = 0;
    qint64 groupId = 0;
    QByteArray loginHash;
    in >> callId >> groupId >> loginHash;
    emit callbackGroupCallMemberDisconnected(quint64(callId), groupId, loginHash);
}

void FrontendConnection::processGetGroupCallEncryptionKey(QDataStream& in) {
    qint64 groupCallId = 0;
    QByteArray loginHash;
    qint64 deviceHash = 0;
    QByteArray certPem;
    in >> groupCallId >> loginHash >> deviceHash >> certPem;
    qCDebug(lcFrontend).noquote() << objectName() << "processGetGroupCallEncryptionKey"
                                  << groupCallId << nuvaro::log::loginHashForLog(loginHash)
                                  << Qt::hex << deviceHash;
    // This client's own wait for the call ends in silence: the server still answers it, and a
    // cancel told now would end a call whose keys are on their way.
    stopCommandWatchDog(quint64(groupCallId));
    // The listener gets the fields it has to hand back to sendGetGroupCallEncryptionKeyResult,
    // plus the certificate text as received; nothing in this method parses or checks it.
    emit callbackGetGroupCallEncryptionKey(quint64(groupCallId), loginHash, quint64(deviceHash),
                                           certPem);
}
