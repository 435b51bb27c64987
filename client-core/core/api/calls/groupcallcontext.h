#pragma once

#include <QByteArray>
#include <memory>

#include "callcontextbase.h"
#include "core/network/groupcallserverkeysparams.h"
#include "core/utils/optional.h"

class AudioInputProcessorOpusDirect;
class AudioPlayerOpusGroup;
class CallTimer;
class CallTimerSource;
class GroupCallApiInterface;
class GroupCallAudioProcessor;
class GroupCallConnection;

// One group call as this device sees it, joined after the server announced it. Holds the call's
// 48-byte session key (bytes 0-31 the voice cipher's key, 32-47 its IV), obtained wrapped for
// this device or, in the initiator's context, made here; with the key and the relay parameters
// in hand it opens the relay tunnel and runs the voice path: encoder, connection, audio processor
// and group player. Wraps the key for every member who asks, once it holds it. Lives on the
// call-context thread.
class GroupCallContext : public CallContextBase {
    Q_OBJECT
public:
    static constexpr int kEncoderBitrate = 20000;
    static constexpr int kIncomingLimitMs = 30000;

    // Null timers: Qt's, for the incoming-call limit and the relay tunnel.
    GroupCallContext(const CallEndPoint& endPoint, const std::shared_ptr<CallApiInterface>& callApi,
                     const std::shared_ptr<CoreThread>& thread, CallContextType callType,
                     std::shared_ptr<CallTimerSource> timers = nullptr);
    ~GroupCallContext() override;

    void setCallId(quint64 callId);
    // The account's RSA private key (PEM) that unwraps the session key sent here.
    void setPrivateKeyPem(const QByteArray& pem);
    // What a requester's certificate must chain to before the key is wrapped for it: the
    // trusted root (PEM) through the front end's intermediate (DER).
    void setCertificateChain(const QByteArray& rootPem, const QByteArray& intermediateDer);

    void sendToSignalSocket(QByteArray& frame, QDataStream& stream) override;
    // Incoming becomes Establishing and the relay parameters are asked for.
    void accept() override;
    void connectToFc(std::shared_ptr<FrontendConnectionInterface> frontendConnection) override;
    std::shared_ptr<AudioInputProcessorInterface> audioProc() override;
    std::shared_ptr<AudioPlayerInterface> audioPlayer() override;
    bool definitionArrived() override;
    void deInitialize() override;
    void initialize() override;

signals:
    void sigRequestServerKeys(quint64 callId);
    void sigRequestCallEncriptionKeys(quint64 callId);
    void callbackGetGroupCallEncryptionKeyResult(quint64 groupCallId, QByteArray loginHash,
                                                 quint64 deviceHash, QByteArray encryptionKey);

public slots:
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState) override;
    void onGroupCallServerKeys(GroupCallServerKeysParams params);
    void onGroupCallEndNotify(qulonglong callId, qlonglong groupId);
    void onGetGroupCallEncryptionKey(qulonglong groupCallId, QByteArray loginHash,
                                     qulonglong deviceHash, QByteArray certPem);
    void onRequestGroupCallEncryptionKeyResult(qulonglong groupCallId, QByteArray encryptionKey,
                                               qlonglong resultCode);

protected:
    void startConnection();
    void onSessionKeyPresent();
    void startVoice();
    void stopVoice();
    void assumeEstablished();
    std::shared_ptr<GroupCallApiInterface> groupApi();

    bool online_ = false;
    bool keyOwner_ = false;
    bool sessionKeyPresent_ = false;
    // A key request is on its way: the one answer that may be taken.
    bool keyRequested_ = false;
    QByteArray sessionKey_;
    utility::optional<GroupCallServerKeysParams> serverKeys_;
    QByteArray privateKeyPem_;
    std::shared_ptr<GroupCallConnection> connection_;
    std::shared_ptr<AudioInputProcessorOpusDirect> audioProc_;
    std::shared_ptr<AudioPlayerOpusGroup> audioPlayer_;
    std::shared_ptr<GroupCallAudioProcessor> audioProcessor_;
    std::unique_ptr<CallTimer> incomingTimer_;

private:
    // Answers to the server-keys and key requests go to every context of the call on this
    // device; only one that asked takes them, so that a call not accepted never joins.
    bool joining();
    void wrapKeyFor(qulonglong groupCallId, const QByteArray& loginHash, qulonglong deviceHash,
                    const QByteArray& certPem);
    void refuseKeyRequest(const QByteArray& loginHash);
    void onIncomingStateChanged(CoreApi::CallState state, CoreApi::CallState prevState);
    void stopMedia();

    std::shared_ptr<CallTimerSource> timers_;
    QByteArray rootPem_;
    QByteArray intermediateDer_;
    // Its time difference to the service: requesters' certificates are checked at its time.
    std::weak_ptr<FrontendConnectionInterface> frontend_;
};
