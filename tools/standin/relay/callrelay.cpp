/*
 * Runs the server end of calls: clients log in over a TCP signal channel with a key known to the
 * call service, and media then goes through one shared UDP socket or over TCP. A login ties a
 * socket to a side of a one-to-one call or to a group member. The keys handed out there let later
 * datagrams, fallback connections and reconnects find the same side or member. One-to-one packets
 * are forwarded as they come, while group voice is queued and sent by a timer. Sockets and call
 * state belong to the relay's thread; settings and counters are guarded by mutex_, so tests may
 * use them from elsewhere.
 */
#include "standin/relay/callrelay.h"

#include <openssl/rand.h>

#include <QDataStream>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <vector>

#include "standin/relay/relaychannel.h"

namespace nuvaro {
namespace standin {

namespace {

// onDatagrams skips a datagram longer than this before any key or address is looked at.
constexpr int kMaxDatagram = 1472;
// A tick takes at most one frame from each speaker, so a group receiver gets at most 50 packets a
// second from the running timer.
constexpr int kTickMs = 20;
// Applied when a tick runs, not when a frame arrives, so a queue may be longer for a moment
// between two ticks.
constexpr int kMaxQueuedFrames = 3;
// Types of the notices given to the pushToGroup hook. They do not travel on the relay's own signal
// channels.
constexpr quint16 kGroupMemberConnected = 0x0B22;
constexpr quint16 kGroupMemberDisconnected = 0x0B23;
constexpr quint16 kGroupCallEnd = 0x0B28;

// Draws again on 0, because 0 in a key field means that no key was handed out yet. If the random
// generator fails the result is 0 too: the field then still counts as empty, and the next request
// for that key draws once more.
quint64 randomKey() {
    quint64 key = 0;
    while (key == 0)
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&key), sizeof key) != 1) return 0;
    return key;
}

// Gives the index into Call::sides. The counters are keyed with it as well, so the functions that
// write them and those that read them have to agree on it.
int sideIndex(CallSide side) {
    return side == CallSide::Caller ? 0 : 1;
}

CallSide otherSide(CallSide side) {
    return side == CallSide::Caller ? CallSide::Callee : CallSide::Caller;
}

// Packs the three parts into one hash key. QDataStream writes the length of the byte array before
// its bytes, so two different triples cannot run together into the same key.
QByteArray groupCounterKey(quint64 callId, const QByteArray& loginHash, CallRelay::Path path) {
    QByteArray key;
    QDataStream(&key, QIODevice::WriteOnly) << callId << loginHash << int(path);
    return key;
}

}  // namespace

// State of one signal connection, owned by channels_ under its socket. It starts as Unknown and
// gets its kind, call and cipher in login(). Closing the channel destroys it, so a reference to it
// must not be used after a call that may close it.
struct CallRelay::Channel {
    QTcpSocket* socket = nullptr;
    RelayFrameReader reader;
    // Null until a login has found its keys; sendFrame() drops what it is given before that.
    std::unique_ptr<ChannelCipher> encipher;
    enum class Kind { Unknown, OneToOne, Group } kind = Kind::Unknown;
    quint64 callId = 0;
    CallSide side = CallSide::Caller;
    QByteArray member;
    // Frames written in two pieces hold back the frames after them until their second piece.
    QByteArray held;
    // True between the two pieces of a split write. Meanwhile writeChannel() adds to held rather
    // than writing, so the bytes keep their order.
    bool holding = false;
};

// What the relay knows of one side of a call. It outlives the side's connections, so a client that
// comes back finds its keys and its readiness as they were. A key of 0 was not handed out yet, and
// a udpPort of 0 means that no key datagram has told the address.
struct CallRelay::Side {
    // Turns null when the socket object is deleted, which happens some time after the channel
    // closed. Whether the side is really connected is therefore asked with channelOf(), not by
    // this pointer alone.
    QPointer<QTcpSocket> channel;
    QPointer<QTcpSocket> fallback;
    QHostAddress udpAddress;
    quint16 udpPort = 0;
    quint64 reconnectKey = 0;
    quint64 udpKey = 0;
    quint64 fallbackKey = 0;
    // Stays set when the channel is lost. This is how login() tells a return to a running call
    // from a first arrival.
    bool ready = false;  // had ReadyForCall
    bool toldReconnect = false;  // waits for the other side to come back
    int losses = 0;              // channels lost without a Bye
};

// Created at the first login of either side and removed by dropCall(). What was agreed for the
// call, such as certificates and keys, stays in the call service and is looked up there by id.
struct CallRelay::Call {
    quint64 id = 0;
    Side sides[2];
};

// A member of a group call as speaker and as receiver. It is kept while its channel is lost and
// removed by memberGone() when it leaves or does not return in time.
struct CallRelay::Member {
    QByteArray loginHash;
    // The speaker number put on this member's frames. onTick() compares it to keep members from
    // hearing themselves.
    quint8 source = 0;
    QPointer<QTcpSocket> channel;
    QHostAddress udpAddress;
    quint16 udpPort = 0;
    quint64 peerKey = 0;
    // Set by the client's ForceTcp and cleared at each login, so a returning member starts on UDP
    // again.
    bool tcpMode = false;
    // Counts the packets sent to this receiver, not the frames it spoke. After 65535 it goes on
    // from 0.
    quint16 sequence = 0;
    int losses = 0;  // channels lost without a Bye, so that a wait knows it is still the last
    QList<GroupRecord> queued;  // frames not yet sent, oldest first
};

// A running group call, created when its first member logs in and removed when the last one has
// gone.
struct CallRelay::Group {
    quint64 id = 0;
    qint64 groupId = 0;
    QList<Member> members;
    // Counts up with each member added. One that was given up and comes back gets a new number
    // rather than its old one.
    quint8 nextSource = 1;
    // The pointer leads into the members list, so it must not be kept over an append or a removal.
    // Null when no member has this hash.
    Member* member(const QByteArray& loginHash) {
        for (Member& m : members)
            if (m.loginHash == loginHash) return &m;
        return nullptr;
    }
};

// Creates the sockets and the timer as children and connects them, but opens nothing: listen()
// opens the ports, and the tick starts with the first group login.
CallRelay::CallRelay(CallService& calls, QObject* parent)
    : QObject(parent),
      calls_(calls),
      server_(new QTcpServer(this)),
      fallbackServer_(new QTcpServer(this)),
      udp_(new QUdpSocket(this)),
      tick_(new QTimer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &CallRelay::onSignalConnection);
    connect(fallbackServer_, &QTcpServer::newConnection, this, &CallRelay::onFallbackConnection);
    connect(udp_, &QUdpSocket::readyRead, this, &CallRelay::onDatagrams);
    tick_->setInterval(kTickMs);
    connect(tick_, &QTimer::timeout, this, &CallRelay::onTick);
}

CallRelay::~CallRelay() = default;

// The signal port and the UDP port share a number when they can. With port 5000 asked for and UDP
// 5000 taken, TCP stays on 5000, UDP gets a port from the system and the call succeeds. If one of
// the TCP servers cannot listen, everything is closed again and the result is false. The fallback
// port is chosen by the system in either case.
bool CallRelay::listen(const QHostAddress& address, quint16 port) {
    if (!server_->listen(address, port) || !fallbackServer_->listen(address, 0) ||
        !udp_->bind(address, port)) {
        // A fixed port may be taken for UDP only; the UDP port is told in every login result.
        if (!server_->isListening() || !fallbackServer_->isListening() ||
            !udp_->bind(address, 0)) {
            close();
            return false;
        }
    }
    // The ports are copied out of the sockets here because the getters may run on another thread,
    // where the sockets must not be touched.
    std::lock_guard<std::mutex> lock(mutex_);
    address_ = address;
    port_ = server_->serverPort();
    udpPort_ = udp_->localPort();
    fallbackPort_ = fallbackServer_->serverPort();
    return true;
}

// Closes the listeners and cuts the open channels, but leaves calls, groups and counters as they
// are. Must run on the relay's thread, as it handles sockets and the timer directly.
void CallRelay::close() {
    server_->close();
    fallbackServer_->close();
    udp_->close();
    tick_->stop();
    // An abort closes the channel at once, which takes it out of the map.
    std::vector<QTcpSocket*> open;
    // The sockets are listed first because each abort removes its entry from channels_, which
    // would break a loop running over that map.
    for (const auto& entry : channels_) open.push_back(entry.first);
    for (QTcpSocket* socket : open) socket->abort();
    ended_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    port_ = udpPort_ = fallbackPort_ = 0;
}

// Not guarded by the mutex, unlike the settings below, so it has to be called before the relay
// serves anyone or on the relay's own thread. A hook may be left empty: each use checks for it.
void CallRelay::setHooks(RelayHooks hooks) {
    hooks_ = std::move(hooks);
}

QHostAddress CallRelay::address() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return address_;
}
quint16 CallRelay::port() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return port_;
}
quint16 CallRelay::udpPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return udpPort_;
}
quint16 CallRelay::fallbackPort() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fallbackPort_;
}

// ---- Knobs -----------------------------------------------------------------------------------

void CallRelay::setUdpConfirmationsWithheld(bool withheld) {
    // Only the confirmation is withheld. The address from the key datagram is still learned and
    // the datagram still counted, so the client is left waiting while the relay could already send
    // to it.
    std::lock_guard<std::mutex> lock(mutex_);
    withholdUdp_ = withheld;
}
// Any value but 0 makes later group logins end with this result and without becoming a member. The
// connection stays open, as a refusal is an answer.
void CallRelay::setGroupLoginResult(qint64 result) {
    std::lock_guard<std::mutex> lock(mutex_);
    groupLoginResult_ = result;
}
void CallRelay::setSplitWrites(bool split) {
    std::lock_guard<std::mutex> lock(mutex_);
    splitWrites_ = split;
}
// The fault takes the next count packets forwarded between the sides of one-to-one calls,
// whichever call they belong to. Group voice does not pass through it.
void CallRelay::setDatagramFault(DatagramFault fault, int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
    faultCount_ = count;
}
// The given side then gets this certificate in place of the other side's. It counts for
// ReadyForCall frames sent later; a side that already had its own gets no second one.
void CallRelay::setReadyForCallCertificate(CallSide side, const QByteArray& certificatePem) {
    std::lock_guard<std::mutex> lock(mutex_);
    readyCertificates_.insert(sideIndex(side), certificatePem);
}
void CallRelay::clearReadyForCallCertificates() {
    std::lock_guard<std::mutex> lock(mutex_);
    readyCertificates_.clear();
}
// Read when ringing starts, so a call that already rings keeps the time it began with.
void CallRelay::setRingTime(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    ringTimeMs_ = ms;
}

// Read when a channel is lost; waits already running are not changed.
void CallRelay::setReconnectWait(int ms) {
    std::lock_guard<std::mutex> lock(mutex_);
    reconnectWaitMs_ = ms;
}

// Imitates a lost network: the abort ends in onChannelClosed() without a Bye, so a running call
// starts its reconnect wait. The work is passed to the relay's thread, so from another thread this
// returns before the channel is gone.
void CallRelay::dropChannel(quint64 callId, CallSide side) {
    QMetaObject::invokeMethod(this, [this, callId, side] {
        const auto it = oneToOne_.find(callId);
        if (it == oneToOne_.end()) return;
        if (QTcpSocket* socket = it->second->sides[sideIndex(side)].channel) socket->abort();
    });
}

void CallRelay::dropMemberChannel(quint64 groupCallId, const QByteArray& loginHash) {
    QMetaObject::invokeMethod(this, [this, groupCallId, loginHash] {
        const auto it = groups_.find(groupCallId);
        if (it == groups_.end()) return;
        if (Member* m = it->second->member(loginHash))
            if (QTcpSocket* socket = m->channel) socket->abort();
    });
}

// Sends a frame as if the relay itself had made it, through the side's own cipher so that the
// client can read it. Nothing is sent while the side has no open channel.
void CallRelay::inject(quint64 callId, CallSide side, quint16 type, const QByteArray& payload) {
    QMetaObject::invokeMethod(this, [this, callId, side, type, payload] {
        const auto it = oneToOne_.find(callId);
        if (it == oneToOne_.end()) return;
        if (Channel* channel = channelOf(it->second->sides[sideIndex(side)].channel))
            sendFrame(*channel, type, payload);
    });
}

// The flag is set before the timer is touched, so a group login in between already sees it and
// does not start the timer again.
void CallRelay::setManualTick(bool manual) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        manualTick_ = manual;
    }
    // A QTimer may be started and stopped only from its own thread, hence the call through the
    // event loop.
    QMetaObject::invokeMethod(this, [this, manual] {
        if (manual)
            tick_->stop();
        else if (!groups_.empty())
            tick_->start();
    });
}

void CallRelay::tickNow() {
    QMetaObject::invokeMethod(this, [this] { onTick(); });
}

int CallRelay::groupFramesTaken(quint64 groupCallId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return groupTaken_.value(groupCallId);
}

// The number of the first voice frame taken from the member. Empty until one came, which keeps a
// first number of 0 apart from no frame at all.
std::optional<quint32> CallRelay::firstGroupNumber(quint64 groupCallId,
                                                   const QByteArray& loginHash) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = groupFirstNumbers_.constFind(qMakePair(groupCallId, loginHash));
    if (it == groupFirstNumbers_.constEnd()) return std::nullopt;
    return *it;
}

// The key joins the side's index, doubled, with the path. forward() and forwardNow() build theirs
// the same way, and all of them must change together. An unknown call counts as 0.
int CallRelay::forwarded(quint64 callId, CallSide to, Path path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return forwarded_.value(qMakePair(callId, sideIndex(to) * 2 + int(path)));
}

int CallRelay::taken(quint64 callId, CallSide from, Path path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_.value(qMakePair(callId, sideIndex(from) * 2 + int(path)));
}

// Recorded before a fault is applied, so a packet that was then dropped shows up here and in
// taken(), but not in forwarded().
QByteArray CallRelay::lastTaken(quint64 callId, CallSide from) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastTaken_.value(qMakePair(callId, sideIndex(from)));
}

// Goes straight out of the relay's UDP socket, past faults and counters. Until the side's key
// datagram has told its address, nothing is sent.
void CallRelay::sendDatagram(quint64 callId, CallSide side, const QByteArray& bytes) {
    QMetaObject::invokeMethod(this, [this, callId, side, bytes] {
        const auto it = oneToOne_.find(callId);
        if (it == oneToOne_.end()) return;
        const Side& own = it->second->sides[sideIndex(side)];
        if (own.udpPort != 0) udp_->writeDatagram(bytes, own.udpAddress, own.udpPort);
    });
}

// The port the side's latest key datagram came from, or 0 if none arrived. It is a copy for other
// threads of what Side holds.
quint16 CallRelay::sideUdpPort(quint64 callId, CallSide side) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return sideUdpPorts_.value(qMakePair(callId, sideIndex(side)));
}

int CallRelay::keyDatagrams(quint64 callId, CallSide side) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyDatagrams_.value(qMakePair(callId, sideIndex(side)));
}

int CallRelay::groupPacketsSent(quint64 groupCallId, const QByteArray& loginHash,
                                Path path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return groupSent_.value(groupCounterKey(groupCallId, loginHash, path));
}

// ---- Signal channels -------------------------------------------------------------------------

CallRelay::Channel* CallRelay::channelOf(QTcpSocket* socket) const {
    // Being in this map is what makes a channel open. A closing socket may live on for a while,
    // but it is no longer found here; a null socket gives null as well.
    const auto it = channels_.find(socket);
    return it == channels_.end() ? nullptr : it->second.get();
}

void CallRelay::onSignalConnection() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        // Turns off the gathering of small writes, so a short frame leaves at once instead of
        // waiting for more data.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto channel = std::make_unique<Channel>();
        channel->socket = socket;
        channels_[socket] = std::move(channel);
        // Both connections have the relay as their receiver, which lets socket->disconnect(this)
        // cut them together when the channel is closed on purpose.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onChannelReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { onChannelClosed(socket); });
    }
}

// The orderly end of a channel. Its signals are cut first, so the close does not come back through
// onChannelClosed() and start a reconnect wait. The Channel is destroyed here; a caller holding a
// reference must not touch it again.
void CallRelay::closeChannel(QTcpSocket* socket, bool memberLeaves) {
    // What was written still leaves, the rest of a frame held back too; nothing more is read.
    socket->disconnect(this);
    const auto it = channels_.find(socket);
    // The second piece goes out now because the timer of the split write will find no channel and
    // write nothing.
    if (it != channels_.end() && it->second->holding) socket->write(it->second->held);
    socket->disconnectFromHost();
    if (it != channels_.end()) {
        // Copied before the erase, as they live in the Channel. memberGone() runs last because it
        // may close further channels and so change the map.
        const Channel::Kind kind = it->second->kind;
        const quint64 callId = it->second->callId;
        const QByteArray member = it->second->member;
        channels_.erase(it);
        if (kind == Channel::Kind::Group && memberLeaves) memberGone(callId, member);
    }
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A socket already unconnected will not signal disconnected again, so the connection above
    // would never delete it.
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
}

void CallRelay::onChannelClosed(QTcpSocket* socket) {
    // A side of a running call gone without its Bye (its program stopped, its network went):
    // the other side hears Reconnect and waits for it; a side that does not come back in time
    // counts as having hung up. Each side gone is waited for, also when both went at once: one
    // that hung up while away sent no Bye, and the other would talk on with nobody.
    Channel* channel = channelOf(socket);
    if (channel && channel->kind == Channel::Kind::OneToOne) {
        const quint64 callId = channel->callId;
        const CallSide side = channel->side;
        const auto it = oneToOne_.find(callId);
        if (it != oneToOne_.end()) {
            Call& call = *it->second;
            Side& own = call.sides[sideIndex(side)];
            Side& other = call.sides[sideIndex(otherSide(side))];
            // Waiting makes sense only for a call both sides were told is ready, and only if this
            // socket is still the side's current one. Before that the channel simply goes, and the
            // side can log in again with its login key.
            if (own.channel == socket && own.ready && other.ready) {
                if (Channel* otherChannel = channelOf(other.channel)) {
                    sendFrame(*otherChannel, relayframe::kReconnect, {});
                    other.toldReconnect = true;
                }
                int wait = 0;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    wait = reconnectWaitMs_;
                }
                // The number tells waits apart. A side lost, back and lost again has losses 2: the
                // first timer still holds 1 and does nothing, and the second one decides.
                const int loss = ++own.losses;
                QTimer::singleShot(wait, this, [this, callId, side, loss] {
                    const auto found = oneToOne_.find(callId);
                    if (found == oneToOne_.end()) return;
                    const Side& gone = found->second->sides[sideIndex(side)];
                    // Back meanwhile, or lost again and waited for anew: not this wait's end.
                    if (gone.losses != loss || channelOf(gone.channel)) return;
                    endByBye(callId, side);
                });
            }
        }
    }
    if (channel && channel->kind == Channel::Kind::Group) {
        // A member whose network went is waited for as a side is: gone at once, its return
        // would find itself out of the call the others still hold.
        const quint64 callId = channel->callId;
        const QByteArray loginHash = channel->member;
        const auto it = groups_.find(callId);
        Member* m = it == groups_.end() ? nullptr : it->second->member(loginHash);
        if (m && m->channel == socket) {
            // Cleared at once so that onTick() sends nothing to the member while it is away. The
            // member itself stays in the group until the wait ends.
            m->channel = nullptr;
            const int loss = ++m->losses;
            int wait = 0;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                wait = reconnectWaitMs_;
            }
            QTimer::singleShot(wait, this, [this, callId, loginHash, loss] {
                const auto found = groups_.find(callId);
                if (found == groups_.end()) return;
                const Member* away = found->second->member(loginHash);
                if (!away || away->losses != loss || away->channel) return;
                memberGone(callId, loginHash);
            });
            closeChannel(socket, false);
            return;
        }
    }
    closeChannel(socket);
}

void CallRelay::onChannelReadyRead(QTcpSocket* socket) {
    Channel* channel = channelOf(socket);
    if (!channel) return;
    channel->reader.append(socket->readAll());
    // The first bytes must hold a login key; until they are complete, they wait in the reader.
    // Ended calls are asked before login(), since the call behind such a key is over and the
    // client should hear the reason.
    if (channel->kind == Channel::Kind::Unknown) {
        quint64 key = 0;
        const RelayFrameReader::Status status = channel->reader.takeLogin(&key);
        if (status == RelayFrameReader::Status::NeedMore) return;
        if (status != RelayFrameReader::Status::Malformed && tellEnded(*channel, key)) return;
        // An unknown key or no login at all: the connection ends without a word.
        if (status == RelayFrameReader::Status::Malformed || !login(*channel, key)) {
            socket->disconnect(this);
            channels_.erase(socket);
            socket->abort();
            socket->deleteLater();
            return;
        }
    }
    // One read may bring several frames, and handling one may close the channel, as a Bye does.
    // The channel is therefore looked up anew before each frame instead of being kept.
    while ((channel = channelOf(socket)) != nullptr) {
        RelayFrame frame;
        const RelayFrameReader::Status status = channel->reader.next(&frame);
        if (status == RelayFrameReader::Status::NeedMore) return;
        if (status == RelayFrameReader::Status::Malformed) {
            // After a malformed frame the start of the next one cannot be relied on, so the stream
            // is given up. This close goes past onChannelClosed(), so it starts no reconnect wait.
            closeChannel(socket);
            return;
        }
        if (channel->kind == Channel::Kind::OneToOne)
            handleCallFrame(*channel, frame);
        else
            handleGroupFrame(*channel, frame);
    }
}

// Finds what the key belongs to, sets up the ciphers and answers with a login result. True means
// that the channel stays open, even if the answer is a refusal; on false the caller cuts it. The
// result goes out before any other frame, because it carries the keys the client needs next.
bool CallRelay::login(Channel& channel, quint64 key) {
    // No key handed out is 0: a 0 would match every side or member that has none yet.
    if (key == 0) return false;
    // A reconnect key of a side first, then the login keys of the definitions.
    Call* call = nullptr;
    CallSide side = CallSide::Caller;
    for (auto& entry : oneToOne_) {
        for (CallSide s : {CallSide::Caller, CallSide::Callee}) {
            if (entry.second->sides[sideIndex(s)].reconnectKey == key) {
                call = entry.second.get();
                side = s;
            }
        }
    }
    std::optional<OneToOneCall> defined;
    if (call) {
        defined = calls_.call(call->id);
    } else if (const auto found = calls_.callOfLoginKey(key)) {
        defined = found->first;
        side = found->second;
        // The first side to log in creates the entry, and the second finds it under the same id.
        auto& slot = oneToOne_[defined->id];
        if (!slot) {
            slot = std::make_unique<Call>();
            slot->id = defined->id;
        }
        call = slot.get();
    }
    if (call && defined) {
        channel.kind = Channel::Kind::OneToOne;
        channel.callId = call->id;
        channel.side = side;
        // The relay enciphers with the second IV and deciphers with the first.
        channel.encipher = ChannelCipher::forEnciphering(defined->keys.key, defined->keys.iv2);
        auto decipher = ChannelCipher::forDeciphering(defined->keys.key, defined->keys.iv1);
        if (!channel.encipher || !decipher) return false;
        channel.reader.setDecipher(std::move(decipher));
        Side& own = call->sides[sideIndex(side)];
        // A new login replaces the side's older channel. closeChannel() cuts its signals first, so
        // the replacement is not taken for a loss and the other side hears no Reconnect.
        if (own.channel && own.channel != channel.socket) closeChannel(own.channel);
        own.channel = channel.socket;
        // Keys are made once per call and side. A client that logs in again gets the same ones, so
        // a key it kept from the first login still works.
        if (own.reconnectKey == 0) own.reconnectKey = randomKey();
        if (own.udpKey == 0) own.udpKey = randomKey();
        sendFrame(channel, relayframe::kLoginResult,
                  writeLoginResult(0, udpPort(), own.udpKey, own.reconnectKey));
        // This side had its ReadyForCall, so it is coming back to a running call and needs
        // Established or Reconnect. A side that was never ready goes on to the first start of the
        // call.
        if (own.ready) {
            Side& other = call->sides[sideIndex(otherSide(side))];
            if (Channel* otherChannel = channelOf(other.channel)) {
                sendFrame(channel, relayframe::kEstablished, {});
                if (other.toldReconnect) sendFrame(*otherChannel, relayframe::kEstablished, {});
                other.toldReconnect = false;
                own.toldReconnect = false;
            } else {
                // The other side is away as well: this one waits for it rather than talking
                // into a call nobody hears.
                sendFrame(channel, relayframe::kReconnect, {});
                own.toldReconnect = true;
            }
        } else {
            maybeReady(*call);
        }
        return true;
    }

    const auto member = calls_.groupCallOfLoginKey(key);
    if (!member) return false;
    const GroupCall& groupCall = member->first;
    // The 64 bytes are a 32-byte key followed by two 16-byte IVs, one for each direction. Any
    // other length could not be cut up this way.
    if (groupCall.relayKey.size() != 64) return false;
    channel.kind = Channel::Kind::Group;
    channel.callId = groupCall.id;
    channel.member = member->second;
    // The client deciphers with bytes 32-47 and enciphers with bytes 48-63.
    const QByteArray key32 = groupCall.relayKey.left(32);
    channel.encipher = ChannelCipher::forEnciphering(key32, groupCall.relayKey.mid(32, 16));
    auto decipher = ChannelCipher::forDeciphering(key32, groupCall.relayKey.mid(48, 16));
    if (!channel.encipher || !decipher) return false;
    channel.reader.setDecipher(std::move(decipher));
    channel.reader.setMixedClearFrames(true);
    qint64 refusal = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        refusal = groupLoginResult_;
    }
    if (refusal != 0) {
        // The result tells the client why. The channel stays without a member, so nothing is sent
        // to it by the tick and no UDP key is handed out.
        sendFrame(channel, relayframe::kLoginResult, writeGroupLoginResult(refusal, 0, 0));
        return true;
    }
    // The first member to log in creates the group; the others join it.
    auto& slot = groups_[groupCall.id];
    if (!slot) {
        slot = std::make_unique<Group>();
        slot->id = groupCall.id;
        slot->groupId = groupCall.groupId;
    }
    Member* m = slot->member(member->second);
    if (!m) {
        slot->members.append(Member());
        // Taken after the append, because the list holds its own copy and changes must go there.
        m = &slot->members.last();
        m->loginHash = member->second;
        m->source = slot->nextSource++;
        // Back after it was given up: the others hear of it as of a member joining.
        if (calls_.connectMember(groupCall.id, member->second) && hooks_.pushToGroup) {
            QByteArray notice;
            QDataStream(&notice, QIODevice::WriteOnly)
                << qint64(groupCall.id) << qint64(groupCall.groupId) << member->second;
            hooks_.pushToGroup(groupCall.groupId, kGroupMemberConnected, notice);
        }
    }
    if (m->channel && m->channel != channel.socket) {
        // The member's older channel goes without counting as the member leaving.
        QTcpSocket* old = m->channel;
        // Out of the map and cut from the relay before the abort. Otherwise onChannelClosed()
        // would run for the old socket while its replacement is being put in place.
        channels_.erase(old);
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    m->channel = channel.socket;
    m->tcpMode = false;
    // Kept over reconnects. The address learned with it is kept too, until a new key datagram
    // overwrites it.
    if (m->peerKey == 0) m->peerKey = randomKey();
    sendFrame(channel, relayframe::kLoginResult, writeGroupLoginResult(0, udpPort(), m->peerKey));
    // Locked only after the login result was written: udpPort() and writeChannel() take the same
    // mutex, which cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!manualTick_ && !tick_->isActive()) tick_->start();
    return true;
}

// Enciphers the frame and hands it on. Frames reach the socket in the order they were enciphered,
// so bytes must not be written past this function and writeChannel(), closeChannel() finishing a
// held piece apart.
void CallRelay::sendFrame(Channel& channel, quint16 type, const QByteArray& payload) {
    if (!channel.encipher) return;
    const std::optional<QByteArray> bytes = channel.encipher->run(encodeRelayFrame(type, payload));
    if (bytes) writeChannel(channel.socket, *bytes);
}

// Writes at once, or in two pieces 30 ms apart when splitting is on. A 10-byte frame then sends 5
// bytes and holds 5; a 4-byte frame coming in the meantime makes held 9 bytes, which leave
// together. The caller must not hold mutex_, as it is taken here.
void CallRelay::writeChannel(QTcpSocket* socket, const QByteArray& bytes) {
    Channel* channel = channelOf(socket);
    if (!channel) return;
    if (channel->holding) {
        channel->held += bytes;
        return;
    }
    bool split = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        split = splitWrites_;
    }
    if (!split || bytes.size() < 2) {
        socket->write(bytes);
        return;
    }
    const int half = bytes.size() / 2;
    socket->write(bytes.left(half));
    // Pushes the first piece out now. Left in the socket's buffer, it could go together with the
    // second and the client would see no split.
    socket->flush();
    channel->holding = true;
    channel->held = bytes.mid(half);
    // The socket may be deleted within the 30 ms, or closed with the held piece already written.
    // The first case leaves the guard null, the second is found by channelOf().
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(30, this, [this, guard] {
        if (!guard) return;
        Channel* c = channelOf(guard);
        if (!c) return;
        c->holding = false;
        guard->write(c->held);
        c->held.clear();
    });
}

// Starts the call once it is accepted and both sides have channels. Either may happen last, so
// login() and callAccepted() both come here, and a call too early does nothing. The ready flag
// keeps a side from getting the frame twice.
void CallRelay::maybeReady(Call& call) {
    Side& caller = call.sides[0];
    Side& callee = call.sides[1];
    const std::optional<OneToOneCall> defined = calls_.call(call.id);
    if (!defined || !defined->accepted || !caller.channel || !callee.channel) return;
    // Copied under the lock and used after it, since sending a frame locks the mutex again.
    QHash<int, QByteArray> overrides;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        overrides = readyCertificates_;
    }
    for (CallSide side : {CallSide::Caller, CallSide::Callee}) {
        Side& own = call.sides[sideIndex(side)];
        if (own.ready) continue;
        // Certificates go crosswise: the caller gets the callee's and the callee the caller's,
        // unless an override is set for the side that receives it.
        const QByteArray other = side == CallSide::Caller ? defined->calleeCertificate
                                                          : defined->callerCertificate;
        if (Channel* channel = channelOf(own.channel)) {
            sendFrame(*channel, relayframe::kReadyForCall,
                      writeReadyForCall(overrides.value(sideIndex(side), other)));
            own.ready = true;
        }
    }
}

void CallRelay::callAccepted(quint64 callId) {
    const auto it = oneToOne_.find(callId);
    if (it != oneToOne_.end()) maybeReady(*it->second);
}

// Tells the connected sides the reason, notes the ended call for those not connected, then drops
// it. The definition comes as an argument because the call service may no longer know the call at
// this point.
void CallRelay::callEnded(const OneToOneCall& call, quint64 reason) {
    const quint64 callId = call.id;
    const auto it = oneToOne_.find(callId);
    const auto loggedIn = [&](CallSide side) {
        return it != oneToOne_.end() && channelOf(it->second->sides[sideIndex(side)].channel);
    };
    if (it != oneToOne_.end()) {
        for (Side& side : it->second->sides)
            if (Channel* channel = channelOf(side.channel))
                sendFrame(*channel, relayframe::kStopRinging, writeStopRinging(callId, reason));
    }
    // A side still on its way here would otherwise find its login refused and take the closed
    // connection for a failure of its own network.
    if (!loggedIn(CallSide::Caller) && call.keys.loginKey != 0)
        ended_.insert(call.keys.loginKey, {callId, reason, call.keys});
    // Before acceptance there is no callee login to expect. The stored keys are the call's own
    // with the callee's login key put in, so the answer is enciphered as that side expects.
    if (call.accepted && !loggedIn(CallSide::Callee) && call.calleeLoginKey != 0) {
        CallKeys keys = call.keys;
        keys.loginKey = call.calleeLoginKey;
        ended_.insert(call.calleeLoginKey, {callId, reason, keys});
    }
    // Must come before dropCall(), which destroys the reconnect keys read here.
    if (it != oneToOne_.end()) rememberAway(*it->second, reason, call.keys);
    dropCall(callId);
}

// For callers that have only the id. If the service no longer knows the call, connected sides are
// still told and dropped by the id alone.
void CallRelay::callEnded(quint64 callId, quint64 reason) {
    OneToOneCall call;
    if (const std::optional<OneToOneCall> defined = calls_.call(callId)) call = *defined;
    call.id = callId;
    callEnded(call, reason);
}

// Answers a login to a call that is over with StopRinging and closes. The note is used up by this,
// so a second login with the key is not answered here. After true the channel no longer exists.
bool CallRelay::tellEnded(Channel& channel, quint64 key) {
    const auto it = ended_.find(key);
    if (key == 0 || it == ended_.end()) return false;
    const Ended ended = it.value();
    ended_.erase(it);
    // The same key and IV as login() uses for sending. No decipher is set up, because nothing more
    // is read from this channel.
    channel.encipher = ChannelCipher::forEnciphering(ended.keys.key, ended.keys.iv2);
    sendFrame(channel, relayframe::kStopRinging, writeStopRinging(ended.callId, ended.reason));
    closeChannel(channel.socket);
    return true;
}

// Ends the call as unanswered if nobody accepted it in time. The timer is never cancelled: when it
// fires it looks the call up again and does nothing if the call was accepted or has ended.
void CallRelay::startRinging(quint64 callId) {
    int ringTime = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ringTime = ringTimeMs_;
    }
    QTimer::singleShot(ringTime, this, [this, callId] {
        const std::optional<OneToOneCall> call = calls_.call(callId);
        if (!call || call->accepted || !calls_.end(callId, call->caller)) return;
        // The call was copied before it was ended in the service, so its keys and accounts are
        // still at hand for the notices.
        callEnded(*call, stopreason::kNoAnswer);
        if (!hooks_.pushToAccount) return;
        const QByteArray notice = writeStopRinging(callId, stopreason::kNoAnswer);
        hooks_.pushToAccount(call->caller, relayframe::kStopRinging, notice);
        hooks_.pushToAccount(call->callee, relayframe::kStopRinging, notice);
    });
}

void CallRelay::dropCall(quint64 callId) {
    const auto it = oneToOne_.find(callId);
    if (it == oneToOne_.end()) return;
    // Taken out of the map first, so whatever runs while the channels close no longer finds the
    // call. The local pointer keeps the sides alive until the loop is done.
    const std::unique_ptr<Call> call = std::move(it->second);
    oneToOne_.erase(it);
    for (Side& side : call->sides) {
        if (side.channel) closeChannel(side.channel);
        if (side.fallback) side.fallback->disconnectFromHost();
    }
}

// One side hangs up, by a Bye or by not returning in time. The other side gets its notice before
// dropCall() closes its channel; closing lets written bytes leave first.
void CallRelay::endByBye(quint64 callId, CallSide side) {
    const auto it = oneToOne_.find(callId);
    const std::optional<OneToOneCall> defined = calls_.call(callId);
    if (it == oneToOne_.end() || !defined) return;
    const CallSide other = otherSide(side);
    const QByteArray notice = writeStopRinging(callId, stopreason::kHungUp);
    if (Channel* channel = channelOf(it->second->sides[sideIndex(other)].channel))
        sendFrame(*channel, relayframe::kStopRinging, notice);
    else if (hooks_.pushToAccount)
        // Not on the relay yet (a caller hanging up before the answer): the notice goes through
        // the front end.
        hooks_.pushToAccount(other == CallSide::Callee ? defined->callee : defined->caller,
                             relayframe::kStopRinging, notice);
    calls_.end(callId, defined->caller);
    // After a wait that ran out, the side counted as hung up is away itself. Its reconnect key is
    // noted too, so if it comes back late it hears that the call is over.
    rememberAway(*it->second, stopreason::kHungUp, defined->keys);
    dropCall(callId);
}

void CallRelay::rememberAway(const Call& call, quint64 reason, const CallKeys& keys) {
    // Its channel lost, the front end's notice may have missed it too (its whole network was
    // away): it would try to restore the call until it gave up.
    for (const Side& side : call.sides)
        if (side.reconnectKey != 0 && !channelOf(side.channel))
            ended_.insert(side.reconnectKey, {call.id, reason, keys});
}

// Handles one frame of a one-to-one call. A frame for a call that is already gone is ignored.
void CallRelay::handleCallFrame(Channel& channel, const RelayFrame& frame) {
    const auto it = oneToOne_.find(channel.callId);
    if (it == oneToOne_.end()) return;
    Call& call = *it->second;
    Side& own = call.sides[sideIndex(channel.side)];
    switch (frame.type) {
        case relayframe::kForceTcp:
            // A repeated ForceTcp gets the same key again, so a fallback connection already under
            // way with it stays valid.
            if (own.fallbackKey == 0) own.fallbackKey = randomKey();
            sendFrame(channel, relayframe::kForceTcpResult,
                      writeForceTcpResult(0, fallbackPort(), own.fallbackKey));
            break;
        case relayframe::kBye:
            // Drops the call and with it this channel, so neither call nor channel may be used
            // after this line.
            endByBye(call.id, channel.side);
            break;
        case relayframe::kOwnHosts: {
            // Only the port is taken from what the client sent. If it names 40000, the other side
            // is told the loopback address with port 40000.
            const std::optional<OwnHosts> hosts = readOwnHosts(frame.payload);
            if (!hosts) {
                closeChannel(channel.socket);
                return;
            }
            // The stand-in serves one machine: the peer is reached on the loopback address.
            const QHostAddress loopback(QHostAddress::LocalHost);
            if (Channel* other = channelOf(call.sides[sideIndex(otherSide(channel.side))].channel))
                sendFrame(*other, relayframe::kDirectCallHosts,
                          writeDirectCallHosts(loopback, loopback, hosts->port));
            break;
        }
        default:  // keep-alives and anything else
            break;
    }
}

// ---- Media -----------------------------------------------------------------------------------

void CallRelay::onFallbackConnection() {
    while (QTcpSocket* socket = fallbackServer_->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Collects the first bytes of the connection until its 8-byte key is complete. A socket in
        // this map has not been matched to a side yet.
        unkeyedFallbacks_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onFallbackReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            unkeyedFallbacks_.remove(socket);
            socket->deleteLater();
        });
    }
}

// The stream starts with a key of 8 bytes, and media follows. If 3 bytes arrive and then 10, the
// key is complete at the second read and the 5 bytes left over are forwarded as one packet.
void CallRelay::onFallbackReadyRead(QTcpSocket* socket) {
    QByteArray bytes = socket->readAll();
    const auto unkeyed = unkeyedFallbacks_.find(socket);
    if (unkeyed != unkeyedFallbacks_.end()) {
        unkeyed->append(bytes);
        if (unkeyed->size() < 8) return;
        quint64 key = 0;
        // Most significant byte first: six zero bytes followed by 01 and 02 give 258.
        for (int i = 0; i < 8; ++i) key = (key << 8) | quint8(unkeyed->at(i));
        bytes = unkeyed->mid(8);
        unkeyedFallbacks_.erase(unkeyed);
        bool known = false;
        for (auto& entry : oneToOne_) {
            // Sides that never asked for the fallback have key 0 and would all match.
            if (key == 0) break;
            for (CallSide s : {CallSide::Caller, CallSide::Callee}) {
                Side& side = entry.second->sides[sideIndex(s)];
                if (side.fallbackKey != key) continue;
                known = true;
                // A side has one fallback connection; a new one with the same key takes the place
                // of the old.
                if (side.fallback && side.fallback != socket) side.fallback->abort();
                side.fallback = socket;
                if (Channel* channel = channelOf(side.channel))
                    sendFrame(*channel, relayframe::kTcpKeyReceived, {});
            }
        }
        if (!known) {
            socket->abort();
            return;
        }
    }
    // Nothing is left when the read brought the key alone.
    if (bytes.isEmpty()) return;
    for (auto& entry : oneToOne_) {
        for (CallSide s : {CallSide::Caller, CallSide::Callee}) {
            if (entry.second->sides[sideIndex(s)].fallback == socket) {
                // One read is one packet, as the clients take it.
                forward(*entry.second, s, bytes, Path::Fallback);
                return;
            }
        }
    }
}

// A datagram of 8 bytes may be a key that tells the sender's address; the rest is media and is
// matched by that address. One-to-one calls are searched before groups. A datagram from an unknown
// address goes nowhere.
void CallRelay::onDatagrams() {
    while (udp_->hasPendingDatagrams()) {
        // The size can be reported as -1 on an error, which must not become the length of the
        // array.
        QByteArray datagram(int(qMax<qint64>(udp_->pendingDatagramSize(), 0)), '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read = udp_->readDatagram(datagram.data(), datagram.size(), &sender,
                                               &senderPort);
        if (read <= 1 || read > kMaxDatagram) continue;  // keep-alives and oversized ones
        datagram.truncate(int(read));
        quint64 key = 0;
        if (read == 8) {
            for (int i = 0; i < 8; ++i) key = (key << 8) | quint8(datagram.at(i));
        }
        // A key of 0 is nobody's: it would match every side and member without one yet.
        if (read == 8 && key != 0) {
            bool withheld = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                withheld = withholdUdp_;
            }
            bool matched = false;
            for (auto& entry : oneToOne_) {
                for (CallSide s : {CallSide::Caller, CallSide::Callee}) {
                    Side& side = entry.second->sides[sideIndex(s)];
                    if (side.udpKey != key) continue;
                    matched = true;
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        // Counted before the question of withholding, so a test can see how often
                        // a client repeats its key without getting a confirmation.
                        ++keyDatagrams_[qMakePair(entry.first, sideIndex(s))];
                        sideUdpPorts_[qMakePair(entry.first, sideIndex(s))] = senderPort;
                    }
                    // Overwritten by each key datagram, so a client that comes back on another
                    // port is reached there.
                    side.udpAddress = sender;
                    side.udpPort = senderPort;
                    if (Channel* channel = channelOf(side.channel); channel && !withheld)
                        sendFrame(*channel, relayframe::kUdpKeyReceived, {});
                }
            }
            for (auto& entry : groups_) {
                for (Member& m : entry.second->members) {
                    if (m.peerKey != key) continue;
                    matched = true;
                    m.udpAddress = sender;
                    m.udpPort = senderPort;
                    if (Channel* channel = channelOf(m.channel); channel && !withheld)
                        sendFrame(*channel, relayframe::kUdpKeyReceived, {});
                }
            }
            // A known key is not media. Eight bytes that match no key go on below, as they may be
            // a short packet.
            if (matched) continue;
        }
        bool taken = false;
        for (auto& entry : oneToOne_) {
            for (CallSide s : {CallSide::Caller, CallSide::Callee}) {
                const Side& side = entry.second->sides[sideIndex(s)];
                if (side.udpPort == senderPort && side.udpAddress == sender) {
                    forward(*entry.second, s, datagram, Path::Udp);
                    taken = true;
                    break;
                }
            }
            if (taken) break;
        }
        if (taken) continue;
        for (auto& entry : groups_) {
            for (Member& m : entry.second->members) {
                if (m.udpPort != senderPort || m.udpAddress != sender) continue;
                takeVoice(entry.first, m, datagram);
                taken = true;
                break;
            }
            if (taken) break;
        }
    }
}

// Counts the packet, applies the fault that is due and passes it to the other side. The mutex is
// held just for the counters and the fault, since forwardNow() locks it again.
void CallRelay::forward(Call& call, CallSide from, const QByteArray& packet, Path path) {
    const CallSide to = otherSide(from);
    DatagramFault fault = DatagramFault::None;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++taken_[qMakePair(call.id, sideIndex(from) * 2 + int(path))];
        lastTaken_[qMakePair(call.id, sideIndex(from))] = packet;
        if (faultCount_ > 0) {
            fault = fault_;
            --faultCount_;
        }
    }
    switch (fault) {
        case DatagramFault::Drop:
            return;
        case DatagramFault::Duplicate:
            forwardNow(call, to, packet);
            forwardNow(call, to, packet);
            return;
        case DatagramFault::Swap:
            // With Swap and count 1, packet A brings the count to 0 and is held; the count goes
            // back to 1 with fault None. Packet B then uses that up, is sent, and A follows, so
            // the receiver gets B before A.
            if (!heldDatagram_) {
                heldDatagram_ = std::make_pair(call.id, packet);
                // The next one goes first and releases it.
                std::lock_guard<std::mutex> lock(mutex_);
                ++faultCount_;
                fault_ = DatagramFault::None;
                return;
            }
            break;
        case DatagramFault::None:
            break;
    }
    forwardNow(call, to, packet);
    // A held packet waits for the next one of its own call; packets of other calls pass without
    // releasing it.
    if (heldDatagram_ && heldDatagram_->first == call.id) {
        const QByteArray held = heldDatagram_->second;
        heldDatagram_.reset();
        forwardNow(call, to, held);
    }
}

// Chooses the path by what the receiver uses, whichever way the packet came in, so one side may be
// on TCP and the other on UDP. With no path known yet the packet is lost and not counted.
void CallRelay::forwardNow(Call& call, CallSide to, const QByteArray& packet) {
    Side& side = call.sides[sideIndex(to)];
    Path path = Path::Udp;
    // A side that asked for the fallback gets everything there.
    if (side.fallback && side.fallback->state() == QAbstractSocket::ConnectedState) {
        side.fallback->write(packet);
        path = Path::Fallback;
    } else if (side.udpPort != 0) {
        udp_->writeDatagram(packet, side.udpAddress, side.udpPort);
    } else {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++forwarded_[qMakePair(call.id, sideIndex(to) * 2 + int(path))];
}

// ---- Group calls -----------------------------------------------------------------------------

void CallRelay::handleGroupFrame(Channel& channel, const RelayFrame& frame) {
    // A channel whose login was refused has no member in the group, and its frames end here or at
    // the member check.
    const auto it = groups_.find(channel.callId);
    if (it == groups_.end()) return;
    Member* m = it->second->member(channel.member);
    if (!m) return;
    switch (frame.type) {
        case relayframe::kForceTcp:
            // No answer frame is sent. From the next tick on, packets go to the member inside its
            // signal channel.
            m->tcpMode = true;
            break;
        case relayframe::kEncapsulatedData:
            // Voice in the signal channel is handled just like a voice datagram, so a member may
            // send over TCP at any time.
            takeVoice(channel.callId, *m, frame.payload);
            break;
        case relayframe::kBye:
            // Ends the channel directly rather than through onChannelClosed(), so no wait for a
            // return begins.
            closeChannel(channel.socket);
            break;
        default:
            break;
    }
}

// Mixes one packet for each receiver from at most one frame of each speaker. It runs from the
// timer or from tickNow(); with no group left it stops the timer, and the next group login starts
// it again.
void CallRelay::onTick() {
    if (groups_.empty() && tick_->isActive()) {
        tick_->stop();
        return;
    }
    for (auto& entry : groups_) {
        Group& group = *entry.second;
        QList<GroupRecord> records;
        for (Member& m : group.members) {
            // One frame of a speaker per packet, as a player takes a packet for 20 ms: frames
            // that came together go out in the next ticks, and only the newest few wait.
            while (m.queued.size() > kMaxQueuedFrames) m.queued.removeFirst();
            // Takes the oldest of those kept. With frames 1 to 5 queued, 1 and 2 were dropped
            // above, 3 goes out now, and 4 and 5 wait for the next ticks.
            if (!m.queued.isEmpty()) records += m.queued.takeFirst();
        }
        if (records.isEmpty()) continue;
        for (Member& receiver : group.members) {
            if (!receiver.channel) continue;  // away: its port is gone with its socket
            // With members 1, 2 and 3 where 1 and 2 spoke, member 3 gets both frames, 1 gets the
            // frame of 2, and 2 that of 1.
            QList<GroupRecord> theirs;
            for (const GroupRecord& record : records)
                if (record.source != receiver.source) theirs.append(record);
            // Nobody else spoke, so there is no packet and the receiver's sequence does not move.
            if (theirs.isEmpty()) continue;
            const QByteArray packet = writeGroupPacket(receiver.sequence, theirs);
            Path path = Path::Udp;
            if (receiver.tcpMode) {
                Channel* channel = channelOf(receiver.channel);
                if (!channel) continue;
                sendFrame(*channel, relayframe::kEncapsulatedData, packet);
                path = Path::Fallback;
            } else if (receiver.udpPort != 0) {
                udp_->writeDatagram(packet, receiver.udpAddress, receiver.udpPort);
            } else {
                continue;
            }
            // Reached only when a packet was handed out. A receiver without a path was skipped
            // above, so it finds no gap in its numbers later.
            ++receiver.sequence;
            std::lock_guard<std::mutex> lock(mutex_);
            ++groupSent_[groupCounterKey(group.id, receiver.loginHash, path)];
        }
    }
}

// Queues a speaker's frame for the next ticks; nothing is sent from here. Unreadable or too long
// input is dropped without being counted.
void CallRelay::takeVoice(quint64 groupCallId, Member& member, const QByteArray& bytes) {
    const std::optional<GroupVoice> voice = readGroupVoice(bytes);
    // A longer frame does not fit its record's one-byte length.
    if (!voice || voice->frame.size() > kMaxGroupFrame) return;
    // The source is the relay's number for the member whose channel or address the bytes came by,
    // not something read from the bytes.
    member.queued.append({member.source, voice->number, voice->frame});
    std::lock_guard<std::mutex> lock(mutex_);
    ++groupTaken_[groupCallId];
    const QPair<quint64, QByteArray> key(groupCallId, member.loginHash);
    // Kept from the first frame on, also when the member reconnects.
    if (!groupFirstNumbers_.contains(key)) groupFirstNumbers_.insert(key, voice->number);
}

// Takes a member out of the group and tells the rest, then ends the call if nobody is left.
// Reached when a channel closes as a leaving or a wait for a return runs out.
void CallRelay::memberGone(quint64 groupCallId, const QByteArray& loginHash) {
    const auto it = groups_.find(groupCallId);
    if (it == groups_.end()) return;
    Group& group = *it->second;
    // After a removal the next member moves into the same place, so the index steps back to look
    // at it too.
    for (int i = 0; i < group.members.size(); ++i)
        if (group.members.at(i).loginHash == loginHash) group.members.removeAt(i--);
    const std::optional<GroupCall> left = calls_.disconnectMember(groupCallId, loginHash);
    if (!left) return;
    QByteArray notice;
    QDataStream out(&notice, QIODevice::WriteOnly);
    // Two 8-byte integers and the hash with its length, the same layout as the notice of a member
    // joining.
    out << qint64(groupCallId) << qint64(group.groupId) << loginHash;
    if (hooks_.pushToGroup) hooks_.pushToGroup(group.groupId, kGroupMemberDisconnected, notice);
    // The service's list decides whether the call goes on, not the group here, as a member may be
    // in the call without being logged in at the relay.
    if (!left->members.isEmpty()) return;
    QByteArray end;
    QDataStream(&end, QIODevice::WriteOnly) << qint64(groupCallId) << qint64(group.groupId);
    if (hooks_.pushToGroup) hooks_.pushToGroup(group.groupId, kGroupCallEnd, end);
    calls_.endGroupCall(groupCallId);
    // Out of the map before the channels close, because closing one may come back to this
    // function, which then finds no group and returns.
    const std::unique_ptr<Group> gone = std::move(it->second);
    groups_.erase(it);
    for (Member& m : gone->members)
        if (m.channel) closeChannel(m.channel);
}

}  // namespace standin
}  // namespace nuvaro
