/*
 * Runs the starting side of a group call. The server's answer to the start decides whether this
 * device makes the session key, and a later notice brings the call id and opens the connection. A
 * third handler watches for another account's connection, which moves a key owner's call from
 * Establishing to established. The three share keyOwner_ and memberConnectedEarly_, because their
 * signals may arrive in an order other than the expected one.
 */
#include "groupcallinitiatorcontext.h"

#include <openssl/rand.h>

#include "core/api/calls/groupcallapiinterface.h"
#include "core/api/calls/groupcallsessionkey.h"
#include "core/network/frontendconnectioninterface.h"

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;
using CoreApi::StartNewCallResult;

void GroupCallInitiatorContext::setCurrentSessionLoginHash(const QByteArray& loginHash) {
    currentSessionLoginHash_ = loginHash;
}

void GroupCallInitiatorContext::connectToFc(
    std::shared_ptr<FrontendConnectionInterface> frontendConnection) {
    if (frontendConnection) {
        FrontendConnectionInterface* fc = frontendConnection.get();
        // The base class makes its own connections at the end, so a null connection skips only the
        // three made here.
        connect(fc, &FrontendConnectionInterface::callbackStartGroupCallResult, this,
                &GroupCallInitiatorContext::onStartGroupCallResult);
        connect(fc, &FrontendConnectionInterface::callbackGroupCallInitiatorNotify, this,
                &GroupCallInitiatorContext::onGroupCallInitiatorNotify);
        // The general group notice is handled like the initiator's, with its byte array dropped,
        // so either signal can store the call id and start the connection.
        connect(fc, &FrontendConnectionInterface::callbackGroupCallNotify, this,
                [this](qulonglong callId, qlonglong groupId, const QByteArray&,
                       const QDateTime& startDate) {
                    onGroupCallInitiatorNotify(callId, groupId, startDate);
                });
    }
    GroupCallContext::connectToFc(frontendConnection);
}

void GroupCallInitiatorContext::onStartGroupCallResult(qulonglong opaqueData, qlonglong resultCode,
                                                       qlonglong) {
    // The signal carries answers to other starts too; the opaque picks out the one that belongs to
    // this context.
    if (opaqueData != uniqueOpaque_ || !alive()) {
        return;
    }
    if (resultCode == 0) {
        keyOwner_ = true;
        // The key is built in a local array and taken over only once RAND_bytes has returned 1, so
        // after a failure sessionKey_ stays empty.
        sessionKey_.clear();
        QByteArray key(groupcallkey::kSessionKeyBytes, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), key.size()) != 1) {
            emit callbackStartNewVoiceCallResult(StartNewCallResult::Unreachable);
            die(CalledPartyReturnCode::UnknownError);
            return;
        }
        sessionKeyPresent_ = true;
        sessionKey_ = key;
        emit callbackStartNewVoiceCallResult(StartNewCallResult::Ok);
        return;
    }
    if (resultCode == kJoinedRunningCall) {
        keyOwner_ = false;
        emit callbackStartNewVoiceCallResult(StartNewCallResult::Ok);
        return;
    }
    emit callbackStartNewVoiceCallResult(StartNewCallResult::Unreachable);
    die(CalledPartyReturnCode::NetworkError);
}

void GroupCallInitiatorContext::onGroupCallInitiatorNotify(qulonglong callId, qlonglong groupId,
                                                           QDateTime startDate) {
    if (endPoint_.type() != CallEndPoint::Group || endPoint_.groupChatServerId() != groupId ||
        !alive()) {
        return;
    }
    // The id is taken even while reconnecting, but such a notice stops right after it and does not
    // start the connection again from here.
    storeCallId(callId);
    if (state() == CallState::Reconnecting) {
        return;
    }
    if (keyOwner_) {
        if (const std::shared_ptr<GroupCallApiInterface> api = groupApi()) {
            emit api->callbackWeAreGroupCallInitiator(groupId, startDate);
        }
    }
    startConnection();
    // The state is read afresh because startConnection() may have changed it. A member noted
    // earlier is acted on here, as its signal need not come again.
    if (memberConnectedEarly_ && keyOwner_ && state() == CallState::Establishing) {
        assumeEstablished();
    }
}

void GroupCallInitiatorContext::onGroupCallMemberConnected(qulonglong, qlonglong groupId,
                                                           QByteArray loginHash) {
    // Another device of the own account carries the same login hash and does not count as an
    // answer to the call.
    if (endPoint_.type() != CallEndPoint::Group || endPoint_.groupChatServerId() != groupId ||
        loginHash == currentSessionLoginHash_ || !alive()) {
        return;
    }
    const CallState now = state();
    // The connection may come before the start result or the initiator notice is handled.
    if (now == CallState::NoConnection || now == CallState::Outgoing) {
        memberConnectedEarly_ = true;
        return;
    }
    if (keyOwner_ && now == CallState::Establishing) {
        assumeEstablished();
    }
}
