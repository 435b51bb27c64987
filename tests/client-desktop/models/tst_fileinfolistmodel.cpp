/*
 * Follows one FileInfoListModel through listing, sorting, adding and removing files in a chat
 * folder, with two short tests before it that need no core. Requests go out through a
 * FileInfoListProvider child of the model, and the answers come back later, so most checks wait on
 * a spy. listsTheChatFolder creates model_ and modelLog_, and the slots after it build on its rows
 * and order. They can't run alone or in another order.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "chatfilesfixture.h"
#include "int64.h"
#include "models/fileinfolistmodel.h"
#include "models/fileinfolistprovider.h"

// The file list model over the chat folder of a real core, the peer program sending files into
// it: the first listing, stale and repeated answers, sorting with a selection that follows its
// file, a file added while shown, removal through the repository. The mappers without a core.

using SortType = FileInfoListModel::SortType;
using SelectType = FileInfoListModel::SelectType;

class TestFileInfoListModel : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void mappers_data();
    void mappers();
    void roles();
    void listsTheChatFolder();
    void sorting();
    void addedAndRemoved();

private:
    QStringList names() const;

    // Stays null until listsTheChatFolder, and later slots check it before use.
    std::unique_ptr<FileInfoListModel> model_;
    std::unique_ptr<testlog::LogCapture> modelLog_;
    // Message ids in the order the files were sent, so an index into the list of sent names fits
    // here too.
    QList<qint64> messages_;
};

void TestFileInfoListModel::initTestCase() {
    // The layout signals carry these two types, and QSignalSpy can record arguments only of types
    // the meta-type system knows.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
}

void TestFileInfoListModel::cleanupTestCase() {
    // The model works on the client's folder and goes first, then the capture of its log lines,
    // then the client.
    model_.reset();
    modelLog_.reset();
    stopClient();
}

void TestFileInfoListModel::mappers_data() {
    QTest::addColumn<bool>("sort");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("mapped");
    // Known values keep their number in both directions, 0 to 3 for sorting and 0 to 5 for
    // selecting. Unknown ones fall back to a fixed value: a sort of 7 gives 3, a select of 9 gives
    // 0.
    for (int v = 0; v <= 3; ++v) QTest::addRow("sort %d", v) << true << v << v;
    for (int v = 0; v <= 5; ++v) QTest::addRow("select %d", v) << false << v << v;
    QTest::newRow("unknown sort") << true << 7 << 3;
    QTest::newRow("unknown select") << false << 9 << 0;
}

void TestFileInfoListModel::mappers() {
    QFETCH(bool, sort);
    QFETCH(int, value);
    QFETCH(int, mapped);
    if (sort) {
        // The same number is fed in from both sides, since the two enumerations share their
        // values.
        QCOMPARE(mapToCoreSortType(SortType(value)), mapped);
        QCOMPARE(int(mapFromCoreSortType(value)), mapped);
    } else {
        QCOMPARE(mapToCoreSelectType(SelectType(value)), mapped);
        QCOMPARE(int(mapFromCoreSelectType(value)), mapped);
    }
}

void TestFileInfoListModel::roles() {
    FileInfoListModel model;
    QCOMPARE(model.objectName(), QStringLiteral("AbstractFileListModel"));
    const QHash<int, QByteArray> names = model.roleNames();
    // The first and last named roles and one between them. 257 is left out of the names, and 267,
    // just past the end, maps to Invalid.
    QCOMPARE(names.value(258), QByteArray("fileId"));
    QCOMPARE(names.value(262), QByteArray("fileSuffix"));
    QCOMPARE(names.value(266), QByteArray("messageId"));
    QVERIFY(!names.contains(257));
    QCOMPARE(FileInfoListModel::intToRole(267), FileInfoListModel::Role::Invalid);
    QCOMPARE(FileInfoListModel::intToRole(Qt::DisplayRole), FileInfoListModel::Role::Invalid);
    QCOMPARE(model.sortType(), SortType::DateTime);
    QCOMPARE(model.sortOrder(), Qt::DescendingOrder);
    // Uninitialized: nothing is asked.
    model.sort(int(SortType::Name), Qt::AscendingOrder);
    QCOMPARE(model.rowCount(), 0);
}

QStringList TestFileInfoListModel::names() const {
    QStringList list;
    for (int row = 0; row < model_->rowCount(); ++row)
        list << model_->index(row).data(int(FileInfoListModel::Role::NameRole)).toString();
    return list;
}

void TestFileInfoListModel::listsTheChatFolder() {
    startWithChat();
    // A failure inside startWithChat() returns from that function alone, so this slot has to stop
    // itself.
    if (QTest::currentTestFailed()) return;
    // The three sizes differ, so the later sort by size has one possible result.
    messages_ << receiveFile(QStringLiteral("summary.pdf"), bytesOf(3072, 1));
    messages_ << receiveFile(QStringLiteral("photo.jpg"), bytesOf(20480, 2));
    messages_ << receiveFile(QStringLiteral("Summer notes.txt"), bytesOf(1024, 3));
    QVERIFY(!messages_.contains(0));
    // One capture at a time: the model's lines in place of the application's.
    log_.reset();
    modelLog_ = std::make_unique<testlog::LogCapture>("com.nuvaro.models.");

    model_ = std::make_unique<FileInfoListModel>();
    // The tester is a child of the model and is deleted with it.
    new QAbstractItemModelTester(
        model_.get(), QAbstractItemModelTester::FailureReportingMode::Fatal, model_.get());
    // The provider is reached as a child object so that its answers can be counted, including
    // those the model drops.
    auto* provider = model_->findChild<FileInfoListProvider*>();
    QVERIFY(provider);
    QSignalSpy loaded(provider, &FileInfoListProvider::loaded);
    QSignalSpy rootChanged(model_.get(), &FileInfoListModel::rootDirectoryChanged);

    // An answer for a folder that has since been replaced is dropped.
    model_->setRootDirectory(AppUtils::getContainerChatDirectory(chat_ + 1000));
    // The second call replaces the folder while the first listing is still on its way. The third
    // repeats the same folder and changes nothing, which makes two changes out of three calls.
    model_->setRootDirectory(folder());
    model_->setRootDirectory(folder());
    QCOMPARE(rootChanged.count(), 2);
    // Both listings do arrive. The one for the replaced folder is logged as ignored, and the other
    // initializes the model.
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, twocores::kWait);
    QTRY_VERIFY(model_->isInitialized());
    QCOMPARE(modelLog_->count("handleDirectoryData is ignored due to model params differ"), 1);

    // Newest first; files of one second may come in either order.
    const QStringList sent{"summary.pdf", "photo.jpg", "Summer notes.txt"};
    QStringList listed = names();
    // Compared as sets, because the order among files of the same second is not fixed. The loop
    // below checks that the times never rise.
    QCOMPARE(QSet<QString>(listed.begin(), listed.end()), QSet<QString>(sent.begin(), sent.end()));
    const QList<QByteArray> suffixes{"pdf", "jpg", "txt"};
    const QList<int> sizes{3072, 20480, 1024};
    QDateTime previous;
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = model_->index(row);
        const QDateTime modified =
            index.data(int(FileInfoListModel::Role::LastModifiedRole)).toDateTime();
        QVERIFY(modified.isValid());
        // The first row has nothing before it, and previous is still an invalid date there.
        QVERIFY(row == 0 || modified <= previous);
        previous = modified;
        // Leads from the row back to the sending order, which indexes suffixes, sizes and
        // messages_ alike.
        const int i = sent.indexOf(listed[row]);
        const QVariant size = index.data(int(FileInfoListModel::Role::SizeRole));
        QCOMPARE(size.userType(), qMetaTypeId<Int64>());
        QCOMPARE(size.value<Int64>().value(), qint64(sizes[i]));
        QCOMPARE(index.data(int(FileInfoListModel::Role::SuffixRole)).toString(),
                 QString::fromLatin1(suffixes[i]));
        QCOMPARE(index.data(int(FileInfoListModel::Role::InitiatorIdRole)).value<Int64>().value(),
                 bertContact_);
        QCOMPARE(index.data(int(FileInfoListModel::Role::MessageId)).value<Int64>().value(),
                 messages_[i]);
        QCOMPARE(model_->fileIdByIndex(index),
                 index.data(int(FileInfoListModel::Role::FileIdRole)).value<Int64>().value());
        QVERIFY(!index.data(int(FileInfoListModel::Role::Invalid)).isValid());
    }
    // No file is 0 when asking for an id but -1 when asking for a row, since row 0 is a real one.
    QCOMPARE(model_->fileIdByIndex(QModelIndex()), qint64(0));
    QCOMPARE(model_->rowByFileId(987654), -1);
}

void TestFileInfoListModel::sorting() {
    QVERIFY(model_ && model_->isInitialized());
    auto* provider = model_->findChild<FileInfoListProvider*>();
    QSignalSpy sorted(provider, &FileInfoListProvider::sorted);
    QSignalSpy aboutToChange(model_.get(), &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(model_.get(), &QAbstractItemModel::layoutChanged);
    QSignalSpy typeChanged(model_.get(), &FileInfoListModel::sortTypeChanged);
    QSignalSpy orderChanged(model_.get(), &FileInfoListModel::sortOrderChanged);

    // The current order: asked, but nothing moves.
    model_->sort(int(SortType::DateTime), Qt::DescendingOrder);
    // The spy on the provider shows that the answer has come. Without that wait, zero layout
    // changes would prove nothing.
    QTRY_COMPARE_WITH_TIMEOUT(sorted.count(), 1, twocores::kWait);
    QCOMPARE(changed.count(), 0);

    // A persistent index stands in for a selection. It stays on its file only if the model updates
    // it during the layout change.
    const QPersistentModelIndex photo(model_->index(names().indexOf("photo.jpg")));
    const qint64 photoId = model_->fileIdByIndex(photo);
    model_->sort(int(SortType::Size), Qt::AscendingOrder);
    // sort() just sends the request. The rows keep their places until the sorted ids come back.
    QCOMPARE(changed.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sorted.count(), 2, twocores::kWait);
    QCOMPARE(aboutToChange.count(), 1);
    QCOMPARE(changed.count(), 1);
    // Still 1 for the whole slot, so the first request, for the order already in use, sent no
    // signal.
    QCOMPARE(typeChanged.count(), 1);
    QCOMPARE(orderChanged.count(), 1);
    QCOMPARE(model_->sortType(), SortType::Size);
    QCOMPARE(model_->sortOrder(), Qt::AscendingOrder);
    QCOMPARE(names(), (QStringList{"Summer notes.txt", "summary.pdf", "photo.jpg"}));
    // photo.jpg is the largest with 20480 bytes, after 1024 and 3072, so it ends in row 2 and
    // keeps its id.
    QCOMPARE(photo.row(), 2);
    QCOMPARE(model_->fileIdByIndex(photo), photoId);

    // An answer of another length (a file came or went meanwhile) is ignored.
    provider->handleSortedData(model_->rootDirectory(), 0, 0, Qt::AscendingOrder, {photoId});
    // The handler was called directly with one id against three rows, so its effect can be checked
    // at once. The count is still the 1 from the real sort.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(modelLog_->count("updateSorting is ignored due to logic error"), 1);
    QCOMPARE(names(), (QStringList{"Summer notes.txt", "summary.pdf", "photo.jpg"}));
}

void TestFileInfoListModel::addedAndRemoved() {
    QVERIFY(model_ && model_->isInitialized());
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    // Smaller than every other file, yet it stays the last row.
    QVERIFY(receiveFile(QStringLiteral("late.bin"), bytesOf(10, 4)) > 0);
    // Waits for one insertion signal, so the new file has to come in as an added row.
    QTRY_COMPARE_WITH_TIMEOUT(inserted.count(), 1, twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowCount(), 4, twocores::kWait);
    // At 10 bytes it would lead an ascending sort by size. New files are appended, and the order
    // is not worked out again.
    QCOMPARE(names().last(), QStringLiteral("late.bin"));
    // Listed while it was still being written: its size and sender follow once it is whole.
    const QModelIndex late = model_->index(3);
    // The index is read anew on each try. It keeps pointing at row 3 because no rows move in the
    // meantime.
    QTRY_COMPARE_WITH_TIMEOUT(
        late.data(int(FileInfoListModel::Role::SizeRole)).value<Int64>().value(), qint64(10),
        twocores::kWait);
    QCOMPARE(late.data(int(FileInfoListModel::Role::InitiatorIdRole)).value<Int64>().value(),
             bertContact_);
    const QString path = folder().path() + QStringLiteral("/late.bin");
    // Shows that the file is there before the removal, so its absence at the end means something.
    QVERIFY(containerHas(path));

    model_->remove({model_->index(3)});
    // remove() returns before anything has gone. The row is still counted here and leaves once the
    // removal is reported back.
    QCOMPARE(model_->rowCount(), 4);
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, twocores::kWait);
    QCOMPARE(names(), (QStringList{"Summer notes.txt", "summary.pdf", "photo.jpg"}));
    // The row's departure is not enough: the file itself must have left the container as well.
    QVERIFY(!containerHas(path));
}

QTEST_MAIN(TestFileInfoListModel)
#include "tst_fileinfolistmodel.moc"
