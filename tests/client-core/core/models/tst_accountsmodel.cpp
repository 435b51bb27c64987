#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "../api/accounttestsupport.h"
#include "../network/networktestsupport.h"
#include "core/api/signinbycertificatetask.h"
#include "core/models/accountsmodel.h"

using accounttest::AccountStorages;
using accounttest::FakeErrorsReports;
using CoreApi::AccountStateResult;
using nettest::Client;
using nettest::Standin;

namespace {

constexpr quint16 kMoveChatDeviceHorizons = 0x0869;

// The model over seeded storages and a real front-end connection, living on the test thread.
struct ModelFixture {
    // Members are initialised in declaration order, so client already exists when its connection
    // and dispatcher are passed to the model here. The constructor doesn't initialise the model: a
    // test calls initialize() itself and checks its result.
    explicit ModelFixture(AccountStorages& storages) : storages(storages) {
        errors = std::make_shared<FakeErrorsReports>();
        model = std::make_shared<AccountsModel>(
            nullptr, nullptr, storages.account, storages.settings, client.connection,
            storages.cachedCertificates, nullptr, client.dispatcher, errors);
        // Attached before initialize() runs, so the announcement made during the start is counted
        // too.
        states = std::make_unique<QSignalSpy>(
            model.get(), &AccountsModelInterface::callbackCurrentAccountStateChanged);
    }
    // The destructor body runs before any member is destroyed, so the model shuts down while the
    // connection and storages still exist. Some tests have already called deinitialize() or had
    // initialize() fail, so it must tolerate a second call and a model that never started.
    ~ModelFixture() { model->deinitialize(); }

    // Not owned: the storages must be declared before the fixture in a test, so that they outlive
    // it.
    AccountStorages& storages;
    // Declared ahead of model, and therefore destroyed after it.
    Client client;
    std::shared_ptr<FakeErrorsReports> errors;
    std::shared_ptr<AccountsModel> model;
    std::unique_ptr<QSignalSpy> states;
};

// Reads the stored value directly, bypassing anything the model holds in memory. The tests take a
// null QVariant to mean that the value is not stored.
QVariant sessionValue(AccountStorages& s, const char* key) {
    return s.settings->getValue(QStringLiteral("Session:UNIQUESESSION"), QString::fromLatin1(key));
}

}  // namespace

// QtTest runs the private slots in declaration order, and a slot with a matching _data function
// once per row. Each test builds its own storages, so no test depends on what another left behind.
class TestAccountsModel : public QObject {
    Q_OBJECT

private slots:
    void startStateFromStorage_data();
    void startStateFromStorage();
    void unreadableAccountStartsNothing_data();
    void unreadableAccountStartsNothing();
    void setStateAnnouncesOnlyChanges();
    void confirmationParams_data();
    void confirmationParams();
    void clientSettingsStoredOnlyWhenChanged_data();
    void clientSettingsStoredOnlyWhenChanged();
    void testerMarkReachesRecordAtNextStart();
    void destroySessionKeepsStateAndTables();
    void publishingNameMakesReady();
    void disconnectFromServer();
    void goingOnlineOverStandin();
    void storedValuesDecodeBounded();
};

void TestAccountsModel::startStateFromStorage_data() {
    QTest::addColumn<bool>("account");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("published");
    QTest::addColumn<bool>("repeatFlag");
    // 0: no register session; otherwise its end, in seconds from now.
    QTest::addColumn<int>("sessionEndSecs");
    QTest::addColumn<AccountStateResult>("state");
    // Number of state signals expected from initialize() alone.
    QTest::addColumn<int>("announcements");

    // The outcome is announced once even though there is nothing to load; the expired session row
    // below ends in the same state with no announcement.
    QTest::newRow("no account") << false << false << false << false << 0
                                << AccountStateResult::NoAccountPresent << 1;
    QTest::newRow("registered, name published")
        << true << true << true << false << 0 << AccountStateResult::Ready << 1;
    QTest::newRow("registered, name unpublished")
        << true << true << false << false << 0 << AccountStateResult::NeedSetUserName << 1;
    // The repeat flag wins over the published name, but only while a register session is open.
    QTest::newRow("repeat flag, open session")
        << true << true << true << true << 3600
        << AccountStateResult::AccountRepeatAuthorizationInProcess << 1;
    // Without a session the flag leads nowhere, and the unpublished name decides the state, as in
    // the row without the flag.
    QTest::newRow("repeat flag without session")
        << true << true << false << true << 0 << AccountStateResult::NeedSetUserName << 1;
    QTest::newRow("register session") << true << false << false << false << 3600
                                      << AccountStateResult::AccountRegistrationIncomplete << 1;
    // An expired session counts as none: not registered, the state stays and is not announced.
    QTest::newRow("expired register session")
        << true << false << false << false << -60 << AccountStateResult::NoAccountPresent << 0;
}

void TestAccountsModel::startStateFromStorage() {
    QFETCH(bool, account);
    QFETCH(bool, registered);
    QFETCH(bool, published);
    QFETCH(bool, repeatFlag);
    QFETCH(int, sessionEndSecs);
    QFETCH(AccountStateResult, state);
    QFETCH(int, announcements);

    AccountStorages storages;
    QVERIFY(storages.ready);
    if (account) {
        QVERIFY(storages.seedAccount(registered));
    }
    if (published) {
        storages.account->setAccountNamePublished();
    }
    storages.account->setRepeatAuthorizationInProcess(repeatFlag);
    // Zero means that nothing is seeded, while a negative value seeds a session that has already
    // ended.
    if (sessionEndSecs != 0) {
        storages.seedRegisterSession(sessionEndSecs);
    }

    ModelFixture f(storages);
    QVERIFY(f.model->initialize());
    QCOMPARE(f.model->getAccountState(), state);
    QCOMPARE(f.states->count(), announcements);
    // With no announcement expected the spy is empty, and first() must not be called on an empty
    // list.
    if (announcements > 0) {
        QCOMPARE(f.states->first().first().value<AccountStateResult>(), state);
    }
    QCOMPARE(f.model->isPresent(), account);
    QCOMPARE(f.model->isRegistered(), registered);
    if (sessionEndSecs < 0) {
        // Removed, with its temporary password.
        QVERIFY(sessionValue(storages, "RegSessionEndDate").isNull());
        QVERIFY(sessionValue(storages, "RegSessionTmpPasswd").isNull());
    }
}

void TestAccountsModel::unreadableAccountStartsNothing_data() {
    QTest::addColumn<QString>("table");
    // The session values: whether the name is published, the register session, the repeat flag.
    QTest::newRow("settings") << QStringLiteral("Settings");
    QTest::newRow("account") << QStringLiteral("Accounts");
    QTest::newRow("keys") << QStringLiteral("AccountKeys");
    QTest::newRow("credentials") << QStringLiteral("AccountCredentials");
}

// A registered account whose stored data cannot be read is no missing account, nor one without
// a name: the model announces no state, and nothing registers or signs in over the data.
void TestAccountsModel::unreadableAccountStartsNothing() {
    QFETCH(QString, table);
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true));
    storages.account->setAccountNamePublished();
    QList<qint64> pages;
    // Filtering on tbl_name rather than name also returns the table's indexes, so a lookup through
    // an index hits a damaged page as well.
    for (const QString& page : encryptedstoragetest::column(
             storages.db(),
             QStringLiteral("SELECT rootpage FROM sqlite_master WHERE tbl_name = '%1'")
                 .arg(table))) {
        pages << page.toLongLong();
    }
    // A table name that matches nothing would damage no page, and the row would then test an
    // intact account.
    QVERIFY(!pages.isEmpty());
    QVERIFY(storages.container.damagePages(pages));
    // Storages as the next start makes them, over the reopened container.
    storages.settings = std::make_shared<LocalSettingsStorage>(nullptr, storages.db());
    // Built from the new settings object, so the settings have to be replaced first.
    storages.account =
        std::make_shared<LocalAccountStorage>(nullptr, storages.db(), storages.settings);
    // Both storages still initialise over the damaged pages; the failure is expected only when the
    // model reads the account.
    QVERIFY(storages.settings->initialize());
    QVERIFY(storages.account->initialize());

    ModelFixture f(storages);
    // This separates unreadable from missing: an empty storage gives true and one announcement,
    // damaged data gives false and none.
    QVERIFY(!f.model->initialize());
    QCOMPARE(f.states->count(), 0);
    QVERIFY(!f.model->isPresent());
}

// The spy's count goes 1 after the start, stays 1 when the same state is set again, then 2 for a
// new state and 3 for the return on shutdown.
void TestAccountsModel::setStateAnnouncesOnlyChanges() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    ModelFixture f(storages);
    QVERIFY(f.model->initialize());
    QCOMPARE(f.states->count(), 1);

    f.model->setAccountState(AccountStateResult::NoAccountPresent);
    QCOMPARE(f.states->count(), 1);
    f.model->setAccountState(AccountStateResult::AccountRegistrationInProcess);
    QCOMPARE(f.states->count(), 2);

    // Deinitialising returns to NoAccountPresent and says so.
    f.model->deinitialize();
    QCOMPARE(f.model->getAccountState(), AccountStateResult::NoAccountPresent);
    QCOMPARE(f.states->count(), 3);
}

void TestAccountsModel::confirmationParams_data() {
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("repeatFlag");
    QTest::addColumn<int>("credentialType");
    QTest::addColumn<QString>("origin");
    // The code's expiry in seconds from now.
    QTest::addColumn<int>("validSecs");
    // Whether the returned optional holds a value; someTimeLeft is checked only when it does.
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("someTimeLeft");

    QTest::newRow("registration waits")
        << false << false << 1 << "+15550001" << 120 << true << true;
    // An expired code is still answered, with its remaining time held at zero: for -1 the checks
    // below allow only 0 ms.
    QTest::newRow("code expired a second ago")
        << false << false << 1 << "+15550001" << -1 << true << false;
    // A registered account has nothing to confirm unless a repeat authorization is under way, even
    // with a valid code.
    QTest::newRow("registered, no repeat")
        << true << false << 1 << "+15550001" << 120 << false << false;
    QTest::newRow("registered, repeat")
        << true << true << 2 << "a@b.example" << 120 << true << true;
    QTest::newRow("unknown credential")
        << false << false << 3 << "+15550001" << 120 << false << false;
    QTest::newRow("empty origin") << false << false << 1 << "" << 120 << false << false;
}

void TestAccountsModel::confirmationParams() {
    QFETCH(bool, registered);
    QFETCH(bool, repeatFlag);
    QFETCH(int, credentialType);
    QFETCH(QString, origin);
    QFETCH(int, validSecs);
    QFETCH(bool, answered);
    QFETCH(bool, someTimeLeft);

    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(registered));
    ModelFixture f(storages);
    QVERIFY(f.model->initialize());
    f.model->setRepeatAuthorizationInProcess(repeatFlag);
    f.model->setCurrentCredTypeAndOrigin(CoreApi::CredentialType(credentialType), origin);
    // One reading of the clock serves the session end, the code expiry and the start, so the
    // offsets between them are exact.
    const QDateTime now = QDateTime::currentDateTime();
    f.model->startRegisterSession("id", now.addSecs(600), now.addSecs(validSecs), now);

    const utility::optional<ConfirmationParams> params = f.model->getConfirmationParams();
    QCOMPARE(bool(params), answered);
    if (answered) {
        QCOMPARE(int(params->credentialType), credentialType);
        QCOMPARE(params->credentialOrigin, origin);
        QVERIFY(params->codeValidMs >= 0);
        // A range, because time passes between starting the session and asking: 120 seconds gives
        // anything from 0 to 120000 ms.
        QVERIFY(params->codeValidMs <= qint64(qMax(0, validSecs)) * 1000);
        QCOMPARE(params->codeValidMs > 0, someTimeLeft);
        QCOMPARE(f.model->checkCodeStillValid(), someTimeLeft);
    }
}

void TestAccountsModel::clientSettingsStoredOnlyWhenChanged_data() {
    QTest::addColumn<bool>("changed");
    QTest::newRow("changed") << true;
    QTest::newRow("unchanged") << false;
}

void TestAccountsModel::clientSettingsStoredOnlyWhenChanged() {
    QFETCH(bool, changed);
    AccountStorages storages;
    QVERIFY(storages.ready);
    ModelFixture f(storages);
    QVERIFY(f.model->initialize());

    const QMap<QString, QString> settings{{"errors_reports", "1"}, {"limit", "20"}};
    // The hash has its top bit set, so it exceeds the largest signed 64-bit number; storing and
    // reloading it must keep the full bit pattern.
    f.model->onClientSettingsResult(settings, 1, 0xFEDCBA9876543210ULL, changed);

    // A new start hands what was stored to the connection's next login.
    f.model->deinitialize();
    QVERIFY(f.model->initialize());
    // Read on the connection's thread, behind what the model handed it.
    quint64 hash = 0;
    f.client.run([&f, &hash] { hash = f.client.connection->getClientSettingsHash(); });
    // With changed false neither the hash nor the map is stored, so the connection sees 0 and the
    // missing value decodes to an empty map.
    QCOMPARE(hash, changed ? 0xFEDCBA9876543210ULL : 0);
    const QMap<QString, QString> stored = AccountsModel::decodeClientSettings(
        storages.settings->getValue("ClientSettings", "ClientSettingsValue").toByteArray());
    QCOMPARE(stored, changed ? settings : (QMap<QString, QString>()));
}

void TestAccountsModel::testerMarkReachesRecordAtNextStart() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true));
    ModelFixture f(storages);
    QVERIFY(f.model->initialize());
    QCOMPARE(f.model->getTestMark(), quint8(0));

    emit f.client.connection->callbackNowYouTester();
    // Polled, since the write need not have happened by the time emit returns.
    QTRY_COMPARE(storages.account->getTestMark(), 4u);
    // The running model keeps the mark it loaded at start; the stored 4 is picked up by the next
    // initialize(), which also passes it to the connection.
    QCOMPARE(f.model->getTestMark(), quint8(0));

    f.model->deinitialize();
    QVERIFY(f.model->initialize());
    QCOMPARE(f.model->getTestMark(), quint8(4));
    quint8 connectionMark = 0;
    f.client.run([&f, &connectionMark] { connectionMark = f.client.connection->getTestMark(); });
    QCOMPARE(connectionMark, quint8(4));
}

void TestAccountsModel::destroySessionKeepsStateAndTables() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true));
    storages.account->setAccountNamePublished();
    ModelFixture f(storages);
    QVERIFY(f.model->initialize());
    QCOMPARE(f.model->getAccountState(), AccountStateResult::Ready);
    f.model->setSalt();
    // Proves that the salt was stored, so that finding it gone later means something.
    QVERIFY(!sessionValue(storages, "Salt").isNull());
    // Drops the announcement from the start, so the zero below counts only what destroySession()
    // emits.
    f.states->clear();

    f.model->destroySession();
    QVERIFY(!f.model->isPresent());
    QCOMPARE(f.model->currentDeviceIdent().deviceHash, quint64(0));
    QCOMPARE(f.model->getAccountState(), AccountStateResult::Ready);
    QCOMPARE(f.states->count(), 0);
    QVERIFY(sessionValue(storages, "Salt").isNull());
    QVERIFY(!f.model->isAccountNamePublished());
    // The account row survives: the session values and the in-memory account are cleared, but the
    // seeded record with id 1 still loads.
    QCOMPARE(storages.account->loadAccount().id, qint64(1));
}

void TestAccountsModel::publishingNameMakesReady() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true));
    ModelFixture f(storages);
    QVERIFY(f.model->initialize());
    QCOMPARE(f.model->getAccountState(), AccountStateResult::NeedSetUserName);

    // Moves the state on at once, without another initialize().
    f.model->setAccountNamePublished();
    QCOMPARE(f.model->getAccountState(), AccountStateResult::Ready);
    QVERIFY(f.model->isAccountNamePublished());
}

void TestAccountsModel::disconnectFromServer() {
    AccountStorages storages;
    QVERIFY(storages.ready);
    ModelFixture f(storages);
    QVERIFY(f.model->initialize());
    QSignalSpy results(f.model.get(), &AccountsModelInterface::callbackDisconnectFromServerResult);

    f.model->disconnectFromServer();
    // Checked without waiting, so the result must be emitted before disconnectFromServer()
    // returns.
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.takeFirst().first().value<CoreApi::OpResult>(), CoreApi::OpResult::Ok);

    // A connection whose thread does not run: the disconnect cannot run, and that is a failure.
    QThread stopped;
    auto connection = std::make_shared<FrontendConnection>(nullptr, nullptr, nullptr, nullptr);
    // The thread is never started, so work posted to the connection would wait forever; the model
    // has to report failure instead of blocking. The thread is declared first and so outlives the
    // connection.
    connection->moveToThread(&stopped);
    AccountsModel model(nullptr, nullptr, storages.account, storages.settings, connection,
                        storages.cachedCertificates, nullptr, f.client.dispatcher, nullptr);
    QSignalSpy failed(&model, &AccountsModelInterface::callbackDisconnectFromServerResult);
    model.disconnectFromServer();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.takeFirst().first().value<CoreApi::OpResult>(), CoreApi::OpResult::Fail);
}

// The certificate sign-in brings the core online; the model then ends the register session,
// sends the cached horizons and tells the error reports who the user is, once.
void TestAccountsModel::goingOnlineOverStandin() {
    // Declared before the fixture, so the server is still there while the client shuts down.
    Standin standin;
    QVERIFY(standin.isListening());
    QCOMPARE(standin.control().createAccount("alice", "secret"),
             nuvaro::standin::ControlResult::Ok);
    const nettest::DeviceKeys keys = standin.issueDevice("alice", 0x0ABCDEF012345ULL);
    QVERIFY(!keys.certificatePem.isEmpty());

    AccountStorages storages;
    QVERIFY(storages.ready);
    QVERIFY(storages.seedAccount(true));
    // Three spellings are in play: the server account is "alice", the sign-in uses "ALICE", and
    // the stored origin is "Alice". The error reports must receive the stored one.
    storages.account->setCurrentCredTypeAndOrigin(0, QStringLiteral("Alice"));
    storages.seedRegisterSession(3600);
    const QList<ChatFirstMessagesInfo> horizons{{11, 100, QStringLiteral("s-1")},
                                                {12, 200, QStringLiteral("s-2")}};
    QVERIFY(storages.settings->setValue("CachedHorizons", "CachedHorizons",
                                        AccountsModel::encodeCachedHorizons(horizons)));

    ModelFixture f(storages);
    QVERIFY(f.client.initialized);
    QVERIFY(f.model->initialize());
    // The open register session outranks the rest: without it this registered account with an
    // unpublished name would start as NeedSetUserName.
    QCOMPARE(f.model->getAccountState(), AccountStateResult::AccountRegistrationIncomplete);

    SignInByCertificateTask task(f.client.connection);
    QList<CoreApi::SignInResult> results;
    task.start("ALICE", keys.privateKeyPem, keys.certificatePem, qint64(keys.deviceHash),
               "Test Device", "unique-hash", "Test OS", nullptr, nullptr,
               [&](CoreApi::SignInResult r) { results << r; });
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 15000);
    QCOMPARE(results.first(), CoreApi::SignInResult::Ok);
    QCOMPARE(f.client.connectionState(), nettest::ConnState::LoggedInByCertificate);
    QVERIFY(f.client.isOnline());

    // Polled separately from the sign-in result, as the model's reaction to going online may come
    // after it.
    QTRY_COMPARE_WITH_TIMEOUT(f.errors->userInfos.size(), 1, 5000);
    const ErrorsReportsApiInterface::UserInfo info = f.errors->userInfos.first();
    QCOMPARE(info.credentialOrigin, QStringLiteral("Alice"));
    QCOMPARE(info.deviceHash, quint64(0x0ABCDEF012345ULL));
    QCOMPARE(info.deviceName, QStringLiteral("Test Device"));
    QCOMPARE(info.osProductName, QSysInfo::prettyProductName());
    QCOMPARE(info.cpuArchitecture, QSysInfo::buildCpuArchitecture());
    QVERIFY(!f.model->hasRegisterSession());
    QVERIFY(sessionValue(storages, "RegSessionTmpPasswd").isNull());

    QTRY_COMPARE_WITH_TIMEOUT(standin.received(kMoveChatDeviceHorizons).size(), 1, 5000);
    QByteArray payload = standin.received(kMoveChatDeviceHorizons).first().payload;
    // Fields are read in wire order: eight bytes that are skipped over, a four-byte count, then
    // the entries. Leaving out the first read would shift the count and everything after it.
    QDataStream in(payload);
    qint64 opaque = 0;
    qint32 count = 0;
    in >> opaque >> count;
    QCOMPARE(count, 2);
    ChatFirstMessagesInfo first;
    in >> first;
    QCOMPARE(first.chatId, qint64(11));
    QCOMPARE(first.firstServiceMessageId, QStringLiteral("s-1"));

    // Another change of the state word while still online does nothing.
    f.client.dispatcher->setSendingMessagesState(true);
    // An absence can't be polled for, so a fixed pause gives a second report or packet time to
    // arrive before the counts are checked again.
    QTest::qWait(200);
    QCOMPARE(f.errors->userInfos.size(), 1);
    QCOMPARE(standin.received(kMoveChatDeviceHorizons).size(), 1);
}

// Covers a full round trip, then each shorter prefix from zero bytes to one short of the whole,
// and last a lone count. Read as a big-endian 32-bit number, 7fffffff claims 2147483647 entries
// with no bytes behind it, and must decode to an empty list.
void TestAccountsModel::storedValuesDecodeBounded() {
    const QMap<QString, QString> settings{{"a", "1"}, {"b", "two"}};
    const QByteArray encoded = AccountsModel::encodeClientSettings(settings);
    QCOMPARE(AccountsModel::decodeClientSettings(encoded), settings);
    // Every cut of a stored value reads as nothing rather than a part.
    for (int size = 0; size < encoded.size(); ++size) {
        QVERIFY(AccountsModel::decodeClientSettings(encoded.left(size)).isEmpty());
    }
    // A count no bytes back is refused before anything is reserved.
    QVERIFY(AccountsModel::decodeCachedHorizons(QByteArray::fromHex("7fffffff")).isEmpty());
}

// Runs under a QCoreApplication, which supplies the event loop for queued signals and timed waits
// without needing a display. The moc include after it is required because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestAccountsModel)
#include "tst_accountsmodel.moc"
