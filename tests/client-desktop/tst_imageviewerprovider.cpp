#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>
#include <memory>

#include "imageviewerprovider.h"

// The viewer's cache of full images: decoding, replacing, the order of use by key and by URL,
// fitting to the requested size, and the limits of a hundred images and of 256 MiB.

namespace {

QByteArray png(int width, int height, QColor colour = Qt::darkGreen) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString key(int n) {
    return QStringLiteral("image-%1").arg(n);
}

}  // namespace

class TestImageViewerProvider : public QObject {
    Q_OBJECT
private slots:
    void addAndGet();
    void requestImage_data();
    void requestImage();
    void keepsTheHundredMostRecentlyUsed();
    void lookupsByUrlCountAsUse();
    void bytesAreLimited();
};

void TestImageViewerProvider::addAndGet() {
    ImageViewerProvider provider;
    QCOMPARE(provider.imageType(), QQmlImageProviderBase::Image);
    QVERIFY(!provider.contains(QStringLiteral("a")));
    QVERIFY(provider.getImage(QStringLiteral("a")).isNull());
    provider.addImage(QStringLiteral("a"), png(30, 20, Qt::red));
    QVERIFY(provider.contains(QStringLiteral("a")));
    QCOMPARE(provider.getImage(QStringLiteral("a")).size(), QSize(30, 20));
    // The same key replaces, and its bytes are counted once.
    provider.addImage(QStringLiteral("a"), png(10, 10, Qt::blue));
    QCOMPARE(provider.count(), 1);
    QCOMPARE(QColor(provider.getImage(QStringLiteral("a")).pixel(0, 0)), QColor(Qt::blue));
    QCOMPARE(provider.totalBytes(), provider.getImage(QStringLiteral("a")).sizeInBytes());
    // Bytes that are no image keep the key with an empty image.
    provider.addImage(QStringLiteral("b"), QByteArray("not a picture"));
    QVERIFY(provider.contains(QStringLiteral("b")));
    QVERIFY(provider.getImage(QStringLiteral("b")).isNull());
}

void TestImageViewerProvider::requestImage_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("as stored") << "photo.png" << QSize(-1, -1) << QSize(400, 200);
    QTest::newRow("one side below 0") << "photo.png" << QSize(-1, 50) << QSize(400, 200);
    QTest::newRow("fitted") << "photo.png" << QSize(100, 100) << QSize(100, 50);
    QTest::newRow("width only") << "photo.png" << QSize(200, 0) << QSize(200, 100);
    QTest::newRow("absent") << "other.png" << QSize(-1, -1) << QSize();
}

void TestImageViewerProvider::requestImage() {
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    ImageViewerProvider provider;
    provider.addImage(QStringLiteral("photo.png"), png(400, 200));
    QSize size(-3, -3);
    const QImage image = provider.requestImage(id, &size, requested);
    QCOMPARE(image.isNull(), !expected.isValid());
    if (expected.isValid()) QCOMPARE(image.size(), expected);
    QCOMPARE(size, QSize(-3, -3));
    // Fitting makes a copy; the stored image stays as it was.
    QCOMPARE(provider.getImage(QStringLiteral("photo.png")).size(), QSize(400, 200));
}

void TestImageViewerProvider::keepsTheHundredMostRecentlyUsed() {
    ImageViewerProvider provider;
    for (int n = 0; n < 100; ++n) provider.addImage(key(n), png(4, 4));
    QCOMPARE(provider.count(), 100);
    QVERIFY(!provider.getImage(key(0)).isNull());
    provider.addImage(key(100), png(4, 4));
    QCOMPARE(provider.count(), 100);
    // The least recently used went; the one just asked for stayed.
    QVERIFY(provider.contains(key(0)));
    QVERIFY(!provider.contains(key(1)));
    QVERIFY(provider.contains(key(2)));
    QVERIFY(provider.contains(key(100)));
    // contains is no use.
    QVERIFY(provider.contains(key(2)));
    provider.addImage(key(101), png(4, 4));
    QVERIFY(!provider.contains(key(2)));
}

// A QML image asking for an image through the engine makes it the most recent.
void TestImageViewerProvider::lookupsByUrlCountAsUse() {
    QQmlEngine engine;
    auto* provider = new ImageViewerProvider();
    engine.addImageProvider(ImageViewerProvider::name(), provider);
    for (int n = 0; n < 100; ++n) provider->addImage(key(n), png(4, 4));
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nImage { source: \"image://ImageViewerProvider/image-0\" }",
                      QUrl());
    std::unique_ptr<QObject> image(component.create());
    QVERIFY2(image, qPrintable(component.errorString()));
    QTRY_COMPARE(image->property("status").toInt(), 1);  // Image.Ready
    provider->addImage(key(100), png(4, 4));
    QVERIFY(provider->contains(key(0)));
    QVERIFY(!provider->contains(key(1)));
}

void TestImageViewerProvider::bytesAreLimited() {
    ImageViewerProvider provider;
    // 2048 x 2048 at four bytes a pixel: 16 MiB each, 300 MiB in all.
    const QByteArray big = png(2048, 2048);
    qint64 added = 0;
    for (int n = 0; n < 19; ++n) {
        provider.addImage(key(n), big);
        added += 16LL * 1024 * 1024;
        QVERIFY(provider.totalBytes() <= ImageViewerProvider::kMaxBytes);
    }
    QVERIFY(added >= 300LL * 1024 * 1024);
    QCOMPARE(provider.totalBytes(), 16LL * 16 * 1024 * 1024);
    QCOMPARE(provider.count(), 16);
    QVERIFY(!provider.contains(key(2)));
    QVERIFY(provider.contains(key(3)));
    QVERIFY(provider.contains(key(18)));
}

QTEST_MAIN(TestImageViewerProvider)
#include "tst_imageviewerprovider.moc"
