#pragma once

// The hook through which the contact and call fuzz targets reach the front-end connection's
// readers: a frame's payload goes through the receive dispatch as if the socket had read it, and
// a joined multi-part answer straight to its reader. Declared a friend of FrontendConnection.

#include <QBuffer>
#include <QDataStream>

#include "core/network/frontendconnection.h"

struct FrontendContactCallReaders {
    // The multi-part answers whose joined payload has a reader of its own.
    enum class Joined { UserAvatar, ContactList, ContactVCard, ContactAvatar };

    static void frame(FrontendConnection& connection, quint16 command, const QByteArray& payload) {
        QBuffer device;
        connection.dispatchFrame(command, payload, device);
    }

    static void joined(FrontendConnection& connection, Joined which, const QByteArray& payload) {
        switch (which) {
            case Joined::UserAvatar:
                connection.doGetUserAvatarResult(1, payload);
                break;
            case Joined::ContactList:
                connection.doGetContactListResult(1, payload);
                break;
            case Joined::ContactVCard:
                connection.doGetContactVCardResult(1, payload);
                break;
            case Joined::ContactAvatar:
                connection.doGetContactAvatarResult(1, payload);
                break;
        }
    }
};

// A connection that is never initialised: no socket, no timers; its readers work all the same.
inline FrontendConnection& fuzzConnection() {
    static FrontendConnection* connection = new FrontendConnection(nullptr, nullptr, nullptr, nullptr);
    return *connection;
}

// A payload in the connection's stream form.
template <typename Write>
QByteArray fuzzPayload(Write write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}
