#pragma once

#include <QByteArray>

#include "getchatmessagesrawresult.h"

class QDataStream;

// A changed chat in the oldest form of the protocol; no operation of the client receives it.
// Members are named by their position.
struct ChangedChatInfoRawResult {
    qint64 value1 = 0;
    GetChatMessagesRawResult::MessageData message;
    qint64 value3 = 0;
    qint64 value4 = 0;
    qint64 value5 = 0;
    QByteArray value6;
};

// The members in order, the message in its own record form.
QDataStream& operator>>(QDataStream& in, ChangedChatInfoRawResult& info);
