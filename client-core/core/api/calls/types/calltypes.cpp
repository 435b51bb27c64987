/*
 * Gives the call enumerations readable names in logs and registers the call types with Qt's
 * meta-type system. Each stream operator passes its value and its own name table to one shared
 * template, which does the range check. The tables are indexed by the enumerators' numbers, so a
 * table and its enumeration must change together. registerCallTypes() has to run before queued
 * signals carry these types.
 */
#include "calltypes.h"

#include <QDebug>

#include "call_end_point.h"
#include "callrecordentity.h"

namespace {

// The enumerations here run from 0 without gaps, so a name table serves each.
template <std::size_t N>
QDebug printName(QDebug debug, int value, const char* const (&names)[N], const char* invalid) {
    // The saver puts the caller's quoting and spacing settings back on return, so the changes
    // below hold only for this one name.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace();
    // The array's length N sets the limit. CallState has nine names, so 8 prints "Establishing"
    // and 9 prints the invalid text, as does a negative value.
    if (value >= 0 && value < int(N)) {
        return debug << names[value];
    }
    return debug << invalid;
}

}  // namespace

namespace CoreApi {

QDebug operator<<(QDebug debug, CallState value) {
    // The position is the enumerator's value: a name put in the middle would shift those after it,
    // and a new last enumerator without a name would print as invalid.
    static const char* const names[] = {
        "NoConnection",
        "Outgoing",
        "Incoming",
        "Established",
        "OnHold",
        "Reconnecting",
        "IncomingAfterReconnect",
        "OutgoingAfterReconnect",
        "Establishing",
    };
    return printName(debug, int(value), names, "::CoreApi::CallState(<Invalid>)");
}

QDebug operator<<(QDebug debug, CallState2 value) {
    // There are 21 names for the values 0 to 20; the ends of a call begin at index 11 with
    // "CallEnded".
    static const char* const names[] = {
        "NoConnection",
        "Connecting",
        "Ringing",
        "ViaPush",
        "ConnectingUnknown",
        "FetchingUnknown",
        "IncomingCall",
        "ConnectingToCall",
        "Establishing",
        "Established",
        "Reconnecting",
        "CallEnded",
        "NoAnswer",
        "Busy",
        "Rejected",
        "ConnectingFailed",
        "RingingFailed",
        "ConnectingUnknownFailed",
        "ConnectingToCallFailed",
        "EstablishingEncryptionFailed",
        "EstablishingAudioFailed",
    };
    return printName(debug, int(value), names, "::CoreApi::CallState2(<Invalid>)");
}

QDebug operator<<(QDebug debug, CalledPartyReturnCode value) {
    static const char* const names[] = {
        "NoError",      "Busy",     "Unauthorized",     "Rejected",    "NetworkError",
        "UnknownError", "NoAnswer", "EncryptionFailed", "AudioFailed",
    };
    return printName(debug, int(value), names, "::CoreApi::CalledPartyReturnCode(<Invalid>)");
}

QDebug operator<<(QDebug debug, CallError value) {
    static const char* const names[] = {"NoError", "NetworkError", "UnknownError"};
    return printName(debug, int(value), names, "::CoreApi::CallError(<Invalid>)");
}

QDebug operator<<(QDebug debug, CallDirection value) {
    static const char* const names[] = {"Incoming", "Outgoing"};
    return printName(debug, int(value), names, "::CoreApi::CallDirection(<Invalid>)");
}

QDebug operator<<(QDebug debug, StartNewCallResult value) {
    static const char* const names[] = {"Ok", "Unreachable", "NetworkError", "PushSent",
                                        "Undefined"};
    return printName(debug, int(value), names, "::CoreApi::StartNewCallResult(<Invalid>)");
}

}  // namespace CoreApi

QDebug operator<<(QDebug debug, CallContextType value) {
    static const char* const names[] = {"Caller", "Callee"};
    return printName(debug, int(value), names, "::CallContextType(<Invalid>)");
}

// A queued connection finds an argument's type by the name spelled in the signal, so the strings
// must match the signatures, namespace included. Registering a type again under the same name does
// no harm.
void registerCallTypes() {
    qRegisterMetaType<CoreApi::CallState>("CoreApi::CallState");
    qRegisterMetaType<CoreApi::CallState2>("CoreApi::CallState2");
    qRegisterMetaType<CoreApi::CalledPartyReturnCode>("CoreApi::CalledPartyReturnCode");
    qRegisterMetaType<CoreApi::CallError>("CoreApi::CallError");
    qRegisterMetaType<CoreApi::CallDirection>("CoreApi::CallDirection");
    qRegisterMetaType<CoreApi::StartNewCallResult>("CoreApi::StartNewCallResult");
    qRegisterMetaType<CallContextType>("CallContextType");
    qRegisterMetaType<CoreApi::CallRecordEntity>("CoreApi::CallRecordEntity");
    // CallId and ChatId are aliases of integer types that Qt knows already; this makes the alias
    // names known as well.
    qRegisterMetaType<CallId>("CallId");
    qRegisterMetaType<ChatId>("ChatId");
    qRegisterMetaType<CallEndPoint>("CallEndPoint");
    qRegisterMetaType<utility::optional<QDateTime>>("utility::optional<QDateTime>");
}
