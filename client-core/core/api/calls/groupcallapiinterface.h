#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include "callapibase.h"

// The group call API as the call model and the group call contexts see it.
class GroupCallApiInterface : public CallApiBase {
    Q_OBJECT
public:
    using CallApiBase::CallApiBase;

    // Whether the account is a member of the group chat (by its server id) as this device knows
    // it. Called on the API's thread.
    virtual bool isGroupChatMember(qint64 groupServerId, const QByteArray& loginHash) {
        Q_UNUSED(groupServerId);
        Q_UNUSED(loginHash);
        return false;
    }

public slots:
    // Answered by callbackGroupCallActiveMembers.
    virtual void getGroupCallMembers(quint64 callId, qint64 groupId) = 0;

signals:
    // This device started the call and owns its session key.
    void callbackWeAreGroupCallInitiator(qlonglong groupId, QDateTime date);
    void callbackGroupCallActiveMembers(qlonglong groupId, QList<QByteArray> loginHashes);
    void callbackGroupCallEnded(qlonglong groupId);
    void callbackGroupCallMemberConnected(qulonglong callId, qlonglong groupId,
                                          QByteArray loginHash);
    void callbackGroupCallMemberDisconnected(qulonglong callId, qlonglong groupId,
                                             QByteArray loginHash);
};
