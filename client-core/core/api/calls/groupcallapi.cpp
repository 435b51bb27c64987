/*
 * Creates a context for each group call this device starts or is told of, and turns front-end
 * notices into signals. A new context gets its keys and ids first, is then initialised through a
 * call posted to it, and is announced after that; for a call started here, the request to the
 * server goes out last. Requests are posted to the front end's own thread. Member queries are
 * matched to their answers by an opaque number kept in pendingMemberRequests_.
 */
#include "groupcallapi.h"

#include <QLoggingCategory>

#include "core/api/accountmodelinternalinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/utils/hashutils.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"
#include "core/utils/x509utils.h"
#include "groupcallcontext.h"
#include "groupcallinitiatorcontext.h"

namespace {

Q_LOGGING_CATEGORY(lcGroupCallApi, "c.calls.ap")

void onFrontend(const std::shared_ptr<FrontendConnectionInterface>& frontend,
                std::function<void()>&& fn) {
    // Without a front end the function is dropped unrun, and the caller is not told.
    if (frontend) {
        postCall(frontend.get(), std::move(fn), "GroupCallApi");
    }
}

}  // namespace

GroupCallApi::GroupCallApi(
    const std::shared_ptr<CoreThread>& thread, const std::shared_ptr<CoreThread>& callContextThread,
    const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
    const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
    std::shared_ptr<CallTimerSource> timers)
    : GroupCallApiInterface(thread, callContextThread, frontendConnection, stateDispatcher),
      accountModel_(accountModel),
      timers_(std::move(timers)) {
    // Queued connections can carry these types only once they are registered.
    qRegisterMetaType<GroupCallServerKeysParams>();
    qRegisterMetaType<QList<QByteArray>>();
}

GroupCallApi::~GroupCallApi() = default;

void GroupCallApi::setMembersOf(MembersOf membersOf) {
    membersOf_ = std::move(membersOf);
}

bool GroupCallApi::isGroupChatMember(qint64 groupServerId, const QByteArray& loginHash) {
    // Comes first, so an empty entry in a member list can never match.
    if (loginHash.isEmpty()) {
        return false;
    }
    // Another device of this account.
    if (accountModel_ &&
        loginHash == hashutils::sha256(accountModel_->currentCredOrigin().toUtf8())) {
        return true;
    }
    // With no member source set, this account's own login is the only one accepted.
    return membersOf_ && membersOf_(groupServerId).contains(loginHash);
}

void GroupCallApi::equip(GroupCallContext* context) {
    // Without an account model the key is set to an empty array, not left unset.
    context->setPrivateKeyPem(accountModel_ ? accountModel_->messageDecryptionKey() : QByteArray());
    // The front end's intermediate, read in place (a wait for its busy thread could run out).
    const QByteArray intermediate =
        frontendConnection_ ? frontendConnection_->getServerUntrustedRootCert() : QByteArray();
    context->setCertificateChain(getCaCertificate(), intermediate);
}

void GroupCallApi::startNewVoiceCall(CallEndPoint callEndPoint) {
    // Needs this API to be owned by a shared_ptr, else it throws. The context keeps it weakly, so
    // the two do not hold each other alive.
    const std::shared_ptr<CallApiInterface> self = shared_from_this();
    auto context = make_shared_delete_later<GroupCallInitiatorContext>(
        callEndPoint, self, callContextThread_, CallContextType::Caller, timers_);
    equip(context.get());
    // The same number goes into the context and, further down, into the start request, which ties
    // the two together.
    const quint64 opaque = frontendConnection_ ? frontendConnection_->getUniqueOpaque() : 0;
    context->setUniqueOpaque(opaque);
    const QString login = accountModel_ ? accountModel_->currentCredOrigin() : QString();
    context->setCurrentSessionLoginHash(hashutils::sha256(login.toUtf8()));
    GroupCallInitiatorContext* raw = context.get();
    // The lambda holds a plain pointer; the local context is what keeps the object alive here.
    postSyncCall(raw, [raw] { raw->initialize(); });
    // No reference is kept in this class, so a listener has to take the pointer for the context to
    // outlive this function. It is announced even without a front end, though no request follows
    // then.
    emit callbackNewCallContextCreated(context);
    if (!frontendConnection_) {
        return;
    }
    // Connected before the start request is sent, so no early member notice is missed. The
    // connection ends with the context.
    connect(frontendConnection_.get(),
            &FrontendConnectionInterface::callbackGroupCallMemberConnected, raw,
            &GroupCallInitiatorContext::onGroupCallMemberConnected);
    postSyncCall(raw, [raw, frontend = frontendConnection_] { raw->connectToFc(frontend); });
    const qint64 groupId = callEndPoint.groupChatServerId();
    const auto frontend = frontendConnection_;
    // The lambda owns a copy of the front-end pointer and does not use this object, so it can run
    // later on the other thread.
    onFrontend(frontend,
               [frontend, opaque, groupId] { frontend->sendStartGroupCall(opaque, groupId); });
}

void GroupCallApi::onGroupCallNotify(qulonglong callId, qlonglong groupId, QByteArray,
                                     QDateTime startDate) {
    qCDebug(lcGroupCallApi).noquote() << objectName() << "onGroupCallNotify" << startDate;
    const std::shared_ptr<CallApiInterface> self = shared_from_this();
    const CallEndPoint endPoint(static_cast<qint64>(groupId));
    auto context = make_shared_delete_later<GroupCallContext>(endPoint, self, callContextThread_,
                                                              CallContextType::Callee, timers_);
    // The notice already carries the call id, so it is set before initialize runs.
    context->setCallId(callId);
    equip(context.get());
    GroupCallContext* raw = context.get();
    postSyncCall(raw, [raw, frontend = frontendConnection_] {
        raw->connectToFc(frontend);
        raw->initialize();
    });
    // The context is announced before the incoming call, so a directly connected listener of the
    // second signal can already know the context.
    emit callbackNewCallContextCreated(context);
    emit callbackIncomingCall(endPoint, callId, startDate);
}

void GroupCallApi::accept(CallContextPtr) {}

QString GroupCallApi::getVoiceCallInternalInfo() {
    return QString::fromUtf8("\xF0\x9F\x8C\x9A");
}

void GroupCallApi::getGroupCallMembers(quint64 callId, qint64 groupId) {
    if (!frontendConnection_) {
        return;
    }
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    // The request carries only the call id, so the group is remembered here, before sending, for
    // the answer to find. With number 7 for group 42, the answer bearing 7 is emitted for 42 and
    // the entry removed; a second answer with 7 is ignored.
    pendingMemberRequests_.insert(opaque, groupId);
    const auto frontend = frontendConnection_;
    onFrontend(frontend, [frontend, opaque, callId] {
        frontend->sendGetGroupCallActiveMembers(opaque, callId);
    });
}

void GroupCallApi::onGroupCallActiveMembers(qulonglong opaqueData, qulonglong,
                                            QList<QByteArray> loginHashes) {
    const auto it = pendingMemberRequests_.find(opaqueData);
    if (it == pendingMemberRequests_.end()) {
        return;
    }
    // Copied out first, because erasing the entry invalidates the iterator.
    const utility::optional<qint64> groupId = *it;
    pendingMemberRequests_.erase(it);
    if (groupId) {
        // An empty list is passed on too, so listeners also learn that nobody is in the call.
        emit callbackGroupCallActiveMembers(*groupId, loginHashes);
    }
}

void GroupCallApi::onGroupCallEndNotify(qulonglong, qlonglong groupId) {
    emit callbackGroupCallEnded(groupId);
}

bool GroupCallApi::doInitialize() {
    if (frontendConnection_) {
        FrontendConnectionInterface* fc = frontendConnection_.get();
        connections_ << connect(fc, &FrontendConnectionInterface::callbackGroupCallNotify, this,
                                &GroupCallApi::onGroupCallNotify);
        connections_ << connect(fc, &FrontendConnectionInterface::callbackGroupCallEndNotify, this,
                                &GroupCallApi::onGroupCallEndNotify);
        // Joined signal to signal: the notice is re-emitted unchanged, with no slot between.
        connections_ << connect(fc, &FrontendConnectionInterface::callbackGroupCallMemberConnected,
                                this, &GroupCallApi::callbackGroupCallMemberConnected);
        connections_ << connect(fc,
                                &FrontendConnectionInterface::callbackGroupCallMemberDisconnected,
                                this, &GroupCallApi::callbackGroupCallMemberDisconnected);
        connections_ << connect(fc, &FrontendConnectionInterface::callbackGroupCallActiveMembers,
                                this, &GroupCallApi::onGroupCallActiveMembers);
    }
    // Runs without a front end as well; the API then simply gets no notices.
    return GroupCallApiInterface::doInitialize();
}

void GroupCallApi::doDeinitialize() {
    // Answers still under way find no entry afterwards and are ignored.
    pendingMemberRequests_.clear();
    GroupCallApiInterface::doDeinitialize();
}
