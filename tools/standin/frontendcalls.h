#pragma once

// The calls the front-end stand-in keeps: one-to-one calls between a caller and a callee, and
// group calls of group chats with the members connected to them and the key requests waiting
// for a member's answer. Every function may be called from any thread.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <mutex>
#include <optional>

namespace nuvaro {
namespace standin {

namespace callresult {
// The stand-in's own refusals.
constexpr quint64 kNoSuchCall = 0x4000000C00000001ull;
constexpr quint64 kCalleeUnavailable = 0x4000000C00000002ull;
constexpr quint64 kNotAParty = 0x4000000C00000003ull;
constexpr quint64 kNoKeyHolder = 0x4000000C00000004ull;
constexpr quint64 kNotAMember = 0x4000000C00000005ull;
}  // namespace callresult

// Why the ringing of a call stopped, as the stand-in tells it.
namespace stopreason {
constexpr qint64 kAccepted = 0;
constexpr qint64 kBusy = 1;
constexpr qint64 kRejected = 2;
constexpr qint64 kClientError = 3;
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
    CallKeys keys;
    bool accepted = false;
};

struct GroupCall {
    quint64 id = 0;
    qint64 groupId = 0;
    QByteArray initiator;
    qint64 startedMs = 0;
    // Login hashes in the order they connected.
    QList<QByteArray> members;
    CallKeys keys;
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
    static QByteArray relayHost() { return QByteArrayLiteral("127.0.0.1"); }
    static constexpr quint16 kRelayPort = 1445;

    OneToOneCall startCall(const QByteArray& caller, quint64 callerDevice,
                           const QByteArray& callee);
    std::optional<OneToOneCall> call(quint64 id) const;
    // The callee takes the call; nothing when it is not the call's callee.
    std::optional<OneToOneCall> accept(quint64 id, const QByteArray& callee);
    // Ends the call when loginHash is one of its parties.
    std::optional<OneToOneCall> end(quint64 id, const QByteArray& loginHash);

    // A group call of the chat; the running one when there is one.
    GroupCall startGroupCall(qint64 groupId, const QByteArray& initiator);
    std::optional<GroupCall> groupCall(quint64 id) const;
    // Adds the member; true when it was not connected before.
    bool connectMember(quint64 id, const QByteArray& loginHash);

    void addKeyRequest(const KeyRequest& request);
    // The waiting request the answer is for, taken out.
    std::optional<KeyRequest> takeKeyRequest(quint64 groupCallId, const QByteArray& requester,
                                             quint64 requesterDevice);

private:
    CallKeys newKeys();

    mutable std::mutex mutex_;
    quint64 nextCallId_ = 0x7100;
    quint64 nextGroupCallId_ = 0x9100;
    QMap<quint64, OneToOneCall> calls_;
    QMap<quint64, GroupCall> groupCalls_;
    QList<KeyRequest> keyRequests_;
};

}  // namespace standin
}  // namespace nuvaro
