/*
 * Takes a group call from acceptance to running voice and back again after a network loss.
 * Accepting asks for the relay parameters; their arrival makes a member ask for the session key,
 * while a key owner, who already has it, goes straight on. Once both are held, onSessionKeyPresent
 * installs the ciphers and starts the connection, whose answer starts voice. Going offline in an
 * established call stops the media but keeps key and parameters, so coming online repeats that
 * last step alone. Answers are matched against the call id and the current state, which is why
 * each state is set before its request is sent.
 */
#include "groupcallcontext.h"

#include <openssl/rand.h>

#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>

#include "core/api/calls/groupcallapiinterface.h"
#include "core/api/calls/groupcallaudioprocessor.h"
#include "core/api/calls/groupcallconnection.h"
#include "core/api/calls/groupcallsessionkey.h"
#include "core/network/calltimersource.h"
#include "core/network/directconnectionvoiceencryptor.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusgroup.h"
#include "core/utils/postcall.h"

namespace {

Q_LOGGING_CATEGORY(lcGroupCallContext, "c.calls.ap")

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

// The front end's own answers to a request it could not complete: cancelled, timed out and not
// online.
constexpr quint64 kFrontendCancelled = 0x4000001000000004ULL;
constexpr quint64 kFrontendTimedOut = 0x4000001000000007ULL;
constexpr quint64 kFrontendNotOnline = 0x4000001000000011ULL;

constexpr int kKeyBytes = 32;
constexpr int kIvBytes = 16;

}  // namespace

GroupCallContext::GroupCallContext(const CallEndPoint& endPoint,
                                   const std::shared_ptr<CallApiInterface>& callApi,
                                   const std::shared_ptr<CoreThread>& thread,
                                   CallContextType callType,
                                   std::shared_ptr<CallTimerSource> timers)
    : CallContextBase(endPoint, callApi, thread, callType),
      timers_(timers ? std::move(timers) : CallTimerSource::real()) {
    // Qt needs the type registered to carry it through a queued connection between threads.
    qRegisterMetaType<GroupCallServerKeysParams>();
}

GroupCallContext::~GroupCallContext() {
    // Inside a destructor this runs the version of this class, not an override in a derived one.
    deInitialize();
}

void GroupCallContext::setCallId(quint64 callId) {
    storeCallId(callId);
}

void GroupCallContext::setPrivateKeyPem(const QByteArray& pem) {
    privateKeyPem_ = pem;
}

void GroupCallContext::setCertificateChain(const QByteArray& rootPem,
                                           const QByteArray& intermediateDer) {
    rootPem_ = rootPem;
    intermediateDer_ = intermediateDer;
}

void GroupCallContext::sendToSignalSocket(QByteArray& frame, QDataStream& stream) {
    if (connection_) {
        connection_->sendToSignalSocket(frame, stream);
    }
}

void GroupCallContext::accept() {
    // A second accept finds the state moved on and sends no second request.
    if (state() != CallState::Incoming) {
        return;
    }
    CallContextBase::accept();
    startConnection();
}

void GroupCallContext::connectToFc(std::shared_ptr<FrontendConnectionInterface> frontend) {
    if (frontend) {
        frontend_ = frontend;
        // The raw pointer is fine in the lambdas below because fc is also their context object: Qt
        // removes these connections when it is destroyed.
        FrontendConnectionInterface* fc = frontend.get();
        connect(fc, &FrontendConnectionInterface::callbackGroupCallServerKeys, this,
                &GroupCallContext::onGroupCallServerKeys);
        connect(fc, &FrontendConnectionInterface::callbackGroupCallEndNotify, this,
                &GroupCallContext::onGroupCallEndNotify);
        connect(fc, &FrontendConnectionInterface::callbackGetGroupCallEncryptionKey, this,
                &GroupCallContext::onGetGroupCallEncryptionKey);
        connect(fc, &FrontendConnectionInterface::callbackRequestGroupCallEncryptionKeyResult, this,
                &GroupCallContext::onRequestGroupCallEncryptionKeyResult);
        // Run on the front end's thread.
        connect(this, &GroupCallContext::sigRequestServerKeys, fc,
                [fc](quint64 callId) { fc->sendGetGroupCallServerKeys(callId); });
        connect(this, &GroupCallContext::sigRequestCallEncriptionKeys, fc,
                [fc](quint64 callId) { fc->sendRequestGroupCallEncryptionKey(callId); });
        connect(this, &GroupCallContext::callbackGetGroupCallEncryptionKeyResult, fc,
                [fc](quint64 groupCallId, const QByteArray& loginHash, quint64 deviceHash,
                     const QByteArray& encryptionKey) {
                    fc->sendGetGroupCallEncryptionKeyResult(groupCallId, loginHash, deviceHash,
                                                            encryptionKey);
                });
    }
    // Runs for a null front end as well; only the group call signals are skipped then.
    CallContextBase::connectToFc(frontend);
}

std::shared_ptr<AudioInputProcessorInterface> GroupCallContext::audioProc() {
    // Null before initialize and again after deInitialize.
    return audioProc_;
}

std::shared_ptr<AudioPlayerInterface> GroupCallContext::audioPlayer() {
    return audioPlayer_;
}

bool GroupCallContext::definitionArrived() {
    return true;
}

void GroupCallContext::initialize() {
    connection_ = std::make_shared<GroupCallConnection>(timers_);
    audioProc_ = std::make_shared<AudioInputProcessorOpusDirect>();
    audioProc_->setSender(connection_);
    audioProc_->setOpusBitrate(kEncoderBitrate);
    // Every member enciphers under the same key and IV, so no two members may use the same
    // packet numbers: each starts at a random point of the 32-bit range, which group packets
    // carry whole.
    audioProc_->setFirstPacketNumber(QRandomGenerator::system()->generate());
    audioPlayer_ = std::make_shared<AudioPlayerOpusGroup>();
    audioPlayer_->setMinDelay(true);
    audioProcessor_ = std::make_shared<GroupCallAudioProcessor>();
    audioProcessor_->setPlayer(audioPlayer_);
    connect(connection_.get(), &GroupCallConnection::callbackIncomingPacket, audioProcessor_.get(),
            &GroupCallAudioProcessor::onIncomingPacket);
    // Queued because dying releases the connection, which must not happen while it is still
    // emitting this signal.
    connect(
        connection_.get(), &GroupCallConnection::callbackError, this,
        [this](CalledPartyReturnCode code) { die(code); }, Qt::QueuedConnection);
    // Only a callee has an incoming phase to limit, so no other type of context watches for it.
    if (callType_ == CallContextType::Callee) {
        connect(this, &CallContextInterface::callbackStateVoiceChanged, this,
                [this](CallState state, CallState prevState, CalledPartyReturnCode) {
                    onIncomingStateChanged(state, prevState);
                });
    }
    CallContextBase::initialize();
}

void GroupCallContext::onIncomingStateChanged(CallState state, CallState prevState) {
    // Gives an unanswered call 30 seconds. Accepting after 10 changes Incoming to Establishing,
    // which lands in the branch below and cancels the timer.
    if (state == CallState::Incoming && !incomingTimer_) {
        incomingTimer_ = timers_->createTimer([this] {
            incomingTimer_->stop();
            // Not from inside the timer's own time-out: dying deletes it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // The state is read again because the call may have been accepted between the
                    // time-out and this queued run.
                    if (this->state() == CallState::Incoming) {
                        die(CalledPartyReturnCode::NoError);
                    }
                    incomingTimer_.reset();
                },
                Qt::QueuedConnection);
        });
        incomingTimer_->start(kIncomingLimitMs);
    } else if (prevState == CallState::Incoming && incomingTimer_) {
        incomingTimer_->stop();
        // The queued check above may still hold this; it finds no timer and the state moved on.
        incomingTimer_.reset();
    }
}

void GroupCallContext::deInitialize() {
    keyOwner_ = false;
    // The connection stops first, so the audio thread can no longer send through it while the rest
    // is taken apart.
    if (connection_) {
        connection_->stop();
    }
    if (audioProc_) {
        // Others may still hold the encoder they got from audioProc, so dropping the reference
        // below does not end it; it has to be detached from the connection explicitly.
        audioProc_->setSender(nullptr);
    }
    audioProcessor_.reset();
    audioProc_.reset();
    audioPlayer_.reset();
    connection_.reset();
    online_ = false;
    incomingTimer_.reset();
    CallContextBase::deInitialize();
}

void GroupCallContext::startConnection() {
    // The state must change first: onGroupCallServerKeys ignores an answer unless the context is
    // joining. Without a call id the request carries 0, and its answer is ignored because there is
    // no id to match.
    setCallState(CallState::Establishing, CalledPartyReturnCode::NoError);
    emit sigRequestServerKeys(callId_ ? *callId_ : 0);
}

bool GroupCallContext::joining() {
    const CallState now = state();
    return now == CallState::Establishing || now == CallState::Reconnecting;
}

void GroupCallContext::onGroupCallServerKeys(GroupCallServerKeysParams params) {
    qCDebug(lcGroupCallContext).noquote() << objectName() << "onGroupCallServerKeys";
    // A member fetching its keys before the key owner does makes the owner Established early;
    // the owner must still take its own keys, or it never reaches the relay.
    const bool ownerNotConnected =
        keyOwner_ && !serverKeys_ && state() == CallState::Established;
    if (!callId_ || params.groupCallId != *callId_ || !alive() ||
        !(joining() || ownerNotConnected)) {
        return;
    }
    // The three codes listed at the top count as network trouble and have to match exactly; a
    // result of 1, for example, ends the call with UnknownError.
    if (params.resultCode != 0) {
        const quint64 code = params.resultCode;
        die(code == kFrontendCancelled || code == kFrontendTimedOut || code == kFrontendNotOnline
                ? CalledPartyReturnCode::NetworkError
                : CalledPartyReturnCode::UnknownError);
        return;
    }
    // Stored before anything else, since onSessionKeyPresent reads the parameters from here.
    serverKeys_ = params;
    // A member that already has the key only refreshes the stored parameters; they take effect at
    // its next reconnection. The owner connects now.
    if (sessionKeyPresent_) {
        if (keyOwner_) {
            onSessionKeyPresent();
        }
        return;
    }
    // Set before the request is sent, so that even an immediate answer is recognised as asked for.
    keyRequested_ = true;
    emit sigRequestCallEncriptionKeys(*callId_);
}

void GroupCallContext::onGroupCallEndNotify(qulonglong, qlonglong groupId) {
    // The call id is ignored: the notice ends this context whenever the group matches, whatever
    // state the call is in. A context whose end point is not a group is left alone.
    if (endPoint_.type() == CallEndPoint::Group && endPoint_.groupChatServerId() == groupId) {
        die(CalledPartyReturnCode::NoError);
    }
}

void GroupCallContext::onGetGroupCallEncryptionKey(qulonglong groupCallId, QByteArray loginHash,
                                                   qulonglong deviceHash, QByteArray certPem) {
    // Without the key there is nothing to hand out, and the requester gets no answer.
    if (!callId_ || groupCallId != *callId_ || !sessionKeyPresent_) {
        return;
    }
    // The front end names the requester: the key goes only to members of the group chat as
    // this device knows it, which the API tells on its own thread.
    const std::shared_ptr<GroupCallApiInterface> api = groupApi();
    if (!api) {
        refuseKeyRequest(loginHash);
        return;
    }
    // The request travels from this thread to the API's and back. Only weak references go along,
    // so a queued step does not prolong the life of either object. An API that is gone by then
    // counts as "not a member", and a context that is gone ends the request without an answer.
    const std::weak_ptr<CallContextInterface> self = weak_from_this();
    const qint64 groupId = endPoint_.groupChatServerId();
    const std::weak_ptr<GroupCallApiInterface> weakApi = api;
    postCall(api.get(), [weakApi, self, groupId, groupCallId, loginHash, deviceHash, certPem] {
        const std::shared_ptr<GroupCallApiInterface> api = weakApi.lock();
        const bool member = api && api->isGroupChatMember(groupId, loginHash);
        const std::shared_ptr<CallContextInterface> context = self.lock();
        if (!context) {
            return;
        }
        postCall(context.get(), [self, member, groupCallId, loginHash, deviceHash, certPem] {
            // weak_from_this yields the base interface, so the cast is needed to reach the methods
            // of this class.
            auto context = std::dynamic_pointer_cast<GroupCallContext>(self.lock());
            if (!context) {
                return;
            }
            if (member) {
                context->wrapKeyFor(groupCallId, loginHash, deviceHash, certPem);
            } else {
                context->refuseKeyRequest(loginHash);
            }
        });
    });
}

void GroupCallContext::refuseKeyRequest(const QByteArray& loginHash) {
    // The refusal is only logged; nothing is sent back to the requester.
    qCWarning(lcGroupCallContext).noquote()
        << objectName()
        << "key request refused: not a member of the group chat:" << loginHash.toHex();
}

void GroupCallContext::wrapKeyFor(qulonglong groupCallId, const QByteArray& loginHash,
                                  qulonglong deviceHash, const QByteArray& certPem) {
    // Checked again because the call may have changed or ended while the membership was being
    // looked up on the other thread.
    if (!callId_ || groupCallId != *callId_ || !sessionKeyPresent_) {
        return;
    }
    QByteArray ciphertext;
    QString error;
    // The service dates the requester's certificate by its clock, which this one may be hours
    // off: checked at the service's time, the local clock less the difference the login told.
    const std::shared_ptr<FrontendConnectionInterface> frontend = frontend_.lock();
    // With a local clock two hours ahead the difference is 7,200,000 ms, so 14:00 here is checked
    // as 12:00. If the front end is gone, the local time is used as it stands.
    const QDateTime trustedAt =
        QDateTime::currentDateTimeUtc().addMSecs(frontend ? -frontend->getTimeDelta() : 0);
    // Only Ok sends an answer. Each other result leaves the requester without a key and this call
    // running, and NotRsa does so without a log entry.
    switch (groupcallkey::wrap(sessionKey_, certPem, loginHash, rootPem_, intermediateDer_,
                               trustedAt, &ciphertext, &error)) {
        case groupcallkey::WrapResult::Ok:
            emit callbackGetGroupCallEncryptionKeyResult(groupCallId, loginHash, deviceHash,
                                                         ciphertext);
            return;
        case groupcallkey::WrapResult::CertificateUnreadable:
            qCWarning(lcGroupCallContext).noquote()
                << objectName() << "Error PEM_read_bio_X509:" << error;
            return;
        case groupcallkey::WrapResult::NotRsa:
            return;
        case groupcallkey::WrapResult::NotRequester:
            qCWarning(lcGroupCallContext).noquote()
                << objectName() << "key request with a certificate not of the requester";
            return;
        case groupcallkey::WrapResult::EncryptFailed:
            qCWarning(lcGroupCallContext).noquote()
                << objectName() << "Error RSA encrypting:" << error;
            return;
    }
}

void GroupCallContext::onRequestGroupCallEncryptionKeyResult(qulonglong groupCallId,
                                                             QByteArray encryptionKey,
                                                             qlonglong resultCode) {
    if (!callId_ || groupCallId != *callId_ || !alive()) {
        return;
    }
    // A key is taken once, and only as the answer to this context's own request: any other
    // would let whoever pushes it choose the keystream of the call.
    if (sessionKeyPresent_ || !keyRequested_ || !joining()) {
        qCDebug(lcGroupCallContext).noquote()
            << objectName() << "a session key that was not asked for, ignored";
        return;
    }
    // Cleared before the result is looked at, so a failed answer uses up the request just as a
    // good one does.
    keyRequested_ = false;
    if (resultCode != 0) {
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    QByteArray key;
    QString error;
    switch (groupcallkey::unwrap(privateKeyPem_, encryptionKey, &key, &error)) {
        case groupcallkey::UnwrapResult::Ok:
            break;
        case groupcallkey::UnwrapResult::DecryptFailed:
            qCWarning(lcGroupCallContext).noquote()
                << objectName() << "Error decrypting message:" << error;
            die(CalledPartyReturnCode::UnknownError);
            return;
        // Any failure to obtain the key ends the call, since voice can be neither enciphered nor
        // deciphered without it.
        case groupcallkey::UnwrapResult::PrivateKeyUnreadable:
        case groupcallkey::UnwrapResult::TooShort:
            die(CalledPartyReturnCode::UnknownError);
            return;
    }
    // From here on this member can also wrap the key for others who ask, even before its own
    // tunnel is up.
    sessionKeyPresent_ = true;
    sessionKey_ = key;
    onSessionKeyPresent();
}

void GroupCallContext::onSessionKeyPresent() {
    // Both halves are needed, and either may be the one still missing. An owner that comes back
    // online without relay parameters returns here and connects once they arrive. Checking
    // connection_ covers the encoder and the player too, as initialize creates them together.
    if (!serverKeys_ || !connection_ || sessionKey_.size() < groupcallkey::kSessionKeyBytes) {
        return;
    }
    // Bytes 0 to 31 become the key and 32 to 47 the IV; the size check above guarantees that both
    // are complete.
    const QByteArray key = sessionKey_.left(kKeyBytes);
    const QByteArray iv = sessionKey_.mid(kKeyBytes, kIvBytes);
    // A fresh cipher each time, installed between two frames: the encoder never enciphers with
    // one that is half set up.
    auto encryptor = std::make_unique<DirectConnectionVoiceEncryptor>();
    encryptor->setup(key, iv);
    audioProc_->setVoiceEncryptor(std::move(encryptor));
    // Both directions get their cipher before the tunnel opens, so the first packets either way
    // already find it in place.
    audioPlayer_->setupVoiceDecryptor(key, iv);
    // The tunnel's answer comes later. The guard covers a context destroyed by then, and alive one
    // that has ended but still exists.
    const QPointer<GroupCallContext> guard(this);
    // Passing false says that UDP is not known to be blocked. If a start is already in effect,
    // this callback never runs.
    connection_->start(*serverKeys_, false, [guard](bool ok) {
        GroupCallContext* self = guard.data();
        if (!self || !self->alive()) {
            return;
        }
        if (!ok) {
            self->die(CalledPartyReturnCode::UnknownError);
            return;
        }
        // After a reconnection the device may still be held, and it is not requested twice.
        if (!self->audioAcquired()) {
            emit self->sigRequestAudioDevice();
        }
        self->startVoice();
        // An owner's first tunnel does not make the call Established by itself, as nobody may have
        // joined yet. After a reconnection it must, or the owner would stay in Reconnecting.
        if (!self->keyOwner_ || self->state() == CallState::Reconnecting) {
            self->assumeEstablished();
        }
    });
}

void GroupCallContext::startVoice() {
    // The way is opened from its end: player, then processor, then connection, so that the first
    // packet let through finds the later stages running.
    if (audioPlayer_) {
        audioPlayer_->start();
    }
    if (audioProcessor_) {
        audioProcessor_->start();
    }
    if (connection_) {
        connection_->startVoice();
    }
}

void GroupCallContext::stopVoice() {
    // Only closes the connection's voice flag; the tunnel, the processor and the player are left
    // to stopMedia.
    if (connection_) {
        connection_->stopVoice();
    }
}

void GroupCallContext::stopMedia() {
    // Stopped first, so no packet reaches a stopped player. This also clears the connection's
    // started flag, without which the start after a reconnection would do nothing.
    if (connection_) {
        connection_->stop();
    }
    if (audioProcessor_) {
        audioProcessor_->stop();
    }
    if (audioPlayer_) {
        audioPlayer_->stop();
    }
}

void GroupCallContext::assumeEstablished() {
    setCallState(CallState::Established, CalledPartyReturnCode::NoError);
}

std::shared_ptr<GroupCallApiInterface> GroupCallContext::groupApi() {
    // Null when the API is gone or is not one for group calls.
    return std::dynamic_pointer_cast<GroupCallApiInterface>(callApi_.lock());
}

void GroupCallContext::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
    // Only changes count. Since online_ begins as false, a first report of being offline does
    // nothing.
    if (!state || state->isOnlineState() == online_) {
        return;
    }
    online_ = state->isOnlineState();
    const CallState now = this->state();
    if (online_) {
        // The session key and relay parameters from before the loss are used again, with no new
        // request to the front end.
        if (now == CallState::Reconnecting) {
            onSessionKeyPresent();
        }
        return;
    }
    if (now == CallState::Established) {
        setCallState(CallState::Reconnecting, CalledPartyReturnCode::NoError);
        stopVoice();
        stopMedia();
    } else if (now == CallState::Reconnecting) {
        // Reached when the network drops again before the call is back: the tunnel being opened is
        // taken down and the state stays, ready for the next time online.
        stopMedia();
    } else {
        // A call that was not yet established has nothing to resume, so losing the network ends
        // it, even while it is still Incoming.
        die(CalledPartyReturnCode::NetworkError);
    }
}
