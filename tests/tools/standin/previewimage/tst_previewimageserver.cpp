// The preview-image server as a server: one bad client never holds up the others.

#include <QList>
#include <QTcpSocket>
#include <QtTest>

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
    // More connections that never send a request than the server's default pool has threads.
    QList<QTcpSocket*> idle;
    for (int i = 0; i < 16; ++i) {
        idle << new QTcpSocket(this);
        idle.last()->connectToHost(QHostAddress::LocalHost, server_.port());
        QVERIFY(idle.last()->waitForConnected(10000));
    }
    const int before = server_.answered("/image.png");
    QVERIFY(ask("GET /image.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").startsWith("HTTP/1.1 200"));
    QCOMPARE(server_.answered("/image.png"), before + 1);
    // Answered while every idle connection still holds on ...
    for (QTcpSocket* socket : idle) {
        QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
    }
    // ... which the server then drops.
    for (QTcpSocket* socket : idle) {
        QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, 15000);
    }
    qDeleteAll(idle);
}

QTEST_GUILESS_MAIN(TestPreviewImageServer)
#include "tst_previewimageserver.moc"
