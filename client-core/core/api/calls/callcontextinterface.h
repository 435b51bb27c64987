#pragma once

#include <QObject>
#include <memory>

#include "core/api/calls/types/call_end_point.h"
#include "core/api/calls/types/calltypes.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/utils/optional.h"

class AudioInputProcessorInterface;
class AudioPlayerInterface;
class FrontendConnectionInterface;
class QDataStream;

class CallContextInterface;
using CallContextPtr = std::shared_ptr<CallContextInterface>;

// One call, one-to-one or group, as the call APIs, the call model and the calls facade see it.
// It lives on the call-context thread; others reach it through queued calls, and its signals
// reach them queued.
class CallContextInterface : public QObject,
                             public std::enable_shared_from_this<CallContextInterface> {
    Q_OBJECT
public:
    using QObject::QObject;
    ~CallContextInterface() override = default;

    // Enciphers and writes a frame that the caller wrote through stream into frame: type, a
    // length of 0 and the payload.
    virtual void sendToSignalSocket(QByteArray& frame, QDataStream& stream) = 0;
    virtual void setUniqueOpaque(quint64 opaque) = 0;
    virtual CallContextType& callType() = 0;
    virtual CallEndPoint& endPoint() = 0;
    virtual utility::optional<quint64> callIdOpt() = 0;
    virtual bool audioAcquired() = 0;
    virtual void markAudioAcquired() = 0;
    virtual void accept() = 0;
    virtual void reject(CoreApi::CalledPartyReturnCode code) = 0;
    virtual void hangup() = 0;
    // Readable from any thread.
    virtual CoreApi::CallState state() = 0;
    virtual CoreApi::CallState2 state2() = 0;
    virtual void markInitialState(bool silent) = 0;
    virtual bool alive() = 0;
    virtual void die(CoreApi::CalledPartyReturnCode code) = 0;
    virtual void dieSilent(CoreApi::CalledPartyReturnCode code) = 0;
    virtual void connectToFc(std::shared_ptr<FrontendConnectionInterface> frontendConnection) = 0;
    virtual std::shared_ptr<AudioInputProcessorInterface> audioProc() = 0;
    virtual std::shared_ptr<AudioPlayerInterface> audioPlayer() = 0;
    virtual void setLoudSpeaker(bool on) = 0;
    virtual bool getLoudSpeaker() = 0;
    virtual void setMicrophoneMute(bool mute) = 0;
    virtual bool getMicrophoneMute() = 0;
    // The caller may set it.
    virtual bool& autoAccept() = 0;
    virtual bool definitionArrived() = 0;

signals:
    void callbackStateVoiceChanged(CoreApi::CallState state, CoreApi::CallState prevState,
                                   CoreApi::CalledPartyReturnCode code);
    void callbackStateVoiceChanged2(CoreApi::CallState2 state, CoreApi::CallState2 prevState,
                                    CoreApi::CallError code);
    void callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult errorCode);
    // Once, when the context dies.
    void callbackDied(CallContextPtr self, CoreApi::CalledPartyReturnCode code);
    void callbackStartNewVoiceCallCrossCallResult();
    void sigRequestAudioDevice();

public slots:
    // A change of the core state word; nothing by default.
    virtual void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState) {
        Q_UNUSED(newState);
    }
};

Q_DECLARE_METATYPE(CallContextPtr)
