#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

class QDataStream;

// What the server answers to a start or accept of a one-to-one call: the call's id, the relay to
// connect to and the keys of the call's encrypted channel.
struct CallDefinitionParams {
    // The opaque of the request this definition answers.
    quint64 opaque = 0;
    // 0: the call may proceed.
    quint64 resultCode = 0;
    quint64 callId = 0;
    // The value with which the call layer logs in to the relay.
    quint64 loginKey = 0;
    QByteArray key;
    QByteArray iv1;
    QByteArray iv2;
    QString relayHost;
    quint16 relayPort = 0;
};

// The members in order; the integers as signed values.
QDataStream& operator<<(QDataStream& out, const CallDefinitionParams& params);
QDataStream& operator>>(QDataStream& in, CallDefinitionParams& params);

Q_DECLARE_METATYPE(CallDefinitionParams)
