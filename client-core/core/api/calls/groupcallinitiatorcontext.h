#pragma once

#include <QDateTime>

#include "groupcallcontext.h"

// The context of the device that starts a group call: a start accepted as new makes this device
// the key owner, with a fresh session key; a start into a running call leaves it to fetch the
// key like a joining device.
class GroupCallInitiatorContext : public GroupCallContext {
    Q_OBJECT
public:
    using GroupCallContext::GroupCallContext;

    // The server's running call of the group; this device did not make the key.
    static constexpr qlonglong kJoinedRunningCall = 0x4000000800000005LL;

    // SHA-256 of the own login: a member with another hash makes the call Established.
    void setCurrentSessionLoginHash(const QByteArray& loginHash);
    void connectToFc(std::shared_ptr<FrontendConnectionInterface> frontendConnection) override;

public slots:
    void onStartGroupCallResult(qulonglong opaqueData, qlonglong resultCode,
                                qlonglong serverGroupId);
    void onGroupCallInitiatorNotify(qulonglong callId, qlonglong groupId, QDateTime startDate);
    void onGroupCallMemberConnected(qulonglong callId, qlonglong groupId, QByteArray loginHash);

private:
    QByteArray currentSessionLoginHash_;
    // Another account connected before this context reached Establishing: it becomes
    // Established as soon as it gets there.
    bool memberConnectedEarly_ = false;
};
