/*
 * Forwards TCP streams and UDP datagrams between clients and a relay and disturbs them on request.
 * The sockets belong to a Worker on the proxy's own thread, while the public methods run on the
 * caller's. They change the fault settings under a mutex, and forwarding reads them afresh, so a
 * change acts on open connections. Work on the sockets is passed to the worker's thread with a
 * blocking call, which would deadlock if made from that thread.
 */
#include "flakyrelayproxy.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <atomic>

// Created, used and deleted on thread_, because Qt sockets and timers must be handled on the
// thread they belong to.
class FlakyRelayProxy::Worker : public QObject {
public:
    Worker(const QHostAddress& listen, const QHostAddress& relay, quint16 tcpPort, quint16 udpPort,
           quint16 fallbackPort)
        : relay_(relay), udpPort_(udpPort) {
        // Each port is used both for listening and for connecting to the relay, so on one machine
        // the two addresses have to differ.
        for (quint16 port : {tcpPort, fallbackPort}) {
            auto* server = new QTcpServer(this);
            if (!server->listen(listen, port)) ok_ = false;
            QObject::connect(server, &QTcpServer::newConnection, this,
                             [this, server, port] { accept(server, port); });
        }
        udp_ = new QUdpSocket(this);
        if (!udp_->bind(listen, udpPort)) ok_ = false;
        QObject::connect(udp_, &QUdpSocket::readyRead, this, [this] { fromClients(); });
        // setFaults() wakes nobody, so without this timer held bytes would wait for the next
        // socket event.
        auto* release = new QTimer(this);
        release->setInterval(20);
        // Bytes held back leave once the knob lets them.
        QObject::connect(release, &QTimer::timeout, this, [this] { pump(); });
        release->start();
    }

    // Written only during construction, which the proxy's constructor waits for, so isListening()
    // reads it without a lock.
    bool ok_ = true;
    // Guards faults_ and cut_; the remaining members stay on the worker's thread, apart from the
    // atomic counts_.
    mutable std::mutex mutex_;
    Faults faults_[2];  // 0: to the relay, 1: from it
    bool cut_ = false;
    std::atomic<int> counts_[2] = {{0}, {0}};

    Faults faults(int index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return faults_[index];
    }
    bool isCut() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return cut_;
    }

    void cutNow() {
        // abort() emits disconnected at once, and the close handler then edits pairs_. The loop
        // therefore runs over a copy.
        const QList<Pair> pairs = pairs_;
        pairs_.clear();
        for (const Pair& pair : pairs) {
            if (pair.client) pair.client->abort();
            if (pair.upstream) pair.upstream->abort();
        }
    }

private:
    struct Pair {
        // The sockets delete themselves after disconnecting; QPointer turns null then.
        QPointer<QTcpSocket> client, upstream;
        QByteArray toRelay, fromRelay;  // held bytes
    };

    void accept(QTcpServer* server, quint16 port) {
        while (QTcpSocket* client = server->nextPendingConnection()) {
            if (isCut()) {
                client->abort();
                client->deleteLater();
                continue;
            }
            auto* upstream = new QTcpSocket(this);
            client->setParent(this);
            pairs_.append({client, upstream, {}, {}});
            QObject::connect(client, &QTcpSocket::readyRead, this, [this] { pump(); });
            QObject::connect(upstream, &QTcpSocket::readyRead, this, [this] { pump(); });
            // Bytes the client sent before the relay connection stood are waiting in toRelay and
            // leave now.
            QObject::connect(upstream, &QTcpSocket::connected, this, [this] { pump(); });
            // Runs when either end disconnects or the upstream fails, including a refused
            // connection.
            const auto close = [this, client, upstream] {
                // What was passed still leaves, the other end closes after it; bytes held back
                // are lost.
                pump();
                for (QTcpSocket* s : {client, upstream}) {
                    // Drops the handlers bound to the worker, so closing the second end does not
                    // run this again.
                    s->disconnect(this);
                    QObject::connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
                    if (s->state() == QAbstractSocket::ConnectedState) {
                        s->flush();
                        s->disconnectFromHost();
                    }
                    // A socket already unconnected emits no further disconnected signal and has to
                    // be deleted here.
                    if (s->state() == QAbstractSocket::UnconnectedState) s->deleteLater();
                }
                for (int i = 0; i < pairs_.size(); ++i)
                    if (pairs_[i].client == client) pairs_.removeAt(i--);
            };
            QObject::connect(client, &QTcpSocket::disconnected, this, close);
            QObject::connect(upstream, &QTcpSocket::disconnected, this, close);
            QObject::connect(upstream, &QAbstractSocket::errorOccurred, this, close);
            upstream->connectToHost(relay_, port);
        }
    }

    void pump() {
        const bool toHeld = faults(0).held, fromHeld = faults(1).held;
        for (Pair& pair : pairs_) {
            if (!pair.client || !pair.upstream) continue;
            // Read even while held, so the order is kept: "ab" and then "cd" leave as "abcd" after
            // release.
            pair.toRelay += pair.client->readAll();
            pair.fromRelay += pair.upstream->readAll();
            if (!toHeld && pair.upstream->state() == QAbstractSocket::ConnectedState &&
                !pair.toRelay.isEmpty()) {
                pair.upstream->write(pair.toRelay);
                pair.toRelay.clear();
            }
            if (!fromHeld && !pair.fromRelay.isEmpty()) {
                pair.client->write(pair.fromRelay);
                pair.fromRelay.clear();
            }
        }
    }

    // Datagrams: one upstream socket per client address, so that the relay tells the clients
    // apart by the port they come from.
    void fromClients() {
        while (udp_->hasPendingDatagrams()) {
            QByteArray datagram(int(qMax<qint64>(udp_->pendingDatagramSize(), 0)), '\0');
            QHostAddress sender;
            quint16 port = 0;
            const qint64 read =
                udp_->readDatagram(datagram.data(), datagram.size(), &sender, &port);
            if (read < 0) continue;
            datagram.truncate(int(read));
            const QString key = sender.toString() + QLatin1Char(':') + QString::number(port);
            QUdpSocket* upstream = upstreams_.value(key);
            if (!upstream) {
                upstream = new QUdpSocket(this);
                // Port 0 picks a free port on the relay's own address, which requires the relay to
                // run on this machine.
                upstream->bind(relay_, 0);
                upstreams_.insert(key, upstream);
                QObject::connect(
                    upstream, &QUdpSocket::readyRead, this, [this, upstream, sender, port] {
                        while (upstream->hasPendingDatagrams()) {
                            QByteArray d(int(qMax<qint64>(upstream->pendingDatagramSize(), 0)),
                                         '\0');
                            const qint64 n = upstream->readDatagram(d.data(), d.size());
                            if (n < 0) continue;
                            d.truncate(int(n));
                            pass(1, d, [this, sender, port](const QByteArray& b) {
                                udp_->writeDatagram(b, sender, port);
                            });
                        }
                    });
            }
            // The send may be delayed, so it does not count on the socket still being there.
            QPointer<QUdpSocket> guard(upstream);
            pass(0, datagram, [this, guard](const QByteArray& b) {
                if (guard) guard->writeDatagram(b, relay_, udpPort_);
            });
        }
    }

    template <typename Send>
    void pass(int index, const QByteArray& datagram, Send send) {
        // Counts arrivals, including those held, cut off or dropped below; datagrams() reports
        // this number.
        const int count = ++counts_[index];
        const Faults f = faults(index);
        // Held datagrams are lost, unlike held TCP bytes.
        if (isCut() || f.held) return;
        if (f.dropEvery > 0 && count % f.dropEvery == 0) return;
        // Counts survivors only. With dropEvery 3 and duplicateEvery 2, arrivals 1, 2, 4 and 5
        // pass, and 2 and 5 go out twice.
        const int passed = ++passed_[index];
        const int copies = f.duplicateEvery > 0 && passed % f.duplicateEvery == 0 ? 2 : 1;
        for (int i = 0; i < copies; ++i) {
            // A delay of 20 with jitter 10 gives 20 to 30 ms. Each copy draws its own, so
            // datagrams can overtake one another.
            const int delay = f.delayMs + (f.jitterMs > 0 ? random_.bounded(f.jitterMs + 1) : 0);
            if (delay <= 0)
                send(datagram);
            else
                QTimer::singleShot(delay, this, [send, datagram] { send(datagram); });
        }
    }

    int passed_[2] = {0, 0};
    // The fixed seed repeats the same series of jitter draws in each run.
    QRandomGenerator random_{7};
    QHostAddress relay_;
    quint16 udpPort_;
    QUdpSocket* udp_ = nullptr;
    QHash<QString, QUdpSocket*> upstreams_;
    QList<Pair> pairs_;
};

FlakyRelayProxy::FlakyRelayProxy(const QHostAddress& listenAddress,
                                 const QHostAddress& relayAddress, quint16 tcpPort, quint16 udpPort,
                                 quint16 fallbackPort) {
    // invokeMethod needs an object living on thread_ before the worker exists. The anchor is moved
    // back inside the call, since only its current thread may push it elsewhere.
    QObject anchor;
    anchor.moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(
        &anchor,
        [&] {
            worker_ = new Worker(listenAddress, relayAddress, tcpPort, udpPort, fallbackPort);
            anchor.moveToThread(QCoreApplication::instance()->thread());
        },
        Qt::BlockingQueuedConnection);
}

FlakyRelayProxy::~FlakyRelayProxy() {
    Worker* worker = worker_;
    // Must come before quit(): with the event loop gone, the blocking call would never return.
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool FlakyRelayProxy::isListening() const {
    return worker_ && worker_->ok_;
}

void FlakyRelayProxy::setFaults(Direction direction, const Faults& faults) {
    {
        std::lock_guard<std::mutex> lock(worker_->mutex_);
        // The directions are bits, so one call can set both.
        if (direction & ToRelay) worker_->faults_[0] = faults;
        if (direction & FromRelay) worker_->faults_[1] = faults;
    }
}

void FlakyRelayProxy::cut() {
    {
        // The flag is set first, so a connection accepted meanwhile is either in pairs_ and
        // aborted, or refused. The lock ends before the blocking call because the worker's thread
        // takes the same mutex.
        std::lock_guard<std::mutex> lock(worker_->mutex_);
        worker_->cut_ = true;
    }
    Worker* worker = worker_;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->cutNow(); }, Qt::BlockingQueuedConnection);
}

void FlakyRelayProxy::restore() {
    std::lock_guard<std::mutex> lock(worker_->mutex_);
    // Aborted connections do not come back, clients have to connect anew; datagrams flow again at
    // once.
    worker_->cut_ = false;
}

int FlakyRelayProxy::datagrams(Direction direction) const {
    int sum = 0;
    if (direction & ToRelay) sum += worker_->counts_[0];
    if (direction & FromRelay) sum += worker_->counts_[1];
    return sum;
}
