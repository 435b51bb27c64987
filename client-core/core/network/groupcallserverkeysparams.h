#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

class QDataStream;

// The relay parameters and keys of a group call.
struct GroupCallServerKeysParams {
    // 0: the keys are valid.
    quint64 resultCode = 0;
    quint64 groupCallId = 0;
    // The value with which the call layer logs in to the relay.
    quint64 loginKey = 0;
    QByteArray key;
    QString relayHost;
    quint16 relayPort = 0;
};

// The members in order; the integers as signed values.
QDataStream& operator<<(QDataStream& out, const GroupCallServerKeysParams& params);
QDataStream& operator>>(QDataStream& in, GroupCallServerKeysParams& params);

Q_DECLARE_METATYPE(GroupCallServerKeysParams)
