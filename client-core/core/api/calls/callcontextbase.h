#pragma once

#include <QMutex>

#include <atomic>
#include <functional>

#include "callcontextinterface.h"

class CallApiInterface;
class CoreThread;

// What every call context shares: the two states and their signals, the first state of a fresh
// context, accepting, rejecting and hanging up through the call API that made it, running a
// function once the call is established, and its once-only death.
class CallContextBase : public CallContextInterface {
    Q_OBJECT
public:
    // A dead context deinitialises itself this long after its death, and lives until then.
    static constexpr int kDeinitializeDelayMs = 1000;

    // Moves itself to the thread when one is given. Keeps the call API weakly.
    CallContextBase(const CallEndPoint& endPoint, const std::shared_ptr<CallApiInterface>& callApi,
                    const std::shared_ptr<CoreThread>& thread, CallContextType callType);
    ~CallContextBase() override;

    void setUniqueOpaque(quint64 opaque) override;
    CallContextType& callType() override;
    CallEndPoint& endPoint() override;
    utility::optional<quint64> callIdOpt() override;
    bool audioAcquired() override;
    void markAudioAcquired() override;
    // Only while Incoming.
    void accept() override;
    void reject(CoreApi::CalledPartyReturnCode code) override;
    void hangup() override;
    CoreApi::CallState state() override;
    CoreApi::CallState2 state2() override;
    // Only while the state is NoConnection: Incoming for a callee (IncomingCall stored without
    // a signal), Outgoing and Connecting for a caller.
    void markInitialState(bool silent) override;
    bool alive() override;
    void die(CoreApi::CalledPartyReturnCode code) override;
    // Dies without touching either state: only callbackDied tells.
    void dieSilent(CoreApi::CalledPartyReturnCode code) override;
    void connectToFc(std::shared_ptr<FrontendConnectionInterface> frontendConnection) override;
    void setLoudSpeaker(bool on) override;
    bool getLoudSpeaker() override;
    void setMicrophoneMute(bool mute) override;
    bool getMicrophoneMute() override;
    bool& autoAccept() override;

    // Both run on the context's own thread. initialize makes every death send a Bye frame to
    // the signal channel; the base deInitialize cuts every signal connection of the context.
    virtual void deInitialize();
    virtual void initialize();

protected:
    // A change is reported unless silent, or unless the state is unchanged and the code is
    // NoError: a repeated state with an error code is reported again.
    void setCallState(CoreApi::CallState state, CoreApi::CalledPartyReturnCode code,
                      bool silent = false);
    void setCallState2(CoreApi::CallState2 state, CoreApi::CallError error, bool silent = false);
    // Runs fn at once when Established, else at the first change to Established, on the thread
    // that makes it; fn runs at most once.
    void whenEstablished(std::function<void()>&& fn);
    void dieInternal(CoreApi::CalledPartyReturnCode code, bool silent);
    // Written on the context's own thread, which also reads callId_ itself; other threads ask
    // callIdOpt().
    void storeCallId(quint64 callId);

    CallEndPoint endPoint_;
    std::weak_ptr<CallApiInterface> callApi_;
    CallContextType callType_;
    utility::optional<quint64> callId_;
    QMutex callIdLock_;
    bool audioAcquired_ = false;
    std::atomic<bool> dead_{false};
    bool loudSpeaker_ = false;
    bool microphoneMute_ = false;
    bool autoAccept_ = false;
    std::atomic<CoreApi::CallState> state_{CoreApi::CallState::NoConnection};
    std::atomic<CoreApi::CallState2> state2_{CoreApi::CallState2::NoConnection};
    quint64 uniqueOpaque_ = 0;
};
