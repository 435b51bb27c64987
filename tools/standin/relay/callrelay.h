#pragma once

// The stand-in's call relay: one TCP listener for the signal channels, one UDP socket for media
// and one TCP listener for the fallback connections, on the front end's address. It pairs the two
// sides of a one-to-one call by the login keys of their call definitions, and carries the voice of
// group calls, mixing each tick's frames into one packet per receiving member. Lives on the front
// end's thread; the knobs and counters may be used from any thread. No key is ever logged.

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "standin/frontendcalls.h"

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;

namespace nuvaro {
namespace standin {

class ChannelCipher;
struct RelayFrame;

// How the relay reaches clients' front-end sessions.
struct RelayHooks {
    std::function<void(const QByteArray& loginHash, quint16 command, const QByteArray& payload)>
        pushToAccount;
    // The online sessions of the group chat's members.
    std::function<void(qint64 groupId, quint16 command, const QByteArray& payload)> pushToGroup;
};

class CallRelay : public QObject {
    Q_OBJECT
public:
    enum class Path { Udp, Fallback };
    enum class DatagramFault { None, Drop, Duplicate, Swap };

    explicit CallRelay(CallService& calls, QObject* parent = nullptr);
    ~CallRelay() override;

    // On the relay's thread. Port 0 lets the system choose the TCP port (the UDP socket and the
    // fallback listener always take their own).
    bool listen(const QHostAddress& address, quint16 port);
    void close();
    void setHooks(RelayHooks hooks);
    // The front end's side of one-to-one calls.
    void callAccepted(quint64 callId);
    // Each side on the relay hears the reason on its channel before the channel closes; a side
    // that logs in after the end (a busy callee answers at once) hears it as its login's answer.
    void callEnded(const OneToOneCall& call, quint64 reason);
    // The same for a call known by its id alone.
    void callEnded(quint64 callId, quint64 reason);
    // Rings for the ring time, then ends the unanswered call with no-answer to both.
    void startRinging(quint64 callId);

    // Any thread.
    QHostAddress address() const;
    quint16 port() const;
    quint16 udpPort() const;
    quint16 fallbackPort() const;

    // Knobs.
    void setUdpConfirmationsWithheld(bool withheld);
    // Group logins are answered with this result (0: accepted) and nothing more.
    void setGroupLoginResult(qint64 result);
    // Every frame the relay writes leaves in two writes, a moment apart.
    void setSplitWrites(bool split);
    // Applies to the next count forwarded datagrams (Swap: holds one back and sends it after the
    // next).
    void setDatagramFault(DatagramFault fault, int count = 1);
    // ReadyForCall hands this side the given certificate in place of the other device's.
    void setReadyForCallCertificate(CallSide side, const QByteArray& certificatePem);
    void clearReadyForCallCertificates();
    void setRingTime(int ms);
    // How long the other side of a call waits for a side that lost its channel before the call
    // ends as hung up, and a group call for a member before it counts as having left.
    void setReconnectWait(int ms);
    // Drops a side's or a member's signal channel (aborts the TCP connection).
    void dropChannel(quint64 callId, CallSide side);
    void dropMemberChannel(quint64 groupCallId, const QByteArray& loginHash);
    // Writes a frame on a side's channel: Reconnect, Established, DirectCallHosts...
    void inject(quint64 callId, CallSide side, quint16 type, const QByteArray& payload);

    // Stops the 20 ms tick of group calls (true) so that tests run each tick with tickNow.
    void setManualTick(bool manual);
    void tickNow();
    // Voice frames members sent that were taken (not dropped), per group call.
    int groupFramesTaken(quint64 groupCallId) const;

    // Counters of forwarded packets, by the side they went to and the path they took.
    int forwarded(quint64 callId, CallSide to, Path path) const;
    // Packets taken from a side, by the path they came on, and the last of them.
    int taken(quint64 callId, CallSide from, Path path) const;
    QByteArray lastTaken(quint64 callId, CallSide from) const;
    // Writes raw bytes from the relay's UDP socket to a side's media address, whatever they are.
    void sendDatagram(quint64 callId, CallSide side, const QByteArray& bytes);
    // The UDP port a side's test datagrams came from; 0 before the first.
    quint16 sideUdpPort(quint64 callId, CallSide side) const;
    // Test datagrams carrying a side's UDP key that reached the relay, confirmed or not.
    int keyDatagrams(quint64 callId, CallSide side) const;
    // Group packets sent to a member, by path.
    int groupPacketsSent(quint64 groupCallId, const QByteArray& loginHash, Path path) const;
    // The number of the first voice frame taken from a member; none before it.
    std::optional<quint32> firstGroupNumber(quint64 groupCallId, const QByteArray& loginHash) const;

private:
    struct Channel;
    struct Side;
    struct Call;
    struct Member;
    struct Group;

    void onSignalConnection();
    void onFallbackConnection();
    void onChannelReadyRead(QTcpSocket* socket);
    void onChannelClosed(QTcpSocket* socket);
    void onFallbackReadyRead(QTcpSocket* socket);
    void onDatagrams();
    void onTick();

    bool login(Channel& channel, quint64 key);
    bool tellEnded(Channel& channel, quint64 key);
    void handleCallFrame(Channel& channel, const RelayFrame& frame);
    void handleGroupFrame(Channel& channel, const RelayFrame& frame);
    void sendFrame(Channel& channel, quint16 type, const QByteArray& payload);
    void writeChannel(QTcpSocket* socket, const QByteArray& bytes);
    void maybeReady(Call& call);
    void endByBye(quint64 callId, CallSide side);
    void dropCall(quint64 callId);
    // A side away when its call ends hears the end when it logs in again with its reconnect key.
    void rememberAway(const Call& call, quint64 reason, const CallKeys& keys);
    void forward(Call& call, CallSide from, const QByteArray& packet, Path path);
    void forwardNow(Call& call, CallSide to, const QByteArray& packet);
    void takeVoice(quint64 groupCallId, Member& member, const QByteArray& bytes);
    void memberGone(quint64 groupCallId, const QByteArray& loginHash);
    // memberLeaves false: a group member's channel goes, the member stays (it is away).
    void closeChannel(QTcpSocket* socket, bool memberLeaves = true);
    Channel* channelOf(QTcpSocket* socket) const;

    CallService& calls_;
    RelayHooks hooks_;
    QTcpServer* server_;
    QTcpServer* fallbackServer_;
    QUdpSocket* udp_;
    QTimer* tick_;
    std::map<QTcpSocket*, std::unique_ptr<Channel>> channels_;
    // Fallback connections that have not sent their key yet.
    QHash<QTcpSocket*, QByteArray> unkeyedFallbacks_;
    std::map<quint64, std::unique_ptr<Call>> oneToOne_;
    struct Ended {
        quint64 callId = 0;
        quint64 reason = 0;
        CallKeys keys;
    };
    // Login keys of ended calls whose side never logged in, and reconnect keys of sides away at
    // the end, until that side comes.
    QHash<quint64, Ended> ended_;
    std::map<quint64, std::unique_ptr<Group>> groups_;
    std::optional<std::pair<quint64, QByteArray>> heldDatagram_;  // Swap: (call id, packet)

    mutable std::mutex mutex_;
    QHostAddress address_;
    quint16 port_ = 0;
    quint16 udpPort_ = 0;
    quint16 fallbackPort_ = 0;
    bool withholdUdp_ = false;
    qint64 groupLoginResult_ = 0;
    bool splitWrites_ = false;
    DatagramFault fault_ = DatagramFault::None;
    int faultCount_ = 0;
    QHash<int, QByteArray> readyCertificates_;
    int ringTimeMs_ = 60000;
    int reconnectWaitMs_ = 30000;
    QHash<QPair<quint64, int>, int> forwarded_;
    QHash<QPair<quint64, int>, int> keyDatagrams_;
    QHash<QPair<quint64, int>, int> taken_;
    QHash<QPair<quint64, int>, QByteArray> lastTaken_;
    QHash<QPair<quint64, int>, quint16> sideUdpPorts_;
    QHash<QByteArray, int> groupSent_;
    QHash<quint64, int> groupTaken_;
    QHash<QPair<quint64, QByteArray>, quint32> groupFirstNumbers_;
    bool manualTick_ = false;  // call id, login hash and path
};

}  // namespace standin
}  // namespace nuvaro
