#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <array>
#include <atomic>
#include <functional>
#include <memory>

#include "core/api/calls/types/calltypes.h"
#include "core/network/directconnectionsenderinterface.h"
#include "core/network/groupcallserverkeysparams.h"

class CallTimerSource;
class QDataStream;
class QUdpSocket;
class RelayConnection;

// The voice transport of one group call: a bound UDP socket and a relay tunnel per start. Voice
// packets leave as [u32 number][packet], by UDP to the relay or, when UDP does not get through,
// encapsulated in the relay's TCP channel; every packet the relay sends, by either path, comes out
// of callbackIncomingPacket; datagrams from anyone but the relay are dropped. Lives on the
// call-context thread; sendVoicePacket runs on the audio thread and uses the socket and the relay
// tunnel under a lock that stop takes before it lets them go, and that the reads of the socket take
// as well.
class GroupCallConnection : public QObject,
                            public DirectConnectionSenderInterface,
                            public std::enable_shared_from_this<GroupCallConnection> {
    Q_OBJECT
public:
    static constexpr int kMaxDatagram = 1472;

    explicit GroupCallConnection(std::shared_ptr<CallTimerSource> timers = {},
                                 QObject* parent = nullptr);
    ~GroupCallConnection() override;

    // Audio thread. False, sending nothing, while the voice is stopped.
    bool sendVoicePacket(QByteArray packet, uint packetNumber) override;
    // Group calls carry no reliable signal packets: never sends.
    bool sendSignalPacket(QByteArray packet) override;

    // Passes an enciphered signal frame to the relay tunnel's writer, when there is one.
    void sendToSignalSocket(QByteArray& frame, QDataStream& stream);
    // The port the UDP socket is bound to; 0 without one. On the connection's thread.
    quint16 udpLocalPort() const;
    // Any thread.
    void startVoice();
    void stopVoice();

signals:
    void callbackIncomingPacket(QByteArray ba);
    void callbackError(CoreApi::CalledPartyReturnCode err);

public slots:
    void onUdpReadyRead();
    // Binds the socket and opens the tunnel; isOk runs once with the outcome. Does nothing at all
    // while a start is in effect.
    void start(GroupCallServerKeysParams params, bool isUdpBlocked, std::function<void(bool)> isOk);
    // Ends the tunnel; start may follow.
    void stop();

private:
    std::shared_ptr<CallTimerSource> timers_;
    // Both guarded by sendLock_ wherever the audio thread may use them.
    QUdpSocket* udpSocket_ = nullptr;
    RelayConnection* relay_ = nullptr;
    QMutex sendLock_;
    std::array<char, kMaxDatagram> receiveBuffer_{};
    std::atomic<bool> voiceStopped_{true};
    std::atomic<bool> started_{false};
};
