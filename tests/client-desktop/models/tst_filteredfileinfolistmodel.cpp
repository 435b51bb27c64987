/*
 * Drives a filtered proxy and its source model through one shared life: the first test function
 * creates both, and the later ones reuse them in whatever state they were left. Text goes in
 * through the proxy, whose child provider holds the timer and announces answers with its loaded
 * signal. The tests read rows back through the proxy and also hand it answers directly, to reach
 * cases that typing alone would not. Qt Test runs the slots in the order of their declaration, so
 * that order is part of the test.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>

#include "chatfilesfixture.h"
#include "int64.h"
#include "models/fileinfolistmodel.h"
#include "models/filteredfileinfolistmodel.h"
#include "models/filteredfileinfolistprovider.h"

// The filtered file list over a file list model of the chat folder of a real core, the peer
// program having sent three files: the name search at once, one repository request per burst of
// typing whose ids then decide, stale and empty answers, sizes, senders and container URLs.

using SelectType = FileInfoListModel::SelectType;

class TestFilteredFileInfoListModel : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void beforeTheSourceIsReady();
    void searchByNameThenByRepository();
    void rowOperations();

private:
    // Reads the names through the proxy, so only rows that pass the filter count. The result is
    // sorted by character code, capitals first: "Summer notes.txt" comes before "summary.pdf", and
    // expected lists must be written in that order.
    QStringList shown() const;
    // Searches the unfiltered source, so a file hidden by the filter is still found. Returns 0
    // when no row has the name.
    qint64 idOf(const QString& name) const;

    // The proxy reads from this model, so it is declared first and destroyed last.
    std::unique_ptr<FileInfoListModel> files_;
    std::unique_ptr<FilteredFileInfoListModel> filtered_;
};

void TestFilteredFileInfoListModel::initTestCase() {
    startWithChat();
    // A failed check inside a helper returns from that helper only; without this line the function
    // would go on with no chat.
    if (QTest::currentTestFailed()) return;
    // The three sizes differ and are summed again in rowOperations, so changing one here means
    // changing it there. The names matter too: two contain "sum" in some case, one does not.
    QVERIFY(receiveFile(QStringLiteral("summary.pdf"), bytesOf(3072, 1)) > 0);
    QVERIFY(receiveFile(QStringLiteral("photo.jpg"), bytesOf(20480, 2)) > 0);
    QVERIFY(receiveFile(QStringLiteral("Summer notes.txt"), bytesOf(1024, 3)) > 0);
}

void TestFilteredFileInfoListModel::cleanupTestCase() {
    // The proxy goes before its source, and both go before the client they were loaded through.
    filtered_.reset();
    files_.reset();
    stopClient();
}

QStringList TestFilteredFileInfoListModel::shown() const {
    QStringList names;
    for (int row = 0; row < filtered_->rowCount(); ++row)
        names << filtered_->index(row, 0).data(int(FileInfoListModel::Role::NameRole)).toString();
    names.sort();
    return names;
}

qint64 TestFilteredFileInfoListModel::idOf(const QString& name) const {
    for (int row = 0; row < files_->rowCount(); ++row) {
        const QModelIndex index = files_->index(row);
        if (index.data(int(FileInfoListModel::Role::NameRole)).toString() == name)
            return files_->fileIdByIndex(index);
    }
    return 0;
}

void TestFilteredFileInfoListModel::beforeTheSourceIsReady() {
    files_ = std::make_unique<FileInfoListModel>();
    filtered_ = std::make_unique<FilteredFileInfoListModel>();
    // Each tester is a child of the model it watches and is deleted with it. In Fatal mode an
    // inconsistent signal or index aborts the run at once.
    new QAbstractItemModelTester(
        files_.get(), QAbstractItemModelTester::FailureReportingMode::Fatal, files_.get());
    new QAbstractItemModelTester(
        filtered_.get(), QAbstractItemModelTester::FailureReportingMode::Fatal, filtered_.get());
    QCOMPARE(filtered_->objectName(), QStringLiteral("FilteredFileInfoListModel"));
    QVERIFY(!filtered_->dynamicSortFilter());
    // With no source the text is not taken: filterString stays empty instead of keeping "sum" for
    // later.
    filtered_->setFilterString(QStringLiteral("sum"));
    QCOMPARE(filtered_->filterString(), QString());
    QCOMPARE(filtered_->totalSize().value(), qint64(0));
    QVERIFY(!filtered_->initiatorId(QModelIndex()).isValid());

    filtered_->setSourceModel(files_.get());
    QCOMPARE(filtered_->fileInfoListModel(), files_.get());
    // Not a file list: the file list stays.
    QStringListModel other;
    filtered_->setSourceModel(&other);
    QCOMPARE(filtered_->sourceModel(), files_.get());
    // Not loaded yet.
    filtered_->setFilterString(QStringLiteral("sum"));
    QCOMPARE(filtered_->filterString(), QString());

    // Loading finishes only after the event loop has run, hence the wait. The two refused texts
    // left no filter behind, so all three rows show.
    files_->setRootDirectory(folder());
    QTRY_VERIFY_WITH_TIMEOUT(files_->isInitialized(), twocores::kWait);
    QCOMPARE(filtered_->rowCount(), 3);
}

void TestFilteredFileInfoListModel::searchByNameThenByRepository() {
    // The models come from the previous test function; run alone, this one stops here instead of
    // using a null pointer.
    QVERIFY(files_ && files_->isInitialized());
    // The provider and its timer are reached as child objects, so this depends on the parent chain
    // proxy, provider, timer.
    auto* provider = filtered_->findChild<FilteredFileInfoListProvider*>();
    QVERIFY(provider);
    auto* timer = provider->findChild<QTimer*>();
    QVERIFY(timer);
    QSignalSpy fired(timer, &QTimer::timeout);
    QSignalSpy loaded(provider, &FilteredFileInfoListProvider::loaded);

    // Each keystroke filters the names at once, in any case; one request follows the burst.
    filtered_->setFilterString(QStringLiteral("S"));
    // No event loop has run since the text was set, so this result can come from the names only.
    // "photo.jpg" has no "s" and drops out.
    QCOMPARE(shown(), (QStringList{"Summer notes.txt", "summary.pdf"}));
    QVERIFY(timer->isActive());
    filtered_->setFilterString(QStringLiteral("SU"));
    filtered_->setFilterString(QStringLiteral("sum"));
    QCOMPARE(filtered_->filterString(), QStringLiteral("sum"));
    QCOMPARE(shown(), (QStringList{"Summer notes.txt", "summary.pdf"}));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, twocores::kWait);
    // Three texts were set, but the timer ran out once: each change restarts the wait instead of
    // adding a request.
    QCOMPARE(fired.count(), 1);
    // The third argument of loaded carries the ids. Both lists are sorted because the order of the
    // answer does not matter.
    QList<qint64> ids = loaded.first().at(2).value<QList<qint64>>();
    std::sort(ids.begin(), ids.end());
    QList<qint64> expected{idOf("summary.pdf"), idOf("Summer notes.txt")};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(ids, expected);
    QCOMPARE(shown(), (QStringList{"Summer notes.txt", "summary.pdf"}));

    // The ids decide alone, whatever the names say.
    const QUrl root = files_->rootDirectory();
    // The text is still "sum", which "photo.jpg" does not contain, so its showing proves that the
    // ids override the names.
    filtered_->setVisibleFileInfos(root, SelectType::All, {idOf("photo.jpg")});
    QCOMPARE(shown(), QStringList{"photo.jpg"});
    // Another folder's ids change nothing.
    filtered_->setVisibleFileInfos(AppUtils::getContainerChatDirectory(chat_ + 1), SelectType::All,
                                   {idOf("summary.pdf")});
    QCOMPARE(shown(), QStringList{"photo.jpg"});
    // An empty answer leaves the name search in force.
    filtered_->setVisibleFileInfos(root, SelectType::All, {});
    QCOMPARE(shown(), (QStringList{"Summer notes.txt", "summary.pdf"}));
    // An answer for an older text is dropped.
    provider->handleResult(root, 0, QStringLiteral("su"), {idOf("photo.jpg")});
    // The current text is "sum", not "su", so the provider does not even emit loaded.
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(shown(), (QStringList{"Summer notes.txt", "summary.pdf"}));

    // Clearing the text shows every row and still asks once.
    filtered_->setFilterString(QString());
    QCOMPARE(filtered_->rowCount(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 2, twocores::kWait);
    QCOMPARE(filtered_->rowCount(), 3);
}

void TestFilteredFileInfoListModel::rowOperations() {
    QVERIFY(files_ && files_->isInitialized());
    // Relies on the previous function having cleared the text.
    QCOMPARE(filtered_->rowCount(), 3);
    // The total covers the rows shown: 24576 bytes for all three, then 1024 once only the notes
    // are left.
    QCOMPARE(filtered_->totalSize().value(), qint64(3072 + 20480 + 1024));

    filtered_->setFilterString(QStringLiteral("notes"));
    QCOMPARE(filtered_->rowCount(), 1);
    const QModelIndex notes = filtered_->index(0, 0);
    QCOMPARE(filtered_->totalSize().value(), qint64(1024));
    QCOMPARE(filtered_->initiatorId(notes).value<Int64>().value(), bertContact_);
    // The index belongs to the proxy, and the URL is taken now because the index is of no use once
    // its row is removed.
    const QVariantList paths = filtered_->filePathList({notes});
    QCOMPARE(paths.size(), 1);
    const QUrl url = paths.first().toUrl();
    QCOMPARE(url.scheme(), QStringLiteral("container"));
    // path() returns decoded text, so the space in the name is compared as a space, not as %20.
    QCOMPARE(url.path(), QStringLiteral("/.chats/%1/Summer notes.txt").arg(chat_));

    QSignalSpy removed(files_.get(), &QAbstractItemModel::rowsRemoved);
    filtered_->remove({notes});
    // Removal completes later, so the source's own signal is awaited. The filter "notes" matched
    // just this file, which leaves the proxy empty while the source keeps two rows.
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, twocores::kWait);
    QCOMPARE(files_->rowCount(), 2);
    QCOMPARE(filtered_->rowCount(), 0);
    QVERIFY(!containerHas(url.path()));
}

QTEST_MAIN(TestFilteredFileInfoListModel)
#include "tst_filteredfileinfolistmodel.moc"
