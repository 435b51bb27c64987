/*
 * Builds a context for each outgoing or incoming one-to-one call, wires it to the front end and
 * reports its end to the server. An outgoing call is announced, given a request id and then
 * requested; an incoming one gets its call id first and is requested only in accept(). The front
 * end's answers go straight to the contexts, which pick out their own by request id.
 * onNewCallContextCreated() hooks each announced context up to stop-ringing notices and to
 * onCallDied(), so doInitialize() has to run before the first call.
 */
#include "callapi.h"

#include <QDateTime>
#include <QLoggingCategory>

#include "callcontext.h"
#include "core/api/accountmodelinternalinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"

namespace {

Q_LOGGING_CATEGORY(lcCallApi, "c.calls.ap")

using CoreApi::CalledPartyReturnCode;

// Runs fn on the front end's thread, in order with the other requests.
void onFrontend(const std::shared_ptr<FrontendConnectionInterface>& frontend,
                std::function<void()>&& fn) {
    if (frontend) {
        postCall(frontend.get(), std::move(fn), "CallApi");
    }
}

}  // namespace

CallApi::CallApi(const std::shared_ptr<CoreThread>& thread,
                 const std::shared_ptr<CoreThread>& callContextThread,
                 const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
                 const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
                 const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                 std::shared_ptr<CallTimerSource> timers)
    : CallApiBase(thread, callContextThread, frontendConnection, stateDispatcher),
      accountModel_(accountModel),
      timers_(std::move(timers)) {}

CallApi::~CallApi() = default;

// The clock difference and the keys are stored before initialize(), so they are there before any
// definition can start a handshake. shared_from_this() needs the API to be owned by a shared
// pointer already.
std::shared_ptr<CallContext> CallApi::createCallContext(const CallEndPoint& endPoint,
                                                        bool incoming) {
    const std::shared_ptr<CallApiInterface> self = shared_from_this();
    auto context = make_shared_delete_later<CallContext>(
        endPoint, self, callContextThread_,
        incoming ? CallContextType::Callee : CallContextType::Caller, timers_);
    // The untrusted root is the front end's, read in place: a wait for its busy thread could run
    // out and leave the key agreement without it.
    const QByteArray serverRoot =
        frontendConnection_ ? frontendConnection_->getServerUntrustedRootCert() : QByteArray();
    context->setServiceTimeDelta(frontendConnection_ ? frontendConnection_->getTimeDelta() : 0);
    context->setKeyAgreementMaterial(serverRoot,
                                     accountModel_ ? accountModel_->privateKey() : QByteArray(),
                                     accountModel_ ? accountModel_->certificate() : QByteArray());
    CallContext* raw = context.get();
    // Runs on the context's own thread, because a QTcpSocket belongs to the thread that creates
    // it.
    postSyncCall(raw, [raw] { raw->initialize(); });
    return context;
}

void CallApi::startNewVoiceCall(CallEndPoint callEndPoint) {
    const std::shared_ptr<CallContext> context = createCallContext(callEndPoint, false);
    // A listener has to keep the pointer: the API's own references are gone once this method and
    // its posted call are done.
    emit callbackNewCallContextCreated(context);
    const quint64 opaque = frontendConnection_ ? frontendConnection_->getUniqueOpaque() : 0;
    // Set on the context's thread before its definition can arrive there.
    postCall(context.get(), [context, opaque] { context->setUniqueOpaque(opaque); });
    if (!frontendConnection_) {
        return;
    }
    // Connected before the request is posted, or a quick answer could be missed. The signal
    // reaches the context of every outgoing call; the opaque, given both to this context and to
    // the request, tells whose answer it is.
    connect(frontendConnection_.get(), &FrontendConnectionInterface::callbackStartCall,
            context.get(), &CallContext::onCallDefinitionsArrived);
    const QByteArray loginHash = callEndPoint.loginHash();
    const auto frontend = frontendConnection_;
    onFrontend(frontend,
               [frontend, opaque, loginHash] { frontend->sendStartCall(opaque, loginHash); });
}

void CallApi::onStartRinging(qulonglong callId, QByteArray loginHash, qulonglong) {
    const CallEndPoint endPoint(loginHash);
    const std::shared_ptr<CallContext> context = createCallContext(endPoint, true);
    // The id has to be known before the context is announced, since stop-ringing notices are
    // matched by it and accept() reads it.
    postSyncCall(context.get(), [&context, callId] { context->setCallId(callId); });
    if (frontendConnection_) {
        connect(frontendConnection_.get(), &FrontendConnectionInterface::callbackAcceptCall,
                context.get(), &CallContext::onCallDefinitionsArrived);
    }
    emit callbackNewCallContextCreated(context);
    emit callbackIncomingCall(endPoint, callId, QDateTime::currentDateTime());
}

void CallApi::accept(CallContextPtr call) {
    if (!call || !frontendConnection_) {
        return;
    }
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    const utility::optional<quint64> callId = call->callIdOpt();
    // Posted before the request, so that the context knows the id by which it recognises the
    // answer; that answer comes through the callbackAcceptCall connection made in
    // onStartRinging().
    postCall(call.get(), [call, opaque] { call->setUniqueOpaque(opaque); });
    const quint64 id = callId ? *callId : 0;
    const auto frontend = frontendConnection_;
    onFrontend(frontend, [frontend, opaque, id] { frontend->sendAcceptCall(opaque, id); });
}

QString CallApi::getVoiceCallInternalInfo() {
    return QString::fromUtf8("\xF0\x9F\xA4\xA1");
}

void CallApi::onNewCallContextCreated(CallContextPtr call) {
    if (!call) {
        return;
    }
    // The connection lives as long as the context, so a shared pointer held in its lambda would
    // keep the context alive for good.
    const std::weak_ptr<CallContextInterface> weak = call;
    connect(this, &CallApi::callbackStopRinging, call.get(),
            [weak](qulonglong callId, qulonglong result) {
                const CallContextPtr context = weak.lock();
                auto* oneToOne = dynamic_cast<CallContext*>(context.get());
                if (!oneToOne) {
                    return;
                }
                const utility::optional<quint64> own = oneToOne->callIdOpt();
                // A notice reaches every context: one for call 7 leaves call 8 alone, and a
                // context without an id yet ignores it.
                if (own && *own == callId) {
                    oneToOne->onStopRinging(result);
                }
            });
    connect(call.get(), &CallContextInterface::callbackDied, this, &CallApi::onCallDied);
}

// Turns the reason of a death into what the server is told. Busy and Rejected are sent by the
// callee only, since to a caller they are the other side's own answer; network and unknown errors
// are sent from either side. Other codes, such as NoError, NoAnswer and EncryptionFailed, send
// nothing.
void CallApi::onCallDied(CallContextPtr call, CalledPartyReturnCode code) {
    if (!call) {
        return;
    }
    const utility::optional<quint64> callId = call->callIdOpt();
    // Without a call id there is no call to name to the server.
    if (!callId) {
        return;
    }
    const quint64 id = *callId;
    const bool callee = call->callType() == CallContextType::Callee;
    const auto frontend = frontendConnection_;
    qCDebug(lcCallApi).noquote().nospace()
        << objectName() << " onCallDied callId: " << id << " code: " << code;
    if (callee && code == CalledPartyReturnCode::Busy) {
        onFrontend(frontend, [frontend, id] { frontend->sendCallBusy(id); });
    } else if (callee && code == CalledPartyReturnCode::Rejected) {
        onFrontend(frontend, [frontend, id] { frontend->sendCallReject(id); });
    } else if (code == CalledPartyReturnCode::NetworkError ||
               code == CalledPartyReturnCode::UnknownError) {
        onFrontend(frontend, [frontend, id] { frontend->sendCallClientError(id); });
    }
}

bool CallApi::doInitialize() {
    if (frontendConnection_) {
        connections_ << connect(frontendConnection_.get(),
                                &FrontendConnectionInterface::callbackStartRinging, this,
                                &CallApi::onStartRinging);
    }
    // Connected ahead of the base's slot for the same signal; Qt calls slots in the order of their
    // connection.
    connections_ << connect(this, &CallApiInterface::callbackNewCallContextCreated, this,
                            &CallApi::onNewCallContextCreated);
    // Signal to signal: contexts listen to the API's signal and need no connection of their own to
    // the front end's.
    if (frontendConnection_) {
        connections_ << connect(frontendConnection_.get(),
                                &FrontendConnectionInterface::callbackStopRinging, this,
                                &CallApi::callbackStopRinging);
    }
    return CallApiBase::doInitialize();
}
