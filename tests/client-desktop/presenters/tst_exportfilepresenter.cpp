/*
 * Exports files from a core's container to temporary folders through ExportFilePresenter and
 * compares the bytes on disk with those that were sent or imported. The setup receives three small
 * files into the chat and imports a large one, which the cancelling step needs; the later steps
 * only read them. Each step makes its own presenter and target folder, starts an export, waits for
 * exportFinished and then checks files, counters and errors. Because the presenter's counters add
 * up over successive packs, a fresh presenter is what lets a step expect them to start from 0.
 */
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "chatfilesfixture.h"
#include "presenters/exportfilepresenter.h"
#include "services/containerfileservice.h"

// The export presenter over the container file service of a real core, the peer program having
// sent three files into the single chat: a pack to a folder, one file to a chosen name, names
// that must stay inside the folder, a missing file, cancelling and the refusals.

class TestExportFilePresenter : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }

    void exportsAPack();
    void exportsOneFileToAName();
    void refusals();
    void namesStayInTheFolder_data();
    void namesStayInTheFolder();
    void aMissingFileEndsTheTaskOnly();
    void cancelLeavesFinishedFiles();

private:
    // Builds the container: URL of a file the peer sent, in the chat's folder.
    QUrl chatFile(const QString& name) const;
    // Puts bytes straight into the container and returns the path they got there, or an empty
    // string if the import did not end in time.
    QString importBytes(const QString& folder, const QString& name, const QByteArray& bytes);
    static QByteArray read(const QString& path);
    // Hidden ones too, in code-point order.
    static QStringList filesIn(const QString& folder);

    ContainerFileService* service() { return client_->containerFileService(); }
    // File name to the bytes sent under it, the reference for each exported copy.
    QMap<QString, QByteArray> sent_;
    // Container path of the large file, used only when cancelling.
    QString big_;
};

void TestExportFilePresenter::initTestCase() {
    startWithChat();
    if (QTest::currentTestFailed()) return;
    sent_.insert(QStringLiteral("summary.pdf"), bytesOf(3072, 1));
    sent_.insert(QStringLiteral("photo.jpg"), bytesOf(20480, 2));
    sent_.insert(QStringLiteral("Summer notes.txt"), bytesOf(1024, 3));
    for (const QString& name : {"summary.pdf", "photo.jpg", "Summer notes.txt"})
        QVERIFY(receiveFile(name, sent_.value(name)) > 0);
    // 24 * 1024 * 1024 is 25165824 bytes, over a thousand times the largest chat file, so that its
    // export is still under way when the cancel comes.
    big_ = importBytes(QStringLiteral("/big"), QStringLiteral("big.bin"),
                       bytesOf(24 * 1024 * 1024, 9));
    QVERIFY(!big_.isEmpty());
}

QUrl TestExportFilePresenter::chatFile(const QString& name) const {
    QUrl url;
    url.setScheme(QStringLiteral("container"));
    // DecodedMode takes the name literally. In the default mode a '#' or '?' would not stay an
    // ordinary character of the path, and a percent sequence would be read as an encoded
    // character.
    url.setPath(folder().path() + QLatin1Char('/') + name, QUrl::DecodedMode);
    return url;
}

QString TestExportFilePresenter::importBytes(const QString& folder, const QString& name,
                                             const QByteArray& bytes) {
    // Listens before the request is made, so that an early answer is not missed.
    QSignalSpy finished(service(), &IContainerFileService::importFinished);
    ImportSource source;
    source.data = bytes;
    source.fileName = name;
    ImportDestination destination;
    destination.containerPath = folder;
    const qint64 id = service()->requestImportFile(source, destination, 0, false);
    const auto done = [&] {
        // Goes by the id of this request, so the end of another import is not taken for it.
        for (const QList<QVariant>& values : finished)
            if (values.value(0).toLongLong() == id) return values.value(1).toString();
        return QString();
    };
    // An import that never ends reads as an empty result.
    (void)QTest::qWaitFor([&] { return !done().isEmpty(); }, twocores::kWait);
    return done();
}

QByteArray TestExportFilePresenter::read(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty, which differs from the non-empty bytes the
    // steps expect.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TestExportFilePresenter::filesIn(const QString& folder) {
    // Without Hidden, a name such as "..%2e.txt" would be left out on Unix, where a leading dot
    // hides a file.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // QString's own order puts capitals first, so "Summer notes.txt" comes before "summary.pdf"
    // whatever the locale.
    std::sort(names.begin(), names.end());
    return names;
}

void TestExportFilePresenter::exportsAPack() {
    QTemporaryDir target;
    ExportFilePresenter presenter;
    // Shares the service with the first presenter but starts nothing.
    ExportFilePresenter bystander;
    QSignalSpy total(&presenter, &ExportFilePresenter::totalFileCountChanged);
    QSignalSpy number(&presenter, &ExportFilePresenter::currentFileCountChanged);
    QSignalSpy finished(&presenter, &ExportFilePresenter::exportFinished);
    QSignalSpy errors(&presenter, &ExportFilePresenter::exportError);
    QStringList names;
    connect(&presenter, &ExportFilePresenter::currentFileNameChanged, this,
            [&](const QString& name) { names << name; });

    const QStringList order{"summary.pdf", "photo.jpg", "Summer notes.txt"};
    QVariantList pack;
    for (const QString& name : order) pack << chatFile(name);
    presenter.startExport(pack, QUrl::fromLocalFile(target.path()));
    // The total is known as soon as startExport returns and was signalled once for each file
    // added. No file has ended yet, so the number is still 0.
    QCOMPARE(presenter.totalFileCount(), 3);
    QCOMPARE(total.count(), 3);
    QCOMPARE(presenter.currentFileNumber(), 0);
    // A second start during a pack is refused as a whole: one "Busy" error, and the totals and
    // files below stay those of the first pack.
    presenter.startExport(pack, QUrl::fromLocalFile(target.path()));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Busy"));

    QVERIFY(finished.wait(twocores::kWait));
    QCOMPARE(finished.count(), 1);
    // Still the one refusal from above; the running pack added no error of its own.
    QCOMPARE(errors.count(), 1);
    QList<int> numbers;
    for (const QList<QVariant>& values : number) numbers << values.first().toInt();
    QCOMPARE(numbers, (QList<int>{1, 2, 3}));
    QCOMPARE(names, order);
    QCOMPARE(presenter.currentFileProgress(), 1.0);
    for (const QString& name : order)
        QCOMPARE(read(QDir(target.path()).filePath(name)), sent_[name]);
    // Nothing besides the three files is left in the folder.
    QCOMPARE(filesIn(target.path()).size(), 3);
    // Another presenter's tasks move nothing here.
    QCOMPARE(bystander.totalFileCount(), 0);
    QCOMPARE(bystander.currentFileProgress(), 0.0);
    QCOMPARE(bystander.currentFileName(), QString());
}

void TestExportFilePresenter::exportsOneFileToAName() {
    QTemporaryDir target;
    ExportFilePresenter presenter;
    QSignalSpy finished(&presenter, &ExportFilePresenter::exportFinished);
    const QString destination = target.filePath(QStringLiteral("copy of photo.jpg"));
    // A single value instead of a list: here the destination is the full name of the new file, not
    // a folder to put it in.
    presenter.startExport(QVariant(chatFile(QStringLiteral("photo.jpg"))),
                          QUrl::fromLocalFile(destination));
    QCOMPARE(presenter.totalFileCount(), 1);
    QVERIFY(finished.wait(twocores::kWait));
    QCOMPARE(read(destination), sent_.value(QStringLiteral("photo.jpg")));
}

void TestExportFilePresenter::refusals() {
    ExportFilePresenter presenter;
    QSignalSpy errors(&presenter, &ExportFilePresenter::exportError);
    // An empty list is refused at once, without an exportFinished to wait for.
    presenter.startExport(QVariantList(), QUrl::fromLocalFile(QDir::tempPath()));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Nothing to export"));
    QCOMPARE(presenter.totalFileCount(), 0);
}

void TestExportFilePresenter::namesStayInTheFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asText");
    QTest::newRow("fragment and query marks") << "a#b?.txt" << false;
    QTest::newRow("fragment and query marks as text") << "a#b?.txt" << true;
    // Decoded once too often, this name would turn into "....txt", as %2e stands for a dot; the
    // exported file must keep the percent sequence.
    QTest::newRow("encoded dots") << "..%2e.txt" << false;
    QTest::newRow("encoded dots as text") << "..%2e.txt" << true;
}

void TestExportFilePresenter::namesStayInTheFolder() {
    QFETCH(QString, name);
    QFETCH(bool, asText);
    const QByteArray bytes = bytesOf(700, name.size());
    // A folder for each form, "/names-0" for the URL and "/names-1" for the text, as both rows
    // import the same name and the container path must come back unchanged.
    const QString containerFolder = QStringLiteral("/names-%1").arg(int(asText));
    const QString path = importBytes(containerFolder, name, bytes);
    QCOMPARE(path, containerFolder + QLatin1Char('/') + name);
    QTemporaryDir outer;
    // The target is one level down, so that a name climbing out of it would land in outer, which
    // is checked to hold no files at the end.
    const QString folder = outer.filePath(QStringLiteral("inner"));
    QVERIFY(QDir().mkpath(folder));

    ExportFilePresenter presenter;
    QSignalSpy finished(&presenter, &ExportFilePresenter::exportFinished);
    QUrl url;
    url.setScheme(QStringLiteral("container"));
    url.setPath(path, QUrl::DecodedMode);
    // The presenter takes a container path both as plain text and as a URL. Text must not be
    // parsed as a URL, or everything from '#' on would be cut off.
    presenter.startExport(QVariantList{asText ? QVariant(path) : QVariant(url)},
                          QUrl::fromLocalFile(folder));
    QVERIFY(finished.wait(twocores::kWait));
    QCOMPARE(filesIn(folder), QStringList{name});
    QCOMPARE(read(QDir(folder).filePath(name)), bytes);
    QCOMPARE(filesIn(outer.path()), QStringList());
}

void TestExportFilePresenter::aMissingFileEndsTheTaskOnly() {
    QTemporaryDir target;
    ExportFilePresenter presenter;
    QSignalSpy finished(&presenter, &ExportFilePresenter::exportFinished);
    QSignalSpy errors(&presenter, &ExportFilePresenter::exportError);
    // Nothing was ever stored under this path. It stands in the middle of the pack to show that
    // the file after it is still exported.
    QUrl gone;
    gone.setScheme(QStringLiteral("container"));
    gone.setPath(QStringLiteral("/vanished/photo.jpg"));
    presenter.startExport(QVariantList{chatFile(QStringLiteral("summary.pdf")), gone,
                                       chatFile(QStringLiteral("Summer notes.txt"))},
                          QUrl::fromLocalFile(target.path()));
    QVERIFY(finished.wait(twocores::kWait));
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().first().toString(), QStringLiteral("Unable to export photo.jpg"));
    // The failed file counts as dealt with, so the number reaches 3 although only two files were
    // written.
    QCOMPARE(presenter.currentFileNumber(), 3);
    QCOMPARE(filesIn(target.path()), (QStringList{"Summer notes.txt", "summary.pdf"}));

    // The pack has ended: the next one is taken.
    presenter.startExport(QVariantList{chatFile(QStringLiteral("photo.jpg"))},
                          QUrl::fromLocalFile(target.path()));
    QCOMPARE(errors.count(), 1);
    // The counters go on from the first pack: 3 + 1 gives a total of 4, and the number moves from
    // 3 to 4.
    QCOMPARE(presenter.totalFileCount(), 4);
    QVERIFY(finished.wait(twocores::kWait));
    QCOMPARE(presenter.currentFileNumber(), 4);
    QCOMPARE(read(target.filePath(QStringLiteral("photo.jpg"))), sent_.value("photo.jpg"));
}

void TestExportFilePresenter::cancelLeavesFinishedFiles() {
    QTemporaryDir target;
    ExportFilePresenter presenter;
    QSignalSpy finished(&presenter, &ExportFilePresenter::exportFinished);
    QSignalSpy serviceFinished(service(), &IContainerFileService::exportFileByPathFinished);
    QSignalSpy serviceCanceled(service(), &IContainerFileService::exportFileByPathCanceled);
    connect(&presenter, &ExportFilePresenter::currentFileCountChanged, this, [&](int number) {
        // The number reaches 2 once two files have ended, which leaves only the large one to
        // cancel. Cancelling from inside the signal also shows that the presenter copes with being
        // called back at that point.
        if (number == 2) presenter.cancelExport();
    });
    QUrl big;
    big.setScheme(QStringLiteral("container"));
    big.setPath(big_);
    presenter.startExport(QVariantList{chatFile(QStringLiteral("summary.pdf")),
                                       chatFile(QStringLiteral("Summer notes.txt")), big},
                          QUrl::fromLocalFile(target.path()));
    QVERIFY(finished.wait(twocores::kWait));
    // The service reports two files done and one cancelled, so the cancel reached the running task
    // and was not just noted by the presenter.
    QCOMPARE(serviceFinished.count(), 2);
    QCOMPARE(serviceCanceled.count(), 1);
    // A cancelled file counts as ended too, as a failed one does.
    QCOMPARE(presenter.currentFileNumber(), 3);
    // Both finished files stay, and no partial big.bin is left beside them.
    QCOMPARE(filesIn(target.path()), (QStringList{"Summer notes.txt", "summary.pdf"}));
}

QTEST_MAIN(TestExportFilePresenter)
#include "tst_exportfilepresenter.moc"
