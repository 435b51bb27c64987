#include <QBuffer>
#include <QHostAddress>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

#include "asyncimageprovider.h"
#include "asyncimageresponse.h"
#include "oversizedimages.h"
#include "peakmemory.h"
#include "qmlwindowtest.h"

// Pictures named or sent by other people that declare a canvas far beyond what a picture may
// hold: a link card's picture fetched from a page on 127.0.0.1, an avatar and an image message.
// Each is refused before it is decoded, so the process's peak memory grows by little.

namespace {

constexpr qint64 kMaxGrowthKb = 64 * 1024;

// Serves fixed bodies by path on 127.0.0.1 and counts what it was asked; a stalled path is
// never answered.
class PictureServer : public QObject {
public:
    QMap<QByteArray, QByteArray> bodies;
    QSet<QByteArray> stalled;
    QList<QByteArray> requested;
    // Connections to a stalled path the client has not closed.
    int openStalls() const { return stalls_.size(); }

    bool start() {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return server_.listen(QHostAddress::LocalHost);
    }
    QString url(const QByteArray& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2")
            .arg(server_.serverPort())
            .arg(QLatin1String(path));
    }

private:
    void answer(QTcpSocket* socket) {
        QByteArray& pending = pending_[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n")) return;
        const QByteArray path = pending.split(' ').value(1);
        pending_.remove(socket);
        requested << path;
        if (stalled.contains(path)) {
            stalls_.insert(socket);
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                stalls_.remove(socket);
            });
            return;
        }
        const QByteArray body = bodies.value(path);
        socket->write("HTTP/1.1 " + QByteArray(bodies.contains(path) ? "200 OK" : "404 Not Found") +
                      "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QSet<QTcpSocket*> stalls_;
};

}  // namespace

class TestImageBounds : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();

    void linkCardPicture_data();
    void linkCardPicture();
    void linkCardPictureThatNeverComes();
    void peerPictures_data();
    void peerPictures();
    void largePicturesAtTheSizeDrawn_data();
    void largePicturesAtTheSizeDrawn();

private:
    // The provider's response to the picture, and what the process's peak grew by meanwhile;
    // no response when it could not be made or the peak not be reset.
    static std::unique_ptr<AsyncImageResponse> decodeMeasured(const QString& id,
                                                              const QSize& requested,
                                                              const QByteArray& bytes,
                                                              qint64& growth) {
        std::unique_ptr<AsyncImageResponse> response(
            AsyncImageResponse::createResponse(id, requested));
        if (!response || !resetPeakMemory()) return nullptr;
        const qint64 before = peakMemoryKb();
        response->handleResult(0, bytes);
        growth = peakMemoryKb() - before;
        return response;
    }

    PictureServer server_;
    QByteArray largeJpeg_;
};

namespace {

const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.project 1.0
import "qrc:/qml/MainWindow/ChatList"

Window {
    width: 700
    height: 500
    property string pictureUrl
    property alias card: card
    MessageEntryTextWithPreview {
        id: card
        width: 600
        direction: MessageEntry.Incoming
        timestamp: "12:36"
        content: ({ url: "http://127.0.0.1/page", title: "A page", descriptionText: "A line",
                    imageUrl: pictureUrl, imageWidth: 800, imageHeight: 400 })
    }
}
)";

}  // namespace

void TestImageBounds::initTestCase() {
    QVERIFY(server_.start());
    server_.bodies.insert("/png", oversized::zeroPng(16000, 16000));
    server_.bodies.insert("/gif", oversized::screenGif());
    server_.bodies.insert("/large", QByteArray(9 * 1024 * 1024, 'x'));
    server_.stalled.insert("/stall");
    QVERIFY(openWindow(kWindow));
    harness_->engine().addImageProvider(AsyncImageProvider::name(), new AsyncImageProvider);
    // A photo of 6000 x 6000 in colour: 144 MB once decoded whole.
    QImage photo(6000, 6000, QImage::Format_RGB32);
    {
        QPainter painter(&photo);
        QLinearGradient gradient(0, 0, 6000, 6000);
        gradient.setColorAt(0, Qt::darkBlue);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(photo.rect(), gradient);
    }
    QBuffer buffer(&largeJpeg_);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(photo.save(&buffer, "JPG"));
}

void TestImageBounds::linkCardPicture_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("16000 x 16000 PNG") << QByteArray("/png");
    QTest::newRow("GIF with a 16000 x 16000 screen") << QByteArray("/gif");
    QTest::newRow("more bytes than a picture may take") << QByteArray("/large");
}

void TestImageBounds::linkCardPicture() {
    QFETCH(QByteArray, path);
    server_.requested.clear();
    QQuickItem* card = qvariant_cast<QQuickItem*>(root_->property("card"));
    QVERIFY(card);
    auto* full = card->findChild<QQuickItem*>(QStringLiteral("fullPicture"));
    QVERIFY(full);
    QVERIFY(resetPeakMemory());
    const qint64 before = peakMemoryKb();
    root_->setProperty("pictureUrl", server_.url(path));
    QTRY_VERIFY_WITH_TIMEOUT(server_.requested.contains(path), 10000);
    // Done loading (Image.Loading is 2), then an error as for a picture that never loaded.
    QTRY_VERIFY_WITH_TIMEOUT(
        full->property("status").toInt() != 2 && full->property("progress").toReal() > 0 ||
            full->property("status").toInt() == 3,
        20000);
    const qint64 growth = peakMemoryKb() - before;
    QVERIFY2(growth < kMaxGrowthKb, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    QCOMPARE(full->property("status").toInt(), 3);
    root_->setProperty("pictureUrl", QString());
}

// The card's picture is no longer wanted (the row went, the picture changed): its fetch ends,
// which the engine waits for to drop the response, and the page's server sees it close.
void TestImageBounds::linkCardPictureThatNeverComes() {
    server_.requested.clear();
    root_->setProperty("pictureUrl", server_.url("/stall"));
    QTRY_VERIFY_WITH_TIMEOUT(server_.requested.contains("/stall"), 10000);
    QCOMPARE(server_.openStalls(), 1);
    root_->setProperty("pictureUrl", QString());
    QTRY_COMPARE_WITH_TIMEOUT(server_.openStalls(), 0, 10000);
}

void TestImageBounds::peerPictures_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QString failed = QStringLiteral("%1: failed to load image from data");
    QTest::newRow("avatar GIF") << "contact?id=7&width=40&radius=20" << QSize(40, 40)
                                << oversized::screenGif()
                                << failed.arg("AsyncImageResponse_contact_7");
    QTest::newRow("avatar PNG") << "contact?id=7" << QSize(40, 40)
                                << oversized::zeroPng(16000, 16000)
                                << failed.arg("AsyncImageResponse_contact_7");
    QTest::newRow("image message GIF")
        << "imageMessage?messageId=5&chatId=3" << QSize() << oversized::screenGif()
        << failed.arg("AsyncImageResponse_imageMessage_5");
    QTest::newRow("thumbnail GIF") << "thumbnail?id=9" << QSize() << oversized::screenGif()
                                   << failed.arg("AsyncImageResponse_thumbnail_9");
}

void TestImageBounds::peerPictures() {
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    qint64 growth = 0;
    const std::unique_ptr<AsyncImageResponse> response =
        decodeMeasured(id, requested, bytes, growth);
    QVERIFY(response);
    QVERIFY2(growth < kMaxGrowthKb, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    QCOMPARE(response->errorString(), error);
}

void TestImageBounds::largePicturesAtTheSizeDrawn_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("shown");
    // The picture of a row and the avatar are cropped to what is asked; a thumbnail keeps its
    // shape at the size drawn.
    for (const QByteArray format : {QByteArray("JPEG"), QByteArray("PNG")}) {
        QTest::addRow("image message, %s", format.constData())
            << "imageMessage?messageId=5&chatId=3" << QSize(406, 406) << format << QSize(406, 406);
        QTest::addRow("avatar, %s", format.constData())
            << "contact?id=7&width=40&radius=20" << QSize(40, 40) << format << QSize(40, 40);
        QTest::addRow("thumbnail, %s", format.constData())
            << "thumbnail?id=9" << QSize(300, 300) << format << QSize(300, 300);
    }
}

// A large picture from someone else is decoded at the size it is drawn: before, every one was
// decoded whole and scaled after, 144 MB at its peak for a row of 406 pixels.
void TestImageBounds::largePicturesAtTheSizeDrawn() {
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(QByteArray, format);
    QFETCH(QSize, shown);
    const QByteArray bytes = format == "PNG" ? oversized::zeroPng(6000, 6000) : largeJpeg_;
    qint64 growth = 0;
    const std::unique_ptr<AsyncImageResponse> response =
        decodeMeasured(id, requested, bytes, growth);
    QVERIFY(response);
    QVERIFY2(response->errorString().isEmpty(), qPrintable(response->errorString()));
    QCOMPARE(response->image().size(), shown);
    QVERIFY2(growth < kMaxGrowthKb, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
}

int main(int argc, char** argv) {
    const auto make = [] { return std::make_unique<TestImageBounds>(); };
    return qmltest::main(argc, argv, make, make);
}

#include "tst_imagebounds.moc"
