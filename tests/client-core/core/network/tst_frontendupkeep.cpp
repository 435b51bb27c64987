#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QtTest>

#include "networktestsupport.h"

using namespace nettest;
using nuvaro::standin::ReceivedCommand;
using nuvaro::standin::SessionInfo;

namespace {

const QString kLogin = QStringLiteral("Carol.Example");
const QString kPassword = QStringLiteral("correct horse");
constexpr int kForegroundMs = 300;
constexpr int kBackgroundMs = 1000;
constexpr int kRevertMs = 1000;
constexpr int kKeepAliveMs = 300;
constexpr int kSilenceMs = 1500;

// The connection with its upkeep in reach of the test; every call runs on its thread.
class UpkeepProbe : public FrontendConnection {
public:
    using FrontendConnection::connectingControlState;
    using FrontendConnection::FrontendConnection;
    using FrontendConnection::setConnectingControlState;

    bool reconnectTimerActive() const { return reconnectTimer() && reconnectTimer()->isActive(); }
    int reconnectPeriod() const { return reconnectTimer() ? reconnectTimer()->interval() : -1; }
    int tcpUserTimeout() const {
        unsigned int value = 0;
        socklen_t size = sizeof(value);
        if (!socket() || ::getsockopt(int(socket()->socketDescriptor()), IPPROTO_TCP,
                                      TCP_USER_TIMEOUT, &value, &size) != 0) {
            return -1;
        }
        return int(value);
    }
};

// Client states with the time they were emitted, taken on the connection's thread.
class StateClock {
public:
    explicit StateClock(FrontendConnectionInterface* connection) {
        clock_.start();
        connection_ =
            QObject::connect(connection, &FrontendConnectionInterface::callbackStateChanged,
                             [this](FrontendConnectionInterface::FrontendConnectionState state) {
                                 QMutexLocker locker(&lock_);
                                 entries_ << qMakePair(clock_.elapsed(), int(state));
                             });
    }
    ~StateClock() { QObject::disconnect(connection_); }
    qint64 now() const { return clock_.elapsed(); }
    // Times the state was entered at or after from (host lookup and connecting both report
    // ClientConnecting: one entry).
    QList<qint64> timesOf(int state, qint64 from = 0) {
        QMutexLocker locker(&lock_);
        QList<qint64> times;
        int previous = -2;
        for (const auto& entry : qAsConst(entries_)) {
            if (entry.second == state && previous != state && entry.first >= from) {
                times << entry.first;
            }
            previous = entry.second;
        }
        return times;
    }
    // The states entered at or after from, repeats folded.
    QList<int> statesSince(qint64 from) {
        QMutexLocker locker(&lock_);
        QList<int> states;
        for (const auto& entry : qAsConst(entries_)) {
            if (entry.first >= from && (states.isEmpty() || states.last() != entry.second)) {
                states << entry.second;
            }
        }
        return states;
    }

private:
    QElapsedTimer clock_;
    QMetaObject::Connection connection_;
    QMutex lock_;
    QList<QPair<qint64, int>> entries_;
};

QList<qint64> gaps(const QList<qint64>& times) {
    QList<qint64> result;
    for (int i = 1; i < times.size(); ++i) {
        result << times.at(i) - times.at(i - 1);
    }
    return result;
}

// Connects to 127.0.0.1 at port until the listener's accept queue is full: the kernel then
// drops every further SYN, as a network that has gone away without a word does.
class FullAcceptQueue {
public:
    explicit FullAcceptQueue(quint16 port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 1000 && !full_; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            if (fd < 0) {
                return;
            }
            fds_ << fd;
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
                continue;
            }
            pollfd waiting{fd, POLLOUT, 0};
            // A connect the queue takes completes at once on the loopback.
            full_ = ::poll(&waiting, 1, 300) == 0;
        }
    }
    ~FullAcceptQueue() {
        for (int fd : qAsConst(fds_)) {
            ::close(fd);
        }
    }
    bool isFull() const { return full_; }

private:
    QList<int> fds_;
    bool full_ = false;
};

QString describe(const QList<qint64>& values) {
    QStringList texts;
    for (qint64 value : values) {
        texts << QString::number(value);
    }
    return texts.join(QLatin1Char(' '));
}

}  // namespace

using ProbeClient = BasicClient<UpkeepProbe>;

class TestFrontendUpkeep : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void randomizedPeriod_data();
    void randomizedPeriod();
    void reconnectsWhileTheServerIsAway();
    void reconnectsAfterAConnectNothingAnswers();
    void reconnectsAfterAConnectWhosePacketsAreLost();
    void reconnectsAfterASessionWithoutNonce();
    void stopTryingAndTheForeground();
    void lostCertificateSession_data();
    void lostCertificateSession();
    void keepAlivesOutliveTheIdleClose();
    void unreadableStreamIsDroppedAndRemade_data();
    void unreadableStreamIsDroppedAndRemade();
    void silenceCountsWhereKeepAlivesAreAnswered();
    void networkChangeWhileOnlineConnectsOnce();
    void networkChangeIgnored_data();
    void networkChangeIgnored();
    void networkDownAbortsTheSession();
    void controlStateFallsBackToIdle();

private:
    // A client online by certificate; its upkeep clock starts before the connect.
    std::unique_ptr<ProbeClient> online(std::unique_ptr<StateClock>* clock,
                                        std::shared_ptr<TestPlatform> platform = nullptr);
    quint64 certificateSessionId() const;
    template <typename T>
    T onConnection(ProbeClient& client, std::function<T(UpkeepProbe&)> read) {
        T value{};
        client.run([&] { value = read(*client.connection); });
        return value;
    }

    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestFrontendUpkeep::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0xC0FFEE);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

void TestFrontendUpkeep::init() {
    FrontendConnection::foregroundReconnectPeriodMs = kForegroundMs;
    FrontendConnection::backgroundReconnectPeriodMs = kBackgroundMs;
    FrontendConnection::controlStateRevertMs = kRevertMs;
    FrontendConnection::keepAliveIntervalMs = kKeepAliveMs;
    FrontendConnection::silenceLimitMs = kSilenceMs;
    standin_->server.setIdleTimeout(25000);
    standin_->server.setReadingStopped(false);
    standin_->server.setAcceptingPaused(false);
    standin_->server.setSendNonce(true);
    standin_->server.clearFramePlans();
    QVERIFY(standin_->server.resumeListening());
    standin_->server.abortAllSessions();
    QTRY_VERIFY(standin_->server.sessions().isEmpty());
    standin_->server.clearLog();
}

std::unique_ptr<ProbeClient> TestFrontendUpkeep::online(std::unique_ptr<StateClock>* clock,
                                                        std::shared_ptr<TestPlatform> platform) {
    auto client = std::make_unique<ProbeClient>(3000, platform);
    *clock = std::make_unique<StateClock>(client->connection.get());
    client->loginByCertificate(kLogin, keys_);
    if (!client->waitForConnectionState(ConnState::LoggedInByCertificate)) {
        return nullptr;
    }
    return client;
}

quint64 TestFrontendUpkeep::certificateSessionId() const {
    for (const SessionInfo& info : standin_->server.sessions()) {
        if (info.state == SessionInfo::State::LoggedInByCertificate) {
            return info.id;
        }
    }
    return 0;
}

void TestFrontendUpkeep::randomizedPeriod_data() {
    QTest::addColumn<int>("period");
    QTest::addColumn<quint32>("random");
    QTest::addColumn<int>("expected");
    QTest::newRow("lowest draw") << 10000 << 0u << 5000;
    QTest::newRow("middle draw") << 10000 << 0x80000000u << 7500;
    QTest::newRow("highest draw stays below the period") << 10000 << 0xFFFFFFFFu << 9999;
    QTest::newRow("odd period, highest draw") << 1001 << 0xFFFFFFFFu << 1000;
}

void TestFrontendUpkeep::randomizedPeriod() {
    QFETCH(int, period);
    QFETCH(quint32, random);
    QFETCH(int, expected);
    QCOMPARE(FrontendConnection::randomizedPeriod(period, random), expected);
}

void TestFrontendUpkeep::reconnectsWhileTheServerIsAway() {
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock);
    QVERIFY(client);

    standin_->server.stopListening();
    const qint64 dropped = clock->now();
    standin_->server.abortAllSessions();
    // Foreground: a connect every period until the server is back.
    QTRY_VERIFY_WITH_TIMEOUT(clock->timesOf(State::ClientConnecting, dropped).size() >= 4, 10000);
    const QList<qint64> foreground = gaps(clock->timesOf(State::ClientConnecting, dropped));
    for (qint64 gap : foreground) {
        QVERIFY2(gap >= kForegroundMs * 9 / 10, qPrintable(describe(foreground)));
    }
    QCOMPARE(onConnection<int>(*client, [](UpkeepProbe& c) { return c.reconnectPeriod(); }),
             kForegroundMs);

    // Background: each start draws a period in [half, whole) and the timer repeats it.
    client->run([&] { client->connection->backgroundReconnectiongMode(); });
    const qint64 background = clock->now();
    for (int i = 0; i < 3; ++i) {
        const int period =
            onConnection<int>(*client, [](UpkeepProbe& c) { return c.reconnectPeriod(); });
        QVERIFY2(period >= kBackgroundMs / 2 && period < kBackgroundMs,
                 qPrintable(QString::number(period)));
        const int seen = clock->timesOf(State::ClientConnecting, background).size();
        QTRY_VERIFY_WITH_TIMEOUT(clock->timesOf(State::ClientConnecting, background).size() > seen,
                                 10000);
    }
    const QList<qint64> slow = gaps(clock->timesOf(State::ClientConnecting, background));
    for (qint64 gap : slow) {
        QVERIFY2(gap >= kBackgroundMs / 2 * 9 / 10, qPrintable(describe(slow)));
    }

    QVERIFY(standin_->server.resumeListening());
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("connection").count(5) == 2, 10000);
    QTRY_VERIFY(client->isOnline());
    QVERIFY(!onConnection<bool>(*client, [](UpkeepProbe& c) { return c.reconnectTimerActive(); }));
}

// A server that has stopped still lets the kernel take TCP connects. The connect timer stops at
// the TCP connect; once the watchdog gives the silent connect up, connecting goes on.
void TestFrontendUpkeep::reconnectsAfterAConnectNothingAnswers() {
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock);
    QVERIFY(client);

    standin_->server.setAcceptingPaused(true);
    const qint64 dropped = clock->now();
    standin_->server.abortAllSessions();
    QTRY_VERIFY_WITH_TIMEOUT(clock->timesOf(State::ClientTcpConnected, dropped).size() >= 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(clock->timesOf(State::ClientConnecting, dropped).size() >= 2, 10000);
    QVERIFY(!client->isOnline());

    standin_->server.setAcceptingPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(client->isOnline(), 15000);
}

// A connect whose packets are lost waits for the kernel's own retries, seconds apart and growing.
// Once the watchdog gives it up, it is over: the next tick connects afresh, and the connect made
// once the way is clear goes through.
void TestFrontendUpkeep::reconnectsAfterAConnectWhosePacketsAreLost() {
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock);
    QVERIFY(client);

    standin_->server.setAcceptingPaused(true);
    auto lost = std::make_unique<FullAcceptQueue>(standin_->server.port());
    QVERIFY(lost->isFull());
    const qint64 dropped = clock->now();
    standin_->server.abortAllSessions();
    QTRY_VERIFY_WITH_TIMEOUT(clock->timesOf(State::ClientConnecting, dropped).size() >= 2, 10000);
    QCOMPARE(clock->timesOf(State::ClientTcpConnected, dropped).size(), 0);
    QVERIFY(!client->isOnline());

    lost.reset();
    standin_->server.setAcceptingPaused(false);
    QTRY_VERIFY_WITH_TIMEOUT(client->isOnline(), 15000);
}

// A server that answers TLS and sends no nonce leaves a session that cannot log in. Once the
// watchdog gives it up, a session by certificate connects again, as after any lost session, and
// is online once nonces come.
void TestFrontendUpkeep::reconnectsAfterASessionWithoutNonce() {
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock);
    QVERIFY(client);

    standin_->server.setSendNonce(false);
    const qint64 dropped = clock->now();
    standin_->server.abortAllSessions();
    QTRY_VERIFY_WITH_TIMEOUT(clock->timesOf(State::ClientEncrypted, dropped).size() >= 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(clock->timesOf(State::ClientEncrypted, dropped).size() >= 2, 10000);
    QVERIFY(!client->isOnline());

    standin_->server.setSendNonce(true);
    QTRY_VERIFY_WITH_TIMEOUT(client->isOnline(), 15000);
}

void TestFrontendUpkeep::stopTryingAndTheForeground() {
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock);
    QVERIFY(client);
    auto timerActive = [&] {
        return onConnection<bool>(*client, [](UpkeepProbe& c) { return c.reconnectTimerActive(); });
    };

    // With a session these only note the mode.
    client->run([&] { client->connection->connectAndStartReconnectingIfNeed(); });
    client->run([&] { client->connection->backgroundReconnectiongMode(); });
    QVERIFY(!timerActive());
    QCOMPARE(client->clientState(), State::ClientOnline);

    client->run([&] { client->connection->disconnectAndStopTrying(); });
    QCOMPARE(client->clientState(), State::ClientDisconnected);
    QVERIFY(!timerActive());
    const qint64 stopped = clock->now();
    QTest::qWait(3 * kForegroundMs);
    QVERIFY(clock->timesOf(State::ClientConnecting, stopped).isEmpty());
    // In the background a stopped timer stays stopped.
    client->run([&] { client->connection->backgroundReconnectiongMode(); });
    QVERIFY(!timerActive());

    const qint64 asked = clock->now();
    client->run([&] { client->connection->connectAndStartReconnectingIfNeed(); });
    QVERIFY(timerActive());
    QTRY_VERIFY(!clock->timesOf(State::ClientConnecting, asked).isEmpty());
    QVERIFY(clock->timesOf(State::ClientConnecting, asked).first() - asked >=
            kForegroundMs * 9 / 10);
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("connection").count(5) == 2, 10000);
}

void TestFrontendUpkeep::lostCertificateSession_data() {
    QTest::addColumn<bool>("reset");
    QTest::newRow("server closes") << false;
    QTest::newRow("server resets") << true;
}

void TestFrontendUpkeep::lostCertificateSession() {
    QFETCH(bool, reset);
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock);
    QVERIFY(client);
    const quint64 session = certificateSessionId();
    QVERIFY(session != 0);

    const qint64 dropped = clock->now();
    if (reset) {
        standin_->server.resetSession(session);
    } else {
        standin_->server.closeSession(session);
    }
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("connection").count(5) == 2, 10000);
    // The error, the unconnected state once (closing and unconnected both follow it), then the
    // reconnect timer's connect and the login.
    QCOMPARE(
        clock->statesSince(dropped),
        (QList<int>{State::ClientSocketError, State::ClientDisconnected, State::ClientConnecting,
                    State::ClientTcpConnected, State::ClientEncrypted, State::ClientOnline}));
    QCOMPARE(client->log.firstArgs("onlineStatus"), QList<qint64>{0});
    const QList<qint64> connecting = clock->timesOf(State::ClientConnecting, dropped);
    const QList<qint64> down = clock->timesOf(State::ClientDisconnected, dropped);
    QVERIFY(connecting.first() - down.first() >= kForegroundMs * 9 / 10);
    QTRY_VERIFY(client->isOnline());
}

void TestFrontendUpkeep::keepAlivesOutliveTheIdleClose() {
    constexpr int kIdleMs = 1000;
    standin_->server.setIdleTimeout(kIdleMs);
    ProbeClient client;
    StateClock states(client.connection.get());
    QList<qint64> keepAlives;
    const QMetaObject::Connection watch =
        connect(&standin_->server, &nuvaro::standin::FrontendServer::commandReceived, this,
                [&](const ReceivedCommand& command) {
                    if (command.command == 0x0815) {
                        keepAlives << states.now();
                    }
                });
    // No login: keep-alives run from TCP connect on, whatever the session reached.
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    QTRY_VERIFY_WITH_TIMEOUT(keepAlives.size() >= 8, 10000);
    disconnect(watch);

    const QList<qint64> tcpConnected = states.timesOf(State::ClientTcpConnected);
    QCOMPARE(tcpConnected.size(), 1);
    QVERIFY(keepAlives.first() - tcpConnected.first() >= kKeepAliveMs * 8 / 10);
    for (qint64 gap : gaps(keepAlives)) {
        QVERIFY2(gap >= kKeepAliveMs * 8 / 10, qPrintable(describe(gaps(keepAlives))));
    }
    QVERIFY(keepAlives.last() - keepAlives.first() > 2 * kIdleMs);
    // Still the first session: the server's idle close never struck.
    QVERIFY(states.timesOf(State::ClientDisconnected).isEmpty());
    QCOMPARE(client.clientState(), State::ClientEncrypted);
    QCOMPARE(standin_->server.sessions().size(), 1);
    // A peer that stops acknowledging ends the session within this time.
    QCOMPARE(onConnection<int>(client, [](UpkeepProbe& c) { return c.tcpUserTimeout(); }),
             FrontendConnection::tcpUserTimeoutMs);
}

void TestFrontendUpkeep::unreadableStreamIsDroppedAndRemade_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A header that promises a whole frame, and then nothing.
    QTest::newRow("stalled frame") << QByteArray::fromHex("8b5affff") + QByteArray(10, 'x');
    QByteArray garbage(64 * 1024, Qt::Uninitialized);
    QRandomGenerator random(159);
    for (char& c : garbage) {
        c = char(random.bounded(256));
    }
    QTest::newRow("garbage") << garbage;
}

void TestFrontendUpkeep::unreadableStreamIsDroppedAndRemade() {
    QFETCH(QByteArray, bytes);
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock);
    QVERIFY(client);
    const quint64 session = certificateSessionId();
    QVERIFY(session != 0);

    const qint64 sent = clock->now();
    standin_->server.sendRaw(session, bytes);
    // Keep-alive answers go on arriving; they do not make the stream readable again.
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("connection").count(5) == 2, 15000);
    const QList<qint64> down = clock->timesOf(State::ClientDisconnected, sent);
    QVERIFY(!down.isEmpty());
    QVERIFY2(down.first() - sent >= kSilenceMs - kKeepAliveMs,
             qPrintable(QString::number(down.first() - sent)));
    QTRY_VERIFY(client->isOnline());
    QCOMPARE(client->clientState(), State::ClientOnline);
    // The new session reads frames again.
    client->log.clear();
    client->run([&] { client->connection->sendGetContentCert(0); });
    QVERIFY(client->log.waitFor("contentCert"));
}

void TestFrontendUpkeep::silenceCountsWhereKeepAlivesAreAnswered() {
    // A server that never answers keep-alives (it need not): a quiet session stays.
    nuvaro::standin::FramePlan withheld;
    withheld.repeat = 0;
    standin_->server.setFramePlan(0x0816, withheld);
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock);
    QVERIFY(client);
    const quint64 session = certificateSessionId();
    const auto keepAlives = [&] {
        int count = 0;
        for (const ReceivedCommand& c : standin_->received(0x0815)) {
            if (c.sessionId == session) ++count;
        }
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(keepAlives() * kKeepAliveMs > 3 * kSilenceMs, 15000);
    QVERIFY(clock->timesOf(State::ClientDisconnected).isEmpty());
    QCOMPARE(certificateSessionId(), session);

    // Once answered, a server that stops reading and answering is left.
    standin_->server.clearFramePlans();
    const int before = keepAlives();
    QTRY_VERIFY_WITH_TIMEOUT(keepAlives() >= before + 2, 10000);
    standin_->server.setReadingStopped(true);
    QTRY_VERIFY_WITH_TIMEOUT(!clock->timesOf(State::ClientDisconnected).isEmpty(), 15000);
    standin_->server.setReadingStopped(false);
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("connection").count(5) == 2, 15000);
    QTRY_VERIFY(client->isOnline());
}

void TestFrontendUpkeep::networkChangeWhileOnlineConnectsOnce() {
    auto platform = std::make_shared<TestPlatform>();
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock, platform);
    QVERIFY(client);
    QVERIFY(client->networkManager->networkReachable());

    // The reconnect timer, slowed to a minute, cannot be what connects here.
    FrontendConnection::foregroundReconnectPeriodMs = 60000;
    const qint64 changed = clock->now();
    emit client->networkManager->callbackMustReconnect();
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("connection").count(5) == 2, 10000);
    QCOMPARE(clock->statesSince(changed),
             (QList<int>{State::ClientDisconnected, State::ClientConnecting,
                         State::ClientTcpConnected, State::ClientEncrypted, State::ClientOnline}));
    QCOMPARE(standin_->server.logins().size(), 2);

    // A later loss finds no connect waiting on the socket.
    const qint64 lost = clock->now();
    standin_->server.closeSession(certificateSessionId());
    QTRY_VERIFY(!clock->timesOf(State::ClientDisconnected, lost).isEmpty());
    QTest::qWait(3 * kForegroundMs);
    QVERIFY(clock->timesOf(State::ClientConnecting, lost).isEmpty());
}

void TestFrontendUpkeep::networkChangeIgnored_data() {
    QTest::addColumn<bool>("password");
    QTest::newRow("password session") << true;
    QTest::newRow("a connect being arranged") << false;
}

void TestFrontendUpkeep::networkChangeIgnored() {
    QFETCH(bool, password);
    auto platform = std::make_shared<TestPlatform>();
    ProbeClient client(3000, platform);
    StateClock clock(client.connection.get());
    if (password) {
        client.loginByPassword(kLogin, kPassword);
        QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    } else {
        client.loginByCertificate(kLogin, keys_);
        QVERIFY(client.waitForConnectionState(ConnState::LoggedInByCertificate));
        client.run([&] {
            client.connection->setConnectingControlState(FrontendConnection::ControlReconnecting);
        });
    }
    const FrontendConnectionInterface::FrontendConnectionState before = client.clientState();
    const qint64 changed = clock.now();
    emit client.networkManager->callbackMustReconnect();
    client.run([] {});
    QTest::qWait(2 * kForegroundMs);
    QCOMPARE(client.clientState(), before);
    QVERIFY(clock.statesSince(changed).isEmpty());
    QCOMPARE(standin_->server.sessions().size(), 1);
}

void TestFrontendUpkeep::networkDownAbortsTheSession() {
    auto platform = std::make_shared<TestPlatform>();
    std::unique_ptr<StateClock> clock;
    auto client = online(&clock, platform);
    QVERIFY(client);
    const qint64 down = clock->now();
    platform->reportOffline();
    QTRY_VERIFY(!clock->timesOf(State::ClientDisconnected, down).isEmpty());
    QVERIFY(!client->networkManager->networkReachable());
    QTRY_VERIFY(!client->isOnline());
    // Loopback still works: the reconnect timer brings the session back.
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("connection").count(5) == 2, 10000);
}

void TestFrontendUpkeep::controlStateFallsBackToIdle() {
    ProbeClient client;
    auto state = [&] {
        return onConnection<int>(client, [](UpkeepProbe& c) { return c.connectingControlState(); });
    };
    QCOMPARE(state(), int(FrontendConnection::ControlNone));

    QElapsedTimer clock;
    clock.start();
    client.run([&] {
        client.connection->setConnectingControlState(FrontendConnection::ControlNeedReconnect);
    });
    QCOMPARE(state(), int(FrontendConnection::ControlNeedReconnect));
    QTRY_COMPARE_WITH_TIMEOUT(state(), int(FrontendConnection::ControlIdle), 5000);
    QVERIFY(clock.elapsed() >= kRevertMs * 9 / 10);

    // A change in between holds until its own delay has passed.
    clock.restart();
    client.run([&] {
        client.connection->setConnectingControlState(FrontendConnection::ControlNeedReconnect);
    });
    QTest::qWait(kRevertMs * 4 / 10);
    QElapsedTimer second;
    second.start();
    client.run([&] {
        client.connection->setConnectingControlState(FrontendConnection::ControlReconnecting);
    });
    QTest::qWait(kRevertMs - int(clock.elapsed()) + kRevertMs / 10);
    QCOMPARE(state(), int(FrontendConnection::ControlReconnecting));
    QTRY_COMPARE_WITH_TIMEOUT(state(), int(FrontendConnection::ControlIdle), 5000);
    QVERIFY(second.elapsed() >= kRevertMs * 9 / 10);
}

QTEST_GUILESS_MAIN(TestFrontendUpkeep)
#include "tst_frontendupkeep.moc"
