// A long day of the signed-in program: alice on the real program (nuvaro-uitest, with --debug so
// that its log file is written) over the in-process stand-in, three peer programs (bob, carol,
// dave) writing to her in their own chats, round after round: texts, a picture and a file, while
// alice opens a chat, closes it, puts the window away (minimised, or with "tray" closed into the
// tray with popups on there) and brings it back, so that popups come and go and are never
// clicked. In each round she also opens and closes every chat a few times, loses her connection
// and finds it again, and types a text to dave. After each round the process is read from /proc
// (resident size, open descriptors, threads), with the size of her profile folder (container,
// block files, logs) and of its logs, and the times: one round trip to her QML, the peers'
// sending, until the round is on her chat list, and until her text is in dave's program, and the
// processor time her program took in the round (which a busy machine changes little).
//
//   bench_longday [rounds (32)] [texts per peer and round (60)] [openings per round (3)]
//                 [connection drops per round (1)] [tray]
//
// The baseline is the same process in the cycle of four rounds that starts after the first
// quarter of the day, once its caches (1000 message entries, the chats and their rows) and the
// allocator's arenas have filled (about 1500 messages in; a shorter day sets a baseline that is
// still growing); it is set against the last cycle. Prints "long day rss ratio <r>" (mean resident
// size, last cycle over baseline: 1 is flat, lower is better), the same for the most descriptors
// and threads, the median times of receiving a round and of writing, and of her processor time a
// round, with the log's bytes per message.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "benchsession.h"
#include "standin/messagepushrelay.h"

namespace {

using benchsession::kAlice;
using benchsession::Peer;
using benchsession::processorMs;
using benchsession::statusValue;

struct Sample {
    qint64 rssKb = 0;
    int fds = 0;
    int threads = 0;
    qint64 profileKb = 0;
    qint64 logsKb = 0;
    qint64 evalMs = 0;
    qint64 receiveMs = 0;
    qint64 writeMs = -1;
    qint64 cpuMs = 0;
};

// One cycle of the day (open, close, away, back) from first: the mean resident size, the most
// descriptors and threads, and the median times of receiving a round and of writing.
struct Cycle {
    double rssKb = 0;
    int fds = 0;
    int threads = 0;
    double receiveMs = 0;
    double writeMs = 0;
    double cpuMs = 0;
};

double median(std::vector<qint64> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 ? double(values[half]) : (values[half - 1] + values[half]) / 2.0;
}

Cycle cycleFrom(const std::vector<Sample>& samples, size_t first) {
    Cycle cycle;
    std::vector<qint64> receive;
    std::vector<qint64> write;
    std::vector<qint64> cpu;
    for (size_t n = first; n < first + 4; ++n) {
        const Sample& sample = samples[n];
        cycle.rssKb += double(sample.rssKb) / 4;
        cycle.fds = std::max(cycle.fds, sample.fds);
        cycle.threads = std::max(cycle.threads, sample.threads);
        receive.push_back(sample.receiveMs);
        if (sample.writeMs >= 0) write.push_back(sample.writeMs);
        cpu.push_back(sample.cpuMs);
    }
    cycle.receiveMs = median(receive);
    cycle.cpuMs = median(cpu);
    cycle.writeMs = median(write);
    return cycle;
}

int openDescriptors(qint64 pid) {
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)
        .size();
}

qint64 folderKb(const QString& path) {
    qint64 bytes = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes / 1024;
}

int fail(const char* what, const QString& output = QString()) {
    std::fprintf(stderr, "bench_longday: %s\n%s\n", what, qPrintable(output.right(4000)));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? qMax(8, atoi(argv[1])) : 32;
    const int texts = argc > 2 ? qMax(1, atoi(argv[2])) : 60;
    const int opens = argc > 3 ? qMax(0, atoi(argv[3])) : 3;
    const int drops = argc > 4 ? qMax(0, atoi(argv[4])) : 1;
    // "tray": the window goes into the tray (closed with "stay in tray" on, popups shown there)
    // in place of being minimised.
    const bool tray = argc > 5 && qstrcmp(argv[5], "tray") == 0;
    QTemporaryDir home;
    benchsession::useHome(home);
    uitest::TestDisplay display;
    if (!display.start()) return fail("no display");
    if (tray && !display.startTray()) return fail("no tray");

    transfertest::TransferStandin server;
    if (!server.isReady()) return fail("no stand-in");
    server.standin.control().createAccount(kAlice, benchsession::kAlicePassword);
    const std::vector<std::unique_ptr<Peer>> peers =
        benchsession::addPeers(server, {{QStringLiteral("bob"), 0xB0B},
                                        {QStringLiteral("carol"), 0xCA201},
                                        {QStringLiteral("dave"), 0xDA7E}});
    nuvaro::standin::MessagePushRelay relay(server.standin.server, server.service);
    const QString rootCa = home.filePath(QStringLiteral("root-ca.pem"));
    if (!benchsession::writeRootCa(server, rootCa)) return fail("no root certificate file");
    const QString attachment = home.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(attachment);
        if (!file.open(QIODevice::WriteOnly)) return fail("no attachment");
        file.write(QByteArray(20000, 'n'));
    }
    if (const char* failed = benchsession::startPeers(peers, server)) return fail(failed);

    const QString profile = home.filePath(QStringLiteral("profile"));
    uitest::UiDriver driver(display.name(), home.filePath(QStringLiteral("screens")));
    // --debug: the log file is written, as for a user who turned it on.
    if (const char* failed =
            benchsession::startSignedIn(driver, profile, home.filePath(QStringLiteral("config")),
                                        rootCa, {}, {QStringLiteral("--debug")}))
        return fail(failed, driver.output());

    if (tray) {
        driver.eval(QStringLiteral("ApplicationSettings.showNotificationInTray = true"));
        driver.eval(QStringLiteral("ApplicationSettings.stayInTray = true"));
    }
    if (const char* failed = benchsession::openPeerChats(peers)) return fail(failed);
    // Alice's chat ids, by the rows' titles.
    const bool listed = QTest::qWaitFor(
        [&] {
            for (auto& peer : peers) {
                peer->chatOnAlice = driver.evalOn(
                    QStringLiteral("chatList"),
                    QStringLiteral("(function(){ for (var i = 0; i < o.count; ++i) { var r = "
                                   "o.itemAtIndex(i); if (r && String(r.chatName) === '%1') "
                                   "return String(r.chatId) } return '' })()")
                        .arg(peer->login));
            }
            return std::all_of(peers.begin(), peers.end(), [](const auto& peer) {
                return !peer->chatOnAlice.isEmpty() &&
                       peer->chatOnAlice != QLatin1String("undefined");
            });
        },
        30000);
    if (!listed) {
        // Rows without a title property: take the ids in list order.
        const QString count = driver.evalOn(QStringLiteral("chatList"), QStringLiteral("o.count"));
        std::fprintf(stderr, "bench_longday: rows %s, titles not read; ids in list order\n",
                     qPrintable(count));
        for (size_t n = 0; n < peers.size(); ++n) {
            peers[n]->chatOnAlice =
                driver.evalOn(QStringLiteral("chatList"),
                              QStringLiteral("String(o.itemAtIndex(%1).chatId)").arg(n + 1));
        }
    }

    const qint64 pid = driver.processId();
    std::vector<Sample> samples;
    qint64 cpuBefore = processorMs(pid);
    std::printf(
        "round  texts   rss_kB  fds  threads  profile_kB  logs_kB  eval_ms  send_ms  recv_ms  "
        "write_ms  cpu_ms\n");
    int sent = 0;
    for (int round = 0; round < rounds; ++round) {
        Peer& focus = *peers[size_t(round / 4) % peers.size()];
        switch (round % 4) {
            case 0:
                driver.evalOn(QStringLiteral("mainwindow"),
                              QStringLiteral("o.openChat(%1)").arg(focus.chatOnAlice));
                break;
            case 1:
                driver.evalOn(QStringLiteral("mainwindow"), QStringLiteral("o.resetView()"));
                break;
            case 2:
                if (tray) {
                    driver.closeWindow();
                } else {
                    driver.minimizeWindow();
                }
                break;
            default:
                if (tray) {
                    driver.activateTrayIcon();
                } else {
                    driver.restoreWindow();
                }
                break;
        }
        QElapsedTimer sending;
        sending.start();
        for (int n = 0; n < texts; ++n) {
            for (auto& peer : peers) {
                peer->process.command("send " + peer->chatOnPeer + " round " +
                                      QByteArray::number(round) + " text " + QByteArray::number(n));
            }
        }
        for (auto& peer : peers) {
            for (int n = 0; n < texts; ++n) peer->process.waitFor("ok send", 30000);
        }
        peers[0]->process.ask("send-image " + peers[0]->chatOnPeer + " picture", 30000);
        peers[1]->process.ask("send-file " + peers[1]->chatOnPeer + " " + attachment.toUtf8(),
                              30000);
        const qint64 sendMs = sending.elapsed();
        sent += texts * int(peers.size()) + 2;
        // dave writes texts only: his last one on alice's chat list closes the round.
        const QString last = QStringLiteral("round %1 text %2").arg(round).arg(texts - 1);
        const bool received = QTest::qWaitFor(
            [&] {
                return driver.evalOn(QStringLiteral("chatList"),
                                     QStringLiteral("(function(){ for (var i = 0; i < o.count; "
                                                    "++i) { var r = o.itemAtIndex(i); if (r && "
                                                    "String(r.lastMessageText) === '%1') return "
                                                    "'yes' } return 'no' })()")
                                         .arg(last)) == QLatin1String("yes");
            },
            60000);
        if (!received) return fail("a round never reached alice", driver.output());
        const qint64 receiveMs = sending.elapsed();
        // Chats opened and closed, as a user going through them does.
        for (int n = 0; n < opens; ++n) {
            for (auto& peer : peers) {
                driver.evalOn(QStringLiteral("mainwindow"),
                              QStringLiteral("o.openChat(%1)").arg(peer->chatOnAlice));
                QTest::qWait(150);
            }
            driver.evalOn(QStringLiteral("mainwindow"), QStringLiteral("o.resetView()"));
        }
        // The connection lost and found again, as on a laptop that sleeps or changes networks.
        const QByteArray aliceHash = transfertest::loginHashOf(kAlice);
        const auto aliceOnline = [&] {
            for (const auto& session : server.standin.server.sessions()) {
                if (session.loginHash == aliceHash &&
                    (session.state == nuvaro::standin::SessionInfo::State::LoggedInByPassword ||
                     session.state == nuvaro::standin::SessionInfo::State::LoggedInByCertificate))
                    return true;
            }
            return false;
        };
        for (int n = 0; n < drops; ++n) {
            for (const auto& session : server.standin.server.sessions()) {
                if (session.loginHash == aliceHash) server.standin.server.abortSession(session.id);
            }
            QTest::qWait(200);
            if (!QTest::qWaitFor(aliceOnline, 30000)) return fail("alice did not come back online");
        }
        // Alice writes to dave, typed into the editor: the time until his program has it.
        qint64 writeMs = -1;
        if (round % 4 != 2) {
            Peer& dave = *peers.back();
            driver.evalOn(QStringLiteral("mainwindow"),
                          QStringLiteral("o.openChat(%1)").arg(dave.chatOnAlice));
            const bool focused = QTest::qWaitFor(
                [&] {
                    return driver.evalOn(QStringLiteral("messageTextArea"),
                                         QStringLiteral("o.activeFocus")) == QLatin1String("true");
                },
                10000);
            if (focused) {
                const QByteArray text = "alice writes " + QByteArray::number(round);
                QElapsedTimer writing;
                writing.start();
                driver.type(QString::fromLatin1(text));
                driver.key(QStringLiteral("Return"));
                if (!dave.process.waitForWord("added", 4, text.toBase64(), 60000).isEmpty())
                    writeMs = writing.elapsed();
            }
            if (round % 4 != 0)
                driver.evalOn(QStringLiteral("mainwindow"), QStringLiteral("o.resetView()"));
        }
        if (round % 4 == 0)
            driver.evalOn(QStringLiteral("mainwindow"),
                          QStringLiteral("o.openChat(%1)").arg(focus.chatOnAlice));
        QTest::qWait(3000);
        Sample sample;
        QElapsedTimer eval;
        eval.start();
        driver.eval(QStringLiteral("1"));
        sample.evalMs = eval.elapsed();
        sample.receiveMs = receiveMs;
        sample.writeMs = writeMs;
        const qint64 cpuNow = processorMs(pid);
        sample.cpuMs = cpuNow - std::exchange(cpuBefore, cpuNow);
        sample.rssKb = statusValue(pid, "VmRSS:");
        sample.fds = openDescriptors(pid);
        sample.threads = int(statusValue(pid, "Threads:"));
        sample.profileKb = folderKb(profile);
        sample.logsKb = folderKb(profile + QStringLiteral("/logs"));
        samples.push_back(sample);
        std::printf("%5d  %5d  %7lld  %3d  %7d  %10lld  %7lld  %7lld  %7lld  %7lld  %8lld  %6lld\n",
                    round, sent, static_cast<long long>(sample.rssKb), sample.fds, sample.threads,
                    static_cast<long long>(sample.profileKb), static_cast<long long>(sample.logsKb),
                    static_cast<long long>(sample.evalMs), static_cast<long long>(sendMs),
                    static_cast<long long>(receiveMs), static_cast<long long>(writeMs),
                    static_cast<long long>(sample.cpuMs));
        std::fflush(stdout);
        if (!driver.running()) return fail("the program ended", driver.output());
    }
    if (!tray) driver.restoreWindow();
    benchsession::quitAll(peers, driver);
    // Whole cycles: the one that starts after the first quarter of the day, and the last.
    const size_t baseFirst = size_t(rounds / 4) / 4 * 4;
    const size_t lastFirst = samples.size() / 4 * 4 - 4;
    const Cycle base = cycleFrom(samples, baseFirst);
    const Cycle last = cycleFrom(samples, lastFirst);
    std::printf(
        "baseline rounds %zu-%zu: %.0f kB, %d fds, %d threads, receive %.0f ms, "
        "write %.0f ms, processor %.0f ms a round\n",
        baseFirst, baseFirst + 3, base.rssKb, base.fds, base.threads, base.receiveMs, base.writeMs,
        base.cpuMs);
    std::printf(
        "last rounds %zu-%zu: %.0f kB, %d fds, %d threads, receive %.0f ms, write %.0f ms, "
        "processor %.0f ms a round\n",
        lastFirst, lastFirst + 3, last.rssKb, last.fds, last.threads, last.receiveMs, last.writeMs,
        last.cpuMs);
    std::printf("log grew %.1f bytes a message\n",
                double(samples.back().logsKb - samples.front().logsKb) * 1024 /
                    double(sent - texts * int(peers.size()) - 2));
    std::printf("long day rss ratio %.2f\n", last.rssKb / base.rssKb);
    std::printf("long day fds ratio %.2f\n", double(last.fds) / double(base.fds));
    std::printf("long day threads ratio %.2f\n", double(last.threads) / double(base.threads));
    std::printf("long day receive ratio %.2f\n", last.receiveMs / base.receiveMs);
    if (base.writeMs > 0) std::printf("long day write ratio %.2f\n", last.writeMs / base.writeMs);
    std::printf("long day processor ratio %.2f\n", last.cpuMs / base.cpuMs);
    return 0;
}
