/*
 * Drives one container through its thumbnail and attribute calls, then reads the thumbnails,
 * iNodes and xAttr tables by SQL over the container's own connection to compare rows and reference
 * counts. The container is created once in initTestCase and shared by the tests, so what one test
 * stores is still there for the next. The tests keep apart by working on different paths, and they
 * compare ids with one another rather than with fixed numbers. A new test should therefore use a
 * path of its own and take row counts relative to what it finds.
 */
#include <QtTest>

#include "filesystemtesthelpers.h"
#include "stderrcapture.h"

using namespace containertest;
using CoreApi::CryptoContainer;
using CoreApi::FileResult;

class TestCryptoContainerThumbnails : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void setReplaceAndClear();
    void sharedThumbnail();
    void unknownThumbnailIdKeepsCurrent();
    void newThumbnailIds();
    void missingFile();
    void attributes();
    void removingLastNameKeepsThumbnail();

private:
    QSqlDatabase db() const { return container_->getSqlDatabase(); }
    int refCount(qint64 thumbnailId) {
        return scalar(
                   db(),
                   QStringLiteral("SELECT refcount FROM thumbnails WHERE Id = %1").arg(thumbnailId))
            .toInt();
    }
    // ifnull turns a NULL column into the text 'NULL', so a cleared link can be told from a stored
    // 0; getThumbnailId reports 0 for a cleared one.
    QString thumbnailColumn(const QString& path) {
        return scalar(db(), QStringLiteral("SELECT ifnull(thumbnailId, 'NULL') FROM iNodes "
                                           "WHERE id = %1")
                                .arg(inodeOf(*container_, path)))
            .toString();
    }

    QTemporaryDir dir_;
    // Declared after dir_ and so destroyed before it: this reference to the container goes while
    // the directory still exists.
    std::shared_ptr<CryptoContainer> container_;
};

void TestCryptoContainerThumbnails::initTestCase() {
    const QString file = dir_.filePath("thumbs.bin");
    container_ = makeContainer(file);
    QCOMPARE(create(*container_, file, "pw"), CoreApi::ContainerCreationResult::Success);
    for (const char* name : {"/a", "/b", "/c", "/d", "/e"}) {
        QVERIFY(writeFile(*container_, name, name));
    }
}

void TestCryptoContainerThumbnails::setReplaceAndClear() {
    // One count from storing the bytes, one from attaching them.
    QVERIFY(container_->setThumbnail("/a", "first"));
    const qint64 first = container_->getThumbnailId("/a");
    QVERIFY(first > 0);
    QCOMPARE(container_->getThumbnail("/a"), QByteArray("first"));
    QCOMPARE(refCount(first), 2);
    QVERIFY(container_->getFileInfo("/a").hasThumbnail);

    QVERIFY(container_->setThumbnail("/a", "second"));
    const qint64 second = container_->getThumbnailId("/a");
    QVERIFY(second != first);
    // Replacing takes away only the count of the attachment, 2 - 1 = 1. The old row stays in the
    // table with the count from storing its bytes.
    QCOMPARE(refCount(first), 1);
    QCOMPARE(refCount(second), 2);
    QCOMPARE(container_->getThumbnail("/a"), QByteArray("second"));

    // Empty data means clear: the inode's link becomes NULL and the second thumbnail drops from 2
    // to 1, with no new thumbnail attached.
    QVERIFY(container_->setThumbnail("/a", QByteArray()));
    QCOMPARE(thumbnailColumn("/a"), QStringLiteral("NULL"));
    QCOMPARE(refCount(second), 1);
    QCOMPARE(container_->getThumbnailId("/a"), qlonglong(0));
    QVERIFY(container_->getThumbnail("/a").isEmpty());
    QVERIFY(!container_->getFileInfo("/a").hasThumbnail);
}

void TestCryptoContainerThumbnails::sharedThumbnail() {
    QVERIFY(container_->setThumbnail("/b", "shared"));
    const qint64 id = container_->getThumbnailId("/b");
    QCOMPARE(refCount(id), 2);
    // Attaching by id stores no bytes again; it adds one count, 2 + 1 = 3, for two inodes that now
    // point at the same row.
    QVERIFY(container_->setThumbnailForFileWithExistingThumbnailId("/c", id));
    QCOMPARE(refCount(id), 3);
    QCOMPARE(container_->getThumbnailId("/c"), id);
    QCOMPARE(container_->getThumbnail("/c"), QByteArray("shared"));
    QCOMPARE(
        scalar(db(), QStringLiteral("SELECT count(*) FROM iNodes WHERE thumbnailId = %1").arg(id))
            .toInt(),
        2);

    // Replacing one file's copy leaves the other's.
    QVERIFY(container_->setThumbnail("/b", "own"));
    // Of the three counts, the one for /b is gone; storing the bytes and the link from /c make up
    // the remaining 2.
    QCOMPARE(refCount(id), 2);
    QCOMPARE(container_->getThumbnail("/c"), QByteArray("shared"));
    QCOMPARE(container_->getThumbnail("/b"), QByteArray("own"));
}

void TestCryptoContainerThumbnails::unknownThumbnailIdKeepsCurrent() {
    QVERIFY(container_->setThumbnail("/d", "kept"));
    const qint64 id = container_->getThumbnailId("/d");
    const int rows = scalar(db(), "SELECT count(*) FROM thumbnails").toInt();
    // No thumbnail has this id. The call must find that out before it lets go of the current one,
    // or /d would lose its picture on a failed call.
    QVERIFY(!container_->setThumbnailForFileWithExistingThumbnailId("/d", 999999));
    QCOMPARE(container_->getThumbnailId("/d"), id);
    QCOMPARE(container_->getThumbnail("/d"), QByteArray("kept"));
    QCOMPARE(refCount(id), 2);
    QCOMPARE(scalar(db(), "SELECT count(*) FROM thumbnails").toInt(), rows);
}

void TestCryptoContainerThumbnails::newThumbnailIds() {
    const qlonglong first = container_->createNewThumbnailAndReturnId("one");
    const qlonglong second = container_->createNewThumbnailAndReturnId("two");
    QVERIFY(first > 0);
    QVERIFY(second > first);
    QCOMPARE(refCount(first), 1);
    QCOMPARE(refCount(second), 1);
    QVERIFY(container_->incrementRefCountOfThumbnail(second));
    QCOMPARE(refCount(second), 2);

    StderrCapture capture;
    // Empty data is reported on stderr but not refused: a row is still made, with the next higher
    // id and a count of 1.
    const qlonglong empty = container_->createNewThumbnailAndReturnId(QByteArray());
    QVERIFY(capture.text().contains("Try to create new thumbnail with empty data"));
    QVERIFY(empty > second);
    QCOMPARE(refCount(empty), 1);
}

void TestCryptoContainerThumbnails::missingFile() {
    QVERIFY(!container_->setThumbnail("/none", "x"));
    QVERIFY(container_->getThumbnail("/none").isEmpty());
    QCOMPARE(container_->getThumbnailId("/none"), qlonglong(0));
    const qlonglong id = container_->createNewThumbnailAndReturnId("x");
    QVERIFY(!container_->setThumbnailForFileWithExistingThumbnailId("/none", id));
    // Still only the count from storing: an attachment to a path that does not exist must not
    // leave a count behind.
    QCOMPARE(refCount(id), 1);
    QVERIFY(!container_->setExtAttributes("/none", "sourceID", "1"));
    const auto result = container_->getExtAttributes("/none", "sourceID");
    QCOMPARE(result.result, FileResult::FileNotExist);
    QVERIFY(result.value.isEmpty());
}

void TestCryptoContainerThumbnails::attributes() {
    const auto unset = container_->getExtAttributes("/e", "messageID");
    QCOMPARE(unset.result, FileResult::Ok);
    QVERIFY(unset.value.isEmpty());

    QVERIFY(container_->setExtAttributes("/e", "messageID", "1"));
    // Paths match without regard to case, so this overwrites the value set through /e, leaving one
    // xAttr row with "2".
    QVERIFY(container_->setExtAttributes("/E", "messageID", "2"));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT count(*) FROM xAttr WHERE iNodeId = %1")
                              .arg(inodeOf(*container_, "/e")))
                 .toInt(),
             1);
    QCOMPARE(container_->getExtAttributes("/e", "messageID").value, QStringLiteral("2"));
    // Names compare exactly.
    QVERIFY(container_->getExtAttributes("/e", "MESSAGEID").value.isEmpty());
    // The same attribute shows up in the file info, converted from the text "2" to a number.
    QCOMPARE(container_->getFileInfo("/e").messageId, qint64(2));
}

void TestCryptoContainerThumbnails::removingLastNameKeepsThumbnail() {
    QVERIFY(writeFile(*container_, "/gone", "g"));
    QVERIFY(container_->setThumbnail("/gone", "thumb"));
    QVERIFY(container_->setExtAttributes("/gone", "sourceID", "5"));
    // Both ids are read before the removal, because afterwards the path no longer leads to them.
    const qint64 inode = inodeOf(*container_, "/gone");
    const qint64 id = container_->getThumbnailId("/gone");
    QVERIFY(container_->removeFile("/gone"));
    QCOMPARE(
        scalar(db(), QStringLiteral("SELECT count(*) FROM xAttr WHERE iNodeId = %1").arg(inode))
            .toInt(),
        0);
    // The attributes went with the file, but the thumbnail keeps both counts, 1 for storing and 1
    // for attaching: removing the file does not release them.
    QCOMPARE(refCount(id), 2);
}

QTEST_GUILESS_MAIN(TestCryptoContainerThumbnails)
#include "tst_cryptocontainerthumbnails.moc"
