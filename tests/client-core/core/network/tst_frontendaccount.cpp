/*
 * Runs the account requests of a FrontendConnection (login check, sign-up, password, certificates,
 * devices, chat horizons) and checks both the bytes sent and the callbacks raised. Most tests
 * drive a Client against one shared Standin server: calls go through client.run onto the
 * connection's thread, and results come back through spies or client.log. Answers are also pushed
 * from the server unasked, using the session id that sessionOpened reported, so their decoding is
 * tested apart from the requests. The last test needs no server and feeds damaged frames straight
 * into the dispatcher.
 */
#include <QBuffer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QtTest>

#include "threadspy.h"
#include "networktestsupport.h"

using namespace nettest;

namespace {

// The account initTestCase creates. The name is already lower case, so tests can hash it as it
// stands, while mixed-case names are lowered first.
const QString kLogin = QStringLiteral("dora");
const QString kPassword = QStringLiteral("old secret");

// Serializes the arguments in order with a left fold, so the C++ type of each argument fixes its
// width on the wire. Callers therefore spell out quint64, qint32 or quint32: a bare int literal
// would write 4 bytes where 8 are expected. A QByteArray gets a 4-byte length in front.
template <typename... Fields>
QByteArray payload(const Fields&... fields) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pins the encoding of versioned types such as QDateTime; without it the bytes would follow
    // the default of the Qt in use.
    out.setVersion(QDataStream::Qt_5_4);
    (out << ... << fields);
    return bytes;
}

// One device record as the server lists it: two i64, name, registration time, address, OS byte.
QByteArray deviceRecord(qint64 hash, const QByteArray& name) {
    // With an empty name and address this layout takes 8 + 8 + 4 + 13 + 4 + 1 = 38 bytes, the 13
    // being the date-time (8 for the date, 4 for the time, 1 for the time spec). The damage test
    // relies on that minimum.
    return payload(qint64(1), hash, name, QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC),
                   QByteArray("10.0.0.1"), qint8(1));
}

// Builds a successful answer: opaque, result 0, a 32-bit record count, then the records back to
// back with nothing between them. The count comes from the list, so cutting bytes off the end
// afterwards gives a frame that claims more than it holds.
QByteArray deviceListAnswer(quint64 opaque, const QList<QByteArray>& records) {
    QByteArray bytes = payload(opaque, quint64(0), quint32(records.size()));
    for (const QByteArray& record : records) {
        bytes += record;
    }
    return bytes;
}

// The connection without a socket, handed answer frames directly.
class AnswerProbe : public FrontendConnection {
public:
    AnswerProbe() : FrontendConnection(nullptr, nullptr, nullptr, nullptr) {}
    // Dispatches on the caller's own thread, so directly connected slots have run by the time it
    // returns and a result can be checked at once. The empty buffer only fills the device
    // parameter.
    void feed(quint16 command, const QByteArray& payload) {
        QBuffer none;
        dispatchFrame(command, payload, none);
    }
};

}  // namespace

class TestFrontendAccount : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void refusedBelowTheirState_data();
    void refusedBelowTheirState();
    void signUpAndCheckLoginName_data();
    void signUpAndCheckLoginName();
    void answerFieldsAsRead_data();
    void answerFieldsAsRead();
    void deviceListKeepsTheLastAnswer();
    void repeatCodeReportsTheAssignedOpaque();
    void onlineRequestsOnTheWire();
    void damagedAnswersGiveOneResultEach();

private:
    // Shared by the tests and their data rows. Accounts created in one row still exist in the
    // next, so rows that sign up need different names.
    std::unique_ptr<Standin> standin_;
};

void TestFrontendAccount::initTestCase() {
    // Lets the struct travel as a queued signal argument from the connection's thread to a
    // receiver on the test's thread.
    qRegisterMetaType<CertMakeResultParams>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
}

// Runs before each test and each data row. The tests compare exact counts of received frames,
// which would include those of earlier rows if the log were kept.
void TestFrontendAccount::init() {
    standin_->server.clearFramePlans();
    standin_->server.clearLog();
}

// Each request is made one step short of the state it needs. Stages: 0 never connects, 1 is
// encrypted but not logged in, 2 is logged in by password, 3 has TCP but no TLS. The command is
// the code the server must not see.
void TestFrontendAccount::refusedBelowTheirState_data() {
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("request");
    QTest::addColumn<quint16>("command");
    QTest::newRow("login check without a session") << 0 << "checkLogin" << quint16(0x08C3);
    QTest::newRow("login check before TLS is up") << 3 << "checkLogin" << quint16(0x08C3);
    QTest::newRow("sign-up without a session") << 0 << "newUser" << quint16(0x08C5);
    QTest::newRow("password change without a session") << 0 << "password" << quint16(0x0B31);
    QTest::newRow("certificate request before a login") << 1 << "certReq" << quint16(0x0820);
    QTest::newRow("certificate make before a login") << 1 << "certMake" << quint16(0x0821);
    QTest::newRow("two-factor query on a password login") << 2 << "twoFA" << quint16(0x0866);
    QTest::newRow("device list on a password login") << 2 << "devices" << quint16(0x0825);
}

// Brings the client to the row's stage, makes one request with opaque 77, and expects exactly one
// callback that returns 77 with kResultNotOnline and empty defaults, and no frame at the server.
void TestFrontendAccount::refusedBelowTheirState() {
    QFETCH(int, stage);
    QFETCH(QString, request);
    QFETCH(quint16, command);
    Client client;
    // Takes the connection and never speaks: the client stays at TCP connected.
    QTcpServer silent;
    if (stage == 3) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        // The port has to be changed before connecting, and on the connection's thread like other
        // calls to it.
        client.run([&] { client.connection->setPort(silent.serverPort()); });
        client.connectOnly();
        QTRY_COMPARE(client.clientState(), State::ClientTcpConnected);
    } else if (stage == 1) {
        client.connectOnly();
        QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    } else if (stage == 2) {
        client.loginByPassword(kLogin, kPassword);
        QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    }
    QList<QVariantList> results;
    FrontendConnection* c = client.connection.get();
    // The slots below are connected directly, so they append on the connection's thread while the
    // test's thread waits in client.run. That makes the result available right after the call and
    // needs no lock around the list.
    auto record = [&results](const QVariantList& args) { results.append(args); };
    // Goes before results, taking the connections with it.
    QObject context;
    connect(c, &FrontendConnectionInterface::callbackCheckLoginResult, &context,
            [&](qulonglong o, qulonglong r) { record({o, r}); }, Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult, &context,
            [&](qulonglong o, qulonglong r) { record({o, r}); }, Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackChangeLoginPasswordResult, &context,
            [&](qulonglong o, qulonglong r) { record({o, r}); }, Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackCertReq, &context,
            [&](qulonglong o, qulonglong r, qulonglong id) { record({o, r, id}); }, Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackCertMakeResult, &context,
            [&](qulonglong o, qulonglong r, CertMakeResultParams p) {
                // Reduces the struct to numbers, adding both list sizes, so that the common loop
                // below can check for zero without knowing the type.
                record({o, r, p.first, p.encCerts.size() + p.loginCerts.size()});
            },
            Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackDeviceList, &context,
            [&](qulonglong o, qulonglong r, QList<DeviceInfo> list) { record({o, r, list.size()}); },
            Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackIs2FAEnabledResultReceived, &context,
            [&](qulonglong o, qulonglong r, bool enabled) { record({o, r, enabled}); }, Qt::DirectConnection);

    const QByteArray hash = passwordHash(kPassword);
    // The rows share one body: only the branch whose name matches the row's request runs, so one
    // request is made per row.
    client.run([&] {
        if (request == "checkLogin") c->sendCheckLoginV2(77, hash);
        if (request == "newUser") c->sendNewUserLoginWithoutCaptcha(77, "newname", hash);
        if (request == "password") c->sendChangeLoginPassword(77, hash, hash);
        if (request == "certReq") c->sendCertReq(77, "login req", "enc req");
        if (request == "certMake") c->sendCertMake(77, 5);
        if (request == "twoFA") c->sendIsTwoFAEnabled(77);
        if (request == "devices") c->sendGetDeviceList(77);
    });
    // Refused inside the call, on the connection's thread: the result is there when it returns.
    QCOMPARE(results.size(), 1);
    const QVariantList r = results.first();
    QCOMPARE(r.at(0).toULongLong(), 77ULL);
    QCOMPARE(r.at(1).toULongLong(), kResultNotOnline);
    // Starts at 2, behind the opaque and the result. Whatever follows depends on the callback: a
    // two-field one skips the loop, and a bool false converts to 0.
    for (int i = 2; i < r.size(); ++i) {
        QVERIFY2(r.at(i).toULongLong() == 0, "defaults are zero, false or empty");
    }
    // Proving that nothing was sent needs a pause: a frame on its way would otherwise reach the
    // log after the check.
    QTest::qWait(100);
    QVERIFY(standin_->received(command).isEmpty());
}

void TestFrontendAccount::signUpAndCheckLoginName_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << QStringLiteral("Fresh.Name");
    // As long as the sign-up page takes.
    QTest::newRow("250 characters") << QStringLiteral("Long") + QString(246, QLatin1Char('n'));
}

// Checks a free and a taken name, signs the free one up, then repeats both steps to see the
// answers change: the check turns from 2 to 1 and the second sign-up fails.
void TestFrontendAccount::signUpAndCheckLoginName() {
    QFETCH(QString, name);
    Client client;
    client.run([&] { client.connection->setBuildVersion(1234); });
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    FrontendConnection* c = client.connection.get();
    ThreadSpy checks(c, &FrontendConnectionInterface::callbackCheckLoginResult);
    ThreadSpy signUps(c, &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult);

    // The check sends only a SHA-256 of the lower-cased UTF-8 name, whereas the sign-up sends the
    // lower-cased name itself. Both must lower it the same way, or the later check for
    // "Fresh.Name" would not find the new account.
    const QByteArray hash = QCryptographicHash::hash(name.toLower().toUtf8(),
                                                     QCryptographicHash::Sha256);
    const QByteArray takenHash = QCryptographicHash::hash(kLogin.toUtf8(),
                                                          QCryptographicHash::Sha256);
    client.run([&] {
        c->sendCheckLoginV2(1, hash);
        c->sendCheckLoginV2(2, takenHash);
    });
    QTRY_COMPARE(checks.size(), 2);
    QCOMPARE(checks.at(0), (QVariantList{1ULL, 2ULL}));  // free
    QCOMPARE(checks.at(1), (QVariantList{2ULL, 1ULL}));  // taken

    // The client header leads the check: build version, test mark, this desktop client.
    const auto sent = standin_->received(0x08C3);
    QCOMPARE(sent.size(), 2);
    // Build 1234 is 0x04D2, hence the big-endian bytes 00 00 04 D2, followed by 00 for the test
    // mark and 01 for the client.
    QCOMPARE(sent.first().payload.left(6), QByteArray::fromHex("000004d20001"));

    client.run([&] {
        c->sendNewUserLoginWithoutCaptcha(3, name.toLower().toUtf8(), passwordHash("pw"));
    });
    QTRY_COMPARE(signUps.size(), 1);
    QCOMPARE(signUps.at(0), (QVariantList{3ULL, 0ULL}));
    // Both requests leave in one run, after the first sign-up has been answered, so the check must
    // now report the name as taken.
    client.run([&] {
        c->sendCheckLoginV2(4, hash);
        c->sendNewUserLoginWithoutCaptcha(5, name.toLower().toUtf8(), passwordHash("pw"));
    });
    QTRY_COMPARE(signUps.size(), 2);
    QTRY_COMPARE(checks.size(), 3);
    QCOMPARE(checks.at(2), (QVariantList{4ULL, 1ULL}));
    // Only a failure is required here; the particular result code is left open.
    QVERIFY(signUps.at(1).at(1).toULongLong() != 0);
    // Asked with the mixed-case spelling, although the account was created from the lower-cased
    // one.
    QVERIFY(standin_->control().hasAccount(name));
}

// Each row holds a raw answer and the callback values it must give. Every row has its own opaque,
// 0x21 to 0x27, so a result can be traced to its frame.
void TestFrontendAccount::answerFieldsAsRead_data() {
    QTest::addColumn<quint16>("command");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QVariantList>("expected");
    // The opaque is the second field here, and the array in front of it is not reported. Reading
    // the opaque from the start would take the array's length for part of it.
    QTest::newRow("sign-up answer behind a leading array")
        << quint16(0x8806)
        << payload(QByteArray("leading bytes"), quint64(0x21), quint64(7), QByteArray("captcha"),
                   qint32(60), QByteArray("session"), qint32(600))
        << "newUser"
        << QVariantList{0x21ULL, 7ULL, QByteArray("captcha"), 60, QByteArray("session"), 600};
    // The frame carries both captcha and card, but the result decides which is passed on: 0 keeps
    // the card and blanks the captcha. The next row shows the reverse with result 5.
    QTest::newRow("confirmed code drops the captcha")
        << quint16(0x88B9)
        << payload(quint64(0x22), quint64(0), QByteArray("captcha"), QByteArray("card"))
        << "verify" << QVariantList{0x22ULL, 0ULL, QByteArray(), QByteArray("card")};
    QTest::newRow("refused code drops the card")
        << quint16(0x88B9)
        << payload(quint64(0x23), quint64(5), QByteArray("captcha"), QByteArray("card"))
        << "verify" << QVariantList{0x23ULL, 5ULL, QByteArray("captcha"), QByteArray()};
    // The frame has just an opaque and a picture, yet the callback has a result argument, which
    // must be filled with 0.
    QTest::newRow("new captcha has no result field")
        << quint16(0x8818) << payload(quint64(0x24), QByteArray("picture")) << "captcha"
        << QVariantList{0x24ULL, 0LL, QByteArray("picture")};
    QTest::newRow("horizons moved") << quint16(0x8869) << payload(quint64(0x25), quint64(9))
                                    << "horizons" << QVariantList{0x25ULL, 9ULL};
    QTest::newRow("certificates made")
        << quint16(0x8821)
        << payload(quint64(0x26), quint64(0), quint64(3), quint32(1), QByteArray("enc"),
                   quint32(1), QByteArray("login"))
        << "certMake" << QVariantList{0x26ULL, 0ULL, 3ULL, QByteArray("enc"), QByteArray("login")};
    // Claims two encryption certificates but ends after the first, before the login list. The one
    // that was read is dropped too, while the opaque, result and number ahead of the lists are
    // still reported.
    QTest::newRow("certificate list cut short yields none")
        << quint16(0x8821)
        << payload(quint64(0x27), quint64(0), quint64(3), quint32(2), QByteArray("enc"))
        << "certMake" << QVariantList{0x27ULL, 0ULL, 3ULL, QByteArray(), QByteArray()};
}

// Opens an encrypted session, attaches the watchers, then has the server push the row's frame and
// compares what the callback delivered.
void TestFrontendAccount::answerFieldsAsRead() {
    QFETCH(quint16, command);
    QFETCH(QByteArray, answer);
    QFETCH(QString, signal);
    QFETCH(QVariantList, expected);
    Client client;
    // Created before connecting, because the signal carries the session id that pushFrame needs
    // and could fire before a later spy exists.
    ThreadSpy opened(&standin_->server, &FrontendServer::sessionOpened);
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    // The signal may have come while the client was reaching the encrypted state; wait() alone
    // would then wait for a second one and time out.
    QVERIFY(!opened.isEmpty() || opened.wait());
    FrontendConnection* c = client.connection.get();
    client.log.watch(c, &FrontendConnectionInterface::callbackNewUserResult, "newUser");
    client.log.watch(c, &FrontendConnectionInterface::callbackNewUserVerifyResult, "verify");
    client.log.watch(c, &FrontendConnectionInterface::callbackNewCaptcha, "captcha");
    client.log.watch(c, &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult,
                     "horizons");
    QList<QVariantList> made;
    QObject context;
    // Flattens the struct into plain variants that QCOMPARE can compare. value(0) gives an empty
    // array for an empty list, which is what the cut-short row expects.
    connect(c, &FrontendConnectionInterface::callbackCertMakeResult, &context,
            [&made](qulonglong o, qulonglong r, CertMakeResultParams p) {
                made.append({o, r, p.first, p.encCerts.value(0), p.loginCerts.value(0)});
            });

    // Unasked: an answer whose request is no longer waited for still reaches the caller.
    standin_->server.pushFrame(opened.first().first().toULongLong(), command, answer);
    // This callback bypasses client.log, so its row is checked against the local list and ends
    // here.
    if (signal == QLatin1String("certMake")) {
        QTRY_COMPARE(made.size(), 1);
        QCOMPARE(made.first(), expected);
        return;
    }
    QVERIFY(client.log.waitFor(signal.toLatin1()));
    QCOMPARE(client.log.of(signal.toLatin1().constData()), QList<QVariantList>{expected});
}

// Checks that the connection stores the latest device list whole: a new answer replaces the old
// one instead of adding to it, and the signal carries the same list that is stored.
void TestFrontendAccount::deviceListKeepsTheLastAnswer() {
    Client client;
    ThreadSpy opened(&standin_->server, &FrontendServer::sessionOpened);
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    QVERIFY(!opened.isEmpty() || opened.wait());
    const quint64 session = opened.first().first().toULongLong();
    FrontendConnection* c = client.connection.get();
    client.log.watch(c, &FrontendConnectionInterface::callbackDeviceList, "devices");
    // Copies the list on the connection's thread, where answers replace it, so the read cannot
    // overlap an update.
    auto stored = [&] {
        QList<DeviceInfo> list;
        client.run([&] { list = c->getDeviceList(); });
        return list;
    };

    standin_->server.pushFrame(session, 0x8825,
                               deviceListAnswer(1, {deviceRecord(11, "first"),
                                                    deviceRecord(12, "second")}));
    standin_->server.pushFrame(session, 0x8825, deviceListAnswer(2, {deviceRecord(13, "third")}));
    QVERIFY(client.log.waitFor("devices", 2));
    QList<DeviceInfo> list = stored();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().deviceHash, 13);
    QCOMPARE(list.first().name, QByteArray("third"));
    QCOMPARE(list.first().ip, QByteArray("10.0.0.1"));
    QCOMPARE(client.log.of("devices").at(1).at(2).value<QList<DeviceInfo>>().size(), 1);

    // A list that claims more records than it holds replaces the stored one with nothing.
    QByteArray cut = deviceListAnswer(3, {deviceRecord(14, "a"), deviceRecord(15, "b")});
    // Removes the OS byte and the last 4 characters of the second address, whose length still says
    // 8. The first record stays complete, but the count says 2, so the whole list must come out
    // empty rather than shortened to one.
    cut.chop(5);
    standin_->server.pushFrame(session, 0x8825, cut);
    QVERIFY(client.log.waitFor("devices", 3));
    QVERIFY(stored().isEmpty());
    QVERIFY(client.log.of("devices").at(2).at(2).value<QList<DeviceInfo>>().isEmpty());
}

// sendRepeatCode takes no opaque, so the connection picks one itself. The test reads it off the
// wire and answers with it, to see that the callback reports that same number.
void TestFrontendAccount::repeatCodeReportsTheAssignedOpaque() {
    Client client;
    ThreadSpy opened(&standin_->server, &FrontendServer::sessionOpened);
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    QVERIFY(!opened.isEmpty() || opened.wait());
    // Holds back the server's own answer so that the pushed frame is the only one, which the exact
    // comparison at the end depends on. It must be set before the request goes out.
    standin_->withholdNext(0x8819);
    FrontendConnection* c = client.connection.get();
    client.log.watch(c, &FrontendConnectionInterface::callbackCodeResent, "resent");

    client.run([c] { c->sendRepeatCode(); });
    QVERIFY(standin_->waitWithheld(0x8819));
    QCOMPARE(standin_->received(0x08B7).size(), 1);
    const QByteArray sent = standin_->received(0x08B7).first().payload;
    // The request consists of the opaque alone, one 64-bit number.
    QCOMPARE(sent.size(), 8);
    quint64 opaque = 0;
    QDataStream(sent) >> opaque;
    QVERIFY(opaque != 0);
    standin_->server.pushFrame(opened.first().first().toULongLong(), 0x8819, payload(opaque));
    QVERIFY(client.log.waitFor("resent"));
    QCOMPARE(client.log.of("resent"), (QList<QVariantList>{{qulonglong(opaque), qint64(0)}}));
}

// Logs in by certificate, which the device-name and horizon requests are made under here, and
// compares their payloads byte for byte with ones built by payload().
void TestFrontendAccount::onlineRequestsOnTheWire() {
    Client client;
    client.loginByCertificate(kLogin, standin_->issueDevice(kLogin, 0x4242));
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByCertificate));
    FrontendConnection* c = client.connection.get();
    client.log.watch(c, &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult,
                     "horizons");

    QList<ChatFirstMessagesInfo> two;
    two.append({100, 5, QStringLiteral("sm")});
    // Covers a negative id and a null string. QDataStream writes a null QString as the length FF
    // FF FF FF, unlike an empty one, so the expected bytes below use QString() as well.
    two.append({-2, 0, QString()});
    // 26 bytes a record: 3000 of them need more than one frame can carry.
    QList<ChatFirstMessagesInfo> tooMany;
    // A record is two 8-byte numbers, a 4-byte length and 6 bytes of UTF-16 for "abc". 3000 of
    // them make 78,000 bytes, plus 12 for the opaque and the count.
    for (int i = 0; i < 3000; ++i) {
        tooMany.append({1, 2, QStringLiteral("abc")});
    }
    client.run([&] {
        c->sendUpdateCurrentDeviceName(5, QByteArray(200, 'n'));
        c->sendMoveChatDeviceHorizons(6, {});
        c->sendMoveChatDeviceHorizons(7, two);
        c->sendMoveChatDeviceHorizons(8, tooMany);
    });
    // The 200-byte name arrives cut to 128 bytes, with the length prefix matching the shortened
    // name.
    QTRY_COMPARE(standin_->received(0x0824).size(), 1);
    QCOMPARE(standin_->received(0x0824).first().payload,
             payload(quint64(5), QByteArray(128, 'n')));

    // An empty list is still sent, as a count of 0. The two frames keep the order of the calls.
    QTRY_COMPARE(standin_->received(0x0869).size(), 2);
    QCOMPARE(standin_->received(0x0869).at(0).payload, payload(quint64(6), qint32(0)));
    QCOMPARE(standin_->received(0x0869).at(1).payload,
             payload(quint64(7), qint32(2), qint64(100), qint64(5), QStringLiteral("sm"),
                     qint64(-2), qint64(0), QString()));
    // Refused whole, never sent with a wrapped length.
    QVERIFY(client.log.waitFor("horizons"));
    // Request 8 was made last, but its refusal is expected first, ahead of whatever the server
    // answers to 6 and 7.
    QCOMPARE(client.log.of("horizons").first(), (QVariantList{8ULL, kResultTooLarge}));
    QTest::qWait(100);
    QCOMPARE(standin_->received(0x0869).size(), 2);
}

// Feeds cut and overwritten versions of five valid answers and requires exactly one callback for
// each. With none a caller would wait forever; with two it would handle one request twice.
void TestFrontendAccount::damagedAnswersGiveOneResultEach() {
    AnswerProbe probe;
    int results = 0;
    // Takes whatever arguments a signal has, so one counter serves all five callbacks.
    auto count = [&results](auto...) { ++results; };
    connect(&probe, &FrontendConnectionInterface::callbackNewUserResult, count);
    connect(&probe, &FrontendConnectionInterface::callbackNewUserVerifyResult, count);
    connect(&probe, &FrontendConnectionInterface::callbackCertMakeResult, count);
    connect(&probe, &FrontendConnectionInterface::callbackDeviceList, count);
    connect(&probe, &FrontendConnectionInterface::callbackMoveChatDeviceHorizonsResult, count);
    const QList<QPair<quint16, QByteArray>> answers = {
        {0x8806, payload(QByteArray("lead"), quint64(1), quint64(0), QByteArray("captcha"),
                         qint32(60), QByteArray("session"), qint32(600))},
        {0x88B9, payload(quint64(2), quint64(0), QByteArray("captcha"), QByteArray("card"))},
        {0x8821, payload(quint64(3), quint64(0), quint64(3), quint32(1), QByteArray("enc"),
                         quint32(1), QByteArray("login"))},
        {0x8825, deviceListAnswer(4, {deviceRecord(11, "first"), deviceRecord(12, "second")})},
        {0x8869, payload(quint64(5), quint64(0))},
    };
    // The fixed seed makes each run produce the same bytes, so a failure can be repeated.
    QRandomGenerator random(27);
    int fed = 0;
    for (const auto& answer : answers) {
        QList<QByteArray> damaged;
        // Takes every proper prefix, from the empty frame to one byte short of the full answer.
        for (int cut = 0; cut < answer.second.size(); ++cut) {
            damaged << answer.second.left(cut);
        }
        for (int i = 0; i < 2000; ++i) {
            QByteArray bytes = answer.second;
            // Overwrites 1 to 4 bytes. Positions may repeat and a byte may get its old value,
            // which does no harm, since an intact answer also gives one result.
            for (int flips = 1 + random.bounded(4); flips > 0; --flips) {
                bytes[random.bounded(bytes.size())] = char(random.bounded(256));
            }
            damaged << bytes;
        }
        for (const QByteArray& bytes : damaged) {
            probe.feed(answer.first, bytes);
            ++fed;
            // Compared after each frame rather than at the end, so that a frame with no result
            // cannot be offset by another with two.
            QCOMPARE(results, fed);
            // A device record takes 38 bytes at least.
            QVERIFY(answer.first != 0x8825 || probe.getDeviceList().size() <= bytes.size() / 38);
        }
    }
}

// No GUI is needed, but the core application supplies the event loop that sockets, queued signals
// and the QTRY macros depend on.
QTEST_GUILESS_MAIN(TestFrontendAccount)
#include "tst_frontendaccount.moc"
