// Sends texts from one peer program to another over the in-process stand-in and times them until
// the service acknowledged every one (each has its server id), against the floor: the same
// message bodies, as the service logged them, posted again one after another on one kept-alive
// TLS connection (each request one write, the next once its answer came).
//
//   bench_sendmany [messages (1000)]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "messagetransferfixture.h"
#include "peerprocess.h"
#include "standin/messagepushrelay.h"

using transfertest::loginHashOf;

namespace {

const QByteArray kPassword = "transfer pass";
constexpr int kWaitMs = 10 * 60 * 1000;

// Counts words from 0, split at each single space: word 2 of "ok send 17" is "17". An index past
// the end gives an empty array, so short lines need no check by the caller.
QByteArray word(const QByteArray& line, int index) {
    const QByteArrayList words = line.split(' ');
    return index < words.size() ? words.at(index) : QByteArray();
}

// Each body posted in turn, each answer read whole before the next; milliseconds or -1. The
// service ends a kept-alive connection after a number of requests, as it does for the client:
// the next post then goes on a new connection, whose handshake is timed with the posts.
qint64 postSequentially(quint16 port, const QByteArray& rootPem, const QByteArray& token,
                        const QByteArray& target, const QList<QByteArray>& bodies) {
    QSslSocket socket;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromData(rootPem));
    socket.setSslConfiguration(configuration);
    socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
    // Used for the first connection and for each later one. The abort drops what is left of the
    // old connection, so that connecting starts from an unconnected socket.
    const auto connect = [&] {
        socket.abort();
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForEncrypted(10000)) {
            std::fprintf(stderr, "floor: %s\n", qPrintable(socket.errorString()));
            return false;
        }
        // Turns off the delay TCP may put on small writes, which would otherwise count as time of
        // the floor. It is set again for each new connection, once that is up.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    };
    // The first handshake is done before the timer starts; only the later ones count.
    if (!connect()) return -1;
    QElapsedTimer timer;
    timer.start();
    // Set from an answer's headers but acted on only when another body follows, so a close after
    // the last post costs no new connection.
    bool closing = false;
    for (const QByteArray& body : bodies) {
        if (closing && !connect()) return -1;
        QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        request += "Content-Type: application/json+stream\r\nAccept: application/json+stream\r\n";
        request += "x-smapi-version: 1\r\nx-smapi-token: " + token + "\r\n";
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket.write(request);
        QByteArray answer;
        qint64 headerEnd = -1;
        qint64 length = -1;
        // While the end of the headers is not found, the first test alone keeps the loop going.
        // After that headerEnd is where the body starts: with the blank line found at 120 it
        // becomes 124, and a body of 30 bytes is complete at 154.
        while (headerEnd < 0 || answer.size() < headerEnd + length) {
            if (!socket.waitForReadyRead(10000)) {
                std::fprintf(stderr, "floor: %s\n", qPrintable(socket.errorString()));
                return -1;
            }
            answer += socket.readAll();
            // Searches the whole answer again after each read, since the blank line may be split
            // between two reads.
            if (headerEnd < 0 && (headerEnd = answer.indexOf("\r\n\r\n")) >= 0) {
                // Header names may come in any case, so the head is lowered once and the searches
                // below use lower-case text.
                const QByteArray head = answer.left(headerEnd).toLower();
                if (!head.startsWith("http/1.1 200")) {
                    std::fprintf(stderr, "floor: %s\n", head.constData());
                    return -1;
                }
                const int at = head.indexOf("content-length:");
                // The 15 is the length of "content-length:". What follows it up to the line's end
                // is trimmed and read as a number; without the header the body counts as empty.
                length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
                // The line break in front ties the match to the start of a header line.
                closing = head.contains("\r\nconnection: close");
                headerEnd += 4;
            }
        }
    }
    return timer.elapsed();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    // An argument that is not a number reads as 0 and ends here too.
    if (count <= 0 || count > 100000) {
        std::fprintf(stderr, "usage: bench_sendmany [messages (1..100000)]\n");
        return 2;
    }

    transfertest::TransferStandin server;
    if (!server.isReady()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    server.addAccount(QStringLiteral("anna"), 0xA1);
    server.addAccount(QStringLiteral("bert"), 0xB1);
    nuvaro::standin::MessagePushRelay relay(server.standin.server, server.service);
    PeerProcess anna, bert;
    const quint16 port = server.standin.server.port();
    const QByteArray root = server.standin.server.rootCertificatePem();
    if (!anna.start(port, root) || !bert.start(port, root) ||
        !anna.ask("signin anna " + kPassword).startsWith("ok signin") ||
        !bert.ask("signin bert " + kPassword).startsWith("ok signin")) {
        std::fprintf(stderr, "the peers did not sign in\n");
        return 1;
    }
    const QByteArray opened = anna.ask("open-single " + loginHashOf(QStringLiteral("bert")).toHex());
    // The chat's id is the third word of the answer. It is used only after the check below has
    // confirmed the answer's start.
    const QByteArray chat = word(opened, 2);
    if (!opened.startsWith("ok open-single")) {
        std::fprintf(stderr, "no chat: %s\n", opened.constData());
        return 1;
    }
    // One message first, so that the chat's keys and certificates are in place.
    if (!anna.ask("send " + chat + " hello").startsWith("ok send") ||
        anna.waitForWord("status", 3, "0", 30000).isEmpty()) {
        std::fprintf(stderr, "the first message was not sent:\n%s\n%s\n",
                     anna.lines().join('\n').constData(), anna.errorOutput().right(3000).constData());
        return 1;
    }
    // Leaves the first message out of the measurement: its post is cleared from the log, and the
    // lines printed so far are skipped through linesBefore.
    server.service.clearRequestLog();
    const int linesBefore = anna.lines().size();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        // The answer is not read here, so sends are not held back by it; the scan below gathers
        // the answers.
        anna.command("send " + chat + " message number " + QByteArray::number(i));
    }
    // Sets of message ids, so a line repeated for one message counts once, and a status may turn
    // up before or after its "ok send" line.
    QSet<QByteArray> sent, acknowledged;
    qint64 storedMs = -1;
    // Kept between polls, so each poll reads only the lines that are new since the last.
    int scanned = linesBefore;
    const bool done = QTest::qWaitFor(
        [&] {
            const QByteArrayList lines = anna.lines();
            for (; scanned < lines.size(); ++scanned) {
                const QByteArray& line = lines.at(scanned);
                if (line.startsWith("ok send ")) {
                    sent.insert(word(line, 2));
                    // Taken at the poll that sees the last "ok send" line, so it can be later than
                    // the line itself by up to one polling interval.
                    if (sent.size() == count) storedMs = timer.elapsed();
                } else if (line.startsWith("status ") && word(line, 3) == "0") {
                    acknowledged.insert(word(line, 2));
                }
            }
            // Sizes alone are not enough, as a status may belong to another message: with sent {5,
            // 6} and acknowledged {4, 5} both sizes are 2, but 6 is still open.
            return sent.size() == count && acknowledged.contains(sent) &&
                   acknowledged.size() >= count;
        },
        kWaitMs);
    const qint64 sendMs = timer.elapsed();
    if (!done) {
        std::fprintf(stderr, "%d of %d acknowledged\n", int(acknowledged.size()), count);
        return 1;
    }

    // The log keeps the newest requests only: the bodies it kept stand for the others.
    QList<QByteArray> bodies;
    QByteArray target;
    for (const auto& request : server.service.requestLog()) {
        // Keeps only the posts that carry messages. The path of the last one found serves as the
        // target for the whole floor run.
        if (request.method == "POST" && request.rawPath.contains("chat_message")) {
            target = request.rawPath;
            bodies << request.body;
        }
    }
    if (bodies.isEmpty()) {
        std::fprintf(stderr, "no message posts logged\n");
        return 1;
    }
    // Reads from the front while the list grows at the end, which repeats the bodies in order:
    // with 300 kept and 1000 wanted, entry 300 is a copy of entry 0 and entry 600 of entry 300.
    // The list must not be empty, which is checked above.
    for (int i = 0; bodies.size() < count; ++i) bodies << bodies.at(i);
    const qint64 floorMs =
        postSequentially(server.service.port(), root,
                         server.service.mintToken(loginHashOf(QStringLiteral("anna"))), target,
                         bodies);
    if (floorMs < 0) {
        std::fprintf(stderr, "the floor's posts failed\n");
        return 1;
    }
    // 1000 texts in 2000 ms print as 500/s. The qMax calls keep a time of 0 ms from dividing by
    // zero.
    std::printf("%d texts: all stored by %lld ms, sent and acknowledged in %lld ms (%.0f/s), %d "
                "sequential posts %lld ms, ratio %.2f\n",
                count, static_cast<long long>(storedMs), static_cast<long long>(sendMs),
                count * 1000.0 / qMax<qint64>(1, sendMs),
                count, static_cast<long long>(floorMs),
                double(sendMs) / double(qMax<qint64>(1, floorMs)));
    anna.quit();
    bert.quit();
    return 0;
}
