// Sends a first and then a second text from one peer program to a group of many members, each
// with devices of their own, over the in-process stand-in, and times each until the service
// acknowledged it. The first send fetches the members' certificates and makes the chat's
// header; the second reuses it and stands as the baseline.
//
//   bench_groupsend [members (150)] [devices per member (2)]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "messagetransferfixture.h"
#include "peerprocess.h"
#include "standin/messagepushrelay.h"

using transfertest::loginHashOf;

namespace {

const QByteArray kPassword = "transfer pass";
constexpr int kWaitMs = 5 * 60 * 1000;

QByteArray word(const QByteArray& line, int index) {
    const QByteArrayList words = line.split(' ');
    return index < words.size() ? words.at(index) : QByteArray();
}

// Milliseconds from the command until the service acknowledged the text; -1 on failure.
qint64 timedSend(PeerProcess& peer, const QByteArray& chat, const QByteArray& text) {
    QElapsedTimer timer;
    timer.start();
    const QByteArray sent = peer.ask("send " + chat + " " + text, kWaitMs);
    if (!sent.startsWith("ok send")) {
        return -1;
    }
    const QByteArray id = word(sent, 2);
    const bool acknowledged = QTest::qWaitFor(
        [&] {
            for (const QByteArray& line : peer.lines()) {
                if (line.startsWith("status ") && word(line, 2) == id && word(line, 3) == "0") {
                    return true;
                }
            }
            return false;
        },
        kWaitMs);
    return acknowledged ? timer.elapsed() : -1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(
        QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    const int members = argc > 1 ? std::atoi(argv[1]) : 150;
    const int devices = argc > 2 ? std::atoi(argv[2]) : 2;
    if (members < 2 || members > 1000 || devices < 1 || devices > 10) {
        std::fprintf(stderr, "usage: bench_groupsend [members (2..1000)] [devices (1..10)]\n");
        return 2;
    }

    transfertest::TransferStandin server;
    if (!server.isReady()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    server.addAccount(QStringLiteral("anna"), 0xA1);
    QByteArrayList hashes;
    for (int member = 1; member < members; ++member) {
        const QString login = QStringLiteral("member%1").arg(member);
        server.addAccount(login, quint64(member) << 8);
        for (int device = 1; device < devices; ++device) {
            server.standin.issueDevice(login, (quint64(member) << 8) | quint64(device));
        }
        hashes << loginHashOf(login).toHex();
    }
    nuvaro::standin::MessagePushRelay relay(server.standin.server, server.service);
    PeerProcess anna;
    if (!anna.start(server.standin.server.port(), server.standin.server.rootCertificatePem()) ||
        !anna.ask("signin anna " + kPassword).startsWith("ok signin")) {
        std::fprintf(stderr, "the peer did not sign in\n");
        return 1;
    }
    const QByteArray made = anna.ask("make-group Crowd " + hashes.join(','), kWaitMs);
    if (!made.startsWith("ok make-group")) {
        std::fprintf(stderr, "no group: %s\n", made.constData());
        return 1;
    }
    const QByteArray chat = word(made, 2);
    const qint64 firstMs = timedSend(anna, chat, "first");
    const qint64 laterMs = timedSend(anna, chat, "later");
    if (firstMs < 0 || laterMs < 0) {
        std::fprintf(stderr, "a text was not sent:\n%s\n",
                     anna.errorOutput().right(3000).constData());
        return 1;
    }
    std::printf("%d members x %d devices: first send %lld ms, later send %lld ms, ratio %.2f\n",
                members, devices, static_cast<long long>(firstMs), static_cast<long long>(laterMs),
                double(firstMs) / double(qMax<qint64>(1, laterMs)));
    anna.quit();
    return 0;
}
