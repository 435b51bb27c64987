#include <limits>

#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include "networktestsupport.h"

using namespace nettest;
using nuvaro::standin::FramePlan;

namespace {

// The header is four bytes, command then payload length, both big-endian as QDataStream writes by
// default. writeRawData appends the payload as it is; streaming the QByteArray with << would put a
// second, 32-bit length in front of it. The length is cast to 16 bits, so a payload has to stay
// below 65536 bytes.
QByteArray frame(quint16 command, const QByteArray& payload) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << command << quint16(payload.size());
    out.writeRawData(payload.constData(), payload.size());
    return bytes;
}

// The C++ type of an argument fixes its width on the wire, hence quint64(0) or qint8(3) at the
// callers instead of bare literals. A QByteArray goes out as a 32-bit length and its bytes, a null
// one as the length ffffffff alone.
template <typename... Fields>
QByteArray payload(const Fields&... fields) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    (out << ... << fields);
    return bytes;
}

// With the cert "one" the payload takes 8 + 8 + 4 + 3 = 23 bytes and the frame 27. The opaque
// value comes back first in the logged contentCert entry, so a test can tell its answers apart.
QByteArray certAnswer(quint64 opaque, quint64 result, const QByteArray& cert) {
    return frame(0x8B5A, payload(opaque, result, cert));
}

QByteArray contourInfo(quint8 contour, const QMap<QString, QString>& settings, quint64 hash) {
    return frame(0x085E, payload(contour, settings, hash));
}

// The connection without a socket, reading frames from any device.
class ReaderProbe : public FrontendConnection {
public:
    // The probe is never connected; the tests only call readFrames on it, so it gets by with null
    // collaborators.
    ReaderProbe() : FrontendConnection(nullptr, nullptr, nullptr, nullptr) {}
    using FrontendConnection::readFrames;
};

}  // namespace

class TestFrontendReader : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void framesDispatchAlikeHoweverTheyArrive_data();
    void framesDispatchAlikeHoweverTheyArrive();
    void unknownIdDropsOnlyItself();
    void cutFrameDoesNotLeakIntoTheNextSession();
    void loginResultFields_data();
    void loginResultFields();
    void damagedInputIsHarmless();

private:
    // A TLS session without a login; the id of its session at the stand-in.
    quint64 openSession(Client& client);

    // Created once in initTestCase and used by all connected tests, so whatever one of them sets
    // on the server is still set for the next.
    std::unique_ptr<Standin> standin_;
};

void TestFrontendReader::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
}

// Returns 0 when the connection is not encrypted in time or no session is reported; callers check
// for that before sending. The spy exists before connectOnly, so an early signal is recorded too.
quint64 TestFrontendReader::openSession(Client& client) {
    QSignalSpy opened(&standin_->server, &FrontendServer::sessionOpened);
    client.connectOnly();
    // QSignalSpy::wait counts only emissions that arrive during the call. Without the isEmpty
    // check a session reported earlier would cost ten seconds and then look like a failure.
    if (!client.waitForConnectionState(ConnState::Encrypted) ||
        (opened.isEmpty() && !opened.wait(10000))) {
        return 0;
    }
    return opened.first().first().toULongLong();
}

void TestFrontendReader::framesDispatchAlikeHoweverTheyArrive_data() {
    // The first frame is 27 bytes long, so the chunk size decides where headers are split. Chunks
    // of 4 deliver the first header whole, but the second header starts at byte 27 and arrives as
    // one byte plus three.
    QTest::addColumn<int>("chunkBytes");
    QTest::newRow("coalesced") << 0;
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("two plus two") << 2;
    QTest::newRow("three at a time") << 3;
    QTest::newRow("header, then payload") << 4;
}

void TestFrontendReader::framesDispatchAlikeHoweverTheyArrive() {
    QFETCH(int, chunkBytes);
    Client client;
    const quint64 session = openSession(client);
    QVERIFY(session != 0);

    const QMap<QString, QString> settings{{"key", "value"}};
    // The 0x0816 frame is a bare header with length 0: the reader has to finish it without waiting
    // for more bytes and still find the next header.
    const QByteArray stream = certAnswer(1, 0, "one") + frame(0x0816, {}) +
                              contourInfo(0, settings, 7) + certAnswer(2, 5, QByteArray());
    standin_->server.setWriteChunking(chunkBytes, 1);
    standin_->server.sendRaw(session, stream);
    QVERIFY(client.log.waitFor("contentCert", 2));
    standin_->server.setWriteChunking(0);

    // The last cert was sent as a null QByteArray; it matches the empty one here because
    // QByteArray comparison treats null and empty as equal.
    QCOMPARE(client.log.of("contentCert"),
             (QList<QVariantList>{{1ULL, 0ULL, QByteArray("one")}, {2ULL, 5ULL, QByteArray("")}}));
    QCOMPARE(client.log.count("clientSettings"), 1);
    using Settings = QMap<QString, QString>;
    QCOMPARE(client.log.of("clientSettings").first().at(0).value<Settings>(), settings);
    // In arrival order.
    QByteArrayList order;
    for (const QByteArray& name : client.log.names()) {
        if (name == "contentCert" || name == "clientSettings") {
            order << name;
        }
    }
    QCOMPARE(order, (QByteArrayList{"contentCert", "clientSettings", "contentCert"}));
    QCOMPARE(client.connectionState(), ConnState::Encrypted);
}

// The header's length is all the reader has for stepping over a frame with an unknown command. If
// it skipped too few or too many of the ten bytes, the "after" answer would not be recognised.
void TestFrontendReader::unknownIdDropsOnlyItself() {
    Client client;
    const quint64 session = openSession(client);
    QVERIFY(session != 0);
    // Capturing starts before the send so that the line about the unknown command cannot be
    // missed.
    storagetest::LogCapture log;
    standin_->server.sendRaw(session, certAnswer(1, 0, "before") +
                                          frame(0x7777, QByteArray(10, '\x85')) +
                                          certAnswer(2, 0, "after"));
    QVERIFY(client.log.waitFor("contentCert", 2));
    QCOMPARE(client.log.of("contentCert").at(0).at(2).toByteArray(), QByteArray("before"));
    QCOMPARE(client.log.of("contentCert").at(1).at(2).toByteArray(), QByteArray("after"));
    bool logged = false;
    for (const QString& line : log.lines()) {
        logged = logged || (line.startsWith(QLatin1String("c.front.nt _frontEnd unknown command "
                                                          "rcvd from server 0x7777 len 10")));
    }
    QVERIFY2(logged, qPrintable(log.lines().join('\n')));
}

void TestFrontendReader::cutFrameDoesNotLeakIntoTheNextSession() {
    Client client;
    quint64 session = openSession(client);
    QVERIFY(session != 0);
    // The header and two bytes of the payload arrive, then the server closes.
    FramePlan cut;
    // Six bytes are the 4-byte header and 2 of the 21 payload bytes, so the reader is left waiting
    // for 19 more when the connection closes.
    cut.cutAfter = 6;
    cut.cutAction = FramePlan::CutAction::Close;
    cut.uses = 1;
    standin_->server.setFramePlan(0x8B5A, cut);
    standin_->server.pushFrame(session, 0x8B5A, payload(quint64(1), quint64(0), QByteArray("x")));
    QTRY_COMPARE(client.connectionState(), ConnState::Disconnected);
    standin_->server.clearFramePlans();

    client.log.clear();
    // The same client connects again. Had its reader kept the partial frame, the first bytes of
    // this session would be taken as the missing payload.
    session = openSession(client);
    QVERIFY(session != 0);
    standin_->server.sendRaw(session, certAnswer(2, 0, "fresh"));
    QVERIFY(client.log.waitFor("contentCert"));
    QCOMPARE(client.log.of("contentCert"),
             (QList<QVariantList>{{2ULL, 0ULL, QByteArray("fresh")}}));
}

void TestFrontendReader::loginResultFields_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<int>("devices");
    QTest::addColumn<QString>("textMark");
    QTest::addColumn<bool>("textMarkNull");

    // The fields are opaque, result, token, root flag, the root itself only if the flag is 1,
    // device count, server time and text mark. Every row carries kLoginOpaque and result 0, so
    // each is a successful answer to the pending login.
    const quint64 opaque = FrontendConnection::kLoginOpaque;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QTest::newRow("no root: the device count follows the flag")
        << payload(opaque, quint64(0), QByteArray("tok"), qint8(0), qint8(3), now,
                   QByteArray("mark"))
        << QByteArray() << 3 << "mark" << false;
    QTest::newRow("root") << payload(opaque, quint64(0), QByteArray("tok"), qint8(1),
                                     QByteArray("ROOT"), qint8(7), now, QByteArray("m"))
                          << QByteArray("ROOT") << 7 << "m" << false;
    // The explicit length 5 keeps the zero byte and "cd" in the array; without it the literal
    // would end at "ab" and the row would test nothing.
    QTest::newRow("text mark up to its zero byte")
        << payload(opaque, quint64(0), QByteArray("tok"), qint8(0), qint8(1), now,
                   QByteArray("ab\0cd", 5))
        << QByteArray() << 1 << "ab" << false;
    QTest::newRow("null text mark")
        << payload(opaque, quint64(0), QByteArray("tok"), qint8(0), qint8(1), now, QByteArray())
        << QByteArray() << 1 << QString() << true;
    // The difference would overflow: no offset is kept.
    QTest::newRow("server time out of range")
        << payload(opaque, quint64(0), QByteArray("tok"), qint8(0), qint8(1),
                   std::numeric_limits<qint64>::min(), QByteArray("m"))
        << QByteArray() << 1 << "m" << false;
}

void TestFrontendReader::loginResultFields() {
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, root);
    QFETCH(int, devices);
    QFETCH(QString, textMark);
    QFETCH(bool, textMarkNull);

    Client client;
    // A password login whose own result the stand-in withholds: the test's result answers it.
    standin_->withholdNext(0x8801);
    // The spy has to be in place before the login starts, since the session id needed for
    // pushFrame comes from its first signal.
    QSignalSpy opened(&standin_->server, &FrontendServer::sessionOpened);
    client.loginByPassword(QStringLiteral("reader"), QStringLiteral("pw"));
    QVERIFY(standin_->waitWithheld(0x8801));
    QTRY_VERIFY(!opened.isEmpty());
    standin_->server.pushFrame(opened.first().first().toULongLong(), 0x8801, payload);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    QCOMPARE(client.log.of("token"), (QList<QVariantList>{{QByteArray("tok")}}));
    QByteArray gotRoot;
    int gotDevices = -1;
    QString gotMark;
    qint64 delta = 0;
    client.run([&] {
        gotRoot = client.connection->getServerUntrustedRootCert();
        gotDevices = client.connection->getDeviceCount();
        gotMark = client.connection->getServerTextMark();
        delta = client.connection->getTimeDelta();
    });
    QCOMPARE(gotRoot, root);
    QCOMPARE(gotDevices, devices);
    QCOMPARE(gotMark, textMark);
    QCOMPARE(gotMark.isNull(), textMarkNull);
    // The server's time was taken just before: local minus server time is small and not negative.
    QVERIFY(delta >= 0 && delta < 60000);
}

void TestFrontendReader::damagedInputIsHarmless() {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    // Every frame the reader handles, and one it does not know.
    QByteArray loginOk;
    {
        QDataStream out(&loginOk, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << FrontendConnection::kLoginOpaque << quint64(0) << QByteArray("token") << qint8(1)
            << QByteArray("root") << qint8(3) << qint64(1700000000000) << QByteArray("mark");
    }
    const QByteArray valid =
        frame(0x0814, payload(QByteArray(32, 'n'))) + frame(0x8801, loginOk) +
        frame(0x8801, payload(FrontendConnection::kLoginOpaque,
                              FrontendConnection::kLoginBadPassword, QByteArray())) +
        contourInfo(1, {{"a", "b"}, {"c", "d"}}, 9) +
        frame(0x0827, payload(QByteArray("other device"))) + certAnswer(3, 0, "cert") +
        frame(0x0816, {}) + frame(0x1234, QByteArray(5, 'u'));

    // Each input gets a new probe, so an unfinished frame from one cannot affect the next. The
    // return value counts cert answers, of which the valid stream holds one.
    auto feed = [](const QByteArray& bytes) {
        ReaderProbe probe;
        int results = 0;
        QObject::connect(&probe, &FrontendConnectionInterface::callbackGetContentCertResult,
                         [&results] { ++results; });
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        probe.readFrames(buffer);
        return results;
    };
    QCOMPARE(feed(valid), 1);
    // Cuts the stream at every position, inside headers, lengths and values alike. The results are
    // ignored: the check is that readFrames returns.
    for (int length = 0; length < valid.size(); ++length) {
        feed(valid.left(length));
    }
    // The fixed seed gives the same 3000 inputs in each run, so a failure can be repeated.
    QRandomGenerator random(20240521);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = valid;
        const int changes = 1 + int(random.bounded(8));
        for (int i = 0; i < changes; ++i) {
            damaged[int(random.bounded(damaged.size()))] = char(random.bounded(256));
        }
        // Every third round also shortens the stream, which combines wrong lengths with missing
        // bytes.
        if (round % 3 == 0) {
            damaged.truncate(int(random.bounded(damaged.size())));
        }
        feed(damaged);
    }
    QLoggingCategory::setFilterRules(QString());
}

QTEST_GUILESS_MAIN(TestFrontendReader)
#include "tst_frontendreader.moc"
