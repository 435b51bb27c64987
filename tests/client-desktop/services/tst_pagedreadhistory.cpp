#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "models/chatmessagemodel.h"
#include "services/containerservice.h"

// A new device of anna's pages a history that her first device read half of: the composition
// root over a real core and the stand-in, her first device and bert being peer programs. The
// texts the first device read come with the pages as history; the unread count the service gave
// for the rest stays until they are read.

namespace {
const QString kBackupPassword = QStringLiteral("Backup pass 1");
constexpr int kRead = 30;
constexpr int kUnread = 5;
}  // namespace

class TestPagedReadHistory : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void pagesOfReadTextsKeepTheUnreadCount();

private:
    std::unique_ptr<PeerProcess> signedIn(const QString& login) {
        auto peer = std::make_unique<PeerProcess>();
        if (!peer->start(server_->standin.server.port(),
                         server_->standin.server.rootCertificatePem(), 30000)) {
            return nullptr;
        }
        const QByteArray answer =
            peer->ask("signin " + login.toUtf8() + ' ' + twocores::kPassword, twocores::kWait);
        return answer.startsWith("ok signin ") ? std::move(peer) : nullptr;
    }
    int unread(qint64 chatId) {
        CoreApi::IntResult count{-1, -1};
        onCoreThread(
            [&] { count = api_->createChatsManager()->getChatUnreadMessageCount(chatId); });
        return count.value;
    }

    QTemporaryDir backups_;
};

void TestPagedReadHistory::initTestCase() {
    QVERIFY(backups_.isValid());
    makeClient();
    if (QTest::currentTestFailed()) return;
    QVERIFY(client_->initialize());
}

void TestPagedReadHistory::cleanupTestCase() {
    stopClient();
}

void TestPagedReadHistory::pagesOfReadTextsKeepTheUnreadCount() {
    const std::unique_ptr<PeerProcess> firstAnna = signedIn(twocores::kAnna);
    QVERIFY(firstAnna);
    const QString backup = backups_.filePath(QStringLiteral("first.backup"));
    QVERIFY(firstAnna->ask("export-keys " + backup.toUtf8() + ' ' + kBackupPassword.toUtf8())
                .startsWith("ok export-keys "));
    startPeer();
    if (QTest::currentTestFailed()) return;
    const QByteArrayList opened = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    const auto send = [&](int i) {
        return twocores::words(
            peer_.ask("send " + opened.value(2) + " text" + QByteArray::number(i)));
    };
    // The first device reads the first texts, and is gone before the others come.
    QByteArray chatThere;
    QByteArrayList sent;
    for (int i = 1; i <= kRead; ++i) {
        sent = send(i);
        QCOMPARE(sent.value(0), QByteArray("ok"));
    }
    for (int i = 1; i <= kRead; ++i) {
        const QByteArrayList added = twocores::words(firstAnna->waitFor("added", twocores::kWait));
        QCOMPARE(added.size(), 5);
        chatThere = added.at(1);
    }
    QCOMPARE(firstAnna->ask("read " + chatThere), QByteArray("ok read"));
    QVERIFY(
        !peer_.waitFor("status " + opened.value(2) + ' ' + sent.value(2) + " 2", twocores::kWait)
             .isEmpty());
    QVERIFY(firstAnna->quit());
    for (int i = kRead + 1; i <= kRead + kUnread; ++i) QCOMPARE(send(i).value(0), QByteArray("ok"));

    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    const qint64 chat = openSingleChat(bertHash_);
    QVERIFY(chat > 0);
    QSignalSpy imported(client_->containerService(), &ContainerService::keysImportSuccess);
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadOnly));
    client_->containerService()->importKeys(file.readAll(), kBackupPassword);
    QVERIFY(imported.wait(twocores::kWait));
    QTRY_COMPARE_WITH_TIMEOUT(unread(chat), kUnread, twocores::kWait);

    // Opened at the first unread text, then paged up to the first one: nothing is read.
    ChatMessageModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setFetchPortion(10);
    model.setChatId(chat);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), twocores::kWait);
    for (int page = 0; page < 10 && model.canFetchPrevious(); ++page) {
        model.fetchPrevious();
        QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), twocores::kWait);
    }
    QVERIFY(!model.canFetchPrevious());
    // Every text, the day's separator and "Unread messages".
    QCOMPARE(model.rowCount(), kRead + kUnread + 2);
    settle();
    QCOMPARE(unread(chat), kUnread);
}

QTEST_MAIN(TestPagedReadHistory)
#include "tst_pagedreadhistory.moc"
