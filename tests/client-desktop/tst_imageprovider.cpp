/*
 * Passes image ids and requested sizes to ImageProvider::requestImage and checks the returned
 * picture and the size written through the pointer. The tests share two entries that are put in
 * the Registry once, before the first of them: 9 holds an 80 x 40 PNG and 10 holds bytes that do
 * not decode. QtTest runs the slots in the order they are declared, and the last test empties the
 * Registry, so a test that needs the entries must be declared before it.
 */
#include <QBuffer>
#include <QImage>
#include <QThread>
#include <QtTest>
#include <memory>

#include "entries/attachmentmessageentry.h"
#include "entries/entryfacingrepository.h"
#include "imageprovider.h"
#include "registry.h"

// The synchronous "provider" of message thumbnails: the bytes a cached entry holds, fitted to
// the requested size, on the GUI thread and from an image thread that must ask the GUI thread.

namespace {

// Answers findMessage from the entries it was given.
class CachedEntries : public entrytest::EntryFacingRepository {
public:
    QSharedPointer<MessageEntry> findMessage(qint64 id) const override {
        // An unknown id gives a null pointer, which is what the "not cached" row gets for id 11.
        return entries.value(id);
    }
    QHash<qint64, QSharedPointer<MessageEntry>> entries;
};

QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace

class TestImageProvider : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void requestImage_data();
    void requestImage();
    void fromAnImageThread();
    void withoutRepository();
};

void TestImageProvider::initTestCase() {
    auto* repository = new CachedEntries();
    const auto entry = QSharedPointer<AttachmentMessageEntry>::create(9);
    entry->updateThumbnail(entrytest::ok<CoreApi::ByteArrayResult>(png(80, 40)));
    // Stops here if the PNG did not reach the entry; otherwise the size rows would fail with no
    // hint of the cause.
    QCOMPARE(entry->thumbnail().isEmpty(), false);
    repository->entries.insert(9, entry);
    // An entry with bytes that are no image.
    const auto broken = QSharedPointer<AttachmentMessageEntry>::create(10);
    broken->updateThumbnail(entrytest::ok<CoreApi::ByteArrayResult>(QByteArray("garbage")));
    repository->entries.insert(10, broken);
    // The key is the interface's type, not that of CachedEntries.
    Registry::registerObject(typeid(IMessageRepository), repository);
}

void TestImageProvider::cleanupTestCase() {
    Registry::unregisterAll();
}

void TestImageProvider::requestImage_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    // An invalid size, as QSize() is, stands for a null image.
    QTest::addColumn<QSize>("expected");
    QTest::newRow("stored size") << "thumbnail?id=9" << QSize(-1, -1) << QSize(80, 40);
    QTest::newRow("invalid size") << "thumbnail?id=9" << QSize() << QSize(80, 40);
    // 80 x 40 in a 20 x 20 box: the width needs a quarter, the height a half, and the smaller
    // factor wins, giving 20 x 10.
    QTest::newRow("fitted") << "thumbnail?id=9" << QSize(20, 20) << QSize(20, 10);
    // A thumbnail is never enlarged: the picture's box asks for it at its own size.
    QTest::newRow("larger") << "thumbnail?id=9" << QSize(160, 160) << QSize(80, 40);
    QTest::newRow("larger width only") << "thumbnail?id=9" << QSize(400, 0) << QSize(80, 40);
    // A side of 0 sets no limit, so the other alone decides: 40 of 80 is a half, hence 40 x 20.
    QTest::newRow("width only") << "thumbnail?id=9" << QSize(40, 0) << QSize(40, 20);
    QTest::newRow("height only") << "thumbnail?id=9" << QSize(0, 10) << QSize(20, 10);
    QTest::newRow("zero") << "thumbnail?id=9" << QSize(0, 0) << QSize(80, 40);
    QTest::newRow("leading slash") << "/thumbnail?id=9" << QSize(-1, -1) << QSize(80, 40);
    QTest::newRow("no id") << "thumbnail" << QSize(-1, -1) << QSize();
    QTest::newRow("id 0") << "thumbnail?id=0" << QSize(-1, -1) << QSize();
    QTest::newRow("not a number") << "thumbnail?id=nine" << QSize(-1, -1) << QSize();
    QTest::newRow("other path") << "contact?id=9" << QSize(-1, -1) << QSize();
    QTest::newRow("not cached") << "thumbnail?id=11" << QSize(-1, -1) << QSize();
    QTest::newRow("not an image") << "thumbnail?id=10" << QSize(-1, -1) << QSize();
}

void TestImageProvider::requestImage() {
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);
    ImageProvider provider;
    QCOMPARE(provider.imageType(), QQmlImageProviderBase::Image);
    // No row expects this size, so a provider that leaves it unwritten fails the comparison below.
    QSize size(-7, -7);
    const QImage image = provider.requestImage(id, &size, requested);
    QCOMPARE(image.isNull(), !expected.isValid());
    if (expected.isValid()) {
        QCOMPARE(image.size(), expected);
        QCOMPARE(size, expected);
    }
}

// The engine's image thread reaches the repository through the GUI thread, which is free.
void TestImageProvider::fromAnImageThread() {
    ImageProvider provider;
    QImage image;
    QSize size;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        image = provider.requestImage(QStringLiteral("thumbnail?id=9"), &size, QSize(-1, -1));
    }));
    thread->start();
    // Waits by processing events, so the GUI thread can answer the image thread; a blocking
    // QThread::wait() here would leave that request unanswered. The results are read only once the
    // thread has finished.
    QTRY_VERIFY(thread->isFinished());
    QCOMPARE(image.size(), QSize(80, 40));
    QCOMPARE(size, QSize(80, 40));
}

// With nothing registered the id that worked above must give a null image.
void TestImageProvider::withoutRepository() {
    Registry::unregisterAll();
    ImageProvider provider;
    QSize size;
    QVERIFY(provider.requestImage(QStringLiteral("thumbnail?id=9"), &size, QSize(-1, -1)).isNull());
}

QTEST_MAIN(TestImageProvider)
#include "tst_imageprovider.moc"
