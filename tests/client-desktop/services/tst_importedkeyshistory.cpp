#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "entries/imessagerepository.h"
#include "int64.h"
#include "models/chatmessagemodel.h"
#include "providers/lastmessageprovider.h"
#include "registry.h"
#include "services/containerservice.h"

// What the keys of an earlier device unlock on a new one, through the composition root over a
// real core and the stand-in: anna's first device is the peer program, and so are bert and carl,
// who wrote to her before this core signed in as her second device. Once the backup of the
// first device is imported, the open chat and the chat list show what this device dropped
// unread, as history.

namespace {

using Role = ChatMessageModel::Role;

const QString kCarl = QStringLiteral("carl");
const QString kBackupPassword = QStringLiteral("Backup pass 1");

}  // namespace

class TestImportedKeysHistory : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void historyShowsOnceTheKeysAreImported();

private:
    // A peer program signed in as login; null when it did not sign in.
    std::unique_ptr<PeerProcess> signedIn(const QString& login);
    // Opens a chat with anna at the peer and sends the texts; false when one was refused.
    // Sends the texts; the line the sender is told once anna has read the last is kept in read.
    static bool writeToAnna(PeerProcess& peer, const QByteArrayList& texts, QByteArray* read);
    LastMessageProvider* lastMessages() { return Registry::objectAs<LastMessageProvider>(); }
    QString preview(qint64 chatId) {
        return lastMessages()->getLastMessage(chatId).value(QStringLiteral("displayDescription"))
            .toString();
    }
    // The texts of the model's message rows, in row order.
    static QStringList texts(const ChatMessageModel& model) {
        QStringList list;
        for (int r = 0; r < model.rowCount(); ++r) {
            const qint64 id = model.index(r, 0).data(int(Role::Identificator)).value<Int64>();
            if (id == 0) continue;
            const QSharedPointer<MessageEntry> entry =
                Registry::objectAs<IMessageRepository>()->findMessage(id);
            list << (entry ? entry->text() : QStringLiteral("?"));
        }
        return list;
    }
    int unread(qint64 chatId) {
        CoreApi::IntResult count{-1, -1};
        onCoreThread([&] { count = api_->createChatsManager()->getChatUnreadMessageCount(chatId); });
        return count.value;
    }

    QTemporaryDir backups_;
};

void TestImportedKeysHistory::initTestCase() {
    QVERIFY(backups_.isValid());
    makeClient();
    if (QTest::currentTestFailed()) return;
    QVERIFY(client_->initialize());
    server_->addAccount(kCarl, 0xC5);
}

void TestImportedKeysHistory::cleanupTestCase() {
    stopClient();
}

std::unique_ptr<PeerProcess> TestImportedKeysHistory::signedIn(const QString& login) {
    auto peer = std::make_unique<PeerProcess>();
    if (!peer->start(server_->standin.server.port(), server_->standin.server.rootCertificatePem(),
                     30000)) {
        return nullptr;
    }
    const QByteArray answer =
        peer->ask("signin " + login.toUtf8() + ' ' + twocores::kPassword, twocores::kWait);
    return answer.startsWith("ok signin ") ? std::move(peer) : nullptr;
}

bool TestImportedKeysHistory::writeToAnna(PeerProcess& peer, const QByteArrayList& texts,
                                          QByteArray* read) {
    const QByteArrayList opened = twocores::words(
        peer.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    if (opened.value(0) != "ok") return false;
    for (const QByteArray& text : texts) {
        const QByteArrayList sent = twocores::words(peer.ask("send " + opened.value(2) + ' ' + text));
        if (sent.value(0) != "ok" || sent.value(1) != "send") return false;
        *read = "status " + opened.value(2) + ' ' + sent.value(2) + " 2";
    }
    return true;
}

void TestImportedKeysHistory::historyShowsOnceTheKeysAreImported() {
    // Written while anna had her first device only: sealed for its keys alone.
    const std::unique_ptr<PeerProcess> firstAnna = signedIn(twocores::kAnna);
    QVERIFY(firstAnna);
    startPeer();
    if (QTest::currentTestFailed()) return;
    const std::unique_ptr<PeerProcess> carl = signedIn(kCarl);
    QVERIFY(carl);
    QByteArray bertRead;
    QByteArray carlRead;
    QVERIFY(writeToAnna(peer_, {"bert first", "bert second"}, &bertRead));
    QVERIFY(writeToAnna(*carl, {"carl only"}, &carlRead));
    // Read there: nothing of it is news anywhere.
    QSet<QByteArray> arrived;
    QSet<QByteArray> chatsThere;
    while (arrived.size() < 3) {
        const QByteArrayList added = twocores::words(firstAnna->waitFor("added", twocores::kWait));
        QCOMPARE(added.size(), 5);
        arrived << QByteArray::fromBase64(added.at(4));
        chatsThere << added.at(1);
    }
    for (const QByteArray& chat : qAsConst(chatsThere))
        QCOMPARE(firstAnna->ask("read " + chat), QByteArray("ok read"));
    // The service has the read marks once the senders are told: a device signed in before that
    // would rightly count the texts unread.
    QVERIFY(!peer_.waitFor(bertRead, twocores::kWait).isEmpty());
    QVERIFY(!carl->waitFor(carlRead, twocores::kWait).isEmpty());
    const QString backup = backups_.filePath(QStringLiteral("first.backup"));
    QVERIFY(firstAnna->ask("export-keys " + backup.toUtf8() + ' ' + kBackupPassword.toUtf8())
                .startsWith("ok export-keys "));
    QVERIFY(firstAnna->quit());
    QVERIFY(carl->quit());

    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    const qint64 bertChat = openSingleChat(bertHash_);
    const qint64 carlChat = openSingleChat(transfertest::loginHashOf(kCarl));
    QVERIFY(bertChat > 0 && carlChat > 0);
    // Carl's chat was opened and left, bert's is open: the service's messages of both cannot be
    // read here yet.
    const auto open = [](ChatMessageModel& model, qint64 chatId) {
        model.setFetchPortion(50);
        model.setChatId(chatId);
        QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), twocores::kWait);
        QCOMPARE(texts(model), QStringList());
    };
    {
        ChatMessageModel left;
        open(left, carlChat);
        if (QTest::currentTestFailed()) return;
    }
    ChatMessageModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    open(model, bertChat);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(preview(bertChat), QString());
    QCOMPARE(preview(carlChat), QString());

    QSignalSpy added(Registry::objectAs<IMessageRepository>(), &IMessageRepository::messageAdded);
    QSignalSpy imported(client_->containerService(), &ContainerService::keysImportSuccess);
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadOnly));
    client_->containerService()->importKeys(file.readAll(), kBackupPassword);
    QVERIFY(imported.wait(twocores::kWait));

    QTRY_COMPARE_WITH_TIMEOUT(texts(model), (QStringList{"bert first", "bert second"}),
                              twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(preview(bertChat), QStringLiteral("bert second"), twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(preview(carlChat), QStringLiteral("carl only"), twocores::kWait);
    // History, not news.
    settle();
    for (const QList<QVariant>& arguments : added) {
        const qint64 chat = arguments.first().toLongLong();
        QVERIFY(chat != bertChat && chat != carlChat);
    }
    QCOMPARE(unread(bertChat), 0);
    QCOMPARE(unread(carlChat), 0);
}

QTEST_MAIN(TestImportedKeysHistory)
#include "tst_importedkeyshistory.moc"
