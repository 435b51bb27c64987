#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "networktestsupport.h"
#include "standin/multipart.h"

using namespace nettest;
using nuvaro::standin::Chunk;
using nuvaro::standin::ReceivedCommand;

namespace {

const QString kLogin = QStringLiteral("dave");
const QString kPassword = QStringLiteral("multi part");
constexpr quint16 kErrorInfo = 0x0A14;
const QString kQueueTick = QStringLiteral("Socket send buffer is empty, sending next packet");

// A report whose request payload (the JSON as one byte array) has exactly this size.
MessagingErrorInfo reportOfPayloadSize(int payloadSize, const QString& text = "decrypt") {
    MessagingErrorInfo info;
    info.type = MessagingErrorInfo::DecryptionError;
    info.errorText = text;
    info.senderHash = QByteArray(32, '\x5a');
    info.gchatId = 17;
    const int base = 4 + info.toJsonData().size();
    info.debugDataJson = QString(payloadSize - base, QLatin1Char('x'));
    return info;
}

QList<Chunk> chunksOf(const QList<ReceivedCommand>& frames) {
    QList<Chunk> chunks;
    for (const ReceivedCommand& frame : frames) {
        chunks << nuvaro::standin::readChunk(frame.payload).value_or(Chunk{0, 99, "unreadable"});
    }
    return chunks;
}

QList<int> partsOf(const QList<Chunk>& chunks) {
    QList<int> parts;
    for (const Chunk& chunk : chunks) {
        parts << chunk.part;
    }
    return parts;
}

int count(const QStringList& lines, const QString& part) {
    int n = 0;
    for (const QString& line : lines) {
        n += line.contains(part) ? 1 : 0;
    }
    return n;
}

}  // namespace

class TestFrontendMultipart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void payloadsAreSplit_data();
    void payloadsAreSplit();
    void tooLargeIsNotSent();
    void secondRequestGoesAheadOfTheFirstsRest();
    void queueWaitsForAReader();
    void endedRequestSendsNoMoreChunks_data();
    void endedRequestSendsNoMoreChunks();
    void lostSessionLeavesNothingForTheNext();
    void refusedWhileNotOnline();

private:
    std::unique_ptr<Client> onlineClient(int commandTimeoutMs = 30000);
    quint64 sendReport(Client& client, const MessagingErrorInfo& info);
    // (opaque, result) of each error report result, in order.
    static QList<QPair<quint64, quint64>> results(const Client& client);

    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestFrontendMultipart::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0xD00D);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

void TestFrontendMultipart::init() {
    standin_->server.setReadingStopped(false);
    standin_->server.clearLog();
}

std::unique_ptr<Client> TestFrontendMultipart::onlineClient(int commandTimeoutMs) {
    auto client = std::make_unique<Client>(commandTimeoutMs);
    client->log.watch(client->connection.get(),
                      &FrontendConnectionInterface::callbackSendMessagingErrorInfoResult, "report");
    client->loginByCertificate(kLogin, keys_);
    if (!client->waitForConnectionState(ConnState::LoggedInByCertificate) ||
        !client->log.waitFor("contentCert")) {
        return nullptr;
    }
    standin_->server.clearLog();
    return client;
}

quint64 TestFrontendMultipart::sendReport(Client& client, const MessagingErrorInfo& info) {
    const quint64 opaque = client.connection->getUniqueOpaque();
    client.run(
        [&client, opaque, info] { client.connection->sendMessagingErrorInfo(opaque, info); });
    return opaque;
}

QList<QPair<quint64, quint64>> TestFrontendMultipart::results(const Client& client) {
    QList<QPair<quint64, quint64>> list;
    for (const QVariantList& args : client.log.of("report")) {
        list << qMakePair(args.at(0).toULongLong(), args.at(1).toULongLong());
    }
    return list;
}

void TestFrontendMultipart::payloadsAreSplit_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("parts");
    QTest::addColumn<int>("lastChunk");

    QTest::newRow("one frame") << 64999 << QList<int>{-1} << 64999;
    QTest::newRow("one chunk, the last") << 65000 << QList<int>{127} << 65000;
    QTest::newRow("two chunks") << 100000 << QList<int>{0, 127} << 35000;
    QTest::newRow("two chunks and a byte") << 130001 << QList<int>{0, 1, 127} << 1;
    QList<int> most;
    for (int part = 0; part <= 125; ++part) {
        most << part;
    }
    most << 127;
    QTest::newRow("the largest") << 8254999 << most << 64999;
}

void TestFrontendMultipart::payloadsAreSplit() {
    QFETCH(int, size);
    QFETCH(QList<int>, parts);
    QFETCH(int, lastChunk);
    const auto client = onlineClient();
    QVERIFY(client);
    const MessagingErrorInfo info = reportOfPayloadSize(size);

    storagetest::LogCapture log;
    const quint64 opaque = sendReport(*client, info);
    QVERIFY(client->log.waitFor("report", 1, 30000));
    QCOMPARE(results(*client), (QList<QPair<quint64, quint64>>{{opaque, 0}}));

    const QList<Chunk> chunks = chunksOf(standin_->received(kErrorInfo));
    QCOMPARE(partsOf(chunks), parts);
    for (int i = 0; i < chunks.size(); ++i) {
        QCOMPARE(chunks.at(i).opaque, opaque);
        QCOMPARE(chunks.at(i).bytes.size(), i + 1 < chunks.size() ? 65000 : lastChunk);
    }
    // The first chunk of a split payload leaves at once; each of the others takes a tick of the
    // queue, and one more tick finds it empty.
    const int queued = size <= 64999 ? 0 : parts.size() - (parts.first() == 0 ? 1 : 0);
    QTRY_COMPARE(count(log.lines(), kQueueTick), queued == 0 ? 0 : queued + 1);
    QCOMPARE(count(log.lines(), QStringLiteral("Queueing data part")),
             size <= 64999 ? 0 : parts.size());

    // The server joined what was sent.
    const QList<QByteArray> reports = standin_->control().messagingErrorReports(kLogin);
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last(), info.toJsonData());
}

void TestFrontendMultipart::tooLargeIsNotSent() {
    const auto client = onlineClient();
    QVERIFY(client);
    storagetest::LogCapture log;
    const quint64 opaque = sendReport(*client, reportOfPayloadSize(8254999 + 1));
    QVERIFY(client->log.waitFor("report"));
    QCOMPARE(results(*client), (QList<QPair<quint64, quint64>>{{opaque, kResultTooLarge}}));
    QVERIFY(log.contains(QStringLiteral(" Packet too large! command = 0xa14")));
    bool waiting = true;
    client->run([&] { waiting = client->connection->isWaiting(opaque); });
    QVERIFY(!waiting);
    // A later request shows that nothing of it went out before.
    const quint64 next = sendReport(*client, reportOfPayloadSize(100));
    QVERIFY(client->log.waitFor("report", 2));
    const QList<Chunk> chunks = chunksOf(standin_->received(kErrorInfo));
    QCOMPARE(chunks.size(), 1);
    QCOMPARE(chunks.first().opaque, next);
}

void TestFrontendMultipart::secondRequestGoesAheadOfTheFirstsRest() {
    const auto client = onlineClient();
    QVERIFY(client);
    const MessagingErrorInfo first = reportOfPayloadSize(130001, "first");
    const MessagingErrorInfo second = reportOfPayloadSize(130001, "second");
    const quint64 a = client->connection->getUniqueOpaque();
    const quint64 b = client->connection->getUniqueOpaque();
    client->run([&] {
        client->connection->sendMessagingErrorInfo(a, first);
        client->connection->sendMessagingErrorInfo(b, second);
    });
    QVERIFY(client->log.waitFor("report", 2));
    QCOMPARE(results(*client), (QList<QPair<quint64, quint64>>{{a, 0}, {b, 0}}));

    QList<QPair<quint64, int>> order;
    for (const Chunk& chunk : chunksOf(standin_->received(kErrorInfo))) {
        order << qMakePair(chunk.opaque, int(chunk.part));
    }
    QCOMPARE(order,
             (QList<QPair<quint64, int>>{{a, 0}, {b, 0}, {a, 1}, {a, 127}, {b, 1}, {b, 127}}));
    const QList<QByteArray> reports = standin_->control().messagingErrorReports(kLogin);
    QCOMPARE(reports.mid(reports.size() - 2),
             (QList<QByteArray>{first.toJsonData(), second.toJsonData()}));
}

void TestFrontendMultipart::queueWaitsForAReader() {
    const auto client = onlineClient();
    QVERIFY(client);
    const int chunkCount = 40;
    const MessagingErrorInfo info = reportOfPayloadSize(chunkCount * 65000 - 10);

    standin_->server.setReadingStopped(true);
    storagetest::LogCapture log;
    const quint64 opaque = sendReport(*client, info);
    // Unhindered the queue would be through in under a second (a chunk each 20 ms tick).
    QTest::qWait(2000);
    const int sentWhileStopped = count(log.lines(), kQueueTick);
    QVERIFY2(sentWhileStopped < chunkCount / 2, qPrintable(QString::number(sentWhileStopped)));
    QVERIFY(standin_->received(kErrorInfo).isEmpty());

    standin_->server.setReadingStopped(false);
    QVERIFY(client->log.waitFor("report", 1, 20000));
    QCOMPARE(results(*client), (QList<QPair<quint64, quint64>>{{opaque, 0}}));
    const QList<Chunk> chunks = chunksOf(standin_->received(kErrorInfo));
    QCOMPARE(chunks.size(), chunkCount);
    QCOMPARE(chunks.last().part, qint8(127));
    QCOMPARE(standin_->control().messagingErrorReports(kLogin).last(), info.toJsonData());
}

void TestFrontendMultipart::endedRequestSendsNoMoreChunks_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << true;
    QTest::newRow("timed out") << false;
}

void TestFrontendMultipart::endedRequestSendsNoMoreChunks() {
    QFETCH(bool, cancel);
    const auto client = onlineClient(cancel ? 30000 : 800);
    QVERIFY(client);
    standin_->server.setReadingStopped(true);
    const quint64 ended = sendReport(*client, reportOfPayloadSize(40 * 65000));
    if (cancel) {
        QTest::qWait(500);
        client->run([&] { client->connection->cancelRequests({ended}); });
    } else {
        QVERIFY(client->log.waitFor("report"));
        QCOMPARE(results(*client), (QList<QPair<quint64, quint64>>{{ended, kResultTimeout}}));
    }
    standin_->server.setReadingStopped(false);
    // A later request's last chunk queues behind whatever is left of the ended one.
    client->run([] { FrontendConnection::commandTimeout = 30000; });
    const quint64 later = sendReport(*client, reportOfPayloadSize(130001));
    QTRY_VERIFY_WITH_TIMEOUT(results(*client).contains(qMakePair(later, quint64(0))), 20000);

    int endedChunks = 0;
    for (const Chunk& chunk : chunksOf(standin_->received(kErrorInfo))) {
        QVERIFY(chunk.opaque == ended || chunk.opaque == later);
        endedChunks += chunk.opaque == ended ? 1 : 0;
    }
    QVERIFY2(endedChunks > 0 && endedChunks < 40, qPrintable(QString::number(endedChunks)));
    QCOMPARE(standin_->server.joinedRequests(kErrorInfo).size(), 1);
}

void TestFrontendMultipart::lostSessionLeavesNothingForTheNext() {
    const auto client = onlineClient();
    QVERIFY(client);
    standin_->server.setReadingStopped(true);
    const quint64 lost = sendReport(*client, reportOfPayloadSize(40 * 65000));
    QTest::qWait(500);
    standin_->server.abortAllSessions();
    QTRY_COMPARE(results(*client), (QList<QPair<quint64, quint64>>{{lost, kResultCancelled}}));
    QTRY_COMPARE(client->connectionState(), ConnState::Disconnected);
    standin_->server.setReadingStopped(false);
    standin_->server.clearLog();

    client->log.clear();
    client->loginByCertificate(kLogin, keys_);
    QVERIFY(client->waitForConnectionState(ConnState::LoggedInByCertificate));
    const quint64 next = sendReport(*client, reportOfPayloadSize(130001));
    QVERIFY(client->log.waitFor("report", 1, 20000));
    QCOMPARE(results(*client), (QList<QPair<quint64, quint64>>{{next, 0}}));
    const QList<Chunk> chunks = chunksOf(standin_->received(kErrorInfo));
    QCOMPARE(partsOf(chunks), (QList<int>{0, 1, 127}));
    for (const Chunk& chunk : chunks) {
        QCOMPARE(chunk.opaque, next);
    }
}

void TestFrontendMultipart::refusedWhileNotOnline() {
    Client client;
    client.log.watch(client.connection.get(),
                     &FrontendConnectionInterface::callbackSendMessagingErrorInfoResult, "report");
    client.loginByPassword(kLogin, kPassword);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    client.run([&] { client.connection->sendMessagingErrorInfo(0, reportOfPayloadSize(130001)); });
    QVERIFY(client.log.waitFor("report"));
    QCOMPARE(results(client), (QList<QPair<quint64, quint64>>{{0, kResultNotOnline}}));
    QVERIFY(standin_->received(kErrorInfo).isEmpty());
}

QTEST_GUILESS_MAIN(TestFrontendMultipart)
#include "tst_frontendmultipart.moc"
