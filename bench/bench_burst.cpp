// A burst from others into the signed-in program: alice on the real program (nuvaro-uitest) over
// the in-process stand-in, peer programs sending as fast as they go. Kinds:
//   open N          bob's N texts into the chat alice has open
//   closed N        bob's N texts while alice has carol's chat open and her window minimised
//   closed-quiet N  the same with popups off
//   edits N         bob's N texts, then edits of all and removes of half of them in one go
//   edits-closed N  the same into the chat not open, the window minimised
//   pictures N      bob's N pictures into the open chat (pictures-closed: the chat not open)
//   calls N         bob calls N times in a row, giving each up after a moment
//   many N K        K more peers, each with its own chat, all writing N texts at once
//   group N K       bob's group with alice, carol and K more peers, all writing N texts at once
// While the burst comes, one round trip to her QML is timed every 100 ms (her GUI thread's
// longest stall), and her process is read from /proc; then until the burst is on her chat list,
// and 10 s later. Prints the stall, the times, the resident sizes, the popups shown and the
// unread counts against what they should be.
//
//   bench_burst KIND [N (3000)] [screens folder] [K]

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "benchsession.h"
#include "pulsetestdaemon.h"
#include "standin/messagepushrelay.h"

namespace {

using benchsession::kAlice;
using benchsession::Peer;
using benchsession::processorMs;
using benchsession::statusValue;

// The size of a popup's window.
const QSize kPopup(375, 86);

// Returns the exit code, so that main() can leave with a single statement. Of a long program
// output only the last 4000 characters are printed, where the reason most likely stands.
int fail(const char* what, const QString& output = QString()) {
    std::fprintf(stderr, "bench_burst: %s\n%s\n", what, qPrintable(output.right(4000)));
    return 1;
}

// Alice's program read while the burst comes: her GUI thread's longest stall (one round trip to
// her QML), her most resident size and the most popups shown at once.
struct Watch {
    // The members are initialised in the order they are declared: pid has to stay before rssStart,
    // and rssStart before rssPeak, as each is computed from the one before. The starting size is
    // read here, so a Watch is made right before the burst.
    explicit Watch(uitest::UiDriver& driver)
        : driver(driver),
          pid(driver.processId()),
          rssStart(statusValue(pid, "VmRSS:")),
          rssPeak(rssStart) {}

    // Takes one sample of each figure. The maxima are those of the samples, so a peak that comes
    // and goes between two probes is not seen.
    void probe() {
        QElapsedTimer trip;
        trip.start();
        // The expression costs nothing to evaluate, so the time of the trip is in effect the wait
        // until her GUI thread gets round to answering.
        driver.eval(QStringLiteral("1"));
        stall = std::max(stall, trip.elapsed());
        rssPeak = std::max(rssPeak, statusValue(pid, "VmRSS:"));
        popupsMost = std::max(popupsMost, driver.shownWindowsOfSize(kPopup));
    }

    // So many probes, waitMs apart.
    void probeFor(int times, int waitMs) {
        // The probes' own time comes on top of the pauses: 20 probes 500 ms apart take 10 s at
        // least.
        for (int n = 0; n < times; ++n) {
            probe();
            QTest::qWait(waitMs);
        }
    }

    void printStallAndSizes() const {
        std::printf(
            "longest QML round trip %lld ms, rss start %lld kB, peak %lld kB, now %lld kB\n",
            static_cast<long long>(stall), static_cast<long long>(rssStart),
            static_cast<long long>(rssPeak), static_cast<long long>(statusValue(pid, "VmRSS:")));
    }

    // Held by reference, so the driver has to outlive the Watch.
    uitest::UiDriver& driver;
    const qint64 pid;
    const qint64 rssStart;
    qint64 rssPeak;
    qint64 stall = 0;
    int popupsMost = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A word that matches no kind is not refused: no branch below takes it, and it runs as an open
    // burst.
    const QByteArray kind = argc > 1 ? QByteArray(argv[1]) : QByteArray("open");
    // atoi() gives 0 for anything that is not a number, which becomes 1.
    const int count = argc > 2 ? qMax(1, atoi(argv[2])) : 3000;
    const QString screens = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    // "many": so many more peers, each writing count texts into its own chat at once.
    const int more = (kind == "many" || kind == "group") && argc > 4 ? qMax(1, atoi(argv[4])) : 0;
    // Declared before the display, the server and the driver, and so removed only after they are
    // gone.
    QTemporaryDir home;
    benchsession::useHome(home);
    uitest::TestDisplay display;
    if (!display.start()) return fail("no display");
    const bool calls = kind == "calls";
    // The pairs are addressed by index: 0 is alice's and 1 is bob's. The object is always made,
    // but the daemon is started for calls only.
    PulseTestDaemon pulse{1, {{"spk-alice", "mic-alice", 440}, {"spk-bob", "mic-bob", 660}}};
    if (calls && !pulse.start()) return fail("no sound server");

    transfertest::TransferStandin server;
    if (!server.isReady()) return fail("no stand-in");
    server.standin.control().createAccount(kAlice, benchsession::kAlicePassword);
    // The order counts: further down peers[0] is taken for bob and peers[1] for carol, and added
    // peers follow from index 2.
    std::vector<std::pair<QString, quint64>> logins{{QStringLiteral("bob"), 0xB0B},
                                                    {QStringLiteral("carol"), 0xCA201}};
    for (int n = 0; n < more; ++n)
        logins.push_back({QStringLiteral("peer%1").arg(n, 2, 10, QLatin1Char('0')), 0x5000 + n});
    const std::vector<std::unique_ptr<Peer>> peers = benchsession::addPeers(server, logins);
    nuvaro::standin::MessagePushRelay relay(server.standin.server, server.service);
    const QString rootCa = home.filePath(QStringLiteral("root-ca.pem"));
    if (!benchsession::writeRootCa(server, rootCa)) return fail("no root certificate file");
    // bob calls through the second of the sound server's pairs.
    if (calls) peers[0]->environment = pulse.clientEnvironment(1);
    // The session helpers return null when all went well and otherwise the text of what failed,
    // which goes straight to fail().
    if (const char* failed = benchsession::startPeers(peers, server)) return fail(failed);

    QProcessEnvironment environment;
    if (calls) {
        for (const auto& variable : pulse.clientEnvironment(0))
            environment.insert(QString::fromUtf8(variable.first),
                               QString::fromUtf8(variable.second));
    }
    const QString profile = home.filePath(QStringLiteral("profile"));
    uitest::UiDriver driver(display.name(),
                            screens.isEmpty() ? home.filePath(QStringLiteral("screens")) : screens);
    if (const char* failed = benchsession::startSignedIn(
            driver, profile, home.filePath(QStringLiteral("config")), rootCa, environment))
        return fail(failed, driver.output());

    if (const char* failed = benchsession::openPeerChats(peers)) return fail(failed);
    // Reads a property off the item the list shows for a chat. The answer is always text, and it
    // is empty when no item has that name.
    const auto rowValue = [&](const QString& login, const QString& what) {
        return driver.evalOn(QStringLiteral("chatList"),
                             QStringLiteral("(function(){ for (var i = 0; i < o.count; ++i) { var "
                                            "r = o.itemAtIndex(i); if (r && String(r.chatName) === "
                                            "'%1') return String(r.%2) } return '' })()")
                                 .arg(login, what));
    };
    // From the list's model: rows far down have no item.
    const auto modelValue = [&](const QString& login, int role) {
        return driver.evalOn(QStringLiteral("chatList"),
                             QStringLiteral("(function(){ var m = o.model; for (var i = 0; i < "
                                            "m.rowCount(); ++i) { var x = m.index(i, 0); if "
                                            "(String(m.data(x, 458)) === '%1') return "
                                            "String(m.data(x, %2)) } return '' })()")
                                 .arg(login)
                                 .arg(role));
    };
    const bool listed = QTest::qWaitFor(
        [&] {
            // Every poll fills in all peers again, so once the wait succeeds each one holds its
            // chat's id on alice's side.
            for (auto& peer : peers) peer->chatOnAlice = modelValue(peer->login, 456);
            // A role without a value arrives as the word "undefined", because the script wraps it
            // in String(); that counts as not listed yet, like an empty answer.
            return std::all_of(peers.begin(), peers.end(), [](const auto& peer) {
                return !peer->chatOnAlice.isEmpty() &&
                       peer->chatOnAlice != QLatin1String("undefined");
            });
        },
        30000);
    if (!listed) return fail("the chats are not listed", driver.output());
    Peer& bob = *peers[0];
    Peer& carol = *peers[1];
    const bool away = kind == "closed" || kind == "closed-quiet" || kind == "edits-closed" ||
                      kind == "pictures-closed";
    const bool edits = kind == "edits" || kind == "edits-closed";
    // Chosen by kind alone, so it also runs without K, with just bob and carol beside alice. It
    // leaves main() at its end.
    if (kind == "group") {
        // Alice first, then everybody from index 1 on. Bob is left out of the list because he is
        // the one who makes the group.
        QByteArrayList hashes{transfertest::loginHashOf(kAlice).toHex()};
        for (size_t n = 1; n < peers.size(); ++n)
            hashes << transfertest::loginHashOf(peers[n]->login).toHex();
        const QByteArrayList made =
            peers[0]->process.ask("make-group crowd " + hashes.join(','), 60000).split(' ');
        if (made.value(0) != "ok") return fail("no group", made.join(' '));
        // Each program has its own id for the group: bob's is the third word of his answer, the
        // others' come with their group-added line. The entries must follow the order of peers, as
        // the sending loop uses one index for both.
        QByteArrayList groupAt{made.value(2)};
        for (size_t n = 1; n < peers.size(); ++n) {
            const QByteArrayList added = peers[n]->process.waitFor("group-added", 60000).split(' ');
            if (added.size() < 2) return fail("a member has no group");
            groupAt << added.value(1);
        }
        if (!QTest::qWaitFor([&] { return !modelValue(QStringLiteral("crowd"), 456).isEmpty(); },
                             60000))
            return fail("alice has no group", driver.output());
        QTest::qWait(2000);
        // The group may already have unread entries before the burst, so the expected count is
        // built on top of this number.
        const QString before = modelValue(QStringLiteral("crowd"), 461);
        driver.minimizeWindow();
        Watch watch(driver);
        const qint64 cpuStart = processorMs(watch.pid);
        QElapsedTimer burst;
        burst.start();
        // Text n of every member is handed over before text n + 1 of any, so that the members'
        // texts arrive mixed.
        for (int n = 0; n < count; ++n) {
            for (size_t k = 0; k < peers.size(); ++k)
                peers[k]->process.command("send " + groupAt[int(k)] + ' ' +
                                          peers[k]->login.toUtf8() + ' ' + QByteArray::number(n));
        }
        // With 1 unread before, 3000 texts and 4 members this is 1 + 3000 * 4 = 12001.
        const QString expected = QString::number(before.toInt() + count * int(peers.size()));
        QString unread;
        // The probe sits in the condition of the wait, so she is sampled for as long as the
        // counting goes on. A timeout is no failure: it prints counted 0 with the count reached,
        // and the rest still runs.
        const bool done = QTest::qWaitFor(
            [&] {
                watch.probe();
                unread = modelValue(QStringLiteral("crowd"), 461);
                return unread == expected;
            },
            240000);
        std::printf(
            "group: %d members x %d texts, counted %d (%s of %s, %s before) in %lld ms, "
            "processor %lld ms\n",
            int(peers.size()), count, int(done), qPrintable(unread), qPrintable(expected),
            qPrintable(before), static_cast<long long>(burst.elapsed()),
            static_cast<long long>(processorMs(watch.pid) - cpuStart));
        driver.screenshot(QStringLiteral("group-burst"));
        // Time for late changes: a count that was right a moment ago and then moves on shows in
        // the next line.
        QTest::qWait(10000);
        std::printf("10 s later: unread %s, last %s\n",
                    qPrintable(modelValue(QStringLiteral("crowd"), 461)),
                    qPrintable(rowValue(QStringLiteral("crowd"), "lastMessageText")));
        watch.printStallAndSizes();
        std::printf("popups at most %d, now %d\n", watch.popupsMost,
                    driver.shownWindowsOfSize(kPopup));
        driver.restoreWindow();
        // The chat is opened only after the figures are printed, since opening it would change the
        // unread count.
        driver.evalOn(
            QStringLiteral("mainwindow"),
            QStringLiteral("o.openChat(%1)").arg(modelValue(QStringLiteral("crowd"), 456)));
        QTest::qWait(3000);
        driver.screenshot(QStringLiteral("group-opened"));
        benchsession::quitAll(peers, driver);
        return 0;
    }
    // Only many with K given gets here. Without K, more is 0 and the run goes on below as an open
    // burst.
    if (more > 0) {
        // Every chat has its hello unread; alice is away while all of them write at once.
        driver.minimizeWindow();
        Watch watch(driver);
        QElapsedTimer burst;
        burst.start();
        for (int n = 0; n < count; ++n) {
            for (auto& peer : peers)
                peer->process.command("send " + peer->chatOnPeer + " many " +
                                      QByteArray::number(n));
        }
        // One more than was sent, for the hello that is still unread: 3000 texts give 3001.
        const QString expected = QString::number(count + 1);
        // The peers whose chat's unread count is not yet expected, with their counts.
        const auto wrongCounts = [&] {
            // Entries look like peer03=2999. An empty list means that all counts are right, so it
            // serves both as the condition of the wait and as the text printed later.
            QStringList wrong;
            for (auto& peer : peers) {
                const QString unread = modelValue(peer->login, 461);
                if (unread != expected) wrong << peer->login + QLatin1Char('=') + unread;
            }
            return wrong;
        };
        const bool done = QTest::qWaitFor(
            [&] {
                watch.probe();
                return wrongCounts().isEmpty();
            },
            240000);
        std::printf("many: %d peers x %d texts, all counted %d in %lld ms\n", int(peers.size()),
                    count, int(done), static_cast<long long>(burst.elapsed()));
        QTest::qWait(10000);
        std::printf("counts not %s 10 s later: %s\n", qPrintable(expected),
                    qPrintable(wrongCounts().join(QLatin1Char(' '))));
        watch.printStallAndSizes();
        std::printf("popups at most %d, now %d\n", watch.popupsMost,
                    driver.shownWindowsOfSize(kPopup));
        // The whole list from top to bottom as name:unread, which shows how the chats were sorted
        // after the burst.
        std::printf("order: %s\n",
                    qPrintable(driver.evalOn(
                        QStringLiteral("chatList"),
                        QStringLiteral("(function(){ var m = o.model; var s = []; for (var i = 0; "
                                       "i < m.rowCount(); ++i) s.push(String(m.data(m.index(i, 0), "
                                       "458)) + ':' + String(m.data(m.index(i, 0), 461))); return "
                                       "s.join(' ') })()"))));
        driver.restoreWindow();
        QTest::qWait(2000);
        driver.screenshot(QStringLiteral("many-end"));
        benchsession::quitAll(peers, driver);
        return 0;
    }
    // Both hellos read, so that the counts start at 0.
    for (auto& peer : peers) {
        // Opening a chat marks it as read, and the pause gives that time to take effect before the
        // next chat replaces it.
        driver.evalOn(QStringLiteral("mainwindow"),
                      QStringLiteral("o.openChat(%1)").arg(peer->chatOnAlice));
        QTest::qWait(1500);
    }
    // The chat opened last is the one on screen during the burst. For the kinds that are away it
    // must not be bob's, or his texts would count as read.
    driver.evalOn(QStringLiteral("mainwindow"),
                  QStringLiteral("o.openChat(%1)").arg(away ? carol.chatOnAlice : bob.chatOnAlice));
    QTest::qWait(1000);
    if (kind == "closed-quiet")
        driver.eval(QStringLiteral("ApplicationSettings.showNotifications = false"));
    if (away) driver.minimizeWindow();

    // Made after the chats are opened and the window is minimised, so none of that enters the
    // starting size or the longest stall.
    Watch watch(driver);
    const qint64 pid = watch.pid;
    const qint64 cpuStart = processorMs(pid);
    QElapsedTimer burst;
    burst.start();
    if (calls) {
        // Searches her item tree breadth first for the object named mainwindow, then that object's
        // data for the one with a createWindow function, and returns its chat, state and call
        // window as text. If either is missing, the text says so and the run continues.
        const QString window = QStringLiteral(
            "(function(){ var m = null; var q = [root.contentItem]; while (q.length) { var o = "
            "q.shift(); if (o && o.objectName === 'mainwindow') { m = o; break } if (o && "
            "o.children) for (var i = 0; i < o.children.length; ++i) q.push(o.children[i]) } "
            "if (!m) return 'no main window'; var d = m.data; for (var i = 0; i < d.length; ++i) "
            "if (d[i] && typeof d[i].createWindow === 'function') { var w = d[i].callWindow; "
            "return 'chat ' + d[i].chatId + ' state ' + d[i].state + ' window ' + (w ? "
            "String(w.visible) : 'none') } return 'no presenter' })()");
        bob.process.ask("call-watch");
        for (int n = 0; n < count; ++n) {
            // A call that is not answered with ok is printed but does not stop the series, and the
            // hang-up is sent all the same.
            const QByteArray answer = bob.process.ask("call " + bob.chatOnPeer, 30000);
            if (!answer.startsWith("ok")) std::printf("call %d: %s\n", n, answer.constData());
            // From 2 to 9 probes, 100 ms apart: n = 0 waits about 0.2 s, n = 7 about 0.9 s, and n
            // = 8 starts over. The calls are thus given up at different points.
            watch.probeFor(2 + n % 8, 100);
            bob.process.ask("call-hangup " + bob.chatOnPeer, 30000);
        }
        std::printf("calls done in %lld ms: %s\n", static_cast<long long>(burst.elapsed()),
                    qPrintable(driver.eval(window)));
        watch.probeFor(20, 500);
        std::printf("10 s later: %s\n", qPrintable(driver.eval(window)));
        watch.printStallAndSizes();
        std::printf("popups at most %d, now %d; bob's unread count %s, last %s\n", watch.popupsMost,
                    driver.shownWindowsOfSize(kPopup),
                    qPrintable(rowValue(bob.login, "unreadMessageCount")),
                    qPrintable(rowValue(bob.login, "lastMessageText")));
        driver.screenshot(QStringLiteral("calls-end"));
        benchsession::quitAll(peers, driver);
        return 0;
    }
    const QByteArray verb = kind.startsWith("pictures") ? "send-image" : "send";
    // All texts are handed over before any answer is read. Each ends in its number, which is how
    // the last one is recognised on the list.
    for (int n = 0; n < count; ++n)
        bob.process.command(verb + ' ' + bob.chatOnPeer + " burst " + QByteArray::number(n));
    // The message ids in the order of the answers, needed later to edit and remove the same
    // messages.
    QByteArrayList ids;
    const QString last = QStringLiteral("burst %1").arg(count - 1);
    // -1 stands for not yet, both here and in shownMs.
    qint64 sentMs = -1;
    qint64 shownMs = -1;
    // Gives the whole burst ten minutes. Each pass collects answers, probes once and looks at the
    // list.
    while (burst.elapsed() < 600000) {
        // A wait of 0 takes only answers that have already come, so the loop empties the backlog
        // without holding up the probes. From "ok send 42" the third word, 42, is the id.
        while (ids.size() < count) {
            const QByteArray line = bob.process.waitFor("ok " + verb, 0);
            if (line.isEmpty()) break;
            ids << line.split(' ').value(2);
        }
        if (sentMs < 0 && ids.size() == count) sentMs = burst.elapsed();
        watch.probe();
        // Compared by its end, so that anything shown in front of the text does no harm. The word
        // burst in the pattern keeps "burst 99" from matching "burst 199".
        if (sentMs >= 0 && rowValue(bob.login, "lastMessageText").endsWith(last)) {
            shownMs = burst.elapsed();
            break;
        }
        QTest::qWait(100);
    }
    if (shownMs < 0) return fail("the burst never reached alice's list", driver.output());
    if (edits) {
        QTest::qWait(3000);
        std::printf("unread count before the changes %s\n",
                    qPrintable(rowValue(bob.login, "unreadMessageCount")));
        // Every edit goes out before the first remove. The new text carries the message's own id,
        // so the edit of the last message can be told from all others.
        for (const QByteArray& id : ids) bob.process.command("edit " + id + " edited " + id);
        // Removes the older half, rounded down: of 5 messages the first 2. The last one is never
        // among them, so its edit stays on top of the list for the check below.
        for (int n = 0; n < count / 2; ++n)
            bob.process.command("remove " + bob.chatOnPeer + ' ' + ids[n]);
        QElapsedTimer changes;
        changes.start();
        int answered = 0;
        // 3000 messages make 3000 + 1500 = 4500 answers. Only ok answers are counted, so a single
        // refused change keeps the loop going until its five minutes are up.
        while (changes.elapsed() < 300000 && answered < count + count / 2) {
            // Each pass counts one answer: a remove is looked for only when no edit is waiting,
            // and the loop ends when neither is.
            while (!bob.process.waitFor("ok edit", 0).isEmpty() ||
                   !bob.process.waitFor("ok remove", 0).isEmpty())
                ++answered;
            watch.probe();
            QTest::qWait(100);
        }
        std::printf("edits and removes answered %d of %d in %lld ms\n", answered, count + count / 2,
                    static_cast<long long>(changes.elapsed()));
        const QString lastEdited = QStringLiteral("edited ") + QString::fromLatin1(ids.last());
        const bool edited = QTest::qWaitFor(
            [&] {
                watch.probe();
                return rowValue(bob.login, "lastMessageText") == lastEdited;
            },
            120000);
        std::printf("last edit on the list: %d\n", int(edited));
        std::printf("last row's text: %s\n", qPrintable(rowValue(bob.login, "lastMessageText")));
    }
    // Read before the quiet 10 s below, so it covers the burst and the changes, together with the
    // cost of answering the probes.
    const qint64 cpuMs = processorMs(pid) - cpuStart;
    const qint64 rssAfter = statusValue(pid, "VmRSS:");
    driver.screenshot(QStringLiteral("burst-end"));
    watch.probeFor(20, 500);
    const qint64 rssLater = statusValue(pid, "VmRSS:");
    const QString unread = rowValue(bob.login, "unreadMessageCount");
    const int popupsLeft = driver.shownWindowsOfSize(kPopup);
    driver.screenshot(QStringLiteral("burst-later"));
    std::printf("kind %s, %d texts\n", kind.constData(), count);
    std::printf("sent in %lld ms, on the list in %lld ms, alice's processor %lld ms\n",
                static_cast<long long>(sentMs), static_cast<long long>(shownMs),
                static_cast<long long>(cpuMs));
    std::printf("longest QML round trip %lld ms\n", static_cast<long long>(watch.stall));
    std::printf("rss start %lld kB, peak %lld kB, at the end %lld kB, 10 s later %lld kB\n",
                static_cast<long long>(watch.rssStart), static_cast<long long>(watch.rssPeak),
                static_cast<long long>(rssAfter), static_cast<long long>(rssLater));
    std::printf("popups at most %d, 10 s later %d\n", watch.popupsMost, popupsLeft);
    std::printf("bob's unread count %s\n", qPrintable(unread));
    // The kinds that are away still have carol's chat open. Bob's is opened here so that the rows
    // printed below are those of the burst.
    if (away) {
        driver.restoreWindow();
        driver.evalOn(QStringLiteral("mainwindow"),
                      QStringLiteral("o.openChat(%1)").arg(bob.chatOnAlice));
        QTest::qWait(3000);
        driver.screenshot(QStringLiteral("burst-opened"));
    }
    // Returns the number of rows first and then each row as two of its roles, the second cut to 30
    // characters; a value that is not a string is written as JSON.
    const QString rows = driver.evalOn(
        QStringLiteral("chatMessageModel"),
        QStringLiteral("(function(){ var s = [o.count]; for (var i = 0; i < o.count; ++i) { var "
                       "c = o.data(o.index(i, 0), 11); s.push(o.data(o.index(i, 0), 0) + ':' + "
                       "(typeof c === 'string' ? c : JSON.stringify(c)).substring(0, 30)) } "
                       "return s.join('|') })()"));
    // Only the two ends of the dump are printed, and for a short one they overlap. They are there
    // to be read: no wrong row or count changes the exit code.
    std::printf("model rows: %s\n", qPrintable(rows.left(1500)));
    std::printf("model rows end: %s\n", qPrintable(rows.right(600)));
    benchsession::quitAll(peers, driver);
    return 0;
}
