// The call requests the front-end stand-in answers: one-to-one calls (start, accept, busy,
// reject and client error, with the ringing pushes to the callee) and group calls (start,
// members, server keys, and key requests relayed to a member and its answer back).

#include "frontendcalls.h"

#include <openssl/rand.h>

#include <QDataStream>
#include <QDateTime>
#include <QLoggingCategory>

#include "frontendchats.h"
#include "frontendcodes.h"
#include "frontendserverstate.h"
#include "frontendsession.h"
#include "relay/callrelay.h"
#include "standincontrol.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {

namespace {

QByteArray random(int count) {
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) return {};
    return bytes;
}

}  // namespace

// ---- State -----------------------------------------------------------------------------------

CallKeys CallService::newKeys() {
    CallKeys keys;
    const QByteArray login = random(8);
    for (char c : login) keys.loginKey = (keys.loginKey << 8) | quint8(c);
    keys.key = random(32);
    keys.iv1 = random(16);
    keys.iv2 = random(16);
    return keys;
}

void CallService::setRelayEndpoint(const QString& host, quint16 port) {
    std::lock_guard<std::mutex> lock(mutex_);
    relayHost_ = host;
    relayPort_ = port;
}

QString CallService::relayHost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return relayHost_;
}

// Clients keep their call history by the call's id, so ids stay unique across runs of the
// stand-in on one data folder: each run starts from the clock, 256 ids a millisecond above the
// last run's start, and group calls count in a range of their own. Both stay below 2^53, so
// that a JSON reader keeps them exact.
CallService::CallService() {
    const quint64 start = quint64(QDateTime::currentMSecsSinceEpoch()) << 8;
    nextCallId_ = start;
    nextGroupCallId_ = start | (quint64(1) << 51);
}

quint16 CallService::relayPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return relayPort_;
}

OneToOneCall CallService::startCall(const QByteArray& caller, quint64 callerDevice,
                                    const QByteArray& callerCertificate,
                                    const QByteArray& callee) {
    std::lock_guard<std::mutex> lock(mutex_);
    OneToOneCall call;
    call.id = nextCallId_++;
    call.caller = caller;
    call.callerDevice = callerDevice;
    call.callerCertificate = callerCertificate;
    call.callee = callee;
    call.keys = newKeys();
    // Each side's definition carries its own login key, so the relay knows who logs in.
    call.calleeLoginKey = newKeys().loginKey;
    calls_.insert(call.id, call);
    return call;
}

std::optional<std::pair<OneToOneCall, CallSide>> CallService::callOfLoginKey(
    quint64 loginKey) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const OneToOneCall& call : calls_) {
        if (call.keys.loginKey == loginKey) return std::make_pair(call, CallSide::Caller);
        if (call.accepted && call.calleeLoginKey == loginKey)
            return std::make_pair(call, CallSide::Callee);
    }
    return std::nullopt;
}

std::optional<OneToOneCall> CallService::ringingCall(const QByteArray& caller,
                                                     const QByteArray& callee) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const OneToOneCall& call : calls_)
        if (!call.accepted && call.caller == caller && call.callee == callee) return call;
    return std::nullopt;
}

bool CallService::inCall(const QByteArray& loginHash) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const OneToOneCall& call : calls_)
        if (call.caller == loginHash || call.callee == loginHash) return true;
    return false;
}

std::optional<OneToOneCall> CallService::call(quint64 id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = calls_.constFind(id);
    if (it == calls_.constEnd()) return std::nullopt;
    return *it;
}

std::optional<OneToOneCall> CallService::accept(quint64 id, const QByteArray& callee,
                                                quint64 calleeDevice,
                                                const QByteArray& calleeCertificate) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(id);
    if (it == calls_.end() || it->callee != callee || it->accepted) return std::nullopt;
    it->accepted = true;
    it->calleeDevice = calleeDevice;
    it->calleeCertificate = calleeCertificate;
    return *it;
}

std::optional<OneToOneCall> CallService::end(quint64 id, const QByteArray& loginHash) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(id);
    if (it == calls_.end() || (it->callee != loginHash && it->caller != loginHash))
        return std::nullopt;
    const OneToOneCall ended = *it;
    calls_.erase(it);
    return ended;
}

GroupCall CallService::startGroupCall(qint64 groupId, const QByteArray& initiator, bool* running) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running) *running = false;
    for (const GroupCall& call : qAsConst(groupCalls_)) {
        if (call.groupId == groupId) {
            if (running) *running = true;
            return call;
        }
    }
    GroupCall call;
    call.id = nextGroupCallId_++;
    call.groupId = groupId;
    call.initiator = initiator;
    call.startedMs = QDateTime::currentMSecsSinceEpoch();
    call.members.append(initiator);
    call.relayKey = random(64);
    groupCalls_.insert(call.id, call);
    return call;
}

std::optional<GroupCall> CallService::groupCall(quint64 id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = groupCalls_.constFind(id);
    if (it == groupCalls_.constEnd()) return std::nullopt;
    return *it;
}

QList<GroupCall> CallService::groupCalls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return groupCalls_.values();
}

bool CallService::connectMember(quint64 id, const QByteArray& loginHash) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = groupCalls_.find(id);
    if (it == groupCalls_.end() || it->members.contains(loginHash)) return false;
    it->members.append(loginHash);
    return true;
}

quint64 CallService::mintMemberLoginKey(quint64 id, const QByteArray& loginHash) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = groupCalls_.find(id);
    if (it == groupCalls_.end()) return 0;
    quint64 key = 0;
    while (key == 0 || it->loginKeys.contains(key)) key = newKeys().loginKey;
    it->loginKeys.insert(key, loginHash);
    return key;
}

std::optional<std::pair<GroupCall, QByteArray>> CallService::groupCallOfLoginKey(
    quint64 loginKey) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const GroupCall& call : groupCalls_) {
        const auto it = call.loginKeys.constFind(loginKey);
        if (it != call.loginKeys.constEnd()) return std::make_pair(call, *it);
    }
    return std::nullopt;
}

std::optional<GroupCall> CallService::disconnectMember(quint64 id, const QByteArray& loginHash) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = groupCalls_.find(id);
    if (it == groupCalls_.end() || !it->members.removeOne(loginHash)) return std::nullopt;
    return *it;
}

void CallService::endGroupCall(quint64 id) {
    std::lock_guard<std::mutex> lock(mutex_);
    groupCalls_.remove(id);
}

void CallService::addKeyRequest(const KeyRequest& request) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyRequests_.append(request);
}

std::optional<KeyRequest> CallService::takeKeyRequest(quint64 groupCallId,
                                                      const QByteArray& requester,
                                                      quint64 requesterDevice) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < keyRequests_.size(); ++i) {
        const KeyRequest& r = keyRequests_.at(i);
        if (r.groupCallId == groupCallId && r.requester == requester &&
            r.requesterDevice == requesterDevice)
            return keyRequests_.takeAt(i);
    }
    return std::nullopt;
}

// ---- Requests --------------------------------------------------------------------------------

namespace {

namespace callcmd {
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
constexpr quint16 kGetGroupCallActiveMembers = 0x0B24;
constexpr quint16 kGetGroupCallEncryptionKey = 0x0B25;
constexpr quint16 kKeyForRequester = 0x8B25;
constexpr quint16 kRequestGroupCallEncryptionKey = 0x0B26;
constexpr quint16 kGetGroupCallServerKeys = 0x0B27;
constexpr quint16 kGroupCallInitiatorNotify = 0x0B29;
constexpr quint16 kGroupCallReject = 0x0B30;
}  // namespace callcmd

class Writer {
public:
    Writer() : stream_(&bytes_, QIODevice::WriteOnly) { stream_.setVersion(QDataStream::Qt_5_4); }
    template <typename T>
    Writer& operator<<(const T& v) {
        stream_ << v;
        return *this;
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    QDataStream stream_;
};

// opaque, result, call id, the side's login key, key, iv1, iv2, relay host, relay port.
QByteArray definition(quint64 opaque, quint64 code, const OneToOneCall* call, CallSide side,
                      const QString& relayHost, quint16 relayPort) {
    Writer w;
    w << qint64(opaque) << qint64(code);
    if (call != nullptr)
        w << qint64(call->id)
          << qint64(side == CallSide::Caller ? call->keys.loginKey : call->calleeLoginKey)
          << call->keys.key << call->keys.iv1
          << call->keys.iv2 << relayHost << qint16(relayPort);
    else
        w << qint64(0) << qint64(0) << QByteArray() << QByteArray() << QByteArray() << QString()
          << qint16(0);
    return w.bytes();
}

bool isChatMember(ChatService& chats, qint64 groupId, const QByteArray& loginHash) {
    const std::optional<Chat> chat = chats.chat(groupId);
    return chat && !chat->single && chat->members.contains(loginHash);
}

}  // namespace

void FrontendSession::announceRunningGroupCalls() {
    for (const GroupCall& call : state_->calls().groupCalls()) {
        // A device of an account already in the call is not rung.
        if (call.members.contains(info_.loginHash) ||
            !isChatMember(state_->chats(), call.groupId, info_.loginHash))
            continue;
        Writer w;
        w << qint64(call.id) << call.groupId << call.initiator
          << qint64((QDateTime::currentMSecsSinceEpoch() - call.startedMs) / 1000);
        sendFrame(callcmd::kGroupCallNotify, w.bytes());
    }
}

bool FrontendSession::handleCallRequest(quint16 command, const QByteArray& payload) {
    using namespace callcmd;
    CallService& calls = state_->calls();
    const quint16 answer = command | cmd::kAnswerBit;
    WireReader in(payload);
    switch (command) {
        case kStartCall: {
            const quint64 opaque = in.u64();
            const QByteArray callee = in.bytes();
            if (!in.ok()) break;
            QList<FrontendServerState::HeldCallStart> released;
            if (state_->holdCallStart(this, payload, &released)) {
                // Sessions live on this thread, so the held ones go on here, in order.
                for (const FrontendServerState::HeldCallStart& held : released) {
                    if (auto* session = qobject_cast<FrontendSession*>(held.session.data()))
                        session->handleCallRequest(kStartCall, held.payload);
                }
                return true;
            }
            const auto refuse = [&](quint64 code) {
                sendFrame(answer, definition(opaque, code, nullptr, CallSide::Caller, {}, 0));
            };
            if (!isOnline()) {
                refuse(result::kNotLoggedIn);
                return true;
            }
            if (const std::optional<quint64> forced = state_->takeNextCallResult(command)) {
                refuse(*forced);
                return true;
            }
            if (callee == info_.loginHash) {
                refuse(callresult::kCalleeUnavailable);
                return true;
            }
            // Nobody of the callee's is online to ring: the caller hears that the call went
            // unanswered, as from a callee who let it ring, not a failure of the caller's own
            // network.
            const QList<FrontendSession*> ringing = onlineSessionsOf(callee);
            if (ringing.isEmpty()) {
                refuse(stopreason::kNoAnswer);
                return true;
            }
            // The callee is calling us at this moment: neither call goes ahead from here.
            if (calls.ringingCall(callee, info_.loginHash)) {
                refuse(stopreason::kCrossCall);
                return true;
            }
            if (state_->busyWhenInCall() && calls.inCall(callee)) {
                refuse(stopreason::kBusy);
                return true;
            }
            const OneToOneCall call =
                calls.startCall(info_.loginHash, info_.deviceHash,
                                state_->control().certificatePem(info_.certificateSerial), callee);
            sendFrame(answer, definition(opaque, result::kOk, &call, CallSide::Caller,
                                         calls.relayHost(), calls.relayPort()));
            Writer push;
            push << qint64(call.id) << call.caller << qint64(call.callerDevice);
            for (FrontendSession* session : ringing) session->sendFrame(kStartRinging, push.bytes());
            if (CallRelay* relay = state_->relay()) relay->startRinging(call.id);
            return true;
        }
        case kAcceptCall: {
            const quint64 opaque = in.u64();
            const quint64 callId = in.u64();
            if (!in.ok()) break;
            if (!isOnline()) {
                sendFrame(answer, definition(opaque, result::kNotLoggedIn, nullptr,
                                             CallSide::Callee, {}, 0));
                return true;
            }
            const std::optional<OneToOneCall> call =
                calls.accept(callId, info_.loginHash, info_.deviceHash,
                             state_->control().certificatePem(info_.certificateSerial));
            if (!call) {
                sendFrame(answer, definition(opaque, callresult::kNoSuchCall, nullptr,
                                             CallSide::Callee, {}, 0));
                return true;
            }
            sendFrame(answer, definition(opaque, result::kOk, &*call, CallSide::Callee,
                                         calls.relayHost(), calls.relayPort()));
            // The callee's other devices stop ringing and end the call without a trace.
            Writer push;
            push << qint64(callId) << qint64(stopreason::kAnsweredElsewhere);
            for (FrontendSession* session : onlineSessionsOf(info_.loginHash))
                if (session != this) session->sendFrame(kStopRinging, push.bytes());
            if (CallRelay* relay = state_->relay()) relay->callAccepted(callId);
            return true;
        }
        case kCallBusy:
        case kCallReject:
        case kCallClientError: {
            const quint64 callId = in.u64();
            if (!in.ok()) break;
            if (!isOnline()) return true;
            const std::optional<OneToOneCall> call = calls.end(callId, info_.loginHash);
            if (!call) return true;
            const quint64 reason = command == kCallBusy     ? stopreason::kBusy
                                   : command == kCallReject ? stopreason::kRejected
                                                            : stopreason::kClientError;
            if (CallRelay* relay = state_->relay()) relay->callEnded(*call, reason);
            Writer push;
            push << qint64(callId) << qint64(reason);
            // Both parties learn that the call does not go ahead.
            for (FrontendSession* session : onlineSessionsOf(call->callee))
                session->sendFrame(kStopRinging, push.bytes());
            for (FrontendSession* session : onlineSessionsOf(call->caller))
                session->sendFrame(kStopRinging, push.bytes());
            return true;
        }
        case kStartGroupCall: {
            const qint64 opaque = in.i64();
            const qint64 groupId = in.i64();
            if (!in.ok()) break;
            Writer w;
            const std::optional<quint64> forced =
                isOnline() ? state_->takeNextCallResult(command) : std::nullopt;
            if (forced || !isOnline() ||
                !isChatMember(state_->chats(), groupId, info_.loginHash)) {
                w << opaque
                  << qint64(forced       ? *forced
                            : isOnline() ? callresult::kNotAMember
                                         : result::kNotLoggedIn)
                  << qint64(-1);
                sendFrame(answer, w.bytes());
                return true;
            }
            bool running = false;
            const GroupCall call = calls.startGroupCall(groupId, info_.loginHash, &running);
            // A start into the running call joins it: the starter did not make its key.
            w << opaque << qint64(running ? callresult::kJoinedRunningGroupCall : result::kOk)
              << groupId;
            sendFrame(answer, w.bytes());
            const qint64 elapsed = (QDateTime::currentMSecsSinceEpoch() - call.startedMs) / 1000;
            Writer own;
            own << qint64(call.id) << groupId << elapsed;
            for (FrontendSession* session : onlineSessionsOf(info_.loginHash))
                session->sendFrame(kGroupCallInitiatorNotify, own.bytes());
            if (running) return true;
            Writer others;
            others << qint64(call.id) << groupId << call.initiator << elapsed;
            const std::optional<Chat> chat = state_->chats().chat(groupId);
            for (auto it = chat->members.cbegin(); it != chat->members.cend(); ++it) {
                if (it.key() == info_.loginHash) continue;
                for (FrontendSession* session : onlineSessionsOf(it.key()))
                    session->sendFrame(kGroupCallNotify, others.bytes());
            }
            return true;
        }
        case kGetGroupCallActiveMembers: {
            const qint64 opaque = in.i64();
            const qint64 groupCallId = in.i64();
            if (!in.ok()) break;
            const std::optional<GroupCall> call = calls.groupCall(quint64(groupCallId));
            Writer w;
            w << opaque << groupCallId
              << (call && isOnline() ? call->members : QList<QByteArray>());
            sendFrame(answer, w.bytes());
            return true;
        }
        case kGetGroupCallServerKeys: {
            const qint64 groupCallId = in.i64();
            if (!in.ok()) break;
            const std::optional<GroupCall> call = calls.groupCall(quint64(groupCallId));
            quint64 code = result::kOk;
            if (!isOnline())
                code = result::kNotLoggedIn;
            else if (const std::optional<quint64> forced = state_->takeNextCallResult(command))
                code = *forced;
            else if (!call)
                code = callresult::kNoSuchCall;
            else if (!isChatMember(state_->chats(), call->groupId, info_.loginHash))
                code = callresult::kNotAMember;
            Writer w;
            if (code != result::kOk) {
                w << qint64(code) << groupCallId << qint64(0) << QByteArray() << QString()
                  << qint16(0);
                sendFrame(answer, w.bytes());
                return true;
            }
            const quint64 loginKey = calls.mintMemberLoginKey(call->id, info_.loginHash);
            w << qint64(0) << groupCallId << qint64(loginKey) << call->relayKey
              << calls.relayHost() << qint16(calls.relayPort());
            sendFrame(answer, w.bytes());
            // Fetching the keys is how a member joins.
            if (calls.connectMember(call->id, info_.loginHash)) {
                Writer joined;
                joined << groupCallId << call->groupId << info_.loginHash;
                for (const QByteArray& member : call->members)
                    for (FrontendSession* session : onlineSessionsOf(member))
                        session->sendFrame(kGroupCallMemberConnected, joined.bytes());
            }
            return true;
        }
        case kRequestGroupCallEncryptionKey: {
            const qint64 groupCallId = in.i64();
            if (!in.ok()) break;
            const std::optional<GroupCall> call = calls.groupCall(quint64(groupCallId));
            auto refuse = [&](quint64 code) {
                Writer w;
                w << qint64(code) << groupCallId << QByteArray();
                sendFrame(answer, w.bytes());
            };
            if (!isOnline()) {
                refuse(result::kNotLoggedIn);
                return true;
            }
            if (const std::optional<quint64> forced = state_->takeNextCallResult(command)) {
                refuse(*forced);
                return true;
            }
            if (!call || !isChatMember(state_->chats(), call->groupId, info_.loginHash)) {
                refuse(call ? callresult::kNotAMember : callresult::kNoSuchCall);
                return true;
            }
            // The first other member with a session holds the key and is asked for it.
            FrontendSession* holder = nullptr;
            for (const QByteArray& member : call->members) {
                if (member == info_.loginHash) continue;
                const QList<FrontendSession*> sessions = onlineSessionsOf(member);
                if (!sessions.isEmpty()) {
                    holder = sessions.first();
                    break;
                }
            }
            if (holder == nullptr) {
                refuse(callresult::kNoKeyHolder);
                return true;
            }
            calls.addKeyRequest({quint64(groupCallId), info_.loginHash, info_.deviceHash, info_.id});
            // The holder wraps the key for the certificate the requester unwraps with: its
            // message-key certificate, or its login certificate when it was issued none.
            QByteArray certificate = state_->keyRequestCertificate();
            if (certificate.isEmpty())
                certificate =
                    state_->control().encryptionCertificatePem(info_.loginHash, info_.deviceHash);
            if (certificate.isEmpty())
                certificate = state_->control().certificatePem(info_.certificateSerial);
            Writer push;
            push << groupCallId << info_.loginHash << qint64(info_.deviceHash) << certificate;
            holder->sendFrame(kGetGroupCallEncryptionKey, push.bytes());
            return true;
        }
        case kKeyForRequester: {
            const qint64 groupCallId = in.i64();
            const QByteArray requester = in.bytes();
            const qint64 requesterDevice = in.i64();
            const QByteArray key = in.bytes();
            if (!in.ok()) break;
            if (!isOnline()) return true;
            const std::optional<KeyRequest> request =
                calls.takeKeyRequest(quint64(groupCallId), requester, quint64(requesterDevice));
            if (!request) return true;
            for (FrontendSession* session : onlineSessionsOf(requester)) {
                if (session->id() != request->sessionId) continue;
                Writer w;
                w << qint64(result::kOk) << groupCallId << key;
                session->sendFrame(kRequestGroupCallEncryptionKey | cmd::kAnswerBit, w.bytes());
            }
            return true;
        }
        case kGroupCallReject:
            in.i64();
            return true;
        default:
            return false;
    }
    abort();
    return true;
}

}  // namespace standin
}  // namespace nuvaro
