// The full image of a link preview through the chats facade: stored, or fetched from a web
// server of the stand-in on 127.0.0.1 that answers an image, 404, a stall or a redirect.

#include <QBuffer>
#include <QImage>
#include <QtTest>

#include "chatsfacadetestsupport.h"
#include "residentpeak.h"
#include "standin/previewimageserver.h"

namespace {

using chatsfacadetest::SendingRig;
using CoreApi::PreviewImageResult;
using Server = nuvaro::standin::PreviewImageServer;

QByteArray png() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << quint32(data.size());
    out += type + data;
    QByteArray crc;
    QDataStream crcStream(&crc, QIODevice::WriteOnly);
    crcStream << crc32(type + data);
    return out + crc;
}

// A grey PNG of width x height whose few compressed rows of zeros are all it carries: a small
// file that would take gigabytes to decode.
QByteArray hugePng(quint32 width, quint32 height) {
    QByteArray header;
    QDataStream stream(&header, QIODevice::WriteOnly);
    stream << width << height << quint8(8) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    // qCompress puts the length in front of the zlib stream.
    const QByteArray rows = qCompress(QByteArray(64 * 1024, '\0'), 9).mid(4);
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", header) + chunk("IDAT", rows) +
           chunk("IEND", QByteArray());
}

struct Fixture {
    Fixture() { ready = rig.ready && server.start(); }

    // A message of the group whose preview's image is at address; no image stored yet. The
    // page itself is on the server too, where nothing answers it.
    qint64 withPreview(const QString& address) {
        // A card stands for the link of its text.
        const QString page = QString::fromLatin1(server.url("/page"));
        const qint64 id = rig.sent(rig.group, QStringLiteral("look at this ") + page);
        CoreApi::MessagePreviewInfo info;
        info.url = page;
        info.imageUrl = address;
        info.title = QStringLiteral("a page");
        info.valid = true;
        const auto message = rig.messages->getMessageById(id);
        if (!message || !rig.messagesStorage->addMessagePreview(id, info)) {
            return 0;
        }
        message->previewInfo = std::make_shared<CoreApi::MessagePreviewInfo>(info);
        return id;
    }

    struct Answer {
        int calls = 0;
        PreviewImageResult result = PreviewImageResult::Ok;
        QByteArray image;
    };
    CoreApi::MessagePreviewImageResultDelegate collect(Answer& answer) {
        return CoreApi::MessagePreviewImageResultDelegate(
            [&answer](PreviewImageResult result, const QByteArray& image) {
                ++answer.calls;
                answer.result = result;
                answer.image = image;
            });
    }

    // The model's answer for the stored image: 0 with it, 6 while there is none.
    int stored(qint64 id, QByteArray* image = nullptr) {
        QByteArray bytes;
        QString url;
        const int result = rig.messages->getMessagePreviewImage(id, bytes, url);
        if (image) {
            *image = bytes;
        }
        return result;
    }

    SendingRig rig;
    Server server;
    bool ready = false;
};

}  // namespace

class TstChatsPreviewImage : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutDownload();
    void download_data();
    void download();
    void stallTimesOutAndTheLateReplyIsIgnored();
    void deinitialisationEndsARunningDownload();
};

// What the model already knows is answered at once, without a request.
void TstChatsPreviewImage::answersWithoutDownload() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 plain = f.rig.sent(f.rig.group, QStringLiteral("no link"));
    const qint64 noAddress = f.withPreview(QString());
    const qint64 kept = f.withPreview(QString::fromLatin1(f.server.url("/never")));
    QVERIFY(noAddress && kept);
    QCOMPARE(f.rig.messages->setMessagePreviewImage(kept, png()),
             UserMessagesModelInterface::Success);

    const QList<QPair<qint64, PreviewImageResult>> cases{
        {424242, PreviewImageResult::NoPreview},
        {plain, PreviewImageResult::NoPreview},
        {noAddress, PreviewImageResult::NoImageAddress},
        {kept, PreviewImageResult::Ok},
    };
    for (const auto& entry : cases) {
        Fixture::Answer answer;
        f.rig.controller->requestMessagePreviewImage(entry.first, f.collect(answer));
        QCOMPARE(answer.calls, 1);
        QCOMPARE(answer.result, entry.second);
        QCOMPARE(answer.image, entry.second == PreviewImageResult::Ok ? png() : QByteArray());
    }
    QCOMPARE(f.server.received("/never"), 0);
}

void TstChatsPreviewImage::download_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<QString>("location");
    QTest::addColumn<int>("expected");

    const QByteArray image = png();
    const QByteArray big = image + QByteArray(3 * 1024 * 1024, 'x');
    QTest::newRow("image") << "/img" << int(Server::Answer::Body) << image << false << QString()
                           << 0;
    QTest::newRow("image sent chunked")
        << "/img" << int(Server::Answer::Body) << image << true << QString() << 0;
    QTest::newRow("404") << "/img" << int(Server::Answer::NotFound) << QByteArray() << false
                         << QString() << 3;
    QTest::newRow("not an image") << "/img" << int(Server::Answer::Body)
                                  << QByteArray("<html>hello</html>") << false << QString() << 3;
    QTest::newRow("empty body") << "/img" << int(Server::Answer::Body) << QByteArray() << false
                                << QString() << 3;
    QTest::newRow("oversized body")
        << "/img" << int(Server::Answer::Body) << big << false << QString() << 3;
    QTest::newRow("oversized body without a length")
        << "/img" << int(Server::Answer::Body) << big << true << QString() << 3;
    QTest::newRow("redirect on the web")
        << "/img" << int(Server::Answer::Redirect) << image << false << "/moved" << 0;
    QTest::newRow("redirect to a file")
        << "/img" << int(Server::Answer::Redirect) << image << false << "file:///etc/hostname" << 3;
    QTest::newRow("redirect to a resource")
        << "/img" << int(Server::Answer::Redirect) << image << false << "qrc:/image.png" << 3;
    QTest::newRow("file address") << "file:///etc/hostname" << int(Server::Answer::Body) << image
                                  << false << QString() << 3;
    QTest::newRow("relative address")
        << "img" << int(Server::Answer::Body) << image << false << QString() << 3;
    QTest::newRow("no host") << "http:///img" << int(Server::Answer::Body) << image << false
                             << QString() << 3;
    QTest::newRow("60000 x 60000")
        << "/img" << int(Server::Answer::Body) << hugePng(60000, 60000) << false << QString() << 3;
    QTest::newRow("8193 wide") << "/img" << int(Server::Answer::Body) << hugePng(8193, 1) << false
                               << QString() << 3;
    QTest::newRow("8000 x 8000, above 40 megapixels")
        << "/img" << int(Server::Answer::Body) << hugePng(8000, 8000) << false << QString() << 3;
}

// Only an image fetched over the web is delivered and kept; every failure delivers 3 and keeps
// nothing.
void TstChatsPreviewImage::download() {
    QFETCH(QString, address);
    QFETCH(int, kind);
    QFETCH(QByteArray, body);
    QFETCH(bool, chunked);
    QFETCH(QString, location);
    QFETCH(int, expected);
    ResidentPeak peak;
    QVERIFY(peak.start());
    Fixture f;
    QVERIFY(f.ready);
    Server::Answer answer;
    answer.kind = static_cast<Server::Answer::Kind>(kind);
    answer.body = body;
    answer.chunked = chunked;
    if (!location.isEmpty()) {
        // The redirected-to path serves the body itself.
        answer.location = location.startsWith(QLatin1Char('/')) ? f.server.url(location.toLatin1())
                                                                : location.toLatin1();
        Server::Answer moved;
        moved.kind = Server::Answer::Body;
        moved.body = body;
        f.server.setAnswer(location.toLatin1(), moved);
    }
    f.server.setAnswer("/img", answer);
    const QString full = address.startsWith(QLatin1Char('/'))
                             ? QString::fromLatin1(f.server.url(address.toLatin1()))
                             : address;
    const qint64 id = f.withPreview(full);
    QVERIFY(id);

    Fixture::Answer result;
    f.rig.controller->requestMessagePreviewImage(id, f.collect(result));
    QTRY_COMPARE_WITH_TIMEOUT(result.calls, 1, 10000);
    QCOMPARE(static_cast<int>(result.result), expected);
    QByteArray kept;
    if (expected == 0) {
        QCOMPARE(result.image, body);
        QCOMPARE(f.stored(id, &kept), int(UserMessagesModelInterface::Success));
        QCOMPARE(kept, body);
    } else {
        QVERIFY(result.image.isEmpty());
        QCOMPARE(f.stored(id), int(UserMessagesModelInterface::PreviewWithoutImage));
    }
    if (!address.startsWith(QLatin1Char('/'))) {
        QCOMPARE(f.server.received("/img"), 0);
    }
    // The image's own address is fetched, never the page's.
    QCOMPARE(f.server.received("/page"), 0);
    // Nothing was decoded at a size that would show here.
    QVERIFY2(peak.growthKiB() < ResidentPeak::allowanceKiB(128 * 1024),
             qPrintable(QString::number(peak.growthKiB())));
}

// A reply slower than the time-out is cut off with 3; when it comes later it changes nothing.
void TstChatsPreviewImage::stallTimesOutAndTheLateReplyIsIgnored() {
    Fixture f;
    QVERIFY(f.ready);
    f.rig.controller->setPreviewImageTimeout(300);
    Server::Answer stall;
    stall.kind = Server::Answer::Stall;
    stall.body = png();
    f.server.setAnswer("/slow", stall);
    Server::Answer quick;
    quick.kind = Server::Answer::Body;
    quick.body = png();
    f.server.setAnswer("/quick", quick);
    const qint64 slow = f.withPreview(QString::fromLatin1(f.server.url("/slow")));
    const qint64 next = f.withPreview(QString::fromLatin1(f.server.url("/quick")));
    QVERIFY(slow && next);

    Fixture::Answer late;
    f.rig.controller->requestMessagePreviewImage(slow, f.collect(late));
    QTRY_COMPARE_WITH_TIMEOUT(late.calls, 1, 10000);
    QCOMPARE(late.result, PreviewImageResult::DownloadFailed);
    QCOMPARE(f.server.received("/slow"), 1);

    // The stalled request answers now; a later download through the same manager finishes
    // after anything the late reply could still cause.
    f.server.release();
    QTRY_COMPARE_WITH_TIMEOUT(f.server.answered("/slow"), 1, 10000);
    Fixture::Answer after;
    f.rig.controller->requestMessagePreviewImage(next, f.collect(after));
    QTRY_COMPARE_WITH_TIMEOUT(after.calls, 1, 10000);
    QCOMPARE(after.result, PreviewImageResult::Ok);
    QCOMPARE(late.calls, 1);
    QCOMPARE(f.stored(slow), int(UserMessagesModelInterface::PreviewWithoutImage));
}

// Stopping the facade takes the running download along: it is answered with 3, once, and
// nothing of it fires afterwards.
void TstChatsPreviewImage::deinitialisationEndsARunningDownload() {
    Fixture f;
    QVERIFY(f.ready);
    f.rig.controller->setPreviewImageTimeout(200);
    Server::Answer stall;
    stall.kind = Server::Answer::Stall;
    stall.body = png();
    f.server.setAnswer("/slow", stall);
    const qint64 slow = f.withPreview(QString::fromLatin1(f.server.url("/slow")));
    QVERIFY(slow);

    Fixture::Answer answer;
    f.rig.controller->requestMessagePreviewImage(slow, f.collect(answer));
    QTRY_COMPARE_WITH_TIMEOUT(f.server.received("/slow"), 1, 10000);
    f.rig.controller->deinitialize();
    QCOMPARE(answer.calls, 1);
    QCOMPARE(answer.result, PreviewImageResult::DownloadFailed);
    // Past the time-out: nothing more arrives.
    QTest::qWait(400);
    QCOMPARE(answer.calls, 1);
    QVERIFY(f.rig.controller->initialize());
}

QTEST_GUILESS_MAIN(TstChatsPreviewImage)
#include "tst_chatspreviewimage.moc"
