#include <QDataStream>
#include <QRandomGenerator>
#include <QtTest>

#include "core/api/messages/downloadedmessage.h"
#include "core/api/messages/types/messagedownloadattributes.h"

using namespace CoreApi::ApiV2;

namespace {

// An inline message with every item, bits 9, 10, 11 and 13 included.
QByteArray everyItem() {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << qint16(0x3FFF) << QByteArray("f.txt") << QByteArray("text/plain") << QByteArray("S")
        << QByteArray("th") << QByteArray("body") << QList<QByteArray>{"r1", "r2"} << qint64(1)
        << qint64(2) << qint64(3) << qint64(4) << QByteArray("x10") << QByteArray("pid")
        << QByteArray("pdata") << qint64(5);
    return bytes;
}

DownloadedMessage read(const QByteArray& bytes, DownloadedMessage m = DownloadedMessage()) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    in >> m;
    return m;
}

}  // namespace

class TestDownloadedMessage : public QObject {
    Q_OBJECT
private slots:
    void everyItemRead();
    void clearBitsKeepFields();
    void damagedStream();
    void downloadAttributesRoundTrip();
};

void TestDownloadedMessage::everyItemRead() {
    DownloadedMessage start;
    start.bodyDecrypted = true;
    const DownloadedMessage m = read(everyItem(), start);
    QCOMPARE(m.fileName, QByteArray("f.txt"));
    QCOMPARE(m.mimeType, QByteArray("text/plain"));
    QCOMPARE(m.metaInfo.senderHash, QByteArray("S"));
    QCOMPARE(m.thumbnail, QByteArray("th"));
    QCOMPARE(m.data, QByteArray("body"));
    QCOMPARE(m.receivers, (QList<QByteArray>{"r1", "r2"}));
    QCOMPARE(m.receiversCopy, m.receivers);
    QCOMPARE(m.attributes, 1);
    QCOMPARE(m.chatIdOnServer, 2);
    QCOMPARE(m.metaInfo.chatIdOnServer, 2);
    QCOMPARE(m.senderMessageId, 3);
    QCOMPARE(m.metaInfo.senderMessageId, 3);
    QCOMPARE(m.chatId, 4);
    QCOMPARE(m.extraBytes, QByteArray("x10"));
    QCOMPARE(m.plain, true);
    QCOMPARE(m.previewId, QByteArray("pid"));
    QCOMPARE(m.previewData, QByteArray("pdata"));
    QCOMPARE(m.metaInfo.senderDeviceHash, 5);
    QCOMPARE(m.bodyDecrypted, false);
}

void TestDownloadedMessage::clearBitsKeepFields() {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    // Mime type and sender message id only; bits 14 and 15 carry nothing.
    out << qint16(qint16(0xC000) | 0x0102) << QByteArray("m") << qint64(9);
    DownloadedMessage start;
    start.fileName = "kept";
    start.data = "kept data";
    start.plain = true;
    const DownloadedMessage m = read(bytes, start);
    QCOMPARE(m.mimeType, QByteArray("m"));
    QCOMPARE(m.senderMessageId, 9);
    QCOMPARE(m.fileName, QByteArray("kept"));
    QCOMPARE(m.data, QByteArray("kept data"));
    QCOMPARE(m.plain, false);
}

void TestDownloadedMessage::damagedStream() {
    const QByteArray whole = everyItem();
    for (int n = 0; n < whole.size(); ++n) {
        const DownloadedMessage m = read(whole.left(n));
        QVERIFY(m.data.size() <= n);
    }
    // A receiver count far above what is left asks for nothing.
    QByteArray huge;
    QDataStream out(&huge, QIODevice::WriteOnly);
    out << qint16(0x0020) << quint32(0x7FFFFFFF);
    QVERIFY(read(huge).receivers.isEmpty());

    QRandomGenerator random(3434);
    for (int i = 0; i < 10000; ++i) {
        QByteArray bytes = whole;
        const int flips = 1 + int(random.bounded(6));
        for (int f = 0; f < flips; ++f)
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
        const DownloadedMessage m = read(bytes);
        QVERIFY(m.receivers.size() <= bytes.size() / 4);
        QVERIFY(m.data.size() <= bytes.size());
    }
}

void TestDownloadedMessage::downloadAttributesRoundTrip() {
    MessageDownloadAttributes a;
    a.fileName = "f";
    a.mimeType = "m";
    a.senderDisplayName = "s";
    a.thumbnail = "t";
    a.data = "d";
    a.attributes = 1;
    a.chatIdOnServer = 2;
    a.senderMessageId = 3;
    a.chatId = 4;
    a.receivers = {"r"};
    a.previewId = "p";
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << a;
    MessageDownloadAttributes b;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    in >> b;
    QCOMPARE(b.fileName, a.fileName);
    QCOMPARE(b.data, a.data);
    QCOMPARE(b.chatId, 4);
    QCOMPARE(b.senderMessageId, 3);
    // Not in the stream form.
    QVERIFY(b.receivers.isEmpty() && b.previewId.isEmpty());
}

QTEST_APPLESS_MAIN(TestDownloadedMessage)
#include "tst_downloadedmessage.moc"
