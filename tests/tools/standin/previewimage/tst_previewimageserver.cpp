// The preview-image server as a server: one bad client never holds up the others.

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QtTest>

#include "slowclients.h"
#include "standin/previewimageserver.h"

using nuvaro::standin::PreviewImageServer;

class TestPreviewImageServer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedUnread_data();
    void refusedUnread();
    void idleConnectionsHoldUpNoOne();

private:
    // The status line and headers of the answer to request, sent on a connection of its own.
    QByteArray ask(const QByteArray& request);

    PreviewImageServer server_;
};

QByteArray TestPreviewImageServer::ask(const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server_.port());
    if (!socket.waitForConnected(10000)) {
        return {};
    }
    socket.write(request);
    QByteArray answer;
    while (!answer.contains("\r\n\r\n") && socket.waitForReadyRead(10000)) {
        answer += socket.readAll();
    }
    return answer;
}

void TestPreviewImageServer::initTestCase() {
    QVERIFY(server_.start());
    PreviewImageServer::Answer image;
    image.kind = PreviewImageServer::Answer::Body;
    image.body = "png";
    server_.setAnswer("/image.png", image);
}

void TestPreviewImageServer::refusedUnread_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("status");
    // Answered on its announced length, before a byte of the body is sent.
    QTest::newRow("100 MB body") << QByteArray("GET /image.png HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                               "Content-Length: 100000000\r\n\r\n")
                                 << QByteArray("HTTP/1.1 413");
    QTest::newRow("POST") << QByteArray("POST /image.png HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                        "Content-Length: 4\r\n\r\nbody")
                          << QByteArray("HTTP/1.1 405");
}

void TestPreviewImageServer::refusedUnread() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, status);
    const QByteArray answer = ask(head);
    QVERIFY2(answer.startsWith(status), answer.left(100).constData());
    QVERIFY(answer.toLower().contains("connection: close"));
    // Serving on.
    QVERIFY(ask("GET /image.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 200"));
}

void TestPreviewImageServer::idleConnectionsHoldUpNoOne() {
    {
        // More connections holding a serving thread than the server's default pool has threads:
        // with that pool, the request would wait for as long as they hold on.
        SlowClients slow(server_.port(), 16);
        QVERIFY(slow.allConnected());
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(server_.url("/image.png"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), QByteArray("png"));
        delete reply;
    }
    // A connection that never sends a request is dropped.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, server_.port());
    QVERIFY(idle.waitForConnected(10000));
    QTRY_COMPARE_WITH_TIMEOUT(idle.state(), QAbstractSocket::UnconnectedState, 15000);
}

QTEST_GUILESS_MAIN(TestPreviewImageServer)
#include "tst_previewimageserver.moc"
