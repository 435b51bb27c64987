/*
 * Tracks a call through a coarse and a detailed state and ends it exactly once. Both states are
 * atomics; each setter swaps in a new value and emits the change together with the value it
 * replaced. Accepting, rejecting and hanging up go to the call API, which is held weakly, so they
 * reach nobody once it is gone. Death publishes the end states, emits callbackDied, cuts the
 * outgoing connections and keeps the context alive until a delayed clean-up. initialize has to run
 * before death, because the Bye frame is sent from callbackDied.
 */
#include "callcontextbase.h"

#include <QDataStream>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include "callapiinterface.h"
#include "core/network/relaysignaltype.h"
#include "core/utils/corethreadpool.h"

namespace {

Q_LOGGING_CATEGORY(lcCallContextBase, "c.calls.ap")

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallError;
using CoreApi::CallState;
using CoreApi::CallState2;

// The detailed state a call ends in, by the detailed state at death and the code; false where
// the detailed state stays as it is.
bool endOfCall(CallState2 at, CalledPartyReturnCode code, CallState2& end, CallError& error) {
    // Written on every path, while end stays untouched when the function returns false.
    error = CallError::NoError;
    switch (at) {
        case CallState2::Connecting:
        case CallState2::Ringing:
            // Rejected and NoAnswer need a call that already rings: Rejected while Ringing ends in
            // Rejected, but while Connecting it ends in RingingFailed with NetworkError.
            if (code == CalledPartyReturnCode::NoError) {
                end = CallState2::CallEnded;
            } else if (code == CalledPartyReturnCode::Busy) {
                end = CallState2::Busy;
            } else if (at == CallState2::Ringing && code == CalledPartyReturnCode::Rejected) {
                end = CallState2::Rejected;
            } else if (at == CallState2::Ringing && code == CalledPartyReturnCode::NoAnswer) {
                end = CallState2::NoAnswer;
            } else {
                end = CallState2::RingingFailed;
                error = CallError::NetworkError;
            }
            return true;
        case CallState2::IncomingCall:
        case CallState2::Established:
            end = CallState2::CallEnded;
            return true;
        case CallState2::ConnectingToCall:
            end = code == CalledPartyReturnCode::NoError ? CallState2::CallEnded
                                                         : CallState2::ConnectingToCallFailed;
            return true;
        case CallState2::Establishing:
            switch (code) {
                case CalledPartyReturnCode::EncryptionFailed:
                    end = CallState2::EstablishingEncryptionFailed;
                    break;
                case CalledPartyReturnCode::AudioFailed:
                    end = CallState2::EstablishingAudioFailed;
                    break;
                case CalledPartyReturnCode::NoError:
                    end = CallState2::CallEnded;
                    break;
                default:
                    // Other codes share the end state of a failed connect, so Busy while
                    // Establishing gives ConnectingToCallFailed.
                    end = CallState2::ConnectingToCallFailed;
                    break;
            }
            return true;
        case CallState2::Reconnecting:
            end = CallState2::CallEnded;
            // The end state is CallEnded either way, so only the error tells a lost connection
            // from a normal end.
            if (code != CalledPartyReturnCode::NoError) {
                error = CallError::NetworkError;
            }
            return true;
        default:
            // Not yet ringing, or already ended.
            return false;
    }
}

}  // namespace

CallContextBase::CallContextBase(const CallEndPoint& endPoint,
                                 const std::shared_ptr<CallApiInterface>& callApi,
                                 const std::shared_ptr<CoreThread>& thread,
                                 CallContextType callType)
    : endPoint_(endPoint), callApi_(callApi), callType_(callType) {
    if (thread) {
        moveToThread(thread.get());
    }
}

CallContextBase::~CallContextBase() = default;

void CallContextBase::setUniqueOpaque(quint64 opaque) {
    uniqueOpaque_ = opaque;
}

CallContextType& CallContextBase::callType() {
    return callType_;
}

CallEndPoint& CallContextBase::endPoint() {
    return endPoint_;
}

utility::optional<quint64> CallContextBase::callIdOpt() {
    // An optional is a value plus a flag, which other threads could see half written without the
    // lock. The caller gets a copy.
    QMutexLocker locker(&callIdLock_);
    return callId_;
}

void CallContextBase::storeCallId(quint64 callId) {
    QMutexLocker locker(&callIdLock_);
    callId_ = callId;
}

bool CallContextBase::audioAcquired() {
    return audioAcquired_;
}

void CallContextBase::markAudioAcquired() {
    audioAcquired_ = true;
}

void CallContextBase::accept() {
    // A second accept finds Establishing here and does nothing.
    if (state() != CallState::Incoming) {
        return;
    }
    setCallState(CallState::Establishing, CalledPartyReturnCode::NoError);
    setCallState2(CallState2::ConnectingToCall, CallError::NoError);
    auto api = callApi_.lock();
    // Empty unless a shared_ptr owns the context, so the API is not called from a constructor, for
    // instance.
    auto self = weak_from_this().lock();
    if (api && self) {
        api->accept(self);
    }
}

void CallContextBase::reject(CalledPartyReturnCode code) {
    auto api = callApi_.lock();
    auto self = weak_from_this().lock();
    if (api && self) {
        api->reject(self, code);
    }
}

void CallContextBase::hangup() {
    auto api = callApi_.lock();
    auto self = weak_from_this().lock();
    if (api && self) {
        api->hangup(self);
    }
}

CallState CallContextBase::state() {
    return state_.load();
}

CallState2 CallContextBase::state2() {
    return state2_.load();
}

void CallContextBase::markInitialState(bool silent) {
    if (state() != CallState::NoConnection) {
        return;
    }
    const bool callee = callType_ == CallContextType::Callee;
    setCallState(callee ? CallState::Incoming : CallState::Outgoing, CalledPartyReturnCode::NoError,
                 silent);
    if (callee) {
        // The coarse signal is already out at this point, so a directly connected listener still
        // reads the earlier detailed state.
        state2_.store(CallState2::IncomingCall);
        return;
    }
    // Sets the starting point, so that the signal below reports a change from NoConnection to
    // Connecting.
    state2_.store(CallState2::NoConnection);
    setCallState2(CallState2::Connecting, CallError::NoError, silent);
}

bool CallContextBase::alive() {
    return !dead_.load();
}

void CallContextBase::die(CalledPartyReturnCode code) {
    dieInternal(code, false);
}

void CallContextBase::dieSilent(CalledPartyReturnCode code) {
    dieInternal(code, true);
}

void CallContextBase::connectToFc(std::shared_ptr<FrontendConnectionInterface>) {}

void CallContextBase::setLoudSpeaker(bool on) {
    loudSpeaker_ = on;
}

bool CallContextBase::getLoudSpeaker() {
    return loudSpeaker_;
}

void CallContextBase::setMicrophoneMute(bool mute) {
    microphoneMute_ = mute;
}

bool CallContextBase::getMicrophoneMute() {
    return microphoneMute_;
}

bool& CallContextBase::autoAccept() {
    return autoAccept_;
}

void CallContextBase::deInitialize() {
    // Cuts the connections in which this context is the sender; those in which it receives stay.
    disconnect(this, nullptr, nullptr, nullptr);
}

// Each call adds another connection, so running it twice would send two Bye frames per death.
void CallContextBase::initialize() {
    connect(this, &CallContextInterface::callbackDied, this, [this]() {
        QByteArray frame;
        QDataStream stream(&frame, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_4);
        // Bye has no payload: two 16-bit values, type and length 0, make a frame of 4 bytes.
        stream << qint16(RelaySignalType::Bye) << qint16(0);
        sendToSignalSocket(frame, stream);
    });
}

void CallContextBase::setCallState(CallState state, CalledPartyReturnCode code, bool silent) {
    // The exchange gives each of two competing threads the value it really replaced. A call that
    // dies with Busy while still in NoConnection is reported too, since the code is not NoError.
    const CallState previous = state_.exchange(state);
    if (silent || (previous == state && code == CalledPartyReturnCode::NoError)) {
        return;
    }
    emit callbackStateVoiceChanged(state, previous, code);
}

void CallContextBase::setCallState2(CallState2 state, CallError error, bool silent) {
    const CallState2 previous = state2_.exchange(state);
    if (silent || (previous == state && error == CallError::NoError)) {
        return;
    }
    emit callbackStateVoiceChanged2(state, previous, error);
}

void CallContextBase::whenEstablished(std::function<void()>&& fn) {
    if (state() == CallState::Established) {
        fn();
        return;
    }
    struct Pending {
        std::function<void()> fn;
        std::atomic<bool> done{false};
        QMetaObject::Connection connection;
    };
    // Shared because the lambda must reach its own connection, which exists only after connect
    // returns. If the context dies first, death cuts the connection and fn is dropped without
    // running.
    auto pending = std::make_shared<Pending>();
    pending->fn = std::move(fn);
    pending->connection = connect(
        this, &CallContextInterface::callbackStateVoiceChanged, this,
        [pending](CallState state, CallState, CalledPartyReturnCode) {
            // Two threads may both get here before the disconnect takes effect; the first sets
            // done and the other leaves.
            if (state != CallState::Established || pending->done.exchange(true)) {
                return;
            }
            QObject::disconnect(pending->connection);
            // Moved into a local, so what fn captured is released as soon as it has run.
            std::function<void()> run = std::move(pending->fn);
            run();
        },
        Qt::DirectConnection);
}

void CallContextBase::dieInternal(CalledPartyReturnCode code, bool silent) {
    // The first death wins: after die with Busy, a later dieSilent changes and reports nothing.
    if (dead_.exchange(true)) {
        return;
    }
    // Keeps the context for its last second, even when every owner lets go meanwhile.
    CallContextPtr self = weak_from_this().lock();
    qCDebug(lcCallContextBase).noquote().nospace()
        << objectName() << " die code: " << code << " silent: " << silent;
    // A silent death can leave the state at Established, so alive() and not state() tells whether
    // the context is dead.
    if (!silent) {
        // Leaves the detailed state alone, so endOfCall still sees where the call was. Dying with
        // NoAnswer while Ringing reports NoConnection with NoAnswer, then the detailed NoAnswer
        // with NoError.
        setCallState(CallState::NoConnection, code);
        CallState2 end = CallState2::NoConnection;
        CallError error = CallError::NoError;
        if (endOfCall(state2(), code, end, error)) {
            setCallState2(end, error);
        }
    }
    // Comes after the state changes, so listeners find the final states, and before the
    // disconnect, which would silence it. Passing self lets a queued listener hold the context.
    emit callbackDied(self, code);
    disconnect(this, nullptr, nullptr, nullptr);

    // One holder serves both the timer and the thread's end: whichever comes first empties it, and
    // the other finds it empty and returns.
    auto held = std::make_shared<CallContextPtr>(std::move(self));
    const auto putDown = [this, held]() {
        if (!*held) {
            return;
        }
        // Must precede the reset, which may destroy this context; nothing may touch its members
        // afterwards.
        deInitialize();
        held->reset();
    };
    QTimer::singleShot(kDeinitializeDelayMs, this, putDown);
    // A thread that ends first would drop the timer, and with it the last hold, while it tears
    // its event dispatcher down: the context would go there, never deinitialised.
    if (QThread* own = thread()) {
        // Direct, because a queued call would wait for an event loop that has already ended.
        connect(own, &QThread::finished, this, putDown, Qt::DirectConnection);
    }
}
