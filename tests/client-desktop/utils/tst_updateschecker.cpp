/*
 * Drives an UpdatesChecker against a scripted HTTP server on the loopback address and checks what
 * it requests, publishes, logs and opens. A test tells the server how to answer /version.json and,
 * where it matters, a changelog path, runs a check, then compares the recorded signals with one
 * expected order. The log handler, the URL handlers and the overridden build number belong to the
 * whole process: initTestCase() sets them up and init() brings the shared state back to its start
 * before each test and data row.
 */
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "platform/appinfo.h"
#include "utils/updateschecker.h"

namespace {

// A web server on 127.0.0.1 that answers each path as it is told: a body with a status, a body
// without a length, a redirect, an answer held back until released, or none at all.
class LocalHttpServer : public QObject {
public:
    // Status and body come first so that a test can write {200, body}; what is left out means an
    // immediate answer with a length. If held and silent are both set, held wins in read().
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray location;
        bool withLength = true;
        bool held = false;
        bool silent = false;
    };

    bool listen() {
        connect(&server_, &QTcpServer::newConnection, this, &LocalHttpServer::accept);
        // Port 0 lets the system pick a free port, so test runs side by side do not collide; url()
        // gives a usable address only after this succeeded.
        return server_.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }
    // The answer is looked up when a request arrives, so a later call for the same path changes
    // what the next request gets.
    void answer(const QString& path, const Answer& answer) { answers_[path] = answer; }
    void clear() {
        answers_.clear();
        requested_.clear();
    }
    QStringList requested() const { return requested_; }
    // Sends what a held path was told to answer.
    void release(const QString& path) {
        // Several sockets may wait on one path and each gets the answer. It is looked up now, so
        // an answer() made since the request came is the one sent.
        for (QTcpSocket* socket : held_.values(path)) {
            Answer answer = answers_.value(path);
            answer.held = false;
            write(socket, answer);
        }
        // The answered sockets delete themselves once disconnected, so their pointers must not
        // stay for a second release().
        held_.remove(path);
    }

private:
    void accept() {
        // One newConnection signal may stand for several waiting connections, hence the loop.
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { read(socket); });
            // The server owns the socket as its child; without this, finished connections would
            // pile up until the server goes.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }
    void read(QTcpSocket* socket) {
        // A request may arrive in pieces. What has come so far is kept on the socket itself, so
        // connections do not mix and the buffer goes with the socket.
        QByteArray request = socket->property("request").toByteArray() + socket->readAll();
        socket->setProperty("request", request);
        // The blank line ends the headers. Until it is there nothing is recorded or answered.
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        // "GET /version.json HTTP/1.1" splits into three parts and the path is the second; a line
        // with no space gives an empty path.
        const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
        const QString path = line.size() > 1 ? QString::fromLatin1(line.at(1)) : QString();
        // Noted before an answer is chosen, so held, silent and unknown paths show up in
        // requested() as well.
        requested_.append(path);
        const auto found = answers_.constFind(path);
        if (found == answers_.constEnd()) {
            // A path no test prepared ends at once with 404 instead of leaving the client waiting.
            write(socket, Answer{404, "not here"});
        } else if (found->held) {
            held_.insert(path, socket);
        } else if (!found->silent) {
            // For a silent answer nothing is written and the connection stays open, so only the
            // client's own timeout can end the request.
            write(socket, *found);
        }
    }
    static void write(QTcpSocket* socket, const Answer& answer) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
        // Without a length the client learns where the body ends only from the closing connection,
        // and cannot know the size in advance.
        if (answer.withLength) {
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        }
        if (!answer.location.isEmpty()) {
            head += "Location: " + answer.location + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        socket->write(head + answer.body);
        // This closes only after the pending bytes are written, so a body of 2 MiB is not cut
        // short.
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QString, Answer> answers_;
    QMultiHash<QString, QTcpSocket*> held_;
    QStringList requested_;
};

// The checker's log lines.
QStringList& checkerLog() {
    // A message handler is a plain function without an object, so the lines it shares with the
    // tests live in a static.
    static QStringList lines;
    return lines;
}

void captureCheckerLog(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only the checker's category is kept; other messages are dropped while this handler is
    // installed. A warning gets the prefix "W ", any other type "D ".
    if (context.category && qstrcmp(context.category, "app.updateschecker") == 0) {
        checkerLog().append((type == QtWarningMsg ? QStringLiteral("W ") : QStringLiteral("D ")) +
                            text);
    }
}

QByteArray document(const QByteArray& linux64) {
    // The win64 entry carries build 999, above every build the tests offer, so a checker reading
    // the wrong platform's entry would be noticed. The argument is pasted in as raw JSON.
    return "{\"win64\": {\"buildVersion\": 999}, \"linux64\": " + linux64 + "}";
}

QByteArray offer(int build, const QString& changelogUrl,
                 const QByteArray& downloadUrl = "https://example.org/get") {
    // The addresses are inserted unescaped, so they must not hold quotes or backslashes. An empty
    // changelogUrl leaves the key in place with an empty string.
    return document("{\"buildVersion\": " + QByteArray::number(build) +
                    ", \"versionString\": \"5.0.1\", \"downloadUrl\": \"" + downloadUrl +
                    "\", \"changelogUrl\": \"" + changelogUrl.toUtf8() +
                    "\", \"hash\": \"ab12\", \"releaseDate\": \"2024-05-01T10:00:00Z\", "
                    "\"size\": 5242880}");
}

// Records the names of the checker's publishing signals in the order they come.
void recordSignals(UpdatesChecker* checker, QStringList* names) {
    using Signal = void (UpdatesChecker::*)();
    // The signals take no arguments, so one member pointer type fits the whole table. The order of
    // rows has no effect on the order recorded.
    const std::pair<const char*, Signal> published[] = {
        {"newVersionAvailable", &UpdatesChecker::newVersionAvailable},
        {"hasNewVersionChanged", &UpdatesChecker::hasNewVersionChanged},
        {"buildVersionChanged", &UpdatesChecker::buildVersionChanged},
        {"versionStringChanged", &UpdatesChecker::versionStringChanged},
        {"downloadUrlChanged", &UpdatesChecker::downloadUrlChanged},
        {"changelogUrlChanged", &UpdatesChecker::changelogUrlChanged},
        {"changelogTextChanged", &UpdatesChecker::changelogTextChanged},
        {"releaseDateChanged", &UpdatesChecker::releaseDateChanged},
        {"hashStrChanged", &UpdatesChecker::hashStrChanged},
        {"sizeInBytesChanged", &UpdatesChecker::sizeInBytesChanged},
    };
    for (const auto& [name, signal] : published) {
        // The list is held by pointer and must still exist whenever a signal comes. The init
        // capture makes a QString of the name, since a C++17 lambda cannot capture a structured
        // binding directly.
        QObject::connect(checker, signal, checker,
                         [names, name = QString::fromLatin1(name)]() { names->append(name); });
    }
}

// Tests compare the full list, so a missing, extra or moved signal fails. newVersionAvailable
// leads, and the notify signals come even for values that stayed the same, as when build 101 is
// offered twice.
const QStringList kPublishOrder = {
    QStringLiteral("newVersionAvailable"),  QStringLiteral("hasNewVersionChanged"),
    QStringLiteral("buildVersionChanged"),  QStringLiteral("versionStringChanged"),
    QStringLiteral("downloadUrlChanged"),   QStringLiteral("changelogUrlChanged"),
    QStringLiteral("changelogTextChanged"), QStringLiteral("releaseDateChanged"),
    QStringLiteral("hashStrChanged"),       QStringLiteral("sizeInBytesChanged")};

}  // namespace

// Lets an Answer travel through the QtTest data tables. The macro specialises a Qt template and so
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(LocalHttpServer::Answer)

class TestUpdatesChecker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void newerBuildIsPublishedAfterItsChangelog();
    void laterChecksPublishOnlyNewerBuilds();
    void documentsThatPublishNothing_data();
    void documentsThatPublishNothing();
    void stalledServerEndsAsANetworkError();
    void changelogFromWebAddressesOnly_data();
    void changelogFromWebAddressesOnly();
    void downloadOpensOnlyWebAddresses_data();
    void downloadOpensOnlyWebAddresses();
    void creatableFromQml();

public slots:
    // QDesktopServices calls this by its name through the meta-object, so it has to be a slot and
    // keep the name given to setUrlHandler().
    void openedUrl(const QUrl& url) { opened_.append(url); }

private:
    // Runs one check and waits until its requests have ended.
    void check(UpdatesChecker& checker, int requests);

    LocalHttpServer server_;
    QtMessageHandler previousHandler_ = nullptr;
    QList<QUrl> opened_;
};

void TestUpdatesChecker::initTestCase() {
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    QVERIFY(server_.listen());
    // The address contains the port, so listen() has to come first.
    qputenv("NUVARO_TEST_UPDATE_URL", server_.url(QStringLiteral("/version.json")).toUtf8());
    AppInfo::overrideBuildVersion(100);
    // The "nothing new" and "new version found" lines are debug messages; the rule makes sure they
    // get through to the handler installed next.
    QLoggingCategory::setFilterRules(QStringLiteral("app.updateschecker.debug=true"));
    previousHandler_ = qInstallMessageHandler(captureCheckerLog);
    // Schemes that must be refused are caught too: a link opened by mistake then lands in opened_,
    // where the test sees it, instead of starting a program.
    for (const char* scheme : {"https", "http", "javascript", "file"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openedUrl");
    }
}

void TestUpdatesChecker::init() {
    // laterChecksPublishOnlyNewerBuilds() raises the build to 101, which would turn the 101 offers
    // of later tests into no news.
    AppInfo::overrideBuildVersion(100);
    server_.clear();
    checkerLog().clear();
    opened_.clear();
}

void TestUpdatesChecker::cleanupTestCase() {
    qInstallMessageHandler(previousHandler_);
}

void TestUpdatesChecker::check(UpdatesChecker& checker, int requests) {
    // The manager is reached as a child object of the checker; its finished signal tells when a
    // request has ended, whether it succeeded or failed.
    auto* manager = checker.findChild<QNetworkAccessManager*>();
    QVERIFY(manager);
    // The spy must exist before the check starts. It is new for each call, so the count covers
    // this check alone: 1 for the version document, 2 when a changelog is fetched as well.
    QSignalSpy finished(manager, &QNetworkAccessManager::finished);
    checker.startCheckForUpdates();
    QTRY_COMPARE(finished.size(), requests);
}

void TestUpdatesChecker::newerBuildIsPublishedAfterItsChangelog() {
    const QString changelog = QStringLiteral("/changelog.txt");
    server_.answer(QStringLiteral("/version.json"), {200, offer(101, server_.url(changelog))});
    // Holding the changelog back opens a gap between the two answers in which the checker can be
    // looked at half way.
    LocalHttpServer::Answer held{200, "Fixed things"};
    held.held = true;
    server_.answer(changelog, held);

    UpdatesChecker checker;
    QStringList order;
    recordSignals(&checker, &order);
    checker.startCheckForUpdates();
    // The changelog's address comes from the version document, so once both paths are requested
    // the document has been read and only the changelog is outstanding.
    QTRY_COMPARE(server_.requested(), QStringList({QStringLiteral("/version.json"), changelog}));
    // Nothing shows while the changelog is on its way.
    QCoreApplication::processEvents();
    QVERIFY(order.isEmpty());
    QVERIFY(!checker.hasNewVersion());
    QCOMPARE(checker.buildVersion(), 0);

    server_.release(changelog);
    QTRY_COMPARE(order, kPublishOrder);
    QVERIFY(checker.hasNewVersion());
    QCOMPARE(checker.buildVersion(), 101);
    QCOMPARE(checker.versionString(), QStringLiteral("5.0.1"));
    QCOMPARE(checker.downloadUrl(), QStringLiteral("https://example.org/get"));
    QCOMPARE(checker.changelogUrl(), server_.url(changelog));
    QCOMPARE(checker.changelogText(), QStringLiteral("Fixed things"));
    QCOMPARE(checker.releaseDate(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    QCOMPARE(checker.hashStr(), QStringLiteral("ab12"));
    QCOMPARE(checker.sizeInBytes(), qulonglong(5242880));
    QCOMPARE(checkerLog(), QStringList(QStringLiteral("D OK: new version found: 101")));
}

void TestUpdatesChecker::laterChecksPublishOnlyNewerBuilds() {
    const QString changelog = QStringLiteral("/changelog.txt");
    server_.answer(changelog, {200, "Fixed things"});
    server_.answer(QStringLiteral("/version.json"), {200, offer(101, server_.url(changelog))});
    UpdatesChecker checker;
    QStringList order;
    recordSignals(&checker, &order);
    check(checker, 2);
    QCOMPARE(order, kPublishOrder);

    // The running build is still 100: a check that finds 101 again publishes again.
    order.clear();
    check(checker, 2);
    QCOMPARE(order, kPublishOrder);

    // The offer of 101 now equals the running build. The check ends after the version document, so
    // one request is expected and no signal.
    AppInfo::overrideBuildVersion(101);
    order.clear();
    check(checker, 1);
    QVERIFY(order.isEmpty());

    // This entry lacks most fields. The size given as text is still read as 123456, while the
    // absent version string and date become empty and invalid instead of keeping the values of
    // 101.
    server_.answer(QStringLiteral("/version.json"),
                   {200, document("{\"buildVersion\": 102, \"size\": \"123456\"}")});
    check(checker, 1);
    QCOMPARE(order, kPublishOrder);
    QCOMPARE(checker.buildVersion(), 102);
    QCOMPARE(checker.sizeInBytes(), qulonglong(123456));
    QCOMPARE(checker.versionString(), QString());
    QVERIFY(!checker.releaseDate().isValid());
    // Without a changelog the earlier text stays.
    QCOMPARE(checker.changelogText(), QStringLiteral("Fixed things"));
}

void TestUpdatesChecker::documentsThatPublishNothing_data() {
    QTest::addColumn<LocalHttpServer::Answer>("answer");
    // The expected start of the single log line; an empty string means that nothing may be logged.
    QTest::addColumn<QString>("log");

    QTest::newRow("same build") << LocalHttpServer::Answer{200, offer(100, "")}
                                << "D OK: No new updates!";
    // A quoted "101" does not count as a build number above 100, yet it is reported as no update
    // and not as a format error.
    QTest::newRow("build as text")
        << LocalHttpServer::Answer{200, document("{\"buildVersion\": \"101\"}")}
        << "D OK: No new updates!";
    QTest::newRow("no platform") << LocalHttpServer::Answer{200, "{\"win64\": {}}"}
                                 << "W Warning: OS  \"linux64\" was not found in update JSON!";
    QTest::newRow("no build") << LocalHttpServer::Answer{200, document("{\"size\": 1}")}
                              << "W ERROR: invalid update JSON format";
    QTest::newRow("not JSON") << LocalHttpServer::Answer{200, "<html>"}
                              << "W Failed to parse update check JSON: \"illegal value\"";
    // The body offers build 101, so a checker that ignored the status would publish it.
    QTest::newRow("not found")
        << LocalHttpServer::Answer{404, offer(101, "")}
        << "W Failed to check for updates:  QNetworkReply::ContentNotFoundError";
    QTest::newRow("empty") << LocalHttpServer::Answer{200, ""} << "";
    // 2 << 20 is 2097152, the number expected at the end of the log line. The announced length
    // makes that size known.
    QTest::newRow("2 MiB with length") << LocalHttpServer::Answer{200, QByteArray(2 << 20, ' ')}
                                       << "W Failed to check for updates:  2097152";
    LocalHttpServer::Answer unbounded{200, QByteArray(2 << 20, ' ')};
    // With no length announced there is no size to name, so the expected text stops before any
    // number.
    unbounded.withLength = false;
    QTest::newRow("2 MiB without length") << unbounded << "W Failed to check for updates: ";
    // A redirect is an answer of its own: it is not followed anywhere.
    LocalHttpServer::Answer redirect{302, ""};
    redirect.location = "/elsewhere.json";
    QTest::newRow("redirect") << redirect << "";
}

void TestUpdatesChecker::documentsThatPublishNothing() {
    QFETCH(LocalHttpServer::Answer, answer);
    QFETCH(QString, log);
    server_.answer(QStringLiteral("/version.json"), answer);
    // Target of the redirect row. It offers 101, so following the redirect would show both in the
    // requests and in the signals.
    server_.answer(QStringLiteral("/elsewhere.json"), {200, offer(101, "")});

    UpdatesChecker checker;
    QStringList order;
    recordSignals(&checker, &order);
    check(checker, 1);
    QCOMPARE(server_.requested(), QStringList(QStringLiteral("/version.json")));
    QVERIFY(order.isEmpty());
    QVERIFY(!checker.hasNewVersion());
    if (log.isEmpty()) {
        QCOMPARE(checkerLog(), QStringList());
    } else {
        QCOMPARE(checkerLog().size(), 1);
        // Only the start has to match; on failure the whole line is printed.
        QVERIFY2(checkerLog().first().startsWith(log), qPrintable(checkerLog().first()));
    }
}

void TestUpdatesChecker::stalledServerEndsAsANetworkError() {
    LocalHttpServer::Answer silent;
    silent.silent = true;
    server_.answer(QStringLiteral("/version.json"), silent);
    UpdatesChecker checker;
    // 300 ms is well below the five seconds QTRY_COMPARE waits by default, so the timeout ends the
    // request while check() is still waiting. Qt aborts the reply, which is why a cancelled
    // operation is logged.
    checker.setTransferTimeout(300);
    QStringList order;
    recordSignals(&checker, &order);
    check(checker, 1);
    QCOMPARE(checkerLog(),
             QStringList(QStringLiteral(
                 "W Failed to check for updates:  QNetworkReply::OperationCanceledError")));
    QVERIFY(order.isEmpty());
}

void TestUpdatesChecker::changelogFromWebAddressesOnly_data() {
    QTest::addColumn<QString>("changelogUrl");
    // An empty path means that no changelog request may reach the server.
    QTest::addColumn<QString>("changelogPath");
    QTest::addColumn<LocalHttpServer::Answer>("changelog");
    QTest::addColumn<bool>("published");
    QTest::addColumn<QString>("changelogText");

    const QString path = QStringLiteral("/changelog.txt");
    // The server offers this text even in rows that must not fetch it, so an unwanted request
    // would show in changelogText too.
    const LocalHttpServer::Answer fixed{200, "Fixed things"};
    QTest::newRow("file") << "file:///etc/hostname" << QString() << fixed << true << "";
    QTest::newRow("resource") << "qrc:/changelog.txt" << QString() << fixed << true << "";
    QTest::newRow("empty") << "" << QString() << fixed << true << "";
    // Only the scheme differs from an accepted address; host and port are still those of the local
    // server.
    QTest::newRow("ftp on this machine")
        << server_.url(path).replace("http:", "ftp:") << QString() << fixed << true << "";
    QTest::newRow("localhost") << server_.url(path).replace("127.0.0.1", "localhost") << path
                               << fixed << true << "Fixed things";
    // A changelog that fails does not hold the offer back: it is published with empty text, and
    // the 404 body "gone" must not appear in its place.
    QTest::newRow("unreachable") << server_.url(path) << path
                                 << LocalHttpServer::Answer{404, "gone"} << true << "";
    QTest::newRow("too large") << server_.url(path) << path
                               << LocalHttpServer::Answer{200, QByteArray(2 << 20, 'x')} << true
                               << "";
}

void TestUpdatesChecker::changelogFromWebAddressesOnly() {
    QFETCH(QString, changelogUrl);
    QFETCH(QString, changelogPath);
    QFETCH(LocalHttpServer::Answer, changelog);
    QFETCH(bool, published);
    QFETCH(QString, changelogText);
    server_.answer(QStringLiteral("/version.json"), {200, offer(101, changelogUrl)});
    server_.answer(QStringLiteral("/changelog.txt"), changelog);

    UpdatesChecker checker;
    QStringList order;
    recordSignals(&checker, &order);
    check(checker, changelogPath.isEmpty() ? 1 : 2);
    QStringList requested{QStringLiteral("/version.json")};
    if (!changelogPath.isEmpty()) {
        requested.append(changelogPath);
    }
    QCOMPARE(server_.requested(), requested);
    QCOMPARE(order, published ? kPublishOrder : QStringList());
    QCOMPARE(checker.hasNewVersion(), published);
    QCOMPARE(checker.changelogText(), changelogText);
    // Applies to the row with a body of 2097152 bytes, above 1 << 20 = 1048576; the refusal has to
    // be logged although the offer is published.
    if (changelog.body.size() > (1 << 20)) {
        QVERIFY(checkerLog().contains(QStringLiteral("W Failed to check for updates:  2097152")));
    }
}

void TestUpdatesChecker::downloadOpensOnlyWebAddresses_data() {
    QTest::addColumn<QByteArray>("downloadUrl");
    QTest::addColumn<bool>("opened");

    QTest::newRow("https") << QByteArray("https://example.org/get") << true;
    // Nothing needs to listen on that port, since the URL handler only records the address. The
    // next row has the same scheme on another host and is refused.
    QTest::newRow("http on this machine") << QByteArray("http://127.0.0.1:9/get") << true;
    QTest::newRow("http elsewhere") << QByteArray("http://example.org/get") << false;
    QTest::newRow("script") << QByteArray("javascript:x") << false;
    QTest::newRow("file") << QByteArray("file:///etc/passwd") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestUpdatesChecker::downloadOpensOnlyWebAddresses() {
    QFETCH(QByteArray, downloadUrl);
    QFETCH(bool, opened);
    server_.answer(QStringLiteral("/version.json"), {200, offer(101, "", downloadUrl)});
    UpdatesChecker checker;
    // Before any offer there is nothing to open.
    checker.openDownloadUrl();
    QVERIFY(opened_.isEmpty());

    check(checker, 1);
    // The offer is published whatever its download address; the address is judged when it is to be
    // opened.
    QVERIFY(checker.hasNewVersion());
    checker.openDownloadUrl();
    // Comparing the whole list also shows that an accepted address is opened exactly once.
    QCOMPARE(opened_, opened ? QList<QUrl>{QUrl(QString::fromUtf8(downloadUrl))} : QList<QUrl>());
}

void TestUpdatesChecker::creatableFromQml() {
    server_.answer(QStringLiteral("/version.json"), {200, offer(101, "")});
    QQmlEngine engine;
    // The module name and version have to match the import in the component's text below.
    qmlRegisterType<UpdatesChecker>("com.desktop.project", 1, 0, "UpdatesChecker");
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import com.desktop.project 1.0
        UpdatesChecker {
            property string shown
            onNewVersionAvailable: shown = versionString + " " + sizeInBytes
            Component.onCompleted: startCheckForUpdates()
        })",
                      QUrl());
    // Declared after the engine and the component, so the object is destroyed before them.
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QTRY_VERIFY(object->property("hasNewVersion").toBool());
    // The handler ran before the notify signals: it sees the published values.
    QCOMPARE(object->property("shown").toString(), QStringLiteral("5.0.1 5242880"));
}

// The test class has Q_OBJECT in a .cpp file, so the generated moc code is included below, after
// the class is complete.
QTEST_MAIN(TestUpdatesChecker)
#include "tst_updateschecker.moc"
