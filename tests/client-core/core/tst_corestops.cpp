#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/models/types/message.h"
#include "messagetransferfixture.h"
#include "peerprocess.h"
#include "standin/messagepushrelay.h"

// alice's peer program killed (SIGKILL, as by a power loss) at a bad moment and started again on
// its files, bob's peer beside it: the container opens, and what alice sent or got is there once
// and reaches bob once.

using transfertest::loginHashOf;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const QByteArray kPassword = "transfer pass";
constexpr int kWait = 20000;

QByteArrayList words(const QByteArray& line) {
    return line.split(' ');
}

// The next message announced at peer as incoming: chat, id and text; empty when none came.
QByteArrayList nextIncoming(PeerProcess& peer, int timeoutMs = kWait) {
    for (;;) {
        const QByteArrayList added = words(peer.waitFor("added", timeoutMs));
        if (added.size() != 5) return {};
        if (added.at(3) == "0")
            return {added.at(1), added.at(2), QByteArray::fromBase64(added.at(4))};
    }
}

// The texts of the next count messages announced at peer as incoming; fewer when no more came.
QSet<QByteArray> incomingTexts(PeerProcess& peer, int count) {
    QSet<QByteArray> texts;
    while (texts.size() < count) {
        const QByteArrayList incoming = nextIncoming(peer);
        if (incoming.isEmpty()) break;
        texts << incoming.value(2);
    }
    return texts;
}

}  // namespace

class TestCoreStops : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void burstKilledWhileBobReplies_data();
    void burstKilledWhileBobReplies();
    void textsTheDiskRefusedComeAtTheNextStart();

private:
    bool start(PeerProcess& peer) {
        return peer.start(server_->standin.server.port(),
                          server_->standin.server.rootCertificatePem());
    }
    // A new peer on the files in home (a temporary folder when empty), started; null when it
    // did not start.
    std::unique_ptr<PeerProcess> startedOn(const QString& home);
    // A new peer signed in to login, its files in home (a temporary folder when empty).
    std::unique_ptr<PeerProcess> signedIn(const QString& login, const QString& home = QString());

    std::unique_ptr<transfertest::TransferStandin> server_;
    std::unique_ptr<nuvaro::standin::MessagePushRelay> relay_;
};

void TestCoreStops::initTestCase() {
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    server_ = std::make_unique<transfertest::TransferStandin>();
    QVERIFY(server_->isReady());
    server_->addAccount(kAlice, 0xA1);
    server_->addAccount(kBob, 0xB1);
    relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                 server_->service);
}

void TestCoreStops::cleanupTestCase() {
    relay_.reset();
    server_.reset();
}

std::unique_ptr<PeerProcess> TestCoreStops::startedOn(const QString& home) {
    auto peer = std::make_unique<PeerProcess>();
    peer->setHome(home);
    if (!start(*peer)) return nullptr;
    return peer;
}

std::unique_ptr<PeerProcess> TestCoreStops::signedIn(const QString& login, const QString& home) {
    std::unique_ptr<PeerProcess> peer = startedOn(home);
    if (!peer || !peer->signIn(login, kPassword, kWait)) return nullptr;
    return peer;
}

void TestCoreStops::burstKilledWhileBobReplies_data() {
    QTest::addColumn<int>("answered");
    QTest::newRow("before the first answer") << 0;
    QTest::newRow("in the middle") << 12;
}

// A burst of texts asked for at once, the program killed once some were answered, and bob's
// replies while it is away. After the start again every text alice stored is there once, ends
// sent and reaches bob once, every answered one among them; and all of bob's replies come, though
// alice's own texts, unsent or sent again, are the chat's newest.
void TestCoreStops::burstKilledWhileBobReplies() {
    QFETCH(int, answered);
    constexpr int kBurst = 30;
    constexpr int kReplies = 3;
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const std::unique_ptr<PeerProcess> bob = signedIn(kBob);
    QVERIFY(bob);
    std::unique_ptr<PeerProcess> alice = signedIn(kAlice, home.path());
    QVERIFY(alice);
    const QByteArrayList opened = words(alice->ask("open-single " + loginHashOf(kBob).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    const QByteArray chat = opened.value(2);
    QVERIFY(alice->ask("send " + chat + " hello").startsWith("ok send "));
    const QByteArray chatAtBob = nextIncoming(*bob).value(0);
    QVERIFY(!chatAtBob.isEmpty());

    for (int i = 1; i <= kBurst; ++i)
        alice->command("send " + chat + " burst " + QByteArray::number(i));
    QSet<QByteArray> answeredTexts;
    for (int i = 1; i <= answered; ++i) {
        QVERIFY(alice->waitFor("ok send", kWait).startsWith("ok send "));
        answeredTexts << "burst " + QByteArray::number(i);
    }
    alice->kill();
    QSet<QByteArray> replies;
    for (int i = 1; i <= kReplies; ++i) {
        const QByteArray text = "reply " + QByteArray::number(i);
        const QByteArrayList sent = words(bob->ask("send " + chatAtBob + ' ' + text));
        QCOMPARE(sent.value(0), QByteArray("ok"));
        QVERIFY(!bob->waitFor("status " + chatAtBob + ' ' + sent.value(2) + " 0", kWait).isEmpty());
        replies << text;
    }

    alice = startedOn(home.path());
    QVERIFY(alice);
    QCOMPARE(incomingTexts(*alice, kReplies), replies);

    QMap<QByteArray, QByteArray> mine;
    QMultiMap<QByteArray, QByteArray> byText;
    for (const auto& [id, text] : alice->storedTexts(chat)) {
        if (replies.contains(text)) continue;
        mine.insert(id, text);
        byText.insert(text, id);
    }
    for (const QByteArray& text : byText.uniqueKeys())
        QVERIFY2(byText.count(text) == 1, text.constData());
    for (const QByteArray& text : answeredTexts) QVERIFY2(byText.contains(text), text.constData());
    // Each ends on the service.
    const QByteArray uploading = QByteArray::number(int(CoreApi::MessageDeliveryStatus::Uploading));
    for (auto it = mine.begin(); it != mine.end(); ++it) {
        QTRY_VERIFY2_WITH_TIMEOUT(words(alice->ask("message " + it.key())).value(4) != uploading,
                                  it.value().constData(), kWait);
        QVERIFY2(words(alice->ask("message " + it.key())).value(4) !=
                     QByteArray::number(int(CoreApi::MessageDeliveryStatus::Error)),
                 it.value().constData());
    }

    // bob gets each once, and nothing alice does not have.
    QMap<QByteArray, int> atBob{{"hello", 1}};
    for (int got = 1; got < mine.size(); ++got) {
        const QByteArrayList incoming = nextIncoming(*bob);
        QVERIFY2(!incoming.isEmpty(), QByteArray::number(got));
        ++atBob[incoming.value(2)];
    }
    // A resend would come right behind the rest.
    QVERIFY(nextIncoming(*bob, 3000).isEmpty());
    QCOMPARE(atBob.keys(), byText.uniqueKeys());
    for (auto it = atBob.begin(); it != atBob.end(); ++it)
        QVERIFY2(it.value() == 1, it.key().constData());
    QVERIFY(alice->quit());
    QVERIFY(bob->quit());
}

// Texts that came while alice was away, whose download blocks the disk refused at her start (its
// downloads folder a file, so no block lands, as on a full disk): the chat changes were taken,
// then the program was stopped. At the next start, with room again, they come.
void TestCoreStops::textsTheDiskRefusedComeAtTheNextStart() {
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const std::unique_ptr<PeerProcess> bob = signedIn(kBob);
    QVERIFY(bob);
    std::unique_ptr<PeerProcess> alice = signedIn(kAlice, home.path());
    QVERIFY(alice);
    const QByteArray chat = words(alice->ask("open-single " + loginHashOf(kBob).toHex())).value(2);
    QVERIFY(alice->ask("send " + chat + " hello").startsWith("ok send "));
    const QByteArray chatAtBob = nextIncoming(*bob).value(0);
    QVERIFY(!chatAtBob.isEmpty());
    QVERIFY(alice->quit());

    constexpr int kAway = 3;
    QSet<QByteArray> away;
    for (int i = 1; i <= kAway; ++i) {
        const QByteArray text = "away " + QByteArray::number(i);
        const QByteArrayList sent = words(bob->ask("send " + chatAtBob + ' ' + text));
        QCOMPARE(sent.value(0), QByteArray("ok"));
        QVERIFY(!bob->waitFor("status " + chatAtBob + ' ' + sent.value(2) + " 0", kWait).isEmpty());
        away << text;
    }

    const QString downloads = home.filePath(QStringLiteral("downloads"));
    QVERIFY(QDir(downloads).removeRecursively());
    QFile refusing(downloads);
    QVERIFY(refusing.open(QIODevice::WriteOnly));
    refusing.close();
    alice = startedOn(home.path());
    QVERIFY(alice);
    // The chat's changes are in once its unread count is.
    QTRY_COMPARE_WITH_TIMEOUT(words(alice->ask("facade-unread " + chat)).value(2),
                              QByteArray::number(kAway), kWait);
    alice->kill();

    QVERIFY(QFile::remove(downloads));
    alice = startedOn(home.path());
    QVERIFY(alice);
    QCOMPARE(incomingTexts(*alice, kAway), away);
    QVERIFY(alice->quit());
    QVERIFY(bob->quit());
}

QTEST_GUILESS_MAIN(TestCoreStops)
#include "tst_corestops.moc"
