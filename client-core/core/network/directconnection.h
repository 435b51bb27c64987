#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <memory>

class CallTimer;
class CallTimerSource;
class QUdpSocket;

// The face of the direct peer link that the call context holds.
class DirectConnectionInterface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

enum class DirectLinkState : int {
    Testing = 0,
    PublicEstablished = 1,
    LocalEstablished = 2,
};

// Probe datagrams are exactly these two bytes, big-endian.
enum class DirectProbeType : quint16 {
    LocalProbe = 0x4801,
    LocalProbeReply = 0x4802,
    PublicProbe = 0x4803,
    PublicProbeReply = 0x4804,
};

// The UDP path straight to the other party of a one-to-one call. It probes the peer's two
// addresses, takes the first path that works both ways (the public one when both complete at
// once) and from then on carries datagrams both ways unchanged. Lives on the direct-connection
// thread with its call context; no locking.
class DirectConnection : public DirectConnectionInterface {
    Q_OBJECT
public:
    static constexpr int kMaxDatagram = 1472;
    static constexpr int kProbeIntervalMs = 400;
    static constexpr int kProbeCycles = 8;

    // Bits of confirmations().
    enum Confirmation : int {
        PublicProbeReceived = 1,
        PublicReplyReceived = 2,
        LocalProbeReceived = 4,
        LocalReplyReceived = 8,
    };

    explicit DirectConnection(std::shared_ptr<CallTimerSource> timers = nullptr,
                              QObject* parent = nullptr);
    ~DirectConnection() override;

    // Binds to any address and a port the system chooses. A failed bind leaves the link silent:
    // it never reads and never leaves Testing.
    bool initialize();
    void deinitialize();
    void setOtherPartyInfo(const QHostAddress& localAddress, const QHostAddress& publicAddress,
                           quint16 port);
    // Probes now and every 400 ms while testing; the link has 8 cycles for its whole life.
    void startTest();
    // Writes the datagram unchanged on the established path; nothing while testing.
    void sendPacketLowestLevel(const QByteArray& datagram);

    DirectLinkState state() const { return state_; }
    quint16 localPort() const;
    int confirmations() const { return confirmations_; }
    // Senders whose probes wait for the peer's hosts.
    int earlySenders() const { return earlyProbes_.size(); }
    int probeCycles() const { return probeCycles_; }

    // One datagram as read, with its sender: read as probe codes while testing when it starts
    // with one, else forwarded to the call.
    void processIncomingPacket(const QByteArray& datagram, const QHostAddress& sender,
                               quint16 senderPort);

signals:
    // Every datagram of the call's own traffic, unchanged.
    void callbackIncomingPacket(QByteArray data);

private slots:
    void onUdpReadyRead();

private:
    void testRoutine();
    void checkConfirmations();
    // Counts a probe received (PublicProbeReceived or LocalProbeReceived) and answers it on its
    // path.
    void answerProbe(int probe);
    void sendProbe(DirectProbeType type, const QHostAddress& to);
    bool fromPeer(const QHostAddress& address, quint16 port) const;
    // A probe code counts only from the address of its own path at the peer's port.
    bool fromPath(int confirmation, const QHostAddress& address, quint16 port) const;
    void holdEarlyProbes(const QByteArray& datagram, const QHostAddress& sender, quint16 port);
    void takeProbeCodes(const QByteArray& datagram, const QHostAddress& sender, quint16 port);

    QHostAddress localAddress_;
    QHostAddress publicAddress_;
    quint16 port_ = 0;
    QUdpSocket* socket_;
    QByteArray buffer_;
    int confirmations_ = 0;
    // Probes received before the peer's hosts were known, with their senders: counted and
    // answered once the hosts are, when they come from them.
    struct EarlyProbe {
        QHostAddress sender;
        quint16 port;
        int probes;  // PublicProbeReceived and LocalProbeReceived bits
    };
    static constexpr int kMaxEarlySenders = 8;
    QList<EarlyProbe> earlyProbes_;
    DirectLinkState state_ = DirectLinkState::Testing;
    int probeCycles_ = 0;
    std::shared_ptr<CallTimerSource> timers_;
    std::unique_ptr<CallTimer> probeTimer_;
};
