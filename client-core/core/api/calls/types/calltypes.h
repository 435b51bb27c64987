#pragma once

#include <QDateTime>
#include <QMetaType>

#include "core/utils/optional.h"

class QDebug;

namespace CoreApi {

// The coarse state of a call.
enum class CallState : int {
    NoConnection = 0,  // no call yet, or the call has ended
    Outgoing = 1,
    Incoming = 2,
    Established = 3,
    OnHold = 4,  // declared; no context enters it
    Reconnecting = 5,
    IncomingAfterReconnect = 6,  // declared; no context enters it
    OutgoingAfterReconnect = 7,  // declared; no context enters it
    Establishing = 8,            // answered; the keys are being agreed
};

// The detailed state of a call; the values from CallEnded on are the ends of a call.
enum class CallState2 : int {
    NoConnection = 0,
    Connecting = 1,
    Ringing = 2,
    ViaPush = 3,
    ConnectingUnknown = 4,
    FetchingUnknown = 5,
    IncomingCall = 6,
    ConnectingToCall = 7,
    Establishing = 8,
    Established = 9,
    Reconnecting = 10,
    CallEnded = 11,
    NoAnswer = 12,
    Busy = 13,
    Rejected = 14,
    ConnectingFailed = 15,
    RingingFailed = 16,
    ConnectingUnknownFailed = 17,
    ConnectingToCallFailed = 18,
    EstablishingEncryptionFailed = 19,
    EstablishingAudioFailed = 20,
};

// Why a call ended.
enum class CalledPartyReturnCode : int {
    NoError = 0,
    Busy = 1,
    Unauthorized = 2,
    Rejected = 3,
    NetworkError = 4,
    UnknownError = 5,
    NoAnswer = 6,
    EncryptionFailed = 7,
    AudioFailed = 8,
};

// The error that goes with a change of the detailed state.
enum class CallError : int {
    NoError = 0,
    NetworkError = 1,
    UnknownError = 2,
};

enum class CallDirection : int {
    Incoming = 0,
    Outgoing = 1,
};

// The outcome of placing a call.
enum class StartNewCallResult : int {
    Ok = 0,
    Unreachable = 1,
    NetworkError = 2,
    PushSent = 3,
    Undefined = 4,
};

// Logs print the value's name, or "::CoreApi::<Type>(<Invalid>)".
QDebug operator<<(QDebug debug, CallState value);
QDebug operator<<(QDebug debug, CallState2 value);
QDebug operator<<(QDebug debug, CalledPartyReturnCode value);
QDebug operator<<(QDebug debug, CallError value);
QDebug operator<<(QDebug debug, CallDirection value);
QDebug operator<<(QDebug debug, StartNewCallResult value);

}  // namespace CoreApi

// The side of a call context, fixed when it is made.
enum class CallContextType : int {
    Caller = 0,  // a call this user places
    Callee = 1,  // a call this user receives
};

// The value's name, or "::CallContextType(<Invalid>)".
QDebug operator<<(QDebug debug, CallContextType value);

// A server call id and a local chat id, under the names the call signals use.
using CallId = quint64;
using ChatId = qint64;

// Registers the call types above, CallEndPoint and the optional date under the names their
// queued signals use.
void registerCallTypes();

Q_DECLARE_METATYPE(CoreApi::CallState)
Q_DECLARE_METATYPE(CoreApi::CallState2)
Q_DECLARE_METATYPE(CoreApi::CalledPartyReturnCode)
Q_DECLARE_METATYPE(CoreApi::CallError)
Q_DECLARE_METATYPE(CoreApi::CallDirection)
Q_DECLARE_METATYPE(CoreApi::StartNewCallResult)
Q_DECLARE_METATYPE(CallContextType)
Q_DECLARE_METATYPE(utility::optional<QDateTime>)
