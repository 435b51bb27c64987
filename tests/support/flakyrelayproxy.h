#pragma once

// A bad network in front of the stand-in's call relay: it listens on its own address at the
// relay's three ports (signal channel, UDP media, TCP fallback) and passes everything on to the
// relay, losing, delaying, reordering and duplicating datagrams, holding everything back for a
// while, or cutting every connection, in one direction or both. A client reaches it when the
// call definitions name the proxy's address (the relay's UDP and fallback ports are announced
// on the signal channel, and clients send to them on the address they reached the relay at).
// Runs on a thread of its own; the knobs may be turned from any thread.

#include <QHostAddress>
#include <QThread>
#include <memory>
#include <mutex>

class FlakyRelayProxy {
public:
    enum Direction { ToRelay = 1, FromRelay = 2, Both = 3 };

    struct Faults {
        // Every dropEvery-th datagram is lost and every duplicateEvery-th that passes doubled
        // (0: none), counted per direction, so that a packet and its resends are not all lost.
        int dropEvery = 0;
        int duplicateEvery = 0;
        int delayMs = 0;  // every datagram, plus up to jitterMs more: reorders them
        int jitterMs = 0;
        bool held = false;  // nothing passes; TCP bytes wait, datagrams are lost
    };

    // Listens on listenAddress at the given ports of the relay, which serves on relayAddress.
    FlakyRelayProxy(const QHostAddress& listenAddress, const QHostAddress& relayAddress,
                    quint16 tcpPort, quint16 udpPort, quint16 fallbackPort);
    ~FlakyRelayProxy();

    bool isListening() const;
    void setFaults(Direction direction, const Faults& faults);
    // Every TCP connection is reset and new ones are refused; no datagram passes. restore()
    // lets new connections and datagrams through again.
    void cut();
    void restore();
    // Datagrams that came, by direction, whether passed or not.
    int datagrams(Direction direction) const;

private:
    class Worker;
    QThread thread_;
    Worker* worker_ = nullptr;
};
