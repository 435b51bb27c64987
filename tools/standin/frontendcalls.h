#pragma once

// The calls the front-end stand-in keeps: one-to-one calls between a caller and a callee, and
// group calls of group chats with the members connected to them and the key requests waiting
// for a member's answer. Every function may be called from any thread.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <mutex>
#include <optional>
#include <utility>

#include <QString>

namespace nuvaro {
namespace standin {

namespace callresult {
// The stand-in's own refusals.
constexpr quint64 kNoSuchCall = 0x4000000C00000001ull;
constexpr quint64 kCalleeUnavailable = 0x4000000C00000002ull;
constexpr quint64 kNotAParty = 0x4000000C00000003ull;
constexpr quint64 kNoKeyHolder = 0x4000000C00000004ull;
constexpr quint64 kNotAMember = 0x4000000C00000005ull;
// A group start while the group's call runs: the starter joins it and fetches its key.
constexpr quint64 kJoinedRunningGroupCall = 0x4000000800000005ull;
}  // namespace callresult

// Why the ringing of a call stopped, in the codes clients read; also the results of refused
// starts.
namespace stopreason {
constexpr quint64 kHungUp = 0;
constexpr quint64 kBusy = 0x400000030000000Full;
constexpr quint64 kRejected = 0x4000000700000010ull;
constexpr quint64 kClientError = 0x4000000300000011ull;
constexpr quint64 kNoAnswer = 0x400000030000000Eull;
// Answered on another device of the callee; the same code answers a crossing start.
constexpr quint64 kAnsweredElsewhere = 0x4000000300000008ull;
constexpr quint64 kCrossCall = 0x4000000300000008ull;
}  // namespace stopreason

struct CallKeys {
    quint64 loginKey = 0;
    QByteArray key;
    QByteArray iv1;
    QByteArray iv2;
};

struct OneToOneCall {
    quint64 id = 0;
    QByteArray caller;
    quint64 callerDevice = 0;
    QByteArray callee;
    quint64 calleeDevice = 0;  // the device that accepted
    // The key and IVs are the call's; keys.loginKey is the caller's login key.
    CallKeys keys;
    quint64 calleeLoginKey = 0;
    // The login certificates (PEM) of the caller's device and of the accepting device.
    QByteArray callerCertificate;
    QByteArray calleeCertificate;
    bool accepted = false;
};

enum class CallSide { Caller = 0, Callee = 1 };

struct GroupCall {
    quint64 id = 0;
    qint64 groupId = 0;
    QByteArray initiator;
    qint64 startedMs = 0;
    // Login hashes in the order they connected.
    QList<QByteArray> members;
    // The relay channel's 64 bytes: key, the client's receiving IV, its sending IV.
    QByteArray relayKey;
    // Each server-keys answer mints the asking member a login key of its own.
    QMap<quint64, QByteArray> loginKeys;
};

// A key request waiting for a member's answer: whose, and the session to answer on.
struct KeyRequest {
    quint64 groupCallId = 0;
    QByteArray requester;
    quint64 requesterDevice = 0;
    quint64 sessionId = 0;
};

class CallService {
public:
    CallService();

    // Where the call relay listens; definitions and server keys name it.
    void setRelayEndpoint(const QString& host, quint16 port);
    QString relayHost() const;
    quint16 relayPort() const;

    OneToOneCall startCall(const QByteArray& caller, quint64 callerDevice,
                           const QByteArray& callerCertificate, const QByteArray& callee);
    std::optional<OneToOneCall> call(quint64 id) const;
    // The call and the side whose login key this is.
    std::optional<std::pair<OneToOneCall, CallSide>> callOfLoginKey(quint64 loginKey) const;
    // The unanswered call of caller to callee, if any.
    std::optional<OneToOneCall> ringingCall(const QByteArray& caller,
                                            const QByteArray& callee) const;
    // True when the account is a party of any call.
    bool inCall(const QByteArray& loginHash) const;
    // The callee takes the call; nothing when it is not the call's callee.
    std::optional<OneToOneCall> accept(quint64 id, const QByteArray& callee, quint64 calleeDevice,
                                       const QByteArray& calleeCertificate);
    // Ends the call when loginHash is one of its parties.
    std::optional<OneToOneCall> end(quint64 id, const QByteArray& loginHash);

    // A group call of the chat: the running one when there is one (running set), else a new one.
    GroupCall startGroupCall(qint64 groupId, const QByteArray& initiator, bool* running = nullptr);
    std::optional<GroupCall> groupCall(quint64 id) const;
    // Every group call that runs.
    QList<GroupCall> groupCalls() const;
    // Adds the member; true when it was not connected before.
    bool connectMember(quint64 id, const QByteArray& loginHash);
    // A fresh login key of the member for the call's relay; 0 when there is no such call.
    quint64 mintMemberLoginKey(quint64 id, const QByteArray& loginHash);
    // The call and member whose login key this is.
    std::optional<std::pair<GroupCall, QByteArray>> groupCallOfLoginKey(quint64 loginKey) const;
    // Takes the member out; the call as it is afterwards, none when it was not a member.
    std::optional<GroupCall> disconnectMember(quint64 id, const QByteArray& loginHash);
    // Ends the group call.
    void endGroupCall(quint64 id);

    void addKeyRequest(const KeyRequest& request);
    // The waiting request the answer is for, taken out.
    std::optional<KeyRequest> takeKeyRequest(quint64 groupCallId, const QByteArray& requester,
                                             quint64 requesterDevice);

private:
    CallKeys newKeys();

    mutable std::mutex mutex_;
    QString relayHost_ = QStringLiteral("127.0.0.1");
    quint16 relayPort_ = 0;
    quint64 nextCallId_;
    quint64 nextGroupCallId_;
    QMap<quint64, OneToOneCall> calls_;
    QMap<quint64, GroupCall> groupCalls_;
    QList<KeyRequest> keyRequests_;
};

}  // namespace standin
}  // namespace nuvaro
