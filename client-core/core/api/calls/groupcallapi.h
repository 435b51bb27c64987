#pragma once

#include <QHash>
#include <functional>
#include <memory>

#include "core/utils/optional.h"
#include "groupcallapiinterface.h"

class CallTimerSource;
class GroupCallContext;
namespace CoreApi {
class AccountModelInternalInterface;
}

// Starts group calls and turns the front end's group call notices into contexts and signals:
// a context per call this device starts or is told of, given the account's private key; the
// keys, relay and voice are the contexts' business. Asks the server who is in a call. Keeps no
// list of calls. Lives on the core execution thread, its contexts on the call-context thread.
class GroupCallApi : public GroupCallApiInterface {
    Q_OBJECT
public:
    // Null timers: Qt's, for the contexts' timers.
    GroupCallApi(const std::shared_ptr<CoreThread>& thread,
                 const std::shared_ptr<CoreThread>& callContextThread,
                 const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
                 const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
                 const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                 std::shared_ptr<CallTimerSource> timers = nullptr);
    ~GroupCallApi() override;

    // The login hashes of the members of a group chat, by its server id, as this device knows
    // them (the chats model's members list); run on the API's thread. Without it the session
    // key is wrapped for nobody.
    using MembersOf = std::function<QList<QByteArray>(qint64 groupServerId)>;
    void setMembersOf(MembersOf membersOf);
    bool isGroupChatMember(qint64 groupServerId, const QByteArray& loginHash) override;

public slots:
    void startNewVoiceCall(CallEndPoint callEndPoint) override;
    // A group context accepts by itself.
    void accept(CallContextPtr call) override;
    QString getVoiceCallInternalInfo() override;
    void getGroupCallMembers(quint64 callId, qint64 groupId) override;
    void onGroupCallNotify(qulonglong callId, qlonglong groupId, QByteArray loginHash,
                           QDateTime startDate);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onGroupCallActiveMembers(qulonglong opaqueData, qulonglong groupCallId,
                                  QList<QByteArray> loginHashes);
    void onGroupCallEndNotify(qulonglong groupCallId, qlonglong groupId);

private:
    // Keys and certificate checks of a new context.
    void equip(GroupCallContext* context);

    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel_;
    std::shared_ptr<CallTimerSource> timers_;
    MembersOf membersOf_;
    QHash<quint64, utility::optional<qint64>> pendingMemberRequests_;
};
