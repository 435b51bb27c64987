#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "../../storages/encryptedstoragetestsupport.h"
#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/storages/localcachedrequestsstorage.h"

using namespace CoreApi::ApiV2;
using Tag = LocalCachedRequestsStorageInterface::CachedRequestTags;

namespace {

std::shared_ptr<PendingUpload> upload(qint64 senderMessageId, const QString& sourcePath = {},
                                      const QByteArray& mime = "com.nuvaro.textmessage",
                                      qint64 chatId = 1) {
    auto u = std::make_shared<PendingUpload>();
    u->attributes.senderMessageId = senderMessageId;
    u->attributes.mimeType = mime;
    u->attributes.chatId = chatId;
    u->sourcePath = sourcePath;
    return u;
}

std::shared_ptr<FileForDeviceExInternal2> download(quint64 key, qint8 resize = -1,
                                                   bool hasBody = false) {
    auto d = std::make_shared<FileForDeviceExInternal2>();
    d->downloadId = key;
    d->resizeNumber = resize;
    d->hasBody = hasBody;
    d->downloadUrl = QStringLiteral("https://files.example/%1").arg(key);
    return d;
}

}  // namespace

class TestQueueManager : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void uploadsKeepOnePerSource();
    void downloadsKeepOnePerResize();
    void fetchOneAtATime();
    void retryHoldPutsInFlightFirst();
    void releasedUploadsComeBackInOrder();
    void dequeueOfSameIdFreesSlot();
    void removeWaitingUploadsOfChat();
    void saveReplacesRow();
    void restoreSplitsKinds();
    void restoreHandsOverChangesInRowOrder();
    void restoreKeepsTheFilesInRequestOrder();
    void eraseDownloadModes_data();
    void eraseDownloadModes();
    void withoutStorage();

private:
    std::unique_ptr<encryptedstoragetest::Container> container_;
    std::shared_ptr<LocalCachedRequestsStorage> storage_;
};

void TestQueueManager::init() {
    container_ = std::make_unique<encryptedstoragetest::Container>();
    QVERIFY(container_->isReady());
    storage_ = std::make_shared<LocalCachedRequestsStorage>(nullptr, container_->db());
    QVERIFY(storage_->initialize());
}

void TestQueueManager::cleanup() {
    storage_->deinitialize();
    storage_.reset();
    container_.reset();
}

void TestQueueManager::uploadsKeepOnePerSource() {
    QueueManager q(storage_, nullptr, QueueManager::Files);
    const auto a = upload(5, "/a");
    q.enqueue(a);
    q.enqueue(upload(5, "/a"));
    QCOMPARE(q.getUploads(5).size(), 1);
    const auto b = upload(5, "/b");
    const auto c = upload(5, "/c");
    q.enqueue(b);
    q.enqueue(c);
    // The first queued comes back by id; the list is most recent first.
    QCOMPARE(q.getUpload(5), a);
    QCOMPARE(q.getUploads(5), (QList<std::shared_ptr<PendingUpload>>{c, b, a}));
    QVERIFY(q.containsUpload(5));
    QVERIFY(!q.containsUpload(6));
}

void TestQueueManager::downloadsKeepOnePerResize() {
    QueueManager q(storage_, nullptr, QueueManager::Files);
    QVERIFY(!q.canFetchDownloads());
    QVERIFY(q.enqueue(download(9)));
    QVERIFY(!q.enqueue(download(9)));
    QVERIFY(q.enqueue(download(9, 0)));
    QCOMPARE(q.fetchDownload()->resizeNumber, qint8(-1));
    // In flight still counts.
    QVERIFY(!q.enqueue(download(9)));
    QVERIFY(q.containsDownload(9, -1));
    QCOMPARE(q.getDownload(9, 0)->resizeNumber, qint8(0));
    QVERIFY(!q.getDownload(9, 1));
    // Another message of the same millisecond is a download of its own.
    auto sameMillisecond = download(9);
    sameMillisecond->serverChatId = 4;
    sameMillisecond->serverMessageId = 2;
    QVERIFY(q.enqueue(sameMillisecond));
    QCOMPARE(q.getDownload(9, -1, 4, 2), sameMillisecond);
    QVERIFY(q.getDownload(9, -1, 0, 0) != sameMillisecond);
    QCOMPARE(q.currentDownload()->serverMessageId, quint64(0));
}

void TestQueueManager::fetchOneAtATime() {
    QueueManager q(storage_, nullptr, QueueManager::Messages);
    QVERIFY(q.canFetchUploads());
    QVERIFY(!q.fetchUpload());
    QVERIFY(!q.isFetchingUpload());
    const auto a = upload(1);
    const auto b = upload(2);
    q.enqueue(a);
    q.enqueue(b);
    QCOMPARE(q.fetchUpload(), a);
    QVERIFY(!q.canFetchUploads());
    QVERIFY(!q.fetchUpload());
    QVERIFY(!q.fetchUpload(2));
    q.dequeue(a);
    QCOMPARE(q.fetchUpload(2), b);
    q.dequeue(b);
    QVERIFY(!q.isFetchingUpload());
}

// A hold puts the upload in flight first again; the download in flight stays in flight until
// it is returned, then it comes first.
void TestQueueManager::retryHoldPutsInFlightFirst() {
    QueueManager q(storage_, nullptr, QueueManager::Messages);
    const auto a = upload(1);
    const auto b = upload(2);
    q.enqueue(a);
    q.enqueue(b);
    const auto d1 = download(1);
    q.enqueue(d1);
    q.enqueue(download(2));
    QCOMPARE(q.fetchUpload(), a);
    QCOMPARE(q.fetchDownload(), d1);
    q.setWaitingForRetry(true);
    QVERIFY(!q.canFetchUploads());
    QVERIFY(!q.canFetchDownloads());
    QCOMPARE(q.currentDownload(), d1);
    q.setWaitingForRetry(false);
    QVERIFY(q.canFetchUploads());
    QCOMPARE(q.fetchUpload(), a);
    QVERIFY(!q.fetchDownload());
    q.returnDownload(download(2));
    QCOMPARE(q.currentDownload(), d1);
    q.returnDownload(d1);
    QVERIFY(!q.currentDownload());
    QCOMPARE(q.fetchDownload(), d1);
}

// Released uploads stay known while the next ones are fetched; put back, they come first in
// their order, ahead of the one in flight, or one of them becomes the one in flight.
void TestQueueManager::releasedUploadsComeBackInOrder() {
    QueueManager q(storage_, nullptr, QueueManager::Messages);
    QList<std::shared_ptr<PendingUpload>> u;
    for (int i = 1; i <= 5; ++i) {
        u << upload(i);
        q.enqueue(u.last());
    }
    QCOMPARE(q.fetchUpload(), u[0]);
    q.releaseCurrent(u[0]);
    QCOMPARE(q.fetchUpload(), u[1]);
    q.releaseCurrent(u[1]);
    QCOMPARE(q.fetchUpload(), u[2]);
    QCOMPARE(q.getUpload(1), u[0]);
    QVERIFY(q.isCurrent(u[2]));
    q.dequeue(u[0]);
    // u[1] failed: it holds the queue again, u[2] waits behind the ones put back.
    q.putBack({u[1]}, u[1]);
    QVERIFY(q.isCurrent(u[1]));
    QCOMPARE(q.peekUpload(), u[2]);
    q.dequeue(u[1]);
    QCOMPARE(q.fetchUpload(), u[2]);
    q.releaseCurrent(u[2]);
    QCOMPARE(q.fetchUpload(), u[3]);
    // u[2] never went: it comes back ahead of u[3], with nothing in flight.
    q.putBack({u[2]}, nullptr);
    QVERIFY(q.canFetchUploads());
    QCOMPARE(q.fetchUpload(), u[2]);
    q.dequeue(u[2]);
    QCOMPARE(q.fetchUpload(), u[3]);
    q.dequeue(u[3]);
    QCOMPARE(q.fetchUpload(), u[4]);
}

void TestQueueManager::dequeueOfSameIdFreesSlot() {
    QTemporaryDir dir;
    QueueManager q(storage_, nullptr, QueueManager::Files);
    const auto image = upload(3, "/image", "com.nuvaro.imagemessage");
    const auto resize = upload(3, "/resize", "com.nuvaro.imagemessage");
    q.enqueue(image);
    q.enqueue(resize);
    QCOMPARE(q.fetchUpload(), image);
    image->uploadFile = std::make_shared<QFile>(dir.filePath("2"));
    const std::weak_ptr<QFile> file = image->uploadFile;
    q.dequeue(resize);
    QVERIFY(!image->uploadFile);
    QVERIFY(file.expired());
    QVERIFY(q.canFetchUploads());
}

void TestQueueManager::removeWaitingUploadsOfChat() {
    QTemporaryDir dir;
    QueueManager q(storage_, nullptr, QueueManager::Messages);
    const auto inFlight = upload(1, {}, "com.nuvaro.textmessage", 7);
    const auto waiting = upload(2, {}, "com.nuvaro.textmessage", 7);
    const auto other = upload(3, {}, "com.nuvaro.textmessage", 8);
    waiting->blockDir = dir.filePath("2/0");
    QVERIFY(QDir().mkpath(waiting->blockDir));
    for (const auto& u : {inFlight, waiting, other}) {
        q.save(u);
        q.enqueue(u);
    }
    QCOMPARE(q.fetchUpload(), inFlight);
    q.removeAllElementsByChatId(7);
    QVERIFY(!q.containsUpload(2));
    QVERIFY(q.containsUpload(1));
    QVERIFY(q.containsUpload(3));
    QVERIFY(!storage_->isRequestExist(waiting->id));
    QVERIFY(storage_->isRequestExist(inFlight->id));
    QVERIFY(QDir(waiting->blockDir).exists());
}

void TestQueueManager::saveReplacesRow() {
    QueueManager q(storage_, nullptr, QueueManager::Messages);
    const auto u = upload(4);
    q.save(u);
    const qint64 first = u->id;
    QVERIFY(first != 0);
    u->uploadedBytes = 10;
    q.save(u);
    const QList<CachedRequest> rows = storage_->getRequestsByTag(Tag::UploadQueue);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().id, u->id);
    QVERIFY(u->id != first);
    QCOMPARE(PendingUpload::fromByteArray(rows.first().id, rows.first().request)->uploadedBytes, 10);

    const auto d = download(4);
    q.save(d);
    q.save(d);
    QCOMPARE(storage_->getRequestsByTag(Tag::DownloadQueue).size(), 1);
    QCOMPARE(storage_->getRequestsByTag(Tag::DownloadQueue).first().id, d->queueId);
}

void TestQueueManager::restoreSplitsKinds() {
    {
        QueueManager writer(storage_, nullptr, QueueManager::Messages);
        auto first = download(20, -1, true);
        first->blockDir = QStringLiteral("/first");
        auto second = download(20, -1, true);
        second->blockDir = QStringLiteral("/second");
        auto noUrl = download(21);
        noUrl->downloadUrl.clear();
        for (const auto& d : {first, second, download(22), noUrl}) {
            writer.save(d);
        }
        auto text = upload(30);
        text->inOrder = true;
        auto file = upload(31, "/f", "com.nuvaro.imagemessage");
        file->inOrder = true;
        for (const auto& u : {text, file, upload(32)}) {
            writer.save(u);
        }
    }
    QList<qint64> inOrder;
    QueueManager messages(storage_, nullptr, QueueManager::Messages);
    QVERIFY(messages.init(&inOrder));
    QueueManager files(storage_, nullptr, QueueManager::Files);
    QVERIFY(files.init(nullptr));

    QCOMPARE(inOrder, (QList<qint64>{30, 31}));
    QVERIFY(messages.containsUpload(30) && messages.containsUpload(32));
    QVERIFY(!messages.containsUpload(31));
    QVERIFY(files.containsUpload(31));
    QVERIFY(messages.containsDownload(22));
    QVERIFY(!messages.containsDownload(20) && !messages.containsDownload(21));
    QVERIFY(!files.containsDownload(21));
    // The lower row wins.
    QCOMPARE(files.getDownloads(20).size(), 1);
    QCOMPARE(files.getDownload(20)->blockDir, QStringLiteral("/first"));
    // Without a certificates storage the restored uploads carry nothing cached.
    QCOMPARE(messages.getUpload(30)->certificatesInfo.chatId, -1);
    // Nothing was deleted, skipped rows included.
    QCOMPARE(storage_->getRequestsByTag(Tag::DownloadQueue).size(), 4);
}

// Edits and removals stored behind their message (a text, or a file of the other queue) come
// back apart from the queue, in row order; a file's resizes stay in its queue.
void TestQueueManager::restoreHandsOverChangesInRowOrder() {
    {
        QueueManager writer(storage_, nullptr, QueueManager::Messages);
        const auto edit = [](qint64 id, const QByteArray& text) {
            auto u = upload(id);
            u->attributes.data = text;
            return u;
        };
        auto removal = upload(41, {}, "com.nuvaro.removedmessage");
        for (const auto& u : {edit(40, "sent"), upload(41, "/f", "com.nuvaro.filemessage"),
                              upload(41, "/r", "com.nuvaro.filemessage"), edit(40, "edited"),
                              removal, edit(40, "again"), edit(42, "other")}) {
            writer.save(u);
        }
    }
    QList<std::shared_ptr<PendingUpload>> changes;
    QueueManager messages(storage_, nullptr, QueueManager::Messages);
    QVERIFY(messages.init(nullptr, &changes));
    QueueManager files(storage_, nullptr, QueueManager::Files);
    QVERIFY(files.init(nullptr));

    QStringList order;
    for (const auto& u : changes) {
        order << QStringLiteral("%1 %2").arg(u->attributes.senderMessageId).arg(
                     QString::fromLatin1(u->attributes.data + u->attributes.mimeType));
    }
    QCOMPARE(order, (QStringList{"40 editedcom.nuvaro.textmessage",
                                 "41 com.nuvaro.removedmessage",
                                 "40 againcom.nuvaro.textmessage"}));
    QCOMPARE(messages.getUploads(40).size(), 1);
    QCOMPARE(messages.getUpload(40)->attributes.data, QByteArray("sent"));
    QVERIFY(!messages.containsUpload(41));
    QVERIFY(messages.containsUpload(42));
    QCOMPARE(files.getUploads(41).size(), 2);
    QCOMPARE(storage_->getRequestsByTag(Tag::UploadQueue).size(), 7);
}

// A file whose prepare failed while the service was away is stored again, behind a file the
// user sent after it; after a restart the earlier one still goes first.
void TestQueueManager::restoreKeepsTheFilesInRequestOrder() {
    {
        QueueManager writer(storage_, nullptr, QueueManager::Files);
        const QByteArray image = "com.nuvaro.imagemessage";
        auto large = upload(50, "/large", image);
        auto small = upload(50, "/small", image);
        auto later = upload(51, "/later", "com.nuvaro.filemessage");
        for (const auto& u : {large, small, later}) {
            writer.save(u);
        }
        writer.save(large);
    }
    QueueManager files(storage_, nullptr, QueueManager::Files);
    QVERIFY(files.init(nullptr));
    QStringList order;
    while (const auto next = files.fetchUpload()) {
        order << next->sourcePath;
        files.dequeue(next);
    }
    QCOMPARE(order, (QStringList{"/small", "/large", "/later"}));
}

void TestQueueManager::eraseDownloadModes_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("dirKept");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("keep files") << int(QueueManager::KeepFiles) << true
                                << QStringList{"0", "1", "2"};
    QTest::newRow("remove all") << int(QueueManager::RemoveAll) << false << QStringList{};
    QTest::newRow("keep encrypted header")
        << int(QueueManager::KeepEncryptedHeader) << true << QStringList{"1"};
}

void TestQueueManager::eraseDownloadModes() {
    QFETCH(int, mode);
    QFETCH(bool, dirKept);
    QFETCH(QStringList, files);
    QTemporaryDir dir;
    QueueManager q(storage_, nullptr, QueueManager::Messages);
    const auto d = download(50);
    d->blockDir = dir.filePath("50");
    QVERIFY(QDir().mkpath(d->blockDir));
    for (const char* name : {"0", "1", "2"}) {
        QFile f(d->blockDir + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    q.save(d);
    q.erase(d, QueueManager::RemoveBlockDir(mode));
    QVERIFY(!storage_->isRequestExist(d->queueId));
    QCOMPARE(QDir(d->blockDir).exists(), dirKept);
    if (dirKept) {
        QCOMPARE(QDir(d->blockDir).entryList(QDir::Files), files);
    }
    // A missing directory is no error.
    d->blockDir = dir.filePath("missing");
    q.erase(d, QueueManager::RemoveBlockDir(mode));
    QVERIFY(!QDir(d->blockDir).exists());
}

void TestQueueManager::withoutStorage() {
    QueueManager q(nullptr, nullptr, QueueManager::Messages);
    QVERIFY(!q.init(nullptr));
    const auto u = upload(1);
    q.save(u);
    QVERIFY(u->id > 0);
    // Storage not initialized: nothing is read.
    storage_->deinitialize();
    QueueManager late(storage_, nullptr, QueueManager::Messages);
    QVERIFY(!late.init(nullptr));
    QVERIFY(storage_->initialize());
}

QTEST_GUILESS_MAIN(TestQueueManager)
#include "tst_queuemanager.moc"
