/*
 * Sends requests through AppAccessManager and checks what comes back: gradients against expected
 * colours, other data byte for byte, and failures by error code and text. Most slots build a
 * Design and a manager on it, fetch an icon URL and compare the body with the resource it was made
 * from, read directly through the resource system. Two slots run the manager on a second thread,
 * where calls reach it through blocking or queued invocations. The last one exercises the reply
 * class alone, on a buffer. Replies finish through the event loop, so the tests wait for the
 * signal before judging errors.
 */
#include <QBuffer>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QThread>
#include <QtTest>

#include <atomic>

#include "appaccessmanager.h"
#include "client.h"
#include "design.h"
#include "networkreplydevicewrapper.h"

// The icon server of the QML engines: "icon" URLs answered from the resources, recoloured for
// the active theme and the URL's colour mappings; everything else left to the network layer.

namespace {

const QString kImages = QStringLiteral("/qml/imports/com/desktop/target/images/");

// A file that can't be opened gives an empty array, so callers comparing against it first check
// that their data isn't empty.
QByteArray resource(const QString& path) {
    QFile file(QLatin1Char(':') + path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gradient id -> stop colour of the gradients an answer defines.
QMap<int, QString> gradientsOf(const QByteArray& svg) {
    // Matches one exact layout, a numeric id and a single stop without white space between tags. A
    // gradient written differently is not counted, which the size check in iconsAreRecoloured
    // would reveal. The colour may be empty.
    static const QRegularExpression gradient(QStringLiteral(
        "<linearGradient id=\"([0-9]+)\"><stop stop-color=\"([^\"]*)\"/></linearGradient>"));
    QMap<int, QString> found;
    auto it = gradient.globalMatch(QString::fromLatin1(svg));
    while (it.hasNext()) {
        const auto match = it.next();
        found.insert(match.captured(1).toInt(), match.captured(2));
    }
    return found;
}

// Holds copies of what the tests ask of a reply, since the reply itself is deleted when fetch
// returns.
struct Answer {
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    bool wrapped = false;
};

// Makes a request synchronous: wait runs the event loop until finished arrives or ten seconds
// pass. A timeout isn't reported separately; the caller sees whatever the reply holds by then.
Answer fetch(QNetworkAccessManager& manager, const QUrl& url) {
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    finished.wait(10000);
    Answer answer;
    answer.body = reply->readAll();
    answer.error = reply->error();
    answer.errorString = reply->errorString();
    // Reduced to a flag because the pointer dies with the reply; true means the manager answered
    // itself instead of Qt's network layer.
    answer.wrapped = qobject_cast<NetworkReplyDeviceWrapper*>(reply.get()) != nullptr;
    return answer;
}

QUrl iconUrl(const QString& file, const QString& query) {
    return QUrl(QStringLiteral("icon://") + kImages + file + QLatin1Char('?') + query);
}

// A thread of its own with a manager made there, as Qt Quick's image loader has; both go with it.
struct LoaderThread {
    // The lambda runs on the new thread, so the manager belongs to that thread. The blocking call
    // returns after it has run, so manager is set once the constructor is done.
    explicit LoaderThread(Design* design) {
        there.moveToThread(&thread);
        thread.start();
        QMetaObject::invokeMethod(
            &there, [&] { manager = new AppAccessManager(design); },
            Qt::BlockingQueuedConnection);
    }
    ~LoaderThread() {
        QMetaObject::invokeMethod(
            &there,
            [&] {
                // Deleted on the thread it lives on, while that thread's event loop still runs.
                delete manager;
                // An object can be moved away only from its current thread, so this happens here.
                // Afterwards the member can be destroyed by the main thread, with the loader
                // thread already ended.
                there.moveToThread(QCoreApplication::instance()->thread());
            },
            Qt::BlockingQueuedConnection);
        // The wait is required: destroying a QThread that is still running ends the program.
        thread.quit();
        thread.wait();
    }
    QThread thread;
    QObject there;
    AppAccessManager* manager = nullptr;
};

}  // namespace

// No Design or manager outlives its slot, so a theme set in one test doesn't carry over to the
// next through them.
class TestAppAccessManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void iconsAreRecoloured_data();
    void iconsAreRecoloured();
    void otherDataIsServedAsItIs_data();
    void otherDataIsServedAsItIs();
    void missingIconFinishesWithAnError();
    void otherRequestsGoToTheNetworkLayer();
    void themeSwitchRenewsTheColours();
    void managerOnAnotherThreadFollowsTheTheme();
    void replyAndReceiverOnAnotherThreadGoAtOnce();
    void withoutThemeNothingIsRecoloured();
    void replyReadsFromItsDevice();
};

// Runs once before the other slots, so the resources are registered before any lookup by path.
void TestAppAccessManager::initTestCase() {
    Client::initResources();
    Q_INIT_RESOURCE(appaccessmanager);
}

void TestAppAccessManager::iconsAreRecoloured_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QString>("source");
    // Gradient id -> expected colour, for the ids the row is about.
    QTest::addColumn<QVariantMap>("expected");
    // "3=13" gives gradient 3 the theme's colour of key 13, #f44336; gradient 6 isn't mentioned
    // and keeps its own, #020202.
    QTest::newRow("mapped to red")
        << "search_20.svg"
        << "theme=light&3=13"
        << "light"
        << "search_20_light.svg" << QVariantMap{{"3", "#f44336"}, {"6", "#020202"}};
    // The source is the "_light" drawing under the dark theme too: the colours come from the
    // gradients, not from a second picture.
    QTest::newRow("dark grey") << "plus_20.svg"
                               << "theme=dark"
                               << "dark"
                               << "plus_20_light.svg" << QVariantMap{{"3", "#a6b4c6"}};
    // The active theme decides, whatever the query says.
    QTest::newRow("query light, dark active")
        << "plus_20.svg"
        << "theme=light"
        << "dark"
        << "plus_20_light.svg" << QVariantMap{{"3", "#a6b4c6"}, {"4", "#181d24"}};
    // Gradient 3 takes the colour of key 1, and gradient 1 keeps it as well.
    QTest::newRow("to the main colour")
        << "plus_20.svg"
        << "theme=light&3=1"
        << "light"
        << "plus_20_light.svg" << QVariantMap{{"3", "#009fe3"}, {"1", "#009fe3"}};
    // The right side of a mapping is a theme key and needn't be a number.
    QTest::newRow("to an avatar colour") << "plus_20.svg"
                                         << "theme=dark&3=other-2"
                                         << "dark"
                                         << "plus_20_light.svg" << QVariantMap{{"3", "#e1b33e"}};
    // Key 1 alone would give #009fe3; the later item for the same gradient replaces it with
    // #f44336.
    QTest::newRow("last item stands") << "exit_20.svg"
                                      << "theme=light&3=1&3=13"
                                      << "light"
                                      << "exit_20_light.svg" << QVariantMap{{"3", "#f44336"}};
    // The gradient is still defined, with an empty stop colour. An absent one would also read as
    // empty here, but the count of 25 rules that out.
    QTest::newRow("key the theme lacks") << "exit_20.svg"
                                         << "theme=light&3=nothing"
                                         << "light"
                                         << "exit_20_light.svg" << QVariantMap{{"3", ""}};
    // Key 8 is #e6f4ff in this light row and #1e4f68 in the dark row below.
    QTest::newRow("two mappings") << "edit_20.svg"
                                  << "theme=light&3=1&9=8"
                                  << "light"
                                  << "edit_20_light.svg"
                                  << QVariantMap{{"3", "#009fe3"}, {"9", "#e6f4ff"}};
    // Pictures stored without the variant suffix are used directly.
    QTest::newRow("call background")
        << "call-background-2_440.svg"
        << "theme=dark&9=8"
        << "dark"
        << "call-background-2_440.svg" << QVariantMap{{"9", "#1e4f68"}, {"3", "#a6b4c6"}};
    // A name that already ends in the suffix is found as it stands.
    QTest::newRow("source with suffix") << "fillloud_24_light.svg"
                                        << "theme=light&3=15"
                                        << "light"
                                        << "fillloud_24_light.svg" << QVariantMap{{"3", "#ffffff"}};
}

void TestAppAccessManager::iconsAreRecoloured() {
    QFETCH(QString, file);
    QFETCH(QString, query);
    QFETCH(QString, active);
    QFETCH(QString, source);
    QFETCH(QVariantMap, expected);
    Design design;
    design.setTheme(active);
    AppAccessManager manager(&design);
    const Answer answer = fetch(manager, iconUrl(file, query));
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QVERIFY(answer.wrapped);

    const QMap<int, QString> gradients = gradientsOf(answer.body);
    // The map is sorted and its keys are unique, so 25 entries from 1 to 25 mean that no id is
    // missing.
    QCOMPARE(gradients.size(), 25);
    QCOMPARE(gradients.firstKey(), 1);
    QCOMPARE(gradients.lastKey(), 25);
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QCOMPARE(gradients.value(it.key().toInt()), it.value().toString());
    }
    // The rest of the drawing: the source with its grey turned into gradient 3, the gradients
    // just inside the opening element.
    QByteArray drawing = resource(kImages + source);
    // Also fails for a missing source, which would otherwise leave an empty drawing to compare
    // with.
    QVERIFY(drawing.startsWith("<svg"));
    drawing.replace("#9598B0", "url(#3)");
    QByteArray withoutGradients = answer.body;
    // The size difference is the length of the inserted gradients. With a drawing of 400 bytes and
    // an answer of 1900, the 1500 bytes after the first ">" are cut out; gradients placed
    // elsewhere would leave a mismatch.
    withoutGradients.remove(drawing.indexOf('>') + 1, answer.body.size() - drawing.size());
    QCOMPARE(withoutGradients, drawing);
    QVERIFY(answer.body.mid(drawing.indexOf('>') + 1).startsWith("<linearGradient id=\"1\">"));
}

void TestAppAccessManager::otherDataIsServedAsItIs_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("XML declaration") << "/test/declared.svg";
    QTest::newRow("animated picture")
        << "/qml/imports/com/desktop/target/images/activity_active.gif";
}

void TestAppAccessManager::otherDataIsServedAsItIs() {
    QFETCH(QString, path);
    Design design;
    AppAccessManager manager(&design);
    // The query carries a mapping, so an unchanged body shows that it was not applied to this
    // data.
    const Answer answer =
        fetch(manager, QUrl(QStringLiteral("icon://") + path + "?theme=light&3=1"));
    QCOMPARE(answer.error, QNetworkReply::NoError);
    // Without this, a resource missing on both sides would compare equal.
    QVERIFY(!answer.body.isEmpty());
    QCOMPARE(answer.body, resource(path));
}

void TestAppAccessManager::missingIconFinishesWithAnError() {
    Design design;
    AppAccessManager manager(&design);
    const QString path = kImages + QStringLiteral("nothing_20.svg");
    const QString text = QStringLiteral("Can not open resource file: ") + path;
    // QDebug prints a QString in quotes, hence the added ones. Set before the request, as the
    // warning must be expected when it comes; the test fails if it never does.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QLatin1Char('"') + text + QLatin1Char('"')));
    std::unique_ptr<QNetworkReply> reply(
        manager.get(QNetworkRequest(QUrl(QStringLiteral("icon://") + path + "?theme=light"))));
    QSignalSpy errors(reply.get(), &QNetworkReply::errorOccurred);
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // Told after returning to the event loop, so that a receiver connected now hears it.
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(10000));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(reply->error(), QNetworkReply::UnknownContentError);
    // Pins the numeric value too, not just the enumerator's name.
    QCOMPARE(int(reply->error()), 299);
    QCOMPARE(reply->errorString(), text);
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->size(), qint64(-1));
}

void TestAppAccessManager::otherRequestsGoToTheNetworkLayer() {
    Design design;
    AppAccessManager manager(&design);
    const QString plus = kImages + QStringLiteral("plus_20_light.svg");

    // An "icon" URL is answered from the resources for GET; a POST to it reaches Qt, which doesn't
    // know the scheme.
    QNetworkRequest post(QUrl(QStringLiteral("icon://") + plus));
    std::unique_ptr<QNetworkReply> posted(manager.post(post, QByteArray("x")));
    QVERIFY(!qobject_cast<NetworkReplyDeviceWrapper*>(posted.get()));
    QSignalSpy postFinished(posted.get(), &QNetworkReply::finished);
    // The reply may have finished before the spy was connected, and wait hears only later signals.
    QVERIFY(posted->isFinished() || postFinished.wait(10000));
    QCOMPARE(posted->error(), QNetworkReply::ProtocolUnknownError);

    const Answer qrc = fetch(manager, QUrl(QStringLiteral("qrc:") + plus));
    QVERIFY(!qrc.wrapped);
    QCOMPARE(qrc.error, QNetworkReply::NoError);
    QCOMPARE(qrc.body, resource(plus));

    QTemporaryFile local;
    QVERIFY(local.open());
    local.write(resource(plus));
    // Closing flushes the bytes for the reader that opens the file by name; the file itself stays
    // until local is destroyed.
    local.close();
    const Answer file = fetch(manager, QUrl::fromLocalFile(local.fileName()));
    QVERIFY(!file.wrapped);
    QCOMPARE(file.body, resource(plus));
}

void TestAppAccessManager::themeSwitchRenewsTheColours() {
    Design design;
    AppAccessManager manager(&design);
    const QUrl url = iconUrl(QStringLiteral("plus_20.svg"), QStringLiteral("theme=light"));
    // The URL stays the same throughout, so the colour change below comes from the theme alone.
    QCOMPARE(gradientsOf(fetch(manager, url).body).value(3), QStringLiteral("#9598b0"));
    design.setTheme(QStringLiteral("dark"));
    QCOMPARE(gradientsOf(fetch(manager, url).body).value(3), QStringLiteral("#a6b4c6"));
    // Repeated calls with the same mappings must give the same text.
    QCOMPARE(manager.getThemeSvgInclude({}), manager.getThemeSvgInclude({}));
    QCOMPARE(gradientsOf(manager.getThemeSvgInclude({{"4", "13"}}).toLatin1()).value(4),
             QStringLiteral("#f44336"));
}

void TestAppAccessManager::managerOnAnotherThreadFollowsTheTheme() {
    Design design;
    // As the QML engine's image-loading thread makes its own.
    LoaderThread loader(&design);
    AppAccessManager* manager = loader.manager;
    QVERIFY(manager);
    QVERIFY(manager->thread() == &loader.thread);
    const QUrl url = iconUrl(QStringLiteral("plus_20.svg"), QStringLiteral("theme=light"));
    // Creates, reads and deletes the reply within one call on the loader's thread. It doesn't wait
    // for finished: the data must be readable as soon as get returns.
    const auto fetchThere = [&] {
        QByteArray body;
        QMetaObject::invokeMethod(
            manager,
            [&] {
                std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(url)));
                body = reply->readAll();
            },
            Qt::BlockingQueuedConnection);
        return gradientsOf(body).value(3);
    };
    QCOMPARE(fetchThere(), QStringLiteral("#9598b0"));
    // The switch reaches the loader's thread before the next request does.
    design.setTheme(QStringLiteral("dark"));
    QCOMPARE(fetchThere(), QStringLiteral("#a6b4c6"));
    // Switching back shows that the colours aren't stuck after a first change.
    design.setTheme(QStringLiteral("light"));
    QCOMPARE(fetchThere(), QStringLiteral("#9598b0"));
}

void TestAppAccessManager::replyAndReceiverOnAnotherThreadGoAtOnce() {
    // As Qt Quick's image reader: the reply lives on the loader's thread with its progress
    // connected to an object of this thread, and the two go at the same time. The sanitizer
    // build checks that only Qt's locks are needed to order the two destructions.
    Design design;
    LoaderThread loader(&design);
    AppAccessManager* manager = loader.manager;
    QVERIFY(manager);
    const QUrl url = iconUrl(QStringLiteral("plus_20.svg"), QStringLiteral("theme=light"));
    // Atomic because the lambda connected to destroyed has no context object and so runs on the
    // loader's thread, where the reply is deleted.
    std::atomic<int> destroyed{0};
    // Whether the two deletions overlap depends on scheduling, so one round would prove little.
    const int rounds = 50;
    for (int round = 0; round < rounds; ++round) {
        QNetworkReply* reply = nullptr;
        QMetaObject::invokeMethod(
            manager, [&] { reply = manager->get(QNetworkRequest(url)); },
            Qt::BlockingQueuedConnection);
        QVERIFY(qobject_cast<NetworkReplyDeviceWrapper*>(reply));
        auto* receiver = new QObject;
        QVERIFY(connect(reply, &QNetworkReply::downloadProgress, receiver, [] {}));
        connect(reply, &QObject::destroyed, [&destroyed] { ++destroyed; });
        // Relaxed: the start orders nothing between the two threads.
        std::atomic<bool> go{false};
        // Queued rather than blocking, so that this thread can go on to release the flag and
        // delete the receiver while the other one spins.
        QMetaObject::invokeMethod(
            manager,
            [&go, reply] {
                while (!go.load(std::memory_order_relaxed)) {
                }
                delete reply;
            },
            Qt::QueuedConnection);
        go.store(true, std::memory_order_relaxed);
        delete receiver;
        // An empty call queued behind the deletion. Its return means the deletion is over, so go,
        // which the other lambda holds by reference, can leave scope.
        QMetaObject::invokeMethod(manager, [] {}, Qt::BlockingQueuedConnection);
    }
    // The receivers of destroyed() still hear of each reply's end.
    QCOMPARE(destroyed.load(), rounds);
}

void TestAppAccessManager::withoutThemeNothingIsRecoloured() {
    AppAccessManager manager(nullptr);
    // No variant lookup without a theme.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("plus_20\\.svg")));
    // The name without suffix finds no picture here, though the same URL works once a Design is
    // given.
    QCOMPARE(
        fetch(manager, iconUrl(QStringLiteral("plus_20.svg"), QStringLiteral("theme=light"))).error,
        QNetworkReply::UnknownContentError);
    // The full name is served, and the mapping in its query changes nothing.
    const Answer answer =
        fetch(manager, iconUrl(QStringLiteral("plus_20_light.svg"), QStringLiteral("3=1")));
    QCOMPARE(answer.error, QNetworkReply::NoError);
    QCOMPARE(answer.body, resource(kImages + QStringLiteral("plus_20_light.svg")));
}

void TestAppAccessManager::replyReadsFromItsDevice() {
    // Before it has a device, the reply counts as sequential, of unknown size and not seekable.
    NetworkReplyDeviceWrapper empty;
    QCOMPARE(empty.size(), qint64(-1));
    QVERIFY(empty.isSequential());
    QVERIFY(!empty.seek(0));

    NetworkReplyDeviceWrapper reply;
    QSignalSpy finished(&reply, &QNetworkReply::finished);
    auto* buffer = new QBuffer;
    buffer->setData("first\nsecond");
    buffer->open(QIODevice::ReadOnly);
    // The reply becomes the buffer's parent and so owns it; the test must not delete the buffer.
    // Finished is not emitted inside this call, which leaves time to connect to it.
    reply.setDevice(buffer);
    QPointer<QBuffer> device(buffer);
    QCOMPARE(buffer->parent(), &reply);
    QVERIFY(reply.isOpen());
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(10000));
    // Five letters, a line break and six letters make 12; after the first line of 6 bytes is read,
    // 6 remain.
    QCOMPARE(reply.size(), qint64(12));
    QVERIFY(!reply.isSequential());
    QVERIFY(reply.canReadLine());
    QCOMPARE(reply.bytesAvailable(), qint64(12));
    char none[1];
    // Reading zero bytes is a success with nothing read, not an end of data.
    QCOMPARE(reply.read(none, 0), qint64(0));
    QCOMPARE(reply.readLine(), QByteArray("first\n"));
    QCOMPARE(reply.bytesAvailable(), qint64(6));
    QVERIFY(reply.seek(0));
    QCOMPARE(reply.readAll(), QByteArray("first\nsecond"));
    // Abort deletes the buffer at once, as the QPointer shows, and the reply answers like one that
    // never had a device.
    reply.abort();
    QVERIFY(!device);
    QVERIFY(!reply.isOpen());
    QCOMPARE(reply.size(), qint64(-1));
}

// A QCoreApplication is enough: the tests need an event loop but no display.
QTEST_GUILESS_MAIN(TestAppAccessManager)
#include "tst_appaccessmanager.moc"
