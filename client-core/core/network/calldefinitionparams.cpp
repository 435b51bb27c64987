/*
 * Writes and reads a call definition in one fixed field order, so the two operators must change
 * together.
 */
#include "calldefinitionparams.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const CallDefinitionParams& params) {
    return out << qint64(params.opaque) << qint64(params.resultCode) << qint64(params.callId)
               << qint64(params.loginKey) << params.key << params.iv1 << params.iv2
               << params.relayHost << qint16(params.relayPort);
}

// The signed locals match the written form, and the casts restore the unsigned values: port 50000
// travels as -15536 and comes back as 50000.
QDataStream& operator>>(QDataStream& in, CallDefinitionParams& params) {
    qint64 opaque = 0;
    qint64 resultCode = 0;
    qint64 callId = 0;
    qint64 loginKey = 0;
    qint16 relayPort = 0;
    in >> opaque >> resultCode >> callId >> loginKey >> params.key >> params.iv1 >> params.iv2 >>
        params.relayHost >> relayPort;
    params.opaque = quint64(opaque);
    params.resultCode = quint64(resultCode);
    params.callId = quint64(callId);
    params.loginKey = quint64(loginKey);
    params.relayPort = quint16(relayPort);
    return in;
}
