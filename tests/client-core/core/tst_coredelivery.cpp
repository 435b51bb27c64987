#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/api/messages/types/mimetypes.h"
#include "core/models/types/message.h"
#include "messagetransferfixture.h"
#include "peerprocess.h"
#include "standin/messagepushrelay.h"
#include "standin/messageservice/messageservice.h"

// Every message reaching every device it is for, between peer programs over the in-process
// stand-in: files and edits in a single chat whatever a process's hash seed orders, a file of
// 100 MiB, changes of a message still queued, a contact's new device and one of the sender's own,
// and texts that came while a device's link was down.

using transfertest::loginHashOf;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const QByteArray kPassword = "transfer pass";
constexpr int kWait = 20000;

QByteArrayList words(const QByteArray& line) {
    return line.split(' ');
}

}  // namespace

class TestCoreDelivery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void singleChatFromTheServiceWhateverTheHashSeed();
    void fileOfAHundredMebibytes();
    void changeOfAQueuedMessage_data();
    void changeOfAQueuedMessage();
    void newDeviceGetsWhatComesAfter();
    void ownNewDeviceGetsWhatTheOtherSends();
    void groupRenamedOnOneDeviceIsRenamedOnTheOther();
    void textsMissedWhileAwayAreAnnounced_data();
    void textsMissedWhileAwayAreAnnounced();

private:
    // A new device's peer program signed in to login; environment goes to the program.
    std::unique_ptr<PeerProcess> signedIn(const QString& login,
                                          const QList<QPair<QByteArray, QByteArray>>& environment =
                                              {});
    QString writeHostFile(const QString& name, const QByteArray& bytes);
    // The next message announced at peer as incoming: chat, id, text; empty when none came.
    static QByteArrayList nextIncoming(PeerProcess& peer);
    // Asks peer for the message's file and waits until it is there: its SHA-256 in hex.
    static QByteArray downloaded(PeerProcess& peer, const QByteArray& messageId,
                                 int timeoutMs = kWait);

    std::unique_ptr<transfertest::TransferStandin> server_;
    std::unique_ptr<nuvaro::standin::MessagePushRelay> relay_;
    QTemporaryDir hostFiles_;
};

void TestCoreDelivery::initTestCase() {
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    QVERIFY(hostFiles_.isValid());
    server_ = std::make_unique<transfertest::TransferStandin>();
    QVERIFY(server_->isReady());
    server_->addAccount(kAlice, 0xA1);
    server_->addAccount(kBob, 0xB1);
    relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                 server_->service);
}

void TestCoreDelivery::cleanupTestCase() {
    relay_.reset();
    server_.reset();
}

std::unique_ptr<PeerProcess> TestCoreDelivery::signedIn(
    const QString& login, const QList<QPair<QByteArray, QByteArray>>& environment) {
    auto peer = std::make_unique<PeerProcess>();
    if (!peer->start(server_->standin.server.port(), server_->standin.server.rootCertificatePem(),
                     30000, environment)) {
        return nullptr;
    }
    const QByteArray answer = peer->ask("signin " + login.toUtf8() + ' ' + kPassword, kWait);
    if (!answer.startsWith("ok signin ")) {
        qWarning("sign-in of %s: %s", qPrintable(login), answer.constData());
        return nullptr;
    }
    return peer;
}

QString TestCoreDelivery::writeHostFile(const QString& name, const QByteArray& bytes) {
    QFile file(hostFiles_.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
    return file.fileName();
}

QByteArrayList TestCoreDelivery::nextIncoming(PeerProcess& peer) {
    for (;;) {
        const QByteArrayList added = words(peer.waitFor("added", kWait));
        if (added.size() != 5) return {};
        if (added.at(3) == "0") return {added.at(1), added.at(2), added.at(4)};
    }
}

QByteArray TestCoreDelivery::downloaded(PeerProcess& peer, const QByteArray& messageId,
                                        int timeoutMs) {
    if (peer.ask("download " + messageId) != "ok download") return {};
    // Until available (3); absent (4) or a download error (6) end it.
    for (;;) {
        const QByteArray state = peer.waitForWord("content", 2, messageId, timeoutMs).value(3);
        if (state.isEmpty() || state == "4" || state == "6") return {};
        if (state == "3") break;
    }
    const QByteArrayList file = words(peer.ask("file " + messageId, timeoutMs));
    return file.value(0) == "ok" ? file.value(2) : QByteArray();
}

// The chat comes to each new device of alice from the service, its members ordered by that
// process's hash seed: files and edits reach bob under every seed.
void TestCoreDelivery::singleChatFromTheServiceWhateverTheHashSeed() {
    const std::unique_ptr<PeerProcess> bob = signedIn(kBob);
    QVERIFY(bob);
    QVERIFY(bob->ask("open-single " + loginHashOf(kAlice).toHex()).startsWith("ok open-single "));

    QStringList lost;
    for (int seed = 1; seed <= 8; ++seed) {
        const std::unique_ptr<PeerProcess> alice =
            signedIn(kAlice, {{"QT_HASH_SEED", QByteArray::number(seed)}});
        QVERIFY(alice);
        // The chat as the service lists it at sign-in, with both members.
        const QByteArray listed = words(alice->waitFor("group-added", kWait)).value(1);
        QVERIFY(!listed.isEmpty());
        const QByteArrayList opened = words(alice->ask("open-single " + loginHashOf(kBob).toHex()));
        QCOMPARE(opened, (QByteArrayList{"ok", "open-single", listed}));
        const QByteArray chat = listed;

        QByteArray content(300 * 1000 + seed, Qt::Uninitialized);
        for (int i = 0; i < content.size(); ++i) content[i] = char(i * seed + (i >> 9));
        const QString path = writeHostFile(QStringLiteral("seed%1.bin").arg(seed), content);
        QVERIFY(!path.isEmpty());
        QVERIFY(alice->ask("send-file " + chat + ' ' + path.toUtf8()).startsWith("ok send-file "));
        const QByteArrayList file = nextIncoming(*bob);
        const QByteArray sha = file.isEmpty() ? QByteArray() : downloaded(*bob, file.at(1));
        if (sha != QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex())
            lost << QStringLiteral("file under seed %1").arg(seed);

        const QByteArrayList sent = words(alice->ask("send " + chat + " first " +
                                                     QByteArray::number(seed)));
        QCOMPARE(sent.value(0), QByteArray("ok"));
        const QByteArrayList text = nextIncoming(*bob);
        QCOMPARE(QByteArray::fromBase64(text.value(2)), "first " + QByteArray::number(seed));
        // Edited once the service has the original.
        QVERIFY(!alice->waitFor("status " + chat + ' ' + sent.value(2) + " 0", kWait).isEmpty());
        const QByteArray edit = "second " + QByteArray::number(seed);
        QCOMPARE(alice->ask("edit " + sent.value(2) + ' ' + edit), QByteArray("ok edit"));
        const QByteArrayList edited = bob->waitForWord("edited", 2, text.value(1), kWait);
        if (edited.isEmpty() || QByteArray::fromBase64(edited.value(3)) != edit)
            lost << QStringLiteral("edit under seed %1").arg(seed);
        QVERIFY(alice->quit());
    }
    QCOMPARE(lost, QStringList());
    QVERIFY(bob->quit());
}

// A file far beyond any other request's size goes up as one block and comes down whole.
void TestCoreDelivery::fileOfAHundredMebibytes() {
    constexpr int kLong = 180000;
    const QList<QPair<QByteArray, QByteArray>> roomy{{"NUVARO_TEST_PEER_CONTAINER_MIB", "400"}};
    const std::unique_ptr<PeerProcess> bob = signedIn(kBob, roomy);
    QVERIFY(bob);
    const std::unique_ptr<PeerProcess> alice = signedIn(kAlice, roomy);
    QVERIFY(alice);
    const QByteArrayList opened = words(alice->ask("open-single " + loginHashOf(kBob).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));

    QFile host(hostFiles_.filePath(QStringLiteral("large.bin")));
    QVERIFY(host.open(QIODevice::WriteOnly));
    QCryptographicHash sha(QCryptographicHash::Sha256);
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (int n = 0; n < 100; ++n) {
        for (int i = 0; i < piece.size(); i += 4) {
            const quint32 word = quint32(n) * 2654435761u ^ quint32(i) * 40503u;
            memcpy(piece.data() + i, &word, 4);
        }
        sha.addData(piece);
        QCOMPARE(host.write(piece), qint64(piece.size()));
    }
    host.close();

    QVERIFY(alice->ask("send-file " + opened.value(2) + ' ' + host.fileName().toUtf8(), kLong)
                .startsWith("ok send-file "));
    bool answered = false;
    QByteArrayList file;
    while (!answered) {
        const QByteArrayList added = words(bob->waitFor("added", kLong));
        answered = added.size() != 5 || added.at(3) == "0";
        if (added.size() == 5) file = added;
    }
    QCOMPARE(file.size(), 5);
    QCOMPARE(downloaded(*bob, file.at(2), kLong), sha.result().toHex());
    QVERIFY(alice->quit());
    QVERIFY(bob->quit());
}

// Edits and a removal made while the message's own send is held at the service reach the peer
// after the message, once each and in the order they were made. A change is a new text, or "-"
// for the removal.
void TestCoreDelivery::changeOfAQueuedMessage_data() {
    QTest::addColumn<QByteArrayList>("changes");
    QTest::newRow("edit") << QByteArrayList{"final"};
    QTest::newRow("removal") << QByteArrayList{"-"};
    QTest::newRow("edited twice") << QByteArrayList{"second", "final"};
    QTest::newRow("edited, then removed") << QByteArrayList{"second", "-"};
}

void TestCoreDelivery::changeOfAQueuedMessage() {
    QFETCH(QByteArrayList, changes);
    const bool removal = changes.last() == "-";
    const std::unique_ptr<PeerProcess> bob = signedIn(kBob);
    QVERIFY(bob);
    const std::unique_ptr<PeerProcess> alice = signedIn(kAlice);
    QVERIFY(alice);
    const QByteArrayList opened = words(alice->ask("open-single " + loginHashOf(kBob).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    const QByteArray chat = opened.value(2);

    nuvaro::standin::MessageService::Knobs stall;
    stall.stallMs = 2000;
    server_->service.setKnobs("/encrypted_chat_message_v2", stall);
    const QByteArrayList sent = words(alice->ask("send " + chat + " draft"));
    QCOMPARE(sent.value(0), QByteArray("ok"));
    const QByteArray id = sent.value(2);
    for (const QByteArray& change : changes) {
        if (change == "-") {
            QCOMPARE(alice->ask("remove " + chat + ' ' + id), QByteArray("ok remove"));
        } else {
            QCOMPARE(alice->ask("edit " + id + ' ' + change), QByteArray("ok edit"));
        }
    }
    const QByteArrayList original = nextIncoming(*bob);
    QCOMPARE(original.size(), 3);
    const QByteArray atBob = original.at(1);
    server_->service.clearKnobs();

    const QByteArray change = removal ? "changed" : "edited";
    QByteArrayList changed;
    do {
        changed = bob->waitForWord(change, 2, atBob, kWait);
        QVERIFY2(!changed.isEmpty(), change.constData());
    } while (!removal && QByteArray::fromBase64(changed.value(3)) != changes.last());
    const QByteArrayList detail = words(bob->ask("detail " + atBob));
    QCOMPARE(detail.value(2), removal ? QByteArray(CoreApi::MIMETYPE_REMOVED)
                                      : QByteArray(CoreApi::MIMETYPE_TEXT));

    // Nothing more of it once a later text came.
    QVERIFY(alice->ask("send " + chat + " after").startsWith("ok send "));
    QCOMPARE(QByteArray::fromBase64(nextIncoming(*bob).value(2)), QByteArray("after"));
    QByteArrayList edits;
    int removals = 0;
    for (const QByteArray& line : bob->lines()) {
        const QByteArrayList event = words(line);
        if (event.value(2) != atBob) continue;
        if (event.value(0) == "edited") edits << QByteArray::fromBase64(event.value(3));
        if (event.value(0) == "changed") ++removals;
    }
    QByteArrayList expected = changes;
    expected.removeAll("-");
    QCOMPARE(edits, expected);
    QCOMPARE(removals, removal ? 1 : 0);
    QVERIFY(alice->quit());
    QVERIFY(bob->quit());
}

// Alice's client knows bob's devices from her earlier text; bob signs in on a new device and it
// gets everything she sends after.
void TestCoreDelivery::newDeviceGetsWhatComesAfter() {
    std::unique_ptr<PeerProcess> oldBob = signedIn(kBob);
    QVERIFY(oldBob);
    const std::unique_ptr<PeerProcess> alice = signedIn(kAlice);
    QVERIFY(alice);
    const QByteArrayList opened = words(alice->ask("open-single " + loginHashOf(kBob).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    const QByteArray chat = opened.value(2);
    QVERIFY(alice->ask("send " + chat + " earlier").startsWith("ok send "));
    QCOMPARE(QByteArray::fromBase64(nextIncoming(*oldBob).value(2)), QByteArray("earlier"));
    QVERIFY(oldBob->quit());
    oldBob.reset();

    const std::unique_ptr<PeerProcess> bob = signedIn(kBob);
    QVERIFY(bob);
    QSet<QByteArray> texts;
    for (int i = 1; i <= 5; ++i) {
        texts << "later " + QByteArray::number(i);
        QVERIFY(alice->ask("send " + chat + " later " + QByteArray::number(i)).startsWith("ok send "));
    }
    QSet<QByteArray> hashes;
    for (int i = 1; i <= 2; ++i) {
        QByteArray content(200 * 1000 + i, char('a' + i));
        hashes << QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
        const QString path = writeHostFile(QStringLiteral("later%1.bin").arg(i), content);
        QVERIFY(alice->ask("send-file " + chat + ' ' + path.toUtf8()).startsWith("ok send-file "));
    }

    QSet<QByteArray> shownTexts;
    QList<QByteArray> files;
    while (shownTexts.size() + files.size() < texts.size() + hashes.size()) {
        const QByteArrayList incoming = nextIncoming(*bob);
        QVERIFY2(!incoming.isEmpty(), QByteArray::number(shownTexts.size() + files.size()));
        const QByteArray text = QByteArray::fromBase64(incoming.at(2));
        if (text.isEmpty()) {
            files << incoming.at(1);
        } else if (texts.contains(text)) {
            shownTexts << text;
        }
    }
    QCOMPARE(shownTexts, texts);
    QSet<QByteArray> received;
    for (const QByteArray& id : files) received << downloaded(*bob, id);
    QCOMPARE(received, hashes);
    QVERIFY(alice->quit());
    QVERIFY(bob->quit());
}

// Alice's first device is signed in and writes to bob before her second device signs in; what
// it writes next reaches the second device too, as her own, and bob as before; what she reads on
// the first is read on the second, and what she removes for everyone there is gone from both.
void TestCoreDelivery::ownNewDeviceGetsWhatTheOtherSends() {
    const std::unique_ptr<PeerProcess> bob = signedIn(kBob);
    QVERIFY(bob);
    const std::unique_ptr<PeerProcess> alice = signedIn(kAlice);
    QVERIFY(alice);
    const QByteArrayList opened = words(alice->ask("open-single " + loginHashOf(kBob).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    const QByteArray chat = opened.value(2);
    QVERIFY(alice->ask("send " + chat + " before").startsWith("ok send "));
    QCOMPARE(QByteArray::fromBase64(nextIncoming(*bob).value(2)), QByteArray("before"));

    const std::unique_ptr<PeerProcess> secondAlice = signedIn(kAlice);
    QVERIFY(secondAlice);
    QVERIFY(alice->ask("send " + chat + " after").startsWith("ok send "));
    const QByteArrayList after = nextIncoming(*bob);
    QCOMPARE(QByteArray::fromBase64(after.value(2)), QByteArray("after"));
    const QByteArrayList added = words(secondAlice->waitFor("added", kWait));
    QCOMPARE(added.size(), 5);
    QCOMPARE(added.at(3), QByteArray::number(int(CoreApi::MessageType::OutgoingFromOtherDevice)));
    QCOMPARE(QByteArray::fromBase64(added.at(4)), QByteArray("after"));

    // Bob's answer, read on the first device, is read on the second one too.
    const QByteArray chatAtSecond = added.at(1);
    QVERIFY(bob->ask("send " + after.value(0) + " answer").startsWith("ok send "));
    QCOMPARE(QByteArray::fromBase64(nextIncoming(*alice).value(2)), QByteArray("answer"));
    const QByteArrayList answered = nextIncoming(*secondAlice);
    QCOMPARE(QByteArray::fromBase64(answered.value(2)), QByteArray("answer"));
    const QByteArray answerAtSecond = answered.value(1);
    QTRY_COMPARE_WITH_TIMEOUT(words(secondAlice->ask("facade-unread " + chatAtSecond)).value(2),
                              QByteArray("1"), kWait);
    QCOMPARE(alice->ask("read " + chat), QByteArray("ok read"));
    QTRY_COMPARE_WITH_TIMEOUT(words(secondAlice->ask("facade-unread " + chatAtSecond)).value(2),
                              QByteArray("0"), kWait);

    // A text she removes for everyone on the first device, which drops its row, is gone from
    // the second device too, and the chat's last message there is the one before it again.
    const QByteArray doomed = words(alice->ask("send " + chat + " doomed")).value(2);
    const QByteArrayList doomedAtSecond = words(secondAlice->waitFor("added", kWait));
    QCOMPARE(QByteArray::fromBase64(doomedAtSecond.value(4)), QByteArray("doomed"));
    QCOMPARE(QByteArray::fromBase64(nextIncoming(*bob).value(2)), QByteArray("doomed"));
    QCOMPARE(alice->ask("remove " + chat + ' ' + doomed), QByteArray("ok remove"));
    QCOMPARE(alice->ask("message " + doomed), QByteArray("error message none"));
    QTRY_COMPARE_WITH_TIMEOUT(secondAlice->ask("message " + doomedAtSecond.value(2)),
                              QByteArray("error message none"), kWait);
    QByteArray lastAtSecond;
    for (const QByteArray& line : secondAlice->lines()) {
        if (line.startsWith("last " + chatAtSecond + ' ')) lastAtSecond = words(line).value(2);
    }
    QCOMPARE(lastAtSecond, answerAtSecond);
    QVERIFY(secondAlice->quit());
    QVERIFY(alice->quit());
    QVERIFY(bob->quit());
}

// A group alice renames on her first device is renamed at bob's and on her second device, also
// when the second device is away at the time.
void TestCoreDelivery::groupRenamedOnOneDeviceIsRenamedOnTheOther() {
    const std::unique_ptr<PeerProcess> bob = signedIn(kBob);
    QVERIFY(bob);
    const std::unique_ptr<PeerProcess> alice = signedIn(kAlice);
    QVERIFY(alice);
    const std::unique_ptr<PeerProcess> secondAlice = signedIn(kAlice);
    QVERIFY(secondAlice);
    const QByteArrayList made = words(alice->ask("make-group Crew " + loginHashOf(kBob).toHex()));
    QCOMPARE(made.value(0), QByteArray("ok"));
    const QByteArray group = made.value(2);
    // Where the group is on a device: the chat its first text comes in.
    QVERIFY(alice->ask("send " + group + " hello crew").startsWith("ok send "));
    const auto chatOfHello = [](PeerProcess& peer) {
        for (;;) {
            const QByteArrayList added = words(peer.waitFor("added", kWait));
            if (added.size() != 5) return QByteArray();
            if (QByteArray::fromBase64(added.at(4)) == "hello crew") return added.at(1);
        }
    };
    const QByteArray atBob = chatOfHello(*bob);
    QVERIFY(!atBob.isEmpty());
    const QByteArray atSecond = chatOfHello(*secondAlice);
    QVERIFY(!atSecond.isEmpty());

    QCOMPARE(alice->ask("rename " + group + " Team"), QByteArray("ok rename 0"));
    QCOMPARE(bob->waitFor("chat-renamed " + atBob, kWait), "chat-renamed " + atBob);
    QCOMPARE(secondAlice->waitFor("chat-renamed " + atSecond, kWait), "chat-renamed " + atSecond);
    // The first device, which made the change, gets no notice of it: bob's next text comes
    // with nothing before it.
    QVERIFY(bob->ask("send " + atBob + " welcome").startsWith("ok send "));
    QCOMPARE(QByteArray::fromBase64(nextIncoming(*alice).value(2)), QByteArray("welcome"));
    const QByteArray notice = ' ' + QByteArray("Team").toBase64();
    const QByteArrayList atSecondLines = secondAlice->lines();
    QVERIFY(std::any_of(atSecondLines.cbegin(), atSecondLines.cend(), [&](const QByteArray& line) {
        return line.startsWith("added " + atSecond + ' ') && line.endsWith(notice);
    }));
    for (const QByteArray& line : alice->lines())
        QVERIFY2(!line.startsWith("added " + group + ' ') || !line.endsWith(notice),
                 line.constData());

    // Renamed again while her second device is away: back, it hears of it without the chat
    // being opened.
    auto& frontend = server_->standin.server;
    QList<quint64> aliceSessions;
    for (const nuvaro::standin::SessionInfo& session : frontend.sessions()) {
        if (session.loginHash == loginHashOf(kAlice)) aliceSessions << session.id;
    }
    QCOMPARE(aliceSessions.size(), 2);
    const QByteArray whoFirst = alice->ask("whoami");
    frontend.stopListening();
    // The second device's session is the later one.
    frontend.resetSession(qMax(aliceSessions.first(), aliceSessions.last()));
    QTRY_VERIFY_WITH_TIMEOUT(secondAlice->ask("whoami").endsWith(" offline"), kWait);
    QCOMPARE(alice->ask("whoami"), whoFirst);
    QCOMPARE(alice->ask("rename " + group + " Squad"), QByteArray("ok rename 0"));
    QCOMPARE(bob->waitFor("chat-renamed " + atBob, kWait), "chat-renamed " + atBob);
    QVERIFY(frontend.resumeListening());
    QCOMPARE(secondAlice->waitFor("chat-renamed " + atSecond, kWait), "chat-renamed " + atSecond);
    // The first device, back from a break of its own, still reads no notice of its change.
    const int seenAtFirst = alice->lines().size();
    for (const nuvaro::standin::SessionInfo& session : frontend.sessions()) {
        if (session.id == qMin(aliceSessions.first(), aliceSessions.last()))
            frontend.resetSession(session.id);
    }
    QTRY_VERIFY_WITH_TIMEOUT(alice->ask("whoami").endsWith(" offline"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(alice->ask("whoami").endsWith(" online"), kWait);
    QVERIFY(bob->ask("send " + atBob + " again").startsWith("ok send "));
    QCOMPARE(QByteArray::fromBase64(nextIncoming(*alice).value(2)), QByteArray("again"));
    for (const QByteArray& line : alice->lines().mid(seenAtFirst))
        QVERIFY2(!line.startsWith("chat-renamed "), line.constData());
    QVERIFY(secondAlice->quit());
    QVERIFY(alice->quit());
    QVERIFY(bob->quit());
}

// Bob's link to the front end is down while alice sends her texts; once it is back his client
// announces them all, unread, without the chat being opened.
void TestCoreDelivery::textsMissedWhileAwayAreAnnounced_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("ten") << 10;
    // More missed before the newest than the service gives in one page.
    QTest::newRow("more than a page") << 102;
}

void TestCoreDelivery::textsMissedWhileAwayAreAnnounced() {
    QFETCH(int, count);
    const std::unique_ptr<PeerProcess> bob = signedIn(kBob);
    QVERIFY(bob);
    const std::unique_ptr<PeerProcess> alice = signedIn(kAlice);
    QVERIFY(alice);
    const QByteArrayList opened = words(alice->ask("open-single " + loginHashOf(kBob).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    const QByteArray chat = opened.value(2);
    QVERIFY(alice->ask("send " + chat + " hello").startsWith("ok send "));
    const QByteArrayList hello = nextIncoming(*bob);
    QCOMPARE(QByteArray::fromBase64(hello.value(2)), QByteArray("hello"));
    const QByteArray chatAtBob = hello.value(0);
    QCOMPARE(bob->ask("read " + chatAtBob), QByteArray("ok read"));

    auto& frontend = server_->standin.server;
    frontend.stopListening();
    for (const nuvaro::standin::SessionInfo& session : frontend.sessions()) {
        if (session.loginHash == loginHashOf(kBob)) frontend.resetSession(session.id);
    }
    QTRY_VERIFY_WITH_TIMEOUT(bob->ask("whoami").endsWith(" offline"), kWait);
    QByteArrayList sent;
    for (int i = 1; i <= count; ++i) {
        const QByteArrayList answer =
            words(alice->ask("send " + chat + " away " + QByteArray::number(i)));
        QCOMPARE(answer.value(0), QByteArray("ok"));
        sent << answer.value(2);
    }
    // All on the service, delivered to no device of bob's.
    for (const QByteArray& id : sent)
        QVERIFY(!alice->waitFor("status " + chat + ' ' + id + " 0", kWait).isEmpty());
    QVERIFY(frontend.resumeListening());

    QSet<QByteArray> announced;
    while (announced.size() < count) {
        const QByteArrayList incoming = nextIncoming(*bob);
        QVERIFY2(!incoming.isEmpty(), QByteArray::number(announced.size()));
        QCOMPARE(incoming.value(0), chatAtBob);
        announced << QByteArray::fromBase64(incoming.value(2));
    }
    QSet<QByteArray> expected;
    for (int i = 1; i <= count; ++i) expected << "away " + QByteArray::number(i);
    QCOMPARE(announced, expected);
    QTRY_COMPARE_WITH_TIMEOUT(words(bob->ask("facade-unread " + chatAtBob)).value(2),
                              QByteArray::number(count), kWait);
    QVERIFY(alice->quit());
    QVERIFY(bob->quit());
}

QTEST_GUILESS_MAIN(TestCoreDelivery)
#include "tst_coredelivery.moc"
