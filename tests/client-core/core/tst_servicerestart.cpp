// The service killed while texts wait at a sender and started again on its data folder: the
// chat, its members and its messages are still there, the texts that waited arrive once, and
// later texts too, whether the message service comes back on its port or on another; a text,
// file or picture removed before it could leave never arrives and leaves nothing behind; a file
// sent before a restart of a stand-in started without a message port still downloads.

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "peerprocess.h"

namespace {

const QByteArray kAnna = "anna";
const QByteArray kBert = "bert";
const QByteArray kPassword = "restart-pass";
constexpr int kPending = 50;

// A port the stand-in is given: from below the kernel's ephemeral range, which every outgoing
// connection of the suite draws on, so none takes it between this probe and the stand-in's bind.
quint16 freePort() {
    for (int attempt = 0; attempt < 200; ++attempt) {
        const quint16 port = quint16(20000 + QRandomGenerator::global()->bounded(12000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port)) return port;
    }
    return 0;
}

QByteArrayList words(const QByteArray& line) {
    return line.split(' ');
}

}  // namespace

class TestServiceRestart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pendingTextsSurviveAKill_data();
    void pendingTextsSurviveAKill();
    void aMessageRemovedBeforeItLeftNeverArrives_data();
    void aMessageRemovedBeforeItLeftNeverArrives();
    void aFileSentBeforeARestartStillDownloads();

private:
    bool startService(quint16 messagePort);
    // Texts bert has been told of, each with the number of times.
    QHash<QByteArray, int> arrivedAtBert() const;
    bool sendFromAnna(const QByteArray& text);

    QTemporaryDir data_;
    QProcess service_;
    quint16 frontPort_ = 0;
    QByteArray rootPem_;
    PeerProcess anna_;
    PeerProcess bert_;
    QByteArray chatAtAnna_;
};

// A message port of 0 leaves it to the stand-in, as run.sh does.
bool TestServiceRestart::startService(quint16 messagePort) {
    service_.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{"--listen", QStringLiteral("127.0.0.1:%1").arg(frontPort_)};
    if (messagePort != 0) arguments << "--message-port" << QString::number(messagePort);
    arguments << "--data" << data_.path() << "--create-account"
              << QString::fromLatin1(kAnna + ':' + kPassword) << "--create-account"
              << QString::fromLatin1(kBert + ':' + kPassword);
    service_.start(QStringLiteral(NUVARO_STANDIN_PROGRAM), arguments);
    if (!service_.waitForStarted()) return false;
    QByteArray printed;
    const bool listening = QTest::qWaitFor(
        [&] {
            printed += service_.readAll();
            return printed.contains("front end listening") ||
                   service_.state() == QProcess::NotRunning;
        },
        15000);
    if (!listening || !printed.contains("front end listening")) {
        qWarning().noquote() << printed;
        return false;
    }
    return true;
}

QHash<QByteArray, int> TestServiceRestart::arrivedAtBert() const {
    QHash<QByteArray, int> texts;
    for (const QByteArray& line : bert_.lines()) {
        const QByteArrayList w = words(line);
        if (w.value(0) == "added" && w.size() == 5) ++texts[QByteArray::fromBase64(w.at(4))];
    }
    return texts;
}

bool TestServiceRestart::sendFromAnna(const QByteArray& text) {
    return words(anna_.ask("send " + chatAtAnna_ + ' ' + text)).value(0) == "ok";
}

void TestServiceRestart::initTestCase() {
    QVERIFY(data_.isValid());
    frontPort_ = freePort();
    QVERIFY(frontPort_ != 0);
    QVERIFY(startService(freePort()));
    QFile root(data_.filePath(QStringLiteral("root-ca.pem")));
    QVERIFY(root.open(QIODevice::ReadOnly));
    rootPem_ = root.readAll();
    for (PeerProcess* peer : {&anna_, &bert_}) {
        QVERIFY(peer->start(frontPort_, rootPem_));
    }
    QCOMPARE(words(anna_.ask("signin " + kAnna + ' ' + kPassword, 30000)).value(0),
             QByteArray("ok"));
    const QByteArrayList bert = words(bert_.ask("signin " + kBert + ' ' + kPassword, 30000));
    QCOMPARE(bert.value(0), QByteArray("ok"));
    const QByteArrayList opened = words(anna_.ask("open-single " + bert.value(3)));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    chatAtAnna_ = opened.value(2);
    QVERIFY(sendFromAnna("before"));
    QTRY_COMPARE_WITH_TIMEOUT(arrivedAtBert().value("before"), 1, 30000);
}

void TestServiceRestart::cleanupTestCase() {
    for (PeerProcess* peer : {&anna_, &bert_}) {
        if (peer->isRunning() && !peer->quit()) qWarning().noquote() << peer->errorOutput();
    }
    if (service_.state() != QProcess::NotRunning) {
        service_.terminate();
        service_.waitForFinished(10000);
    }
}

void TestServiceRestart::pendingTextsSurviveAKill_data() {
    QTest::addColumn<bool>("newMessagePort");
    QTest::newRow("same ports") << false;
    QTest::newRow("message service on another port") << true;
}

void TestServiceRestart::pendingTextsSurviveAKill() {
    QFETCH(bool, newMessagePort);
    static quint16 messagePort = 0;
    service_.kill();
    QVERIFY(service_.waitForFinished(10000));
    const QByteArray prefix = (newMessagePort ? "moved-" : "same-");
    for (int i = 0; i < kPending; ++i) {
        QVERIFY(sendFromAnna(prefix + QByteArray::number(i)));
    }
    if (newMessagePort || messagePort == 0) messagePort = freePort();
    QVERIFY(startService(messagePort));

    const auto allArrived = [&] {
        const QHash<QByteArray, int> arrived = arrivedAtBert();
        for (int i = 0; i < kPending; ++i) {
            if (!arrived.contains(prefix + QByteArray::number(i))) return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allArrived(), 60000);
    // One more after them: once it is there, a second copy of any earlier one would be too.
    QVERIFY(sendFromAnna(prefix + "after"));
    QTRY_COMPARE_WITH_TIMEOUT(arrivedAtBert().value(prefix + "after"), 1, 30000);
    const QHash<QByteArray, int> arrived = arrivedAtBert();
    for (int i = 0; i < kPending; ++i) {
        QCOMPARE(arrived.value(prefix + QByteArray::number(i)), 1);
    }
    QCOMPARE(arrived.value("before"), 1);
}

void TestServiceRestart::aMessageRemovedBeforeItLeftNeverArrives_data() {
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("hostName");
    QTest::newRow("text") << QByteArray("send") << QString();
    QTest::newRow("file") << QByteArray("send-file") << QStringLiteral("gone.bin");
    QTest::newRow("picture") << QByteArray("send-picture") << QStringLiteral("gone.png");
}

// Written and removed while the service was away: bert gets neither it nor a placeholder, and
// anna's chat no longer holds it, nor her chat's folder its file.
void TestServiceRestart::aMessageRemovedBeforeItLeftNeverArrives() {
    QFETCH(QByteArray, command);
    QFETCH(QString, hostName);
    QTemporaryDir host;
    QVERIFY(host.isValid());
    QByteArray what = "never-sent";
    if (!hostName.isEmpty()) {
        // A whole PNG of one pixel, for the picture and its thumbnail alike.
        const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5E"
            "rkJggg==");
        QFile file(host.filePath(hostName));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
        file.close();
        what = QFile::encodeName(file.fileName());
        if (command == "send-picture") what += ' ' + what;
    }
    service_.kill();
    QVERIFY(service_.waitForFinished(10000));
    const int seenAtBert = bert_.lines().size();
    const QByteArrayList sent = words(anna_.ask(command + ' ' + chatAtAnna_ + ' ' + what, 30000));
    QCOMPARE(sent.value(0), QByteArray("ok"));
    const QByteArray messageId = sent.value(2);
    QCOMPARE(anna_.ask("remove " + chatAtAnna_ + ' ' + messageId), QByteArray("ok remove"));
    QCOMPARE(anna_.ask("message " + messageId), QByteArray("error message none"));
    if (!hostName.isEmpty()) {
        const QByteArrayList listed = words(anna_.ask("facade-files /.chats/" + chatAtAnna_));
        QCOMPARE(listed.value(0), QByteArray("ok"));
        for (const QByteArray& name : listed.value(2).split(',')) {
            QVERIFY2(!QByteArray::fromBase64(name).startsWith(hostName.left(4).toUtf8()),
                     QByteArray::fromBase64(name).constData());
        }
    }

    QVERIFY(startService(0));
    // A later text goes out behind it in the queue: by then it would have arrived.
    const QByteArray after = "after-removed-" + command;
    QVERIFY(sendFromAnna(after));
    QTRY_COMPARE_WITH_TIMEOUT(arrivedAtBert().value(after), 1, 60000);
    QByteArrayList told;
    for (const QByteArray& line : bert_.lines().mid(seenAtBert)) {
        const QByteArray kind = words(line).value(0);
        if (kind == "added" || kind == "edited" || kind == "changed") told << line;
    }
    QCOMPARE(told.size(), 1);
    QCOMPARE(QByteArray::fromBase64(words(told.first()).value(4)), after);
}

void TestServiceRestart::aFileSentBeforeARestartStillDownloads() {
    service_.kill();
    QVERIFY(service_.waitForFinished(10000));
    QVERIFY(startService(0));
    QTemporaryDir host;
    QVERIFY(host.isValid());
    QByteArray content(200 * 1000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i) content[i] = char(i * 7 + (i >> 8));
    QFile file(host.filePath(QStringLiteral("kept.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    file.close();
    QVERIFY(anna_.ask("send-file " + chatAtAnna_ + ' ' + QFile::encodeName(file.fileName()))
                .startsWith("ok send-file "));
    // The file's message: the one with no text.
    QByteArray messageId;
    while (messageId.isEmpty()) {
        const QByteArrayList added = words(bert_.waitFor("added", 30000));
        QCOMPARE(added.size(), 5);
        if (added.at(4).isEmpty()) messageId = added.at(2);
    }

    service_.kill();
    QVERIFY(service_.waitForFinished(10000));
    QVERIFY(startService(0));
    QCOMPARE(bert_.ask("download " + messageId), QByteArray("ok download"));
    QByteArray state;
    while (state != "3") {
        state = bert_.waitForWord("content", 2, messageId, 60000).value(3);
        QVERIFY2(!state.isEmpty() && state != "4" && state != "6", state.constData());
    }
    const QByteArrayList stored = words(bert_.ask("file " + messageId, 30000));
    QCOMPARE(stored.value(2),
             QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

QTEST_GUILESS_MAIN(TestServiceRestart)
#include "tst_servicerestart.moc"
