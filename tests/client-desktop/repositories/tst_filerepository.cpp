/*
 * Checks what the repository hands its callers, first with null collaborators and then against a
 * running core. A request takes a delegate made of a context object and a lambda, and its answer
 * may come after the call has returned, so each test gathers answers in local containers and polls
 * them with the QTRY macros. In receivedFiles the facade made from api_ is the second view of the
 * same folder: it is called through onCoreThread, while the repository is called directly. The
 * file object caught from the first signal is carried through the later listings, the filter, the
 * thumbnail and the removal.
 */
#include <QSignalSpy>
#include <QtTest>

#include "chatfilesfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "registry.h"
#include "repositories/filerepository.h"
#include "threadspy.h"
#include "utils/apputils.h"

// The file repository without a core (the chat folder's URL, image descriptors, the plain-name
// rule of removals, every request answered at once, empty, with its arguments repeated), then
// the composition root's over a real core signed in to the stand-in as anna, receiving files
// from the peer program as bert: events, listings, thumbnails and removal. The steps run in
// order over one core.

class TestFileRepository : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    // QtTest calls this after the last test even when one has failed, so the client is taken down
    // on every path, including the early return in receivedFiles.
    void cleanupTestCase() { stopClient(); }

    void chatDirectory();
    void imageDescriptors();
    void plainNamesOnly_data();
    void plainNamesOnly();
    void withoutApiAnswersEmpty();
    void receivedFiles();

private:
    // Looked up anew on each call and not stored, so no pointer is left over once the client is
    // gone. receivedFiles uses it only after startWithChat().
    IFileRepository* repository() { return Registry::objectAs<IFileRepository>(); }
};

// The URL has one slash after the scheme, so the host stays empty and the chat id sits in the
// path: 42 gives the path /.chats/42. receivedFiles passes path() alone to the facade, which would
// lose any part that ended up in the host.
void TestFileRepository::chatDirectory() {
    const QUrl url = FileRepository::makeContainerChatDirectory(42);
    QCOMPARE(url.toString(), QStringLiteral("container:/.chats/42"));
    QCOMPARE(url.scheme(), FileRepository::getContainerFSScheme());
    QVERIFY(url.host().isEmpty());
    QCOMPARE(AppUtils::getContainerChatDirectory(42), url);
}

// Descriptors are kept by the repository itself, so null collaborators are enough. The braces give
// key, file name and resizes in that order, and registering returns the key.
void TestFileRepository::imageDescriptors() {
    FileRepository files(nullptr, nullptr);
    QCOMPARE(files.objectName(), QStringLiteral("FileRepository"));
    CoreApi::ResizeInfoForSend small;
    small.width = 90;
    // Two imports of one file name keep their own descriptors.
    QCOMPARE(files.registerImageDescriptor({"import-1", "/.chats/5/photo.jpg", {small}}),
             QStringLiteral("import-1"));
    files.registerImageDescriptor({"import-2", "/.chats/5/photo.jpg", {}});
    QCOMPARE(files.getImageDescriptor("import-1").resizes.size(), 1);
    QCOMPARE(files.getImageDescriptor("import-2").fileName, QStringLiteral("/.chats/5/photo.jpg"));
    // The same key again keeps the second.
    files.registerImageDescriptor({"import-1", "/.chats/5/other.jpg", {}});
    QCOMPARE(files.getImageDescriptor("import-1").fileName, QStringLiteral("/.chats/5/other.jpg"));
    QVERIFY(files.getImageDescriptor("import-1").resizes.isEmpty());
    // Unknown keys are empty; clearing the cache keeps the descriptors.
    QVERIFY(files.getImageDescriptor("never").key.isEmpty());
    files.clearCache();
    QCOMPARE(files.getImageDescriptor("import-2").key, QStringLiteral("import-2"));
    // A descriptor stays until it is removed by its key. Looking up a removed key gives a default
    // descriptor and no failure, so an empty key is how a caller recognises absence.
    files.unregisterImageDescriptor("import-2");
    QVERIFY(files.getImageDescriptor("import-2").key.isEmpty());
}

// An empty expected path means that the name is refused. What is accepted is a single path
// component, which is appended to the folder unchanged.
void TestFileRepository::plainNamesOnly_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "trail.gpx"
                           << "/.chats/7/trail.gpx";
    // Begins with the two dots of the parent folder but is an ordinary name, so the rule has to
    // compare whole names and not prefixes.
    QTest::newRow("dots inside") << "..hidden"
                                 << "/.chats/7/..hidden";
    QTest::newRow("subfolder") << "a/b"
                               << "";
    QTest::newRow("parent") << ".."
                            << "";
    QTest::newRow("itself") << "."
                            << "";
    QTest::newRow("empty") << ""
                           << "";
    // Joined without the rule, /.chats/7/../../x would resolve to /x, outside the chat's folder.
    QTest::newRow("escaping") << "../../x"
                              << "";
}

void TestFileRepository::plainNamesOnly() {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(FileRepository::filePathIn(QStringLiteral("/.chats/7"), name), path);
}

void TestFileRepository::withoutApiAnswersEmpty() {
    FileRepository files(nullptr, nullptr);
    QVERIFY(!files.getFileInfoById(0));
    // Compares two pointers, so the second lookup of id 3 has to give the same object as the
    // first.
    QCOMPARE(files.getFileInfoById(3), files.getFileInfoById(3));
    const QUrl folder = FileRepository::makeContainerChatDirectory(9);
    // One list for all four delegates, so the positions below also check that answers come in the
    // order of the requests. The lambdas hold it by reference, which is why the wait for four
    // entries has to finish before the function returns.
    QList<QVariantList> answers;
    files.requestFileThumbnail(
        11, Delegate<qint64, QByteArray>(&files, [&](qint64 id, QByteArray bytes) {
            answers.append({id, bytes});
        }));
    files.requestFileInfoList(
        folder, 1, 3, Qt::AscendingOrder,
        IFileRepository::FileInfoListAnswer(
            &files, [&](QUrl url, int select, int sort, Qt::SortOrder order,
                        QList<CoreApi::FileInfo> records) {
                // The sort order is stored as an int here and in the expected list, so that both
                // sides compare as plain numbers.
                answers.append({url, select, sort, int(order), records.size()});
            }));
    files.requestSortedFileInfoIdList(
        folder, 2, 1, Qt::DescendingOrder,
        IFileRepository::SortedIdListAnswer(
            &files, [&](QUrl url, int select, int sort, Qt::SortOrder order, QList<qint64> ids) {
                answers.append({url, select, sort, int(order), ids.size()});
            }));
    files.requestFilteredFileInfoIdList(
        folder, 0, QStringLiteral("tra"),
        IFileRepository::FilteredIdListAnswer(
            &files, [&](QUrl url, int select, QString filter, QList<qint64> ids) {
                answers.append({url, select, filter, ids.size()});
            }));
    // Takes no delegate, so it adds nothing to the list: the count stays at four, and the call
    // only has to return without a core.
    files.requestRemoveFiles(folder, {1, 2});
    QTRY_COMPARE(answers.size(), 4);
    QCOMPARE(answers.at(0), (QVariantList{11LL, QByteArray()}));
    QCOMPARE(answers.at(1), (QVariantList{folder, 1, 3, int(Qt::AscendingOrder), 0}));
    QCOMPARE(answers.at(2), (QVariantList{folder, 2, 1, int(Qt::DescendingOrder), 0}));
    QCOMPARE(answers.at(3), (QVariantList{folder, 0, QStringLiteral("tra"), 0}));
}

void TestFileRepository::receivedFiles() {
    startWithChat();
    // A failed check inside a helper returns from the helper alone, so the caller has to ask
    // before it uses what the helper should have set up.
    if (QTest::currentTestFailed()) return;
    QVERIFY(repository());
    QCOMPARE(repository()->parent(), client_.get());

    // The first file makes the chat's folder; the facade reports files of its current folder.
    QVERIFY(receiveFile(QStringLiteral("route.gpx"), bytesOf(3000, 5)) > 0);
    const QUrl folder = AppUtils::getContainerChatDirectory(chat_);
    const std::shared_ptr<CoreApi::FilesGeneratedInterface> files = api_->createFilesManager();
    onCoreThread([&] { QVERIFY(files->setCurrentPath(folder.path())); });

    // Made after route.gpx has arrived and before summit.bin is sent, so the one expected signal
    // belongs to the second file.
    QSignalSpy added(repository(), &IFileRepository::fileAdded);
    const qint64 message = receiveFile(QStringLiteral("summit.bin"), bytesOf(5000, 5));
    QVERIFY(message > 0);
    QTRY_COMPARE_WITH_TIMEOUT(added.count(), 1, twocores::kWait);
    // Kept to the end of the test: its id selects the record in later answers, and the removal has
    // to report this very object.
    const auto file = added.first().first().value<QSharedPointer<FileInfo>>();
    QVERIFY(file->isLoaded());
    QCOMPARE(file->getName(), QStringLiteral("summit.bin"));
    // Added as the download begins: the facade's record holds the size and the message once it
    // lists the folder again.
    onCoreThread([&] { QVERIFY(files->setCurrentPath(folder.path())); });
    // Zero differs from the expected 5000, so the wait cannot succeed before the answer has come.
    // The request is sent once and only the variable is polled, hence the folder is listed again
    // beforehand.
    qint64 listedSize = 0;
    qint64 listedMessage = 0;
    repository()->requestFileInfoList(
        folder, 0, 3, Qt::DescendingOrder,
        IFileRepository::FileInfoListAnswer(
            this, [&](QUrl, int, int, Qt::SortOrder, QList<CoreApi::FileInfo> list) {
                for (const CoreApi::FileInfo& r : list) {
                    if (r.id != file->getId()) continue;
                    listedSize = r.size;
                    listedMessage = r.messageId;
                }
            }));
    QTRY_COMPARE_WITH_TIMEOUT(listedSize, qint64(5000), twocores::kWait);
    QCOMPARE(listedMessage, message);

    // Listings, both orders, records and ids alike.
    QList<QVariantList> lists;
    // Each call adds two entries, records first and ids second. Ascending then descending gives
    // positions 0 and 1 for the first order, 2 and 3 for the other.
    const auto records = [&](Qt::SortOrder order) {
        repository()->requestFileInfoList(
            folder, 0, 3, order,
            IFileRepository::FileInfoListAnswer(
                this, [&](QUrl, int, int, Qt::SortOrder, QList<CoreApi::FileInfo> list) {
                    QVariantList ids;
                    for (const CoreApi::FileInfo& r : list) ids << r.id;
                    lists << ids;
                }));
        repository()->requestSortedFileInfoIdList(
            folder, 0, 3, order,
            IFileRepository::SortedIdListAnswer(
                this, [&](QUrl, int, int, Qt::SortOrder, QList<qint64> list) {
                    QVariantList ids;
                    for (const qint64 id : list) ids << id;
                    lists << ids;
                }));
    };
    records(Qt::AscendingOrder);
    records(Qt::DescendingOrder);
    QTRY_COMPARE_WITH_TIMEOUT(lists.size(), 4, twocores::kWait);
    QCOMPARE(lists.at(0).size(), 2);
    QCOMPARE(lists.at(0), lists.at(1));
    QCOMPARE(lists.at(2), lists.at(3));
    // With two files, [a, b] has to become [b, a]; a repository that ignored the order argument
    // would fail here.
    QVariantList reversed = lists.at(2);
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(lists.at(0), reversed);
    QVERIFY(lists.at(0).contains(file->getId()));

    // The start value is neither an empty answer nor the expected id, so a failure shows whether
    // an answer came at all.
    QList<qint64> filtered{-1};
    repository()->requestFilteredFileInfoIdList(
        folder, 0, QStringLiteral("summ"),
        IFileRepository::FilteredIdListAnswer(
            this, [&](QUrl, int, QString, QList<qint64> ids) { filtered = ids; }));
    QTRY_COMPARE_WITH_TIMEOUT(filtered, QList<qint64>{file->getId()}, twocores::kWait);

    // Read from the facade itself, so the test makes no assumption about whether this file has a
    // thumbnail; an empty one has to come through as empty.
    QByteArray expected;
    onCoreThread([&] { expected = files->getThumbnailById(file->getId()); });
    QVariantList thumbnail;
    repository()->requestFileThumbnail(
        file->getId(), Delegate<qint64, QByteArray>(this, [&](qint64 id, QByteArray bytes) {
            thumbnail = {id, bytes};
        }));
    QTRY_COMPARE_WITH_TIMEOUT(thumbnail, (QVariantList{file->getId(), expected}), twocores::kWait);

    // A change touching the order.
    QSignalSpy changed(repository(), &IFileRepository::fileInfoDataChanged);
    QSignalSpy resort(repository(), &IFileRepository::sortInvalidated);
    // Both signals write to one list, because two separate spies could not tell which came first.
    // The data change has to be announced before the sort is declared invalid.
    QStringList order;
    connect(repository(), &IFileRepository::fileInfoDataChanged, this, [&] { order << "changed"; });
    connect(repository(), &IFileRepository::sortInvalidated, this, [&] { order << "sort"; });
    onCoreThread([&] { emit files->callbackFileWithIdChanged(file->getId(), true); });
    QTRY_COMPARE_WITH_TIMEOUT(order, (QStringList{"changed", "sort"}), twocores::kWait);

    // An unknown id in front does not stop the removal.
    QSignalSpy removed(repository(), &IFileRepository::fileRemoved);
    repository()->requestRemoveFiles(folder, {987654, file->getId()});
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, twocores::kWait);
    QCOMPARE(removed.first().first().value<QSharedPointer<FileInfo>>(), file);
}

QTEST_MAIN(TestFileRepository)
#include "tst_filerepository.moc"
