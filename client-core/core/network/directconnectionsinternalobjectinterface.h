#pragma once

#include <QByteArray>

// What a call's signal transport needs of its owner, which knows the call's current datagram
// path (relay UDP, relay TCP fallback or the direct link).
class DirectConnectionsInternalObjectInterface {
public:
    virtual ~DirectConnectionsInternalObjectInterface() = default;

    // One payload, delivered once and in order.
    virtual void sequentialPacketReceived(const QByteArray& payload) = 0;
    // Writes one datagram on the call's current path.
    virtual void sendPacketLowestLevel(const QByteArray& datagram) = 0;
    // Ends the connection; the transport itself never calls it.
    virtual void finalizeConnection() = 0;
};
