#include "groupcallserverkeysparams.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const GroupCallServerKeysParams& params) {
    return out << qint64(params.resultCode) << qint64(params.groupCallId)
               << qint64(params.loginKey) << params.key << params.relayHost
               << qint16(params.relayPort);
}

QDataStream& operator>>(QDataStream& in, GroupCallServerKeysParams& params) {
    qint64 resultCode = 0;
    qint64 groupCallId = 0;
    qint64 loginKey = 0;
    qint16 relayPort = 0;
    in >> resultCode >> groupCallId >> loginKey >> params.key >> params.relayHost >> relayPort;
    params.resultCode = quint64(resultCode);
    params.groupCallId = quint64(groupCallId);
    params.loginKey = quint64(loginKey);
    params.relayPort = quint16(relayPort);
    return in;
}
