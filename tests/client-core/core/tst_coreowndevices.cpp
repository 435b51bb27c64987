#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "messagetransferfixture.h"
#include "peerprocess.h"
#include "standin/messagepushrelay.h"

// One account on two devices beside a contact, over the in-process stand-in: what one device
// does while the other is away is there, once and as it was left, when the other comes back.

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

class TestCoreOwnDevices : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void editedWhileAwayComesEdited_data();
    void editedWhileAwayComesEdited();
    void backupRestoredOnTheOtherDevice();

private:
    // A new peer on the files in home (a temporary folder when empty), signed in to login when
    // given one; null when it did not start.
    std::unique_ptr<PeerProcess> started(const QString& home, const QString& login = QString());
    // The texts of the chat as peer keeps them, oldest first.
    static QByteArrayList storedTexts(PeerProcess& peer, const QByteArray& chat);

    std::unique_ptr<transfertest::TransferStandin> server_;
    std::unique_ptr<nuvaro::standin::MessagePushRelay> relay_;
};

void TestCoreOwnDevices::initTestCase() {
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    server_ = std::make_unique<transfertest::TransferStandin>();
    QVERIFY(server_->isReady());
    server_->addAccount(kAlice, 0xA1);
    server_->addAccount(kBob, 0xB1);
    relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                 server_->service);
}

void TestCoreOwnDevices::cleanupTestCase() {
    relay_.reset();
    server_.reset();
}

std::unique_ptr<PeerProcess> TestCoreOwnDevices::started(const QString& home,
                                                         const QString& login) {
    auto peer = std::make_unique<PeerProcess>();
    peer->setHome(home);
    if (!peer->start(server_->standin.server.port(),
                     server_->standin.server.rootCertificatePem())) {
        return nullptr;
    }
    if (!login.isEmpty() && !peer->signIn(login, kPassword, kWait)) return nullptr;
    return peer;
}

QByteArrayList TestCoreOwnDevices::storedTexts(PeerProcess& peer, const QByteArray& chat) {
    QByteArrayList texts;
    for (const auto& stored : peer.storedTexts(chat)) texts << stored.second;
    return texts;
}

void TestCoreOwnDevices::editedWhileAwayComesEdited_data() {
    QTest::addColumn<bool>("ownDeviceAway");
    QTest::addColumn<bool>("laterRemoved");
    QTest::addColumn<QByteArrayList>("expected");
    const QByteArrayList kept{"one", "two edited", "three"};
    const QByteArrayList removed{"one", "two edited"};
    QTest::newRow("own device, a later text") << true << false << kept;
    QTest::newRow("own device, a later text removed") << true << true << removed;
    QTest::newRow("contact, a later text") << false << false << kept;
    QTest::newRow("contact, a later text removed")
        << false << true << QByteArrayList{"one", "two edited", "*removed*"};
}

// While a device of the chat is away alice writes two texts, edits the first of them and maybe
// removes the second. Coming back, that device fetches the texts it missed while the edit's
// notice is being decrypted: the edited text is there, in its place before the later one.
void TestCoreOwnDevices::editedWhileAwayComesEdited() {
    QFETCH(bool, ownDeviceAway);
    QFETCH(bool, laterRemoved);
    QFETCH(QByteArrayList, expected);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    std::unique_ptr<PeerProcess> bob = started(ownDeviceAway ? QString() : home.path(), kBob);
    QVERIFY(bob);
    const std::unique_ptr<PeerProcess> alice = started(QString(), kAlice);
    QVERIFY(alice);
    std::unique_ptr<PeerProcess> second = started(ownDeviceAway ? home.path() : QString(), kAlice);
    QVERIFY(second);
    const QByteArrayList opened = words(alice->ask("open-single " + loginHashOf(kBob).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    const QByteArray chat = opened.value(2);
    QVERIFY(alice->ask("send " + chat + " one").startsWith("ok send "));
    const QByteArray bobChat = words(bob->waitFor("added", kWait)).value(1);
    const QByteArray secondChat = words(second->waitFor("added", kWait)).value(1);
    QVERIFY(!bobChat.isEmpty() && !secondChat.isEmpty());
    std::unique_ptr<PeerProcess>& away = ownDeviceAway ? second : bob;
    const QByteArray awayChat = ownDeviceAway ? secondChat : bobChat;
    QVERIFY(away->quit());
    away.reset();

    const QByteArray two = words(alice->ask("send " + chat + " two")).value(2);
    QVERIFY(!two.isEmpty());
    const QByteArray three = words(alice->ask("send " + chat + " three")).value(2);
    QVERIFY(!three.isEmpty());
    for (const QByteArray& id : {two, three}) {
        QTRY_COMPARE_WITH_TIMEOUT(words(alice->ask("message " + id)).value(4), QByteArray("0"),
                                  kWait);
    }
    QCOMPARE(alice->ask("edit " + two + " two edited"), QByteArray("ok edit"));
    if (laterRemoved) QCOMPARE(alice->ask("remove " + chat + ' ' + three), QByteArray("ok remove"));

    away = started(home.path());
    QVERIFY(away);
    QTRY_COMPARE_WITH_TIMEOUT(storedTexts(*away, awayChat), expected, kWait);
    QVERIFY(away->quit());
    QVERIFY((ownDeviceAway ? bob : second)->quit());
    QVERIFY(alice->quit());
}

// A contacts backup one device sends into the own chat, not opened on the service so far, is
// restored on the other: the contact only the first device knew is then known there at once.
void TestCoreOwnDevices::backupRestoredOnTheOtherDevice() {
    const std::unique_ptr<PeerProcess> alice = started(QString(), kAlice);
    QVERIFY(alice);
    const std::unique_ptr<PeerProcess> second = started(QString(), kAlice);
    QVERIFY(second);
    // Nobody the service knows: the contact stays on the first device alone.
    const QByteArray carol = loginHashOf(QStringLiteral("carol")).toHex();
    alice->ask("open-single " + carol);
    QVERIFY(alice->ask("contact " + carol).startsWith("ok contact "));
    QVERIFY(second->ask("contact " + carol).startsWith("error contact "));

    QCOMPARE(alice->ask("backup", kWait), QByteArray("ok backup 0"));
    const QByteArrayList added = words(second->waitFor("added", kWait));
    const QByteArray message = added.value(2);
    QVERIFY(!message.isEmpty());
    QCOMPARE(second->ask("restore-backup " + message), QByteArray("ok restore-backup 3"));
    QCOMPARE(second->ask("download " + message), QByteArray("ok download"));
    QVERIFY(!second->waitForWord("content", 2, message, kWait).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(words(second->ask("message " + message)).value(5), QByteArray("3"),
                              kWait);
    QCOMPARE(second->ask("restore-backup " + message), QByteArray("ok restore-backup 0"));
    QVERIFY(second->ask("contact " + carol).startsWith("ok contact "));
    QVERIFY(second->quit());
    QVERIFY(alice->quit());
}

QTEST_GUILESS_MAIN(TestCoreOwnDevices)
#include "tst_coreowndevices.moc"
