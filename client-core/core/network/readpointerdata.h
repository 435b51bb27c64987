#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>

class QDataStream;

// A read pointer of one chat member.
struct ReadPointerData {
    enum PointerType : qint32 {
        // The user read incoming messages, possibly on another device.
        OwnReading = 0,
        // A peer read the user's messages.
        PeerReading = 1,
        // Whose reading it is follows from readerLoginHash: the user's own hash or another.
        MemberReading = 2,
    };

    // 0 when the local chat is not known.
    qint64 localChatId = 0;
    QDateTime messageDateTime;
    qint64 chatIdOnServer = 0;
    // Login hash of the member who read.
    QByteArray readerLoginHash;
    qint64 lastReadMessageId = 0;
    PointerType pointerType = OwnReading;
};

// chatIdOnServer, readerLoginHash, lastReadMessageId; the other members are left as they are.
QDataStream& operator>>(QDataStream& in, ReadPointerData& data);

Q_DECLARE_METATYPE(ReadPointerData)
