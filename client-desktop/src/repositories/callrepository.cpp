/*
 * Connects the core's calls facade with the GUI side in both directions. Requests go through
 * post(), which runs them with a freshly fetched facade on the API object's thread; events come
 * back over the connections made at construction and are emitted again as this object's own
 * signals. Call control requests carry a label and no operation name, history requests a name and
 * an empty label, and post() uses that name to decide whether a missing API object is logged.
 */
#include "repositories/callrepository.h"

#include <QLoggingCategory>

#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcCallRepository, "com.nuvaro.models.CallRepository", QtDebugMsg)

namespace {

const char* const kNoCore = "Core not available!";
const char* const kNoCalls = "Failed to acquired call manager!";

}  // namespace

CallRepository::CallRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api,
                               QObject* parent)
    : ICallRepository(parent), api_(api) {
    setObjectName(QStringLiteral("CallRepository"));
    makeConnections();
}

CallRepository::~CallRepository() = default;

void CallRepository::makeConnections() {
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
    if (!api) {
        return;
    }
    // The facade is obtained once here for its signals, while each request fetches it again in its
    // task. Without it no events are relayed, and the connections are not tried again later.
    const std::shared_ptr<Calls> calls = api->createCallsManager();
    if (!calls) {
        qCWarning(lcCallRepository) << kNoCalls;
        return;
    }
    // Queued delivery makes the slots run in this object's thread, whichever thread the facade
    // emits from. It also needs argument types that Qt's meta-type system knows.
    const auto queued = Qt::QueuedConnection;
    connect(calls.get(), &Calls::callbackIncomingCall, this, &CallRepository::onIncomingCall,
            queued);
    connect(calls.get(), &Calls::callbackGroupCallStarted, this,
            &CallRepository::onGroupCallStarted, queued);
    connect(calls.get(), &Calls::callbackGroupCallEnded, this, &CallRepository::onGroupCallEnded,
            queued);
    connect(calls.get(), &Calls::callbackGroupCallMemberConnected, this,
            &CallRepository::onGroupCallMemberConnected, queued);
    connect(calls.get(), &Calls::callbackGroupCallMemberDisconnected, this,
            &CallRepository::onGroupCallMemberDisconnected, queued);
    connect(calls.get(), &Calls::callbackStateVoiceChanged, this,
            &CallRepository::onCallStateChanged, queued);
}

std::string CallRepository::callLabel() const {
    return objectName().toStdString();
}

// Does nothing more when the API object is gone, so a caller that owes someone an answer has to
// check for that itself, as requestCallRecordByServiceMessageData() does.
void CallRepository::post(const char* operation, const std::string& label,
                          std::function<void(Calls*)> use) const {
    CoreApi::ApiGeneratedInterface* target = nullptr;
    {
        const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
        if (!api) {
            if (operation) {
                qCWarning(lcCallRepository).noquote() << operation << kNoCore;
            }
            return;
        }
        target = api.get();
    }
    // The name is reduced to a flag for the task, so the later warning does not say which
    // operation was lost.
    const bool history = operation != nullptr;
    postCall(
        target,
        [weak = api_, history, use = std::move(use)] {
            const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = weak.lock();
            if (!api) {
                if (history) {
                    qCWarning(lcCallRepository) << kNoCore;
                }
                return;
            }
            const std::shared_ptr<Calls> calls = api->createCallsManager();
            // Logged for both kinds of request, unlike a missing API object.
            if (!calls) {
                qCWarning(lcCallRepository) << kNoCalls;
                return;
            }
            // The local shared pointer keeps the facade alive during the call; the callback must
            // not store the raw one.
            use(calls.get());
        },
        label);
}

void CallRepository::requestStartCall(qint64 chatId) {
    post(nullptr, callLabel(), [chatId](Calls* calls) {
        // An empty delegate is passed, so this request has no answer of its own.
        calls->startNewVoiceCall(chatId, CoreApi::StartNewCallDelegate());
    });
}

void CallRepository::requestAcceptCall(qint64 chatId) {
    post(nullptr, callLabel(), [chatId](Calls* calls) { calls->acceptVoiceCall(chatId); });
}

void CallRepository::requestRejectCall(qint64 chatId) {
    post(nullptr, callLabel(), [chatId](Calls* calls) { calls->rejectVoiceCall(chatId); });
}

void CallRepository::requestHangupCall(qint64 chatId) {
    post(nullptr, callLabel(), [chatId](Calls* calls) { calls->hangup(chatId); });
}

void CallRepository::requestSetMicrophoneMute(qint64 chatId, bool mute) {
    post(nullptr, callLabel(),
         [chatId, mute](Calls* calls) { calls->setMicrophoneMuteForCall(chatId, mute); });
}

void CallRepository::requestGroupCallMembers(qint64 chatId) {
    // The facade answers with bare contact ids; the captured chat id tells listeners which call
    // they belong to. The delegate is built here, before posting, because it is bound to this
    // object.
    const CoreApi::GroupCallMembersDelegate answer(
        this, [this, chatId](QList<qint64> ids) { emit groupCallMembers(chatId, ids); });
    post(nullptr, callLabel(),
         [chatId, answer](Calls* calls) { calls->getGroupCallMembers(chatId, answer); });
}

void CallRepository::requestCallRecordByServiceMessageData(const QString& data,
                                                           CallRecordAnswer callback) {
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
    if (!api) {
        // The callback gets an empty optional before this method returns, so the caller must be
        // ready for an answer during the call itself.
        callback.callOnce(utility::optional<CoreApi::CallRecordEntity>());
        return;
    }
    // Checked before posting because post() would only log a missing facade and not answer the
    // callback.
    if (!api->createCallsManager()) {
        qCWarning(lcCallRepository) << kNoCalls;
        callback.callOnce(utility::optional<CoreApi::CallRecordEntity>());
        return;
    }
    post(nullptr, callLabel(), [data, callback](Calls* calls) {
        // On this path the answer is given from the posted task, after the lookup, and not from
        // within the request call.
        callback.callOnce(calls->getCallRecordByServiceMessageData(data));
    });
}

void CallRepository::requestCallList(
    const QString& filter, int count,
    const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel,
    const std::shared_ptr<CoreApi::GetRecordListDataViewModelListener>& listener) {
    const auto all = CoreApi::CallSelectType(0);
    const qint64 wide = count;
    // The copies of the shared pointers keep the view model and the listener alive until the task
    // has run.
    post("requestCallList", std::string(), [=](Calls* calls) {
        // A filter wins over a view model: "ann" starts a filtered query even when a list is
        // already loaded. With an empty filter and a view model, the next count records are
        // requested for that list, and the listener is not used. With neither, a new unfiltered
        // list is requested.
        if (!filter.isEmpty()) {
            calls->requestCallsDataVMFiltered(filter, all, wide, listener);
        } else if (viewModel) {
            calls->requestMore(wide, viewModel);
        } else {
            calls->requestCallsDataVM(all, wide, listener);
        }
    });
}

void CallRepository::requestCallData(
    qint64 recordId, const std::shared_ptr<CoreApi::GetCallRecordListener>& listener) {
    post("requestCallData", std::string(), [recordId, listener](Calls* calls) {
        // The disposer only cancels; the record is wanted whatever happens to the request.
        calls->requestCallRecordData(recordId, listener);
    });
}

void CallRepository::requestDeleteCallRecord(qint64 recordId) {
    // Nothing is reported back from here, neither success nor failure.
    post("requestDeleteCallRecord", std::string(),
         [recordId](Calls* calls) { calls->deleteCallHistoryRecord(recordId); });
}

void CallRepository::requestDeleteCallHistory(
    const std::shared_ptr<CoreApi::RecordListDataViewModel>& viewModel) {
    // The view model is passed on as given, without a null check; the captured copy holds it until
    // the task runs.
    post("requestDeleteCallHistory", std::string(),
         [viewModel](Calls* calls) { calls->deleteAllHistoryRecords(viewModel); });
}

// This slot and the ones below run from queued events, so the state they report may already have
// moved on when listeners hear of it.
void CallRepository::onIncomingCall(qint64 chatId) {
    emit incomingCall(chatId);
}

void CallRepository::onGroupCallStarted(qint64 chatId) {
    emit groupCallStarted(chatId);
}

void CallRepository::onGroupCallEnded(qint64 chatId) {
    emit groupCallEnded(chatId);
}

void CallRepository::onGroupCallMemberConnected(qint64 chatId, qint64 contactId) {
    emit groupCallMemberConnected(chatId, contactId);
}

void CallRepository::onGroupCallMemberDisconnected(qint64 chatId, qint64 contactId) {
    emit groupCallMemberDisconnected(chatId, contactId);
}

void CallRepository::onCallStateChanged(qint64 chatId, CoreApi::CallState prevState,
                                        CoreApi::CallState newState,
                                        CoreApi::CalledPartyReturnCode code) {
    // Both states are passed on, so listeners can judge the transition without keeping the
    // previous state themselves.
    emit callStateChanged(chatId, prevState, newState, code);
}
