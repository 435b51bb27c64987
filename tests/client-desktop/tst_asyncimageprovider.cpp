/*
 * Checks how image URLs become finished images, at three levels: responses fed bytes directly
 * through handleResult(), responses run through makeRequest() against a signed-in client, and
 * Image items in a QML engine. The run() helpers drive a response on this thread or on the image
 * thread and reduce it to an Outcome of error text and picture. Test pictures are plain colours in
 * a lossless format, so a single pixel tells which source was used and whether it was cropped or
 * rounded. The tests share one client, one chat and the own avatar, so their order matters.
 */
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QThread>
#include <QtTest>
#include <memory>

#include <QQuickItem>
#include <QQuickWindow>

#include "asyncimageprovider.h"
#include "attachmentthumbnailresponse.h"
#include "chatasyncimageresponse.h"
#include "clientfeatures.h"
#include "clientfixture.h"
#include "contactasyncimageresponse.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "design.h"
#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "fileasyncimageresponse.h"
#include "imagemessageresponse.h"
#include "qmlharness.h"
#include "registry.h"
#include "repositories/ifilerepository.h"
#include "services/chatservice.h"
#include "services/containerfileservice.h"

// The "nuvaro" image provider: which response each URL makes, the size and radius rules, the
// finishing path with its errors, cancelling and the guard of deleted responses; then over a
// real core signed in to the stand-in as anna, with the peer program as bert, the own avatar
// and an image message served on an image thread of its own as the QML engine has it.

namespace {

// PNG keeps the colours exact, which the pixel comparisons rely on; a lossy format would shift
// them.
QByteArray encoded(const QImage& image, const char* format = "PNG") {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The format has no alpha channel, so a transparent pixel in a result can only come from the
// rounding of corners.
QByteArray filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return encoded(image);
}

// A valid one-bit PNG, all black: a few kilobytes that decode to width * height / 8 bytes.
QByteArray blackPng(int width, int height) {
    // A PNG chunk is the length of the data, the type, the data and a checksum. The length counts
    // the data alone, while the checksum covers type and data. QDataStream writes big-endian by
    // default, as PNG requires.
    const auto chunk = [](const QByteArray& type, const QByteArray& data) {
        QByteArray out;
        QDataStream(&out, QIODevice::WriteOnly) << quint32(data.size());
        out += type + data;
        const QByteArray crc = type + data;
        quint32 c = 0xFFFFFFFFu;
        for (const char byte : crc) {
            c ^= quint8(byte);
            // CRC-32 one bit at a time. 0u - (c & 1u) is all ones if the low bit is set and zero
            // otherwise, so the constant is applied only for a set bit, without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        // A second stream opened for writing on out would start at its front and spoil the length,
        // so the checksum goes into an array of its own.
        QByteArray tail;
        QDataStream(&tail, QIODevice::WriteOnly) << quint32(~c);
        return out + tail;
    };
    QByteArray header;
    QDataStream stream(&header, QIODevice::WriteOnly);
    // The 13 bytes of the header: width, height, a depth of one bit, greyscale, then compression,
    // filter and interlace, all 0.
    stream << quint32(width) << quint32(height) << quint8(1) << quint8(0) << quint8(0) << quint8(0)
           << quint8(0);
    // A row is one filter byte plus its pixels rounded up to whole bytes. For 20000 pixels that is
    // 1 + 2500 = 2501 bytes, about 50 MB over 20000 rows. Zero means no filter and black pixels,
    // and compresses to very little.
    const QByteArray raw(qsizetype(height) * (1 + (width + 7) / 8), '\0');
    // qCompress puts the length before a zlib stream.
    const QByteArray zlib = qCompress(raw, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
           chunk("IEND", {});
}

}  // namespace

// The client, the peer and the chat are set up once for all tests, and the slots run in the order
// declared here. A later test can therefore find what an earlier one left, such as the own avatar.
class TestAsyncImageProvider : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void createResponse_data();
    void createResponse();
    void unknownKindFailsTheQmlImage();
    void invalidIds_data();
    void invalidIds();
    void cropAndRadius_data();
    void cropAndRadius();
    void thumbnailKeepsItsSize();
    void undecodableBytes_data();
    void undecodableBytes();
    void cancelling();
    void missingMessage();

    void ownAvatarOnTheImageThread();
    void ownAvatarInQml();
    void avatarShowsTheOwnPicture();
    void deletedResponseDropsItsAnswer();
    void imageMessageFromItsResizedCopy();
    void undecodableImageMessageLeavesTheRow();
    void exportErrorsOfOtherTasks();

private:
    // If no response was made or the wait ran out, finished stays false and the other two stay
    // empty. An empty error therefore means success only together with finished or a picture.
    struct Outcome {
        bool finished = false;
        QString error;
        QImage image;
    };
    // Runs the response's request, on the image thread when asked, until it finishes.
    Outcome run(AsyncImageResponse* response, bool onImageThread = false);
    // Takes the URL's part after the provider's name, as the engine would pass it. A kind that
    // makes no response gives an unfinished Outcome.
    Outcome run(const QString& id, const QSize& size, bool onImageThread = false) {
        return run(AsyncImageResponse::createResponse(id, size), onImageThread);
    }
    // Sends an image with copies whose pixels tell them apart; its message id.
    qint64 sendImage();

    // True only once the client has answered this request with Success; false on another answer or
    // none in time.
    bool setOwnAvatar(const QByteArray& big, const QByteArray& small);

    Design design_;
    ClientFeatures features_;
    // Runs an event loop for responses moved to it, so that their requests and answers cross
    // threads as they do in the QML engine.
    QThread imageThread_;
    // Ids found out while signing in: bert_ is the peer's contact, single_ the chat with it and
    // self_ the own contact. The tests read them but do not change them.
    qint64 bert_ = 0;
    qint64 single_ = 0;
    qint64 self_ = 0;
    // The copies of the image sent last, in the core's order. sendImage() replaces the list, and
    // the tests expect its last element to be the copy that is shown.
    QList<CoreApi::ResizeInfoForSend> resizes_;
};

void TestAsyncImageProvider::initTestCase() {
    imageThread_.start();
    makeClient();
    QVERIFY(client_->initialize());
    startAndSignIn();
    // A failed check inside a helper returns only from that helper. Without this test the set-up
    // would go on without a signed-in client.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    single_ = openSingleChat(bertHash_, &bert_);
    QVERIFY(single_ > 0);
    // The fixture's api_ is used on the core's thread; the result is in self_ when the call
    // returns, as the next line checks it.
    onCoreThread([this] { self_ = api_->createContactsManager()->getMyContactId(); });
    QVERIFY(self_ > 0);
}

void TestAsyncImageProvider::cleanupTestCase() {
    // A QThread must not be destroyed while it runs, so it is stopped and waited for. This comes
    // before stopClient(), so that no response is still at work there when the client goes.
    imageThread_.quit();
    imageThread_.wait();
    stopClient();
}

void TestAsyncImageProvider::cleanup() {
    answers_.verify();
}

TestAsyncImageProvider::Outcome TestAsyncImageProvider::run(AsyncImageResponse* response,
                                                            bool onImageThread) {
    Outcome outcome;
    if (!response) return outcome;
    // Shared with the connected function, because after a timeout the response can still finish
    // once this call has returned and its locals are gone.
    auto done = std::make_shared<bool>(false);
    // With this as the context, a signal sent from the image thread is delivered through this
    // thread's event loop, so the flag is read and written on one thread only.
    connect(response, &QQuickImageResponse::finished, this, [done] { *done = true; });
    // Must come before the queued call, which then runs in the thread the response belongs to.
    if (onImageThread) response->moveToThread(&imageThread_);
    QMetaObject::invokeMethod(response, &AsyncImageResponse::makeRequest, Qt::QueuedConnection);
    outcome.finished = QTest::qWaitFor([&] { return *done; }, twocores::kWait);
    if (outcome.finished) {
        outcome.error = response->errorString();
        outcome.image = response->image();
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        // The engine takes a texture factory as a picture and an error text as a failure, so
        // exactly one of them must be there. A mismatch is added to the error text, where the
        // comparison in the calling test trips over it.
        if (outcome.error.isEmpty() != bool(factory)) outcome.error += QStringLiteral(" <factory>");
    }
    // The response may live on the image thread, so its deletion is left to that thread's event
    // loop.
    response->deleteLater();
    return outcome;
}

void TestAsyncImageProvider::createResponse_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<qint64>("responseId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("radius");
    // With the requested size of 40 the radius is scaled from the width in the URL: 5 * 40 / 20 =
    // 10.
    const QString q = QStringLiteral("&width=20&radius=5");
    const QSize s(40, 40);
    QTest::newRow("contact") << "contact?id=7" + q << QByteArray("ContactAsyncImageResponse")
                             << qint64(7) << "AsyncImageResponse_contact_7" << s << 10.0;
    // The parameter ahead of id makes no difference to the id or to the object name, which the
    // error texts begin with.
    QTest::newRow("chat") << "chat?unique=5&id=7" + q << QByteArray("ChatAsyncImageResponse")
                          << qint64(7) << "AsyncImageResponse_chat_7" << s << 10.0;
    // A chat URL that names a message becomes a thumbnail of that message, yet keeps the requested
    // size and the scaled radius, unlike the plain thumbnail URL below.
    QTest::newRow("mini-bubble") << "chat?messageId=9" + q
                                 << QByteArray("AttachmentThumbnailResponse") << qint64(9)
                                 << "AsyncImageResponse_thumbnail_9" << s << 10.0;
    QTest::newRow("chat with message 0")
        << "chat?id=7&messageId=0" + q << QByteArray("ChatAsyncImageResponse") << qint64(7)
        << "AsyncImageResponse_chat_7" << s << 10.0;
    // The message id is found in messageId() and in the object name, while id() stays 0. The
    // radius in the URL is dropped: image messages are not rounded.
    QTest::newRow("image message")
        << "imageMessage?messageId=9&chatId=3&filePath=x" + q << QByteArray("ImageMessageResponse")
        << qint64(0) << "AsyncImageResponse_imageMessage_9" << s << 0.0;
    // Neither the size nor the radius asked for is reported: requestedSize() is the invalid
    // QSize(-1, -1) and the radius 0.
    QTest::newRow("thumbnail") << "thumbnail?id=9" + q << QByteArray("AttachmentThumbnailResponse")
                               << qint64(9) << "AsyncImageResponse_thumbnail_9" << QSize(-1, -1)
                               << 0.0;
    QTest::newRow("file") << "file?unique=1&id=5" + q << QByteArray("FileAsyncImageResponse")
                          << qint64(5) << "AsyncImageResponse_file_5" << s << 10.0;
    QTest::newRow("avatar") << "avatar?id=1" << QByteArray() << qint64(0) << QString() << s << 0.0;
    QTest::newRow("no path") << "?id=1" << QByteArray() << qint64(0) << QString() << s << 0.0;
}

void TestAsyncImageProvider::createResponse() {
    QFETCH(QString, id);
    QFETCH(QByteArray, type);
    QFETCH(qint64, responseId);
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(double, radius);
    std::unique_ptr<AsyncImageResponse> made(AsyncImageResponse::createResponse(id, QSize(40, 40)));
    AsyncImageResponse* response = made.get();
    // An empty type in the table marks the URLs for which nullptr is expected.
    if (type.isEmpty()) {
        QVERIFY(!made);
        return;
    }
    QVERIFY(response);
    QCOMPARE(QByteArray(response->metaObject()->className()), type);
    QCOMPARE(response->objectName(), name);
    QCOMPARE(response->requestedSize(), size);
    QCOMPARE(response->radius(), radius);
    if (auto* image = qobject_cast<ImageMessageResponse*>(response)) {
        QCOMPARE(image->messageId(), qint64(9));
        QCOMPARE(image->chatId(), qint64(3));
        // The task id is set by makeRequest(), not on creation; exportErrorsOfOtherTasks() checks
        // the value it gets then.
        QCOMPARE(image->taskId(), qint64(0));
    }
    QCOMPARE(response->id(), responseId);
    // Creating a response starts nothing. The request waits for makeRequest(), which leaves time
    // to move the response to another thread first.
    QVERIFY(!response->isFinished());
}

// No response is made; the provider answers with one that fails, as the engine crashes on none.
void TestAsyncImageProvider::unknownKindFailsTheQmlImage() {
    QQmlEngine engine;
    // The engine takes ownership of the provider, so it is not deleted here.
    engine.addImageProvider(AsyncImageProvider::name(), new AsyncImageProvider());
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nImage { source: \"image://nuvaro/avatar?id=1\" }",
                      QUrl());
    std::unique_ptr<QObject> image(component.create());
    QVERIFY2(image, qPrintable(component.errorString()));
    QTRY_COMPARE(image->property("status").toInt(), 3);  // Image.Error
    QVERIFY(component.errors().isEmpty());
}

void TestAsyncImageProvider::invalidIds_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("error");
    // An id that is absent or no number is read as 0, which is invalid. That is why the object
    // names below end in 0.
    const QString invalid = QStringLiteral(": failed to make request for invalid id");
    QTest::newRow("contact, not a number") << "contact?id=x" << "AsyncImageResponse_contact_0" + invalid;
    QTest::newRow("chat without id") << "chat?unique=3" << "AsyncImageResponse_chat_0" + invalid;
    QTest::newRow("file 0") << "file?id=0" << "AsyncImageResponse_file_0" + invalid;
    QTest::newRow("thumbnail") << "thumbnail?id=" << "AsyncImageResponse_thumbnail_0" + invalid;
    // The message id alone is valid and appears in the name, but an image message needs its chat
    // as well.
    QTest::newRow("image message without chat")
        << "imageMessage?messageId=9" << "AsyncImageResponse_imageMessage_9" + invalid;
}

void TestAsyncImageProvider::invalidIds() {
    QFETCH(QString, id);
    QFETCH(QString, error);
    const Outcome outcome = run(id, QSize(40, 40), true);
    QVERIFY(outcome.finished);
    QCOMPARE(outcome.error, error);
    QVERIFY(outcome.image.isNull());
}

void TestAsyncImageProvider::cropAndRadius_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("radius");
    // The radius is given for the width in the URL and scaled to the requested one: 8 * 64 / 32 =
    // 16.
    QTest::newRow("scaled radius") << "width=32&radius=8" << QSize(64, 64) << 16.0;
    QTest::newRow("other scale") << "width=20&radius=10" << QSize(40, 40) << 20.0;
    // Scaled it would be 50 * 64 / 32 = 100; it is cut to 64 / 2 = 32, which makes the square a
    // circle.
    QTest::newRow("clamped to half the width") << "width=32&radius=50" << QSize(64, 64) << 32.0;
    // Without a usable width there is nothing to scale by, so the radius is taken as it stands. An
    // unusable radius, as in the last two rows, means no rounding.
    QTest::newRow("radius without width") << "radius=8" << QSize(64, 64) << 8.0;
    QTest::newRow("width not a number") << "width=wide&radius=8" << QSize(64, 64) << 8.0;
    QTest::newRow("radius not a number") << "width=32&radius=round" << QSize(64, 64) << 0.0;
    QTest::newRow("negative radius") << "width=32&radius=-4" << QSize(64, 64) << 0.0;
}

// A wide picture, left half red and right half blue, cropped to the middle of its long side.
void TestAsyncImageProvider::cropAndRadius() {
    QFETCH(QString, query);
    QFETCH(QSize, size);
    QFETCH(double, radius);
    std::unique_ptr<AsyncImageResponse> response(
        AsyncImageResponse::createResponse("contact?id=7&" + query, size));
    QCOMPARE(response->radius(), radius);
    // Of 300 x 100 the middle square from x = 100 to 200 is kept. The border between the colours
    // at 150 lands in its centre, so a quarter and three quarters of the result show one colour
    // each. A crop from either end would show a single colour.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // The painter is a temporary that ends with this statement, so the drawing is complete before
    // the image is encoded.
    QPainter(&wide).fillRect(150, 0, 150, 100, Qt::blue);
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    // Fed directly, without the client. The response decodes and finishes within the call, so the
    // count is checked without waiting.
    response->handleResult(7, encoded(wide));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(response->errorString(), QString());
    const QImage image = response->image();
    QCOMPARE(image.size(), size);
    // Both colours remain: the crop kept the middle.
    QCOMPARE(QColor(image.pixel(size.width() / 4, size.height() / 2)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(size.width() * 3 / 4, size.height() / 2)), QColor(Qt::blue));
    QCOMPARE(qAlpha(image.pixel(0, 0)) == 0, radius > 0);
    // Inside a corner arc of 16 but outside one of 32.
    const int inner = qAlpha(image.pixel(6, 6));
    // The middle of pixel (6, 6) is about 13.4 from the centre of a corner arc of radius 16, hence
    // inside and opaque. With radius 32 the distance is about 36.1, hence outside and transparent.
    if (radius == 16.0) QCOMPARE(inner, 255);
    if (radius == 32.0) QCOMPARE(inner, 0);
}

// Its own shape and corners, never cropped nor rounded; read no larger than it must be to
// cover the size it is drawn at, and whole when the item names no size.
void TestAsyncImageProvider::thumbnailKeepsItsSize() {
    std::unique_ptr<AsyncImageResponse> response(AsyncImageResponse::createResponse(
        QStringLiteral("thumbnail?id=9&width=10&radius=5"), QSize(40, 40)));
    response->handleResult(9, filled(123, 45, Qt::green));
    // To cover 40 x 40 the picture is reduced until its shorter side fits: 45 becomes 40, and 123
    // * 40 / 45 = 109.3 becomes 109. Nothing is cut off to make it square.
    QCOMPARE(response->image().size(), QSize(109, 40));
    QCOMPARE(qAlpha(response->image().pixel(0, 0)), 255);
    response.reset(
        AsyncImageResponse::createResponse(QStringLiteral("thumbnail?id=9&radius=5"), QSize()));
    response->handleResult(9, filled(123, 45, Qt::green));
    QCOMPARE(response->image().size(), QSize(123, 45));
    QCOMPARE(qAlpha(response->image().pixel(0, 0)), 255);
}

void TestAsyncImageProvider::undecodableBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not an image") << QByteArray("plain words, no picture");
    QByteArray cut = filled(50, 50, Qt::red);
    // Half a file still begins like a PNG, so this row fails while the pixels are read and not at
    // the first look at the format.
    QTest::newRow("truncated") << cut.left(cut.size() / 2);
    // Decodes fine without the size check: 50 MB of pixels from a few kilobytes.
    QTest::newRow("20000 x 20000") << blackPng(20000, 20000);
    // Only two rows high and therefore small: it is refused for its side alone, one pixel above
    // the 16384 that the test below shows to decode.
    QTest::newRow("side above 16384") << blackPng(16385, 2);
}

void TestAsyncImageProvider::undecodableBytes() {
    QFETCH(QByteArray, bytes);
    // The oversized rows would decode: the same pictures at a size allowed do.
    QCOMPARE(QImage::fromData(blackPng(16384, 2)).size(), QSize(16384, 2));
    // If Qt could not read the output of blackPng() at all, the oversized rows would fail for the
    // wrong reason. This shows that they fail because of their size.
    QCOMPARE(QImage::fromData(blackPng(8000, 8000)).size(), QSize(8000, 8000));
    std::unique_ptr<AsyncImageResponse> response(
        AsyncImageResponse::createResponse(QStringLiteral("contact?id=7"), QSize(40, 40)));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    response->handleResult(7, bytes);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(response->errorString(),
             QStringLiteral("AsyncImageResponse_contact_7: failed to load image from data"));
    // A response that ended in an error must not offer a texture.
    QVERIFY(!response->textureFactory());
}

void TestAsyncImageProvider::cancelling() {
    // Cancelled before the request: the thumbnail checks the flag before the repository.
    auto* early = AsyncImageResponse::createResponse(QStringLiteral("thumbnail?id=9"), QSize());
    // Message 9 need not exist. If the flag were checked after the lookup, the error could be that
    // of a message not found.
    early->cancel();
    QCOMPARE(run(early).error,
             QStringLiteral("AsyncImageResponse_thumbnail_9: request has been canceled"));

    // A request already made finishes with the canceled text when its answer comes.
    std::unique_ptr<AsyncImageResponse> late(
        AsyncImageResponse::createResponse(QStringLiteral("contact?id=7"), QSize(40, 40)));
    // Cancelling does not finish the response by itself; the valid picture that arrives next does,
    // and is discarded.
    late->cancel();
    late->handleResult(7, filled(10, 10, Qt::red));
    QCOMPARE(late->errorString(),
             QStringLiteral("AsyncImageResponse_contact_7: request has been canceled"));

    // Once finished, cancel and later answers change nothing.
    std::unique_ptr<AsyncImageResponse> done(
        AsyncImageResponse::createResponse(QStringLiteral("contact?id=7"), QSize(40, 40)));
    QSignalSpy finished(done.get(), &QQuickImageResponse::finished);
    done->handleResult(7, filled(10, 10, Qt::red));
    done->cancel();
    // A cancel that comes after the end is not even recorded, so a finished response keeps its
    // success.
    QVERIFY(!done->isCanceled());
    done->handleResult(7, QByteArray());
    // Neither this nor the empty answer before it may emit finished again or replace the result.
    // The 10 x 10 picture, enlarged to the requested 40 x 40, stays.
    done->setFinishedWithError(QStringLiteral("late"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(done->errorString(), QString());
    QCOMPARE(done->image().size(), QSize(40, 40));
}

void TestAsyncImageProvider::missingMessage() {
    // The id is well formed, so the request gets past the check for invalid ids and fails only
    // once the repository has been asked.
    QCOMPARE(run(QStringLiteral("thumbnail?id=987654321"), QSize(), true).error,
             QStringLiteral(
                 "AsyncImageResponse_thumbnail_987654321: message with id 987654321 is not found"));
    QCOMPARE(run(QStringLiteral("imageMessage?messageId=987654321&chatId=3"), QSize(), true).error,
             QStringLiteral("AsyncImageResponse_imageMessage_987654321: message with id "
                            "987654321 is not found"));
}

bool TestAsyncImageProvider::setOwnAvatar(const QByteArray& big, const QByteArray& small) {
    // Removes the answers of earlier calls, so that the one waited for belongs to this request.
    answers_.clear();
    client_->contactService()->requestUpdateContactAvatar(
        self_, big, small, answers_.delegate<CoreApi::UpdateAvatarResult>("update"));
    return answers_.waitFor("update", 1) &&
           answers_.firsts<CoreApi::UpdateAvatarResult>("update") ==
               QList<CoreApi::UpdateAvatarResult>{CoreApi::UpdateAvatarResult::Success};
}

void TestAsyncImageProvider::ownAvatarOnTheImageThread() {
    // Big and small differ in colour, so the size class shows.
    QVERIFY(setOwnAvatar(filled(512, 256, Qt::blue), filled(120, 60, Qt::green)));

    const QString url = QStringLiteral("contact?unique=1&id=%1&width=32&radius=8").arg(self_);
    // The small picture is served at 64 and the big one at 200. Both have a shape of 2:1, so the
    // square result also shows the crop.
    Outcome small = run(url, QSize(64, 64), true);
    QVERIFY(small.finished);
    QCOMPARE(small.error, QString());
    QCOMPARE(small.image.size(), QSize(64, 64));
    // The radius of 8 at width 32 becomes 16 at 64, so the corner is transparent.
    QCOMPARE(qAlpha(small.image.pixel(0, 0)), 0);
    QCOMPARE(QColor(small.image.pixel(32, 32)), QColor(Qt::green));

    Outcome big = run(url, QSize(200, 200), true);
    QCOMPARE(big.error, QString());
    QCOMPARE(big.image.size(), QSize(200, 200));
    QCOMPARE(QColor(big.image.pixel(100, 100)), QColor(Qt::blue));

    // Another contact without an avatar answers with no bytes.
    QCOMPARE(run(QStringLiteral("contact?id=%1").arg(bert_), QSize(64, 64), true).error,
             QStringLiteral("AsyncImageResponse_contact_%1: failed to load image from data")
                 .arg(bert_));
}

// Through the engine's own image thread, as a screen shows it.
void TestAsyncImageProvider::ownAvatarInQml() {
    QQmlEngine engine;
    engine.addImageProvider(AsyncImageProvider::name(), new AsyncImageProvider());
    QQmlComponent component(&engine);
    // The radius is half the width, so at 48 it becomes 24 and the picture a circle.
    component.setData(QStringLiteral("import QtQuick 2.15\nImage { sourceSize: Qt.size(48, 48); "
                                     "source: \"image://nuvaro/contact?id=%1&width=24&radius=12\" }")
                          .arg(self_)
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QObject> image(component.create());
    QVERIFY2(image, qPrintable(component.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), 1, twocores::kWait);  // Ready
    // An Image takes its implicit size from the picture delivered, so 48 shows that the response
    // kept to sourceSize.
    QCOMPARE(image->property("implicitWidth").toReal(), 48.0);
}

// The common Avatar component with the own picture, as the screens show it; the screenshot is
// kept.
void TestAsyncImageProvider::avatarShowsTheOwnPicture() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("a screen test: tst_asyncimageprovider_screens runs it on the X display");
    }
    // Both sizes have the same colour, so the check does not depend on which of them the
    // component's size selects.
    QVERIFY(setOwnAvatar(filled(512, 512, Qt::magenta), filled(120, 120, Qt::magenta)));
    qmltest::registerTheme(&design_, &features_);
    qmltest::Harness harness;
    harness.serveIcons(&design_);
    harness.engine().addImageProvider(AsyncImageProvider::name(), new AsyncImageProvider());
    const std::unique_ptr<QObject> root(harness.create(
        QStringLiteral("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                       "import com.desktop.common 1.0\n"
                       "Window { width: 160; height: 160; visible: true; color: \"white\"\n"
                       "  Avatar { objectName: \"avatar\"; x: 20; y: 20; size: Avatar.Size.Big;"
                       " text: \"Anna\"; url: \"image://nuvaro/contact?unique=1&id=%1\" } }")
            .arg(self_)
            .toUtf8()));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    QVERIFY(window);
    QVERIFY(qmltest::activate(window));
    auto* avatar = window->findChild<QQuickItem*>(QStringLiteral("avatar"));
    QVERIFY(avatar);
    // The picture arrives asynchronously, and grabbing earlier could catch the component without
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(avatar->property("loaded").toBool(), twocores::kWait);
    const QPointF centre = avatar->mapToScene(QPointF(avatar->width() / 2, avatar->height() / 2));
    QImage shot;
    qreal ratio = 1;
    // The state change to the picture is drawn in a later frame.
    const auto picture = [&] {
        // Renews shot and ratio on every attempt. The code after the wait uses those of the last
        // one, in which the picture was visible.
        shot = qmltest::grab(window);
        // On a scaled display the screenshot has more pixels than the window has units, so scene
        // positions are multiplied by this ratio before a pixel is read.
        ratio = shot.width() / qreal(window->width());
        return QColor(shot.pixel((centre * ratio).toPoint()));
    };
    QTRY_COMPARE_WITH_TIMEOUT(picture(), QColor(Qt::magenta), twocores::kWait);
    qmltest::saveScreenshot(shot, QStringLiteral("own-avatar"));
    // The rounded corner shows the window behind it.
    const QPointF corner = avatar->mapToScene(QPointF(1, 1)) * ratio;
    QCOMPARE(QColor(shot.pixel(corner.toPoint())), QColor(Qt::white));
}

void TestAsyncImageProvider::deletedResponseDropsItsAnswer() {
    auto* gone = AsyncImageResponse::createResponse(
        QStringLiteral("contact?id=%1").arg(self_), QSize(64, 64));
    // The request and the deletion are both queued to the image thread and handled in that order:
    // the request goes out, then the response is gone when its answer comes. A missing guard would
    // show as a crash here.
    gone->moveToThread(&imageThread_);
    QMetaObject::invokeMethod(gone, &AsyncImageResponse::makeRequest, Qt::QueuedConnection);
    gone->deleteLater();
    // A later request of the same kind is answered after the dropped one would have been.
    const Outcome after =
        run(QStringLiteral("contact?id=%1").arg(self_), QSize(64, 64), true);
    // An empty error needs the own avatar that ownAvatarOnTheImageThread() stored earlier; a
    // contact without one ends with a load error.
    QCOMPARE(after.error, QString());
}

qint64 TestAsyncImageProvider::sendImage() {
    onCoreThread([&] {
        // The core decides which copies it needs and where they belong. The original is only
        // described, as 1600 x 1200, and no file of it is written.
        resizes_ = api_->createChatsManager()->getNeededImageResizes(
            single_, QStringLiteral("ridge.png"), CoreApi::SendImageFormat(1), false, 1600, 1200,
            1600 * 1200 * 3, 24);
    });
    // With a single copy the grey and the magenta one could not be told apart, so this counts as a
    // failure. The callers see 0 and stop.
    if (resizes_.size() < 2) return 0;
    // The last copy is the one shown.
    for (int n = 0; n < resizes_.size(); ++n) {
        const auto& r = resizes_.at(n);
        // Only the last copy is magenta. A test that finds another colour has been served the
        // wrong one.
        const QColor colour = n == resizes_.size() - 1 ? Qt::magenta : Qt::gray;
        if (!writeFile(r.path, filled(r.width, r.height, colour))) return 0;
    }
    auto* files = Registry::objectAs<IFileRepository>();
    const QString key = QStringLiteral("import-ridge");
    // The send request below names the image only by this key, so the descriptor has to be
    // registered first.
    files->registerImageDescriptor({key, QStringLiteral("ridge.png"), resizes_});
    qint64 before = 0;
    // Sending returns no id. The newest message id is taken beforehand, and a larger one
    // afterwards is the message just sent.
    onCoreThread([&] { before = api_->createChatsManager()->getChatLastMessageId(single_).value; });
    client_->chatService()->requestSendChatMessageWithImage(single_, key, QStringLiteral("ridge"),
                                                            0);
    qint64 id = 0;
    (void)QTest::qWaitFor(
        [&] {
            onCoreThread(
                [&] { id = api_->createChatsManager()->getChatLastMessageId(single_).value; });
            return id > before;
        },
        twocores::kWait);
    // The wait may have run out, in which case id is still the older message; 0 keeps the caller
    // from testing that one.
    return id > before ? id : 0;
}

void TestAsyncImageProvider::imageMessageFromItsResizedCopy() {
    const qint64 message = sendImage();
    QVERIFY(message > 0);
    auto* messages = Registry::objectAs<IMessageRepository>();
    messages->requestMessage(message, {});
    // The repository fills its cache asynchronously, and findMessage() gives null until the
    // message is there.
    QTRY_VERIFY_WITH_TIMEOUT(messages->findMessage(message), twocores::kWait);
    const auto entry = messages->findMessage(message).dynamicCast<ImageMessageEntry>();
    QVERIFY(entry);
    // The path of the copy can be set later than the entry appears, so it is waited for
    // separately.
    QTRY_VERIFY_WITH_TIMEOUT(!entry->resizePartPath().isEmpty(), twocores::kWait);
    QCOMPARE(entry->resizePartPath(), resizes_.last().path);

    const QString url = QStringLiteral("imageMessage?messageId=%1&chatId=%2&filePath=x")
                            .arg(message)
                            .arg(single_);
    // With no size requested the copy comes back at its full size, neither scaled nor cropped.
    const Outcome outcome = run(url, QSize(), true);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.image.size(), QSize(resizes_.last().width, resizes_.last().height));
    QCOMPARE(QColor(outcome.image.pixel(1, 1)), QColor(Qt::magenta));

    // A second response while the first export runs (the viewer and a row, say): the service
    // takes one export of a message at a time, so the second asks once the first has ended.
    std::unique_ptr<AsyncImageResponse> first(AsyncImageResponse::createResponse(url, QSize()));
    auto* second = AsyncImageResponse::createResponse(url, QSize());
    first->makeRequest();
    // Delivers the queued export request to the service at once, so that the first export is
    // certainly under way when the second response asks. Without it the two requests might not
    // overlap and the waiting would go untested.
    QCoreApplication::sendPostedEvents(client_->containerFileService(), QEvent::MetaCall);
    QVERIFY(client_->containerFileService()->isExportInProgress(message, entry->resizePart()));
    // Runs on this thread, whose event loop also serves the first response while this one waits
    // for its turn.
    const Outcome waited = run(second);
    QCOMPARE(waited.error, QString());
    QCOMPARE(waited.image.size(), QSize(resizes_.last().width, resizes_.last().height));
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), twocores::kWait);
    QCOMPARE(first->errorString(), QString());
}

// An image item handed a failed load logs it: the entry lets go of the picture's URL, and says
// so, before the engine hears that the response finished.
void TestAsyncImageProvider::undecodableImageMessageLeavesTheRow() {
    const qint64 message = sendImage();
    QVERIFY(message > 0);
    auto* messages = Registry::objectAs<IMessageRepository>();
    messages->requestMessage(message, {});
    QTRY_VERIFY_WITH_TIMEOUT(messages->findMessage(message), twocores::kWait);
    // The repository may replace the entry meanwhile: always the cached one.
    const auto entry = [&] {
        return messages->findMessage(message).dynamicCast<ImageMessageEntry>();
    };
    QVERIFY(entry());
    QTRY_VERIFY_WITH_TIMEOUT(!entry()->resizePartPath().isEmpty(), twocores::kWait);
    QVERIFY(!entry()->imageUrl().isEmpty());

    QStringList heard;
    // The context of both connections, declared after the list they write to. It is destroyed
    // first and disconnects them, so no late signal reaches a list that is gone.
    QObject listening;
    // The sending announces the message as well: with its picture, and without from then on.
    connect(messages, &IMessageRepository::messageChanged, &listening, [&](qlonglong id) {
        const QString without = QStringLiteral("let go");
        // Messages are announced for other reasons too, so only the first announcement for this
        // message without a picture is noted. Repeats would spoil the exact comparison of the
        // list.
        if (id == message && entry()->imageUrl().isEmpty() && !heard.contains(without)) {
            heard << without;
        }
    });
    auto* response = AsyncImageResponse::createResponse(
        QStringLiteral("imageMessage?messageId=%1&chatId=%2").arg(message).arg(single_), QSize());
    // Queued like the news from the entry's side, so the list shows the order in which the two
    // were sent and not which thread was quicker.
    connect(response, &QQuickImageResponse::finished, &listening,
            [&] { heard << QStringLiteral("finished"); }, Qt::QueuedConnection);
    response->moveToThread(&imageThread_);
    // Hands the response bytes that cannot be decoded, on its own thread, in place of an export's
    // answer.
    QMetaObject::invokeMethod(
        response, [response, message] { response->handleResult(message, "not a picture"); },
        Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList({"let go", "finished"}), twocores::kWait);
    response->deleteLater();
    // The content map given to the row must have lost the URL too, not only the getter.
    QCOMPARE(entry()->getContent().value(QStringLiteral("imageUrl")).toUrl(), QUrl());
    // Nothing else brings the refused picture back.
    entry()->updateImageUrl();
    // Recalculating the URL must not restore it although the file is still there; otherwise the
    // row would load the same bad picture again.
    QCOMPARE(entry()->imageUrl(), QUrl());
}

void TestAsyncImageProvider::exportErrorsOfOtherTasks() {
    const qint64 message = sendImage();
    QVERIFY(message > 0);
    auto* messages = Registry::objectAs<IMessageRepository>();
    messages->requestMessage(message, {});
    QTRY_VERIFY_WITH_TIMEOUT(messages->findMessage(message), twocores::kWait);
    const auto entry = messages->findMessage(message).dynamicCast<ImageMessageEntry>();
    QTRY_VERIFY_WITH_TIMEOUT(!entry->resizePartPath().isEmpty(), twocores::kWait);

    ContainerFileService* service = client_->containerFileService();
    std::unique_ptr<ImageMessageResponse> response(static_cast<ImageMessageResponse*>(
        AsyncImageResponse::createResponse(
            QStringLiteral("imageMessage?messageId=%1&chatId=%2").arg(message).arg(single_),
            QSize())));
    QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
    // Runs on this thread, so the response is connected to the service before the signals below
    // are sent.
    response->makeRequest();
    // What another task reports reaches the response and is ignored.
    emit service->exportError(message + 1, single_);
    // A valid picture under another message's id. Without the comparison of ids the response would
    // finish with it, and the count below would be 1.
    emit service->exportBinaryResult(message + 1, filled(5, 5, Qt::red));
    // Only what went to the response: its own export has not started yet.
    QCoreApplication::sendPostedEvents(response.get());
    // The task is known by the message's id, which is what the response compares incoming results
    // with.
    QCOMPARE(response->taskId(), message);
    QCOMPARE(finished.count(), 0);
    // Its own task's error finishes it.
    response->onExportError(message);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(response->errorString(),
             QStringLiteral("AsyncImageResponse_imageMessage_%1: Unable to get attachment data "
                            "(export error)")
                 .arg(message));
    // The real export's answer comes later and changes nothing.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 1);
}

int main(int argc, char** argv) {
    // Passed as a function, because the test object holds a QThread and a signed-in client's
    // state; it comes into being only when the harness calls for it.
    const auto make = [] { return std::unique_ptr<QObject>(new TestAsyncImageProvider()); };
    return qmltest::main(argc, argv, make, make);
}
#include "tst_asyncimageprovider.moc"
