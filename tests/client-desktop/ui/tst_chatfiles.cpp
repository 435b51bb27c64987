/*
 * Drives a running client through clicks, keys and evaluated JavaScript, then checks both what the
 * dialog shows and what lands on disk. The slots share one session and one open dialog and run in
 * declaration order, so state passes from one to the next: the two files selected in the first
 * overwrite test stay selected until the delete test removes them. Helpers in the class turn
 * dialog expressions into strings, names and sizes. The export tests give the save dialogs a
 * chosen path directly, except the one that works the real folder chooser. Waits poll for a state,
 * because the program works asynchronously to the test.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include "entries/messageentry.h"
#include "models/fileinfolistmodel.h"
#include "sendfilesfixture.h"

// The files and media of alice's chat with bob in the real program, after alice sent two
// pictures and a PDF through the send dialog: the summary, sorting, searching, selecting,
// exporting one file (over another too) and several (replacing files already there only once
// the export is done, a cancel leaving them as they were, a folder that takes no file, into a
// folder typed into the real chooser), deleting, and a file of bob's downloaded while the list
// shows, screenshots kept.

using namespace uitest;

class TestChatFiles : public QObject, public SendFilesFixture {
    Q_OBJECT
private slots:
    // Qt Test calls the private slots in the order declared here, so moving one changes what the
    // later ones find. A slot that starts by checking for two selected files fails there when run
    // alone by name, since nothing has selected them.
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void summaryCountsTheFiles();
    void sortingBySizeDisablesTheChoice();
    void searchFindsThePdf();
    void savingOneFileWritesItsBytes_data();
    void savingOneFileWritesItsBytes();
    void overwritingReplacesOnlyAfterTheExport();
    void cancelledOverwriteKeepsTheOldFiles();
    void exportErrorStaysShown();
    void overwriteInAFolderThatTakesNoFileShowsTheError();
    void typedFolderTakesTheFiles();
    void deletingTwoAsksAndRemovesBoth();
    void fileReceivedWhileShownShowsItsSize();

private:
    QString dialog(const QString& expression) {
        return driver_->eval(
            QStringLiteral("(function(){ var d = DialogStack.currentStackableDialog;"
                           " if (!d) return '<none>'; return (%1) })()")
                .arg(expression));
    }
    // Reads the names from the row items in the order shown, not from the model, so it checks what
    // the list displays. They travel as one comma-joined string, so a file name used in these
    // tests must hold no comma. SkipEmptyParts makes an empty list come back empty instead of
    // holding one empty name.
    QStringList names() {
        return dialog(
                   "(function(){ var l = d.fileList, r = [];"
                   " for (var i = 0; i < l.count; ++i) r.push(l.itemAtIndex(i).fileName);"
                   " return r.join(',') })()")
            .split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    // The row moves with sorting and with arrivals, so callers look it up right before use. It is
    // -1 when the name is not listed.
    int rowOf(const QString& name) { return names().indexOf(name); }
    // Sizes in bytes in the order of the filtered model, read through SizeRole instead of the
    // formatted text in the rows. The role number is passed from the C++ enum, so the script holds
    // no copy of it.
    QList<qint64> sizes() {
        QList<qint64> list;
        const QStringList texts =
            dialog(QStringLiteral("(function(){ var m = d.fileList.filteredModel, r = [];"
                                  " for (var i = 0; i < m.rowCount(); ++i)"
                                  "   r.push(String(m.data(m.index(i, 0), %1)));"
                                  " return r.join(',') })()")
                       .arg(int(FileInfoListModel::Role::SizeRole)))
                .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& text : texts) list << text.toLongLong();
        return list;
    }
    // Succeeds when the export dialog exists and is hidden. While it has not been created the
    // expression gives null or undefined, not false, so the wait goes on instead of taking "no
    // dialog yet" for "export done".
    bool waitForExportClosed() {
        return QTest::qWaitFor(
            [&] {
                return dialog("d.saveDialogs.exportDialog && d.saveDialogs.exportDialog.visible") ==
                       QLatin1String("false");
            },
            30000);
    }
    // A file that cannot be opened reads as <missing>, which keeps it apart from an empty file in
    // comparisons and in failure messages.
    static QByteArray read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Replaces what the file held and reports a short write as failure. The file is closed and
    // flushed when the function returns, so the program sees the full content.
    static bool write(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // A folder no new file can go into: read-only for a user, immutable for root, whom the
    // permissions do not stop. False when this file system cannot do that.
    static bool setFolderLocked(const QString& path, bool locked) {
        // For an ordinary user, taking away the write permission stops files from being created,
        // renamed or removed in the folder, while reading and entering it still work.
        if (::geteuid() != 0) {
            return QFile::setPermissions(
                path, locked ? QFile::ReadOwner | QFile::ExeOwner
                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Inode flags are changed through an open descriptor, and reading rights are enough to
        // open it. Setting the immutable flag needs a capability that root may lack, for example
        // in a container; the ioctl then fails and the caller skips its test.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        // Only the immutable bit changes, so other flags on the folder survive. If reading the
        // flags failed, done is already false and the next line does not write the made-up value
        // back.
        flags = locked ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    // 9 bytes of header and 5000 of filler, 5009 in total. The exports are compared with it byte
    // for byte, and the last test builds a longer file from it.
    QByteArray pdf_ = QByteArray("%PDF-1.4\n") + QByteArray(5000, 'p');
};

void TestChatFiles::initTestCase() {
    // A failed check inside the fixture returns from the fixture's function alone, so the failure
    // has to be tested for here before going on.
    startMainWindowFixture(QStringLiteral("tst_chatfiles"));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
    QVERIFY(startChatWithBob());
    QVERIFY(writePng("red.png", 300, 200, Qt::red));
    QVERIFY(writePng("green.png", 40, 40, Qt::green));
    QVERIFY(writeFile("terms.pdf", pdf_));
    QVERIFY(openSendDialog({"red.png", "green.png", "terms.pdf"}));
    QVERIFY(driver_->click(QStringLiteral("dragAndDropSend")));
    QVERIFY2(QTest::qWaitFor([&] { return harness("o.finished") == "true"; }, 60000), output());
    QVERIFY(bobHasMessages(4));
    // The send dialog's harness is done with once bob has the messages; from here on the tests
    // work in the main window and the dialog it opens.
    removeHarness();
    on(QStringLiteral("mainwindow"),
       QStringLiteral(
           "(function(){ o.openChatFilesAndMedia("
           "o.chatsPanelStack.chatsPanel.chatList.itemAtIndex(1).chatId); return 1 })()"));
    // Both waits matter: the dialog can be on the stack before its list is filled, and the tests
    // that follow count on three rows.
    QTRY_COMPARE_WITH_TIMEOUT(dialog("d.objectName"), QStringLiteral("filesAndMediaDialog"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog("d.fileList.count"), QStringLiteral("3"), 30000);
}

void TestChatFiles::summaryCountsTheFiles() {
    // The list comes newest first by itself: opening asks for no order it cannot take yet.
    QVERIFY2(!driver_->output().contains(QLatin1String("sort is ignored")),
             qPrintable(driver_->output().right(3000)));
    // This runs before the sorting test, as it checks the order the dialog starts with.
    QCOMPARE(dialog(QStringLiteral("d.sourceModel.sortType === %1"
                                   " && d.sourceModel.sortOrder === Qt.DescendingOrder")
                        .arg(int(FileInfoListModel::SortType::DateTime))),
             QStringLiteral("true"));
    QCOMPARE(on("filesSummaryRow", "o.visible"), QStringLiteral("true"));
    QCOMPARE(on("noFilesPlaceholder", "o.visible"), QStringLiteral("false"));
    // The total is checked against the sum of the model's sizes, then the label against that
    // total. The expected text is formatted by the program's own FormatUtils, so the test holds no
    // copy of its units or rounding.
    const QString total = dialog("d.fileList.totalSize");
    qint64 sum = 0;
    for (qint64 size : sizes()) sum += size;
    QCOMPARE(total, QString::number(sum));
    QCOMPARE(on("filesSummary", "o.text"),
             driver_->eval(
                 QStringLiteral("'3 Files \u2219 ' + FormatUtils.formatFileSize(%1)").arg(total)));
    settleAndShoot(QStringLiteral("files-and-media"));
}

void TestChatFiles::sortingBySizeDisablesTheChoice() {
    QVERIFY(driver_->click(QStringLiteral("fileSortButton")));
    QTRY_COMPARE(on("fileSortMenu", "o.opened"), QStringLiteral("true"));
    // The date order in force is the disabled one.
    QCOMPARE(on("sortDateDescending", "o.enabled"), QStringLiteral("false"));
    QCOMPARE(on("sortSizeAscending", "o.enabled"), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("sort-menu"));
    QVERIFY(driver_->click(QStringLiteral("sortSizeAscending")));
    QTRY_COMPARE(dialog(QStringLiteral("d.sourceModel.sortType === %1"
                                       " && d.sourceModel.sortOrder === Qt.AscendingOrder")
                            .arg(int(FileInfoListModel::SortType::Size))),
                 QStringLiteral("true"));
    const QList<qint64> ascending = sizes();
    QCOMPARE(ascending.size(), 3);
    // A sorted check alone would also pass for three equal sizes; the strict comparison of first
    // and last shows that there was something to sort.
    QVERIFY(std::is_sorted(ascending.begin(), ascending.end()));
    QVERIFY(ascending.first() < ascending.last());
    const QStringList ascendingNames = names();

    QVERIFY(driver_->click(QStringLiteral("fileSortButton")));
    // The menu has to follow the change: the order just chosen is now disabled and the date order
    // can be chosen again.
    QTRY_COMPARE(on("sortSizeAscending", "o.enabled"), QStringLiteral("false"));
    QCOMPARE(on("sortDateDescending", "o.enabled"), QStringLiteral("true"));
    QVERIFY(driver_->click(QStringLiteral("sortSizeDescending")));
    QStringList descendingNames = ascendingNames;
    // The exact reverse is expected, which holds as long as no two sizes are equal. The list stays
    // sorted by size for later tests, which find their files by name.
    std::reverse(descendingNames.begin(), descendingNames.end());
    QTRY_COMPARE(names(), descendingNames);
}

void TestChatFiles::searchFindsThePdf() {
    QVERIFY(driver_->click(QStringLiteral("fileSearchButton")));
    // Typed keys go to whatever has the focus, so the field must have it first.
    QTRY_COMPARE(on("fileSearchField", "o.activeFocus"), QStringLiteral("true"));
    driver_->type(QStringLiteral("pd"));
    QTRY_COMPARE(names(), QStringList{"terms.pdf"});
    settleAndShoot(QStringLiteral("search-pd"));
    // These letters are added to those already typed, making the search "pdzz", which matches none
    // of the three names.
    driver_->type(QStringLiteral("zz"));
    QTRY_COMPARE(on("nothingFoundPlaceholder", "o.visible"), QStringLiteral("true"));
    // The summary stays visible with no match.
    QCOMPARE(on("filesSummaryRow", "o.visible"), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("search-nothing-found"));
    // Hiding the field clears the search.
    QVERIFY(driver_->click(QStringLiteral("fileSearchButton")));
    QTRY_COMPARE(dialog("d.fileList.count"), QStringLiteral("3"));
    QCOMPARE(on("nothingFoundPlaceholder", "o.visible"), QStringLiteral("false"));
}

void TestChatFiles::savingOneFileWritesItsBytes_data() {
    QTest::addColumn<QByteArray>("there");
    // Empty bytes mean that no file is put in place beforehand, not that an empty one is.
    QTest::newRow("new file") << QByteArray();
    // The chooser has asked whether to replace it.
    QTest::newRow("file chosen over another") << QByteArray("old terms");
}

void TestChatFiles::savingOneFileWritesItsBytes() {
    QFETCH(QByteArray, there);
    QTemporaryDir out;
    QVERIFY(out.isValid());
    if (!there.isEmpty()) QVERIFY(write(out.filePath("saved.pdf"), there));
    // The tests after it begin with no selection.
    auto clear = qScopeGuard([&] { dialog("d.fileList.clearSelection()"); });
    dialog(QStringLiteral("d.fileList.toggleSelection(%1)").arg(rowOf("terms.pdf")));
    QTRY_COMPARE(on("filesDelete", "o.text"), QStringLiteral("Delete 1"));
    QCOMPARE(dialog("d.fileList.filesToSave(false).length"), QStringLiteral("1"));
    settleAndShoot(QStringLiteral("one-selected"));
    // The native save dialog answers with the chosen file.
    const QString target = out.filePath("saved.pdf");
    // Stands in for the native dialog: the files to save are set first, then the signal is raised
    // with a file URL, as the chooser hands over URLs and not paths.
    dialog(QStringLiteral(
               "(function(){ d.saveDialogs.containerFilePathList = d.fileList.filesToSave(false);"
               " d.saveDialogs.fileChosen('%1'); return 1 })()")
               .arg(QUrl::fromLocalFile(target).toString()));
    QVERIFY(waitForExportClosed());
    QTRY_COMPARE(read(target), pdf_);
    // Hidden entries are listed too, so a temporary file left next to the target would fail this.
    QTRY_COMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"saved.pdf"});
    // On success the selection is cleared here instead, so that the dialog leaving its selection
    // mode can be checked. The guard covers an early return from a failed check.
    clear.dismiss();
    dialog("d.fileList.clearSelection()");
    QTRY_COMPARE(dialog("d.selectionEnabled"), QStringLiteral("false"));
}

void TestChatFiles::overwritingReplacesOnlyAfterTheExport() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QVERIFY(write(out.filePath("terms.pdf"), "old terms"));
    QVERIFY(write(out.filePath("red.png"), "old red"));
    // These two stay selected when the test ends; the following tests rely on it.
    dialog(QStringLiteral("d.fileList.toggleSelection(%1)").arg(rowOf("terms.pdf")));
    dialog(QStringLiteral("d.fileList.toggleSelection(%1)").arg(rowOf("red.png")));
    QTRY_COMPARE(on("filesDelete", "o.text"), QStringLiteral("Delete 2"));
    dialog(QStringLiteral(
               "(function(){ d.saveDialogs.containerFilePathList = d.fileList.filesToSave(false);"
               " d.saveDialogs.folderChosen('%1'); return 1 })()")
               .arg(QUrl::fromLocalFile(out.path()).toString()));
    QTRY_COMPARE(dialog("d.saveDialogs.conflictDialog.opened"), QStringLiteral("true"));
    QCOMPARE(dialog("d.saveDialogs.conflicts.join(',')"), QStringLiteral("red.png,terms.pdf"));
    QCOMPARE(dialog("d.saveDialogs.conflictDialog.title"),
             QStringLiteral("Following files already exists"));
    settleAndShoot(QStringLiteral("overwrite-question"));
    // Nothing is touched before the answer.
    QCOMPARE(read(out.filePath("terms.pdf")), QByteArray("old terms"));
    // Accepting the question lets the export begin.
    dialog("d.saveDialogs.conflictDialog.accept()");
    QVERIFY(waitForExportClosed());
    QTRY_COMPARE(read(out.filePath("terms.pdf")), pdf_);
    // The picture as the container keeps it.
    QTRY_VERIFY(read(out.filePath("red.png")) != "old red");
    // A missing file would read as <missing> and pass both checks on the picture; the folder
    // listing below is what proves that red.png is there.
    QVERIFY(!read(out.filePath("red.png")).isEmpty());
    // Nothing else is left in the folder.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"red.png", "terms.pdf"}));
}

void TestChatFiles::cancelledOverwriteKeepsTheOldFiles() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QVERIFY(write(out.filePath("terms.pdf"), "old terms"));
    QVERIFY(write(out.filePath("red.png"), "old red"));
    // The selection comes from the test before.
    QCOMPARE(dialog("d.fileList.selectedIndexes.length"), QStringLiteral("2"));
    dialog(QStringLiteral(
               "(function(){ d.saveDialogs.containerFilePathList = d.fileList.filesToSave(false);"
               " d.saveDialogs.folderChosen('%1'); return 1 })()")
               .arg(QUrl::fromLocalFile(out.path()).toString()));
    QTRY_COMPARE(dialog("d.saveDialogs.conflictDialog.opened"), QStringLiteral("true"));
    // Cancel at once, while the export runs.
    dialog(
        "(function(){ d.saveDialogs.conflictDialog.accept();"
        " d.saveDialogs.exportDialog.reject(); return 1 })()");
    QVERIFY(waitForExportClosed());
    // The old content is there from the start, so a polling comparison would pass at once. The
    // fixed pause gives a replacement that comes late the time to show.
    QTest::qWait(1500);
    QCOMPARE(read(out.filePath("terms.pdf")), QByteArray("old terms"));
    QCOMPARE(read(out.filePath("red.png")), QByteArray("old red"));
    QTRY_COMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"red.png", "terms.pdf"}));
}

void TestChatFiles::exportErrorStaysShown() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QVERIFY(write(out.filePath("plain.txt"), "a file, not a folder"));
    QCOMPARE(dialog("d.fileList.selectedIndexes.length"), QStringLiteral("2"));
    // A folder below a file cannot be written to.
    dialog(QStringLiteral(
               "(function(){ d.saveDialogs.containerFilePathList = d.fileList.filesToSave(false);"
               " d.saveDialogs.folderChosen('%1'); return 1 })()")
               .arg(QUrl::fromLocalFile(out.filePath("plain.txt/inner")).toString()));
    // A hidden label counts as empty, so text left in it from before does not end the wait.
    QTRY_VERIFY_WITH_TIMEOUT(
        on("exportError", "o.visible ? o.text : ''").startsWith(QLatin1String("Unable to export ")),
        30000);
    // Without the pause, a dialog that shows its error and then closes by itself could still be
    // seen as visible.
    QTest::qWait(500);
    // It stays open with its error until closed.
    QCOMPARE(dialog("d.saveDialogs.exportDialog.visible"), QStringLiteral("true"));
    QCOMPARE(on("exportCancel", "o.text"), QStringLiteral("Close"));
    settleAndShoot(QStringLiteral("export-error"));
    QVERIFY(driver_->click(QStringLiteral("exportCancel")));
    QVERIFY(waitForExportClosed());
    QCOMPARE(read(out.filePath("plain.txt")), QByteArray("a file, not a folder"));
}

// "Overwrite" into a folder that takes no new file ends in the export's error, and the files
// there stay as they were.
void TestChatFiles::overwriteInAFolderThatTakesNoFileShowsTheError() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QVERIFY(write(out.filePath("terms.pdf"), "old terms"));
    // The old file must be written before the lock, which would refuse it. Just one of the two
    // selected files is there, so the overwrite question is still asked.
    if (!setFolderLocked(out.path(), true)) QSKIP("this file system locks no folder");
    // Declared after the temporary folder and so destroyed before it: the lock is off again when
    // the folder is removed, also after a failed check.
    const auto unlock = qScopeGuard([&] { setFolderLocked(out.path(), false); });
    QCOMPARE(dialog("d.fileList.selectedIndexes.length"), QStringLiteral("2"));
    dialog(QStringLiteral(
               "(function(){ d.saveDialogs.containerFilePathList = d.fileList.filesToSave(false);"
               " d.saveDialogs.folderChosen('%1'); return 1 })()")
               .arg(QUrl::fromLocalFile(out.path()).toString()));
    QTRY_COMPARE(dialog("d.saveDialogs.conflictDialog.opened"), QStringLiteral("true"));
    dialog("d.saveDialogs.conflictDialog.accept()");
    QTRY_VERIFY_WITH_TIMEOUT(
        on("exportError", "o.visible ? o.text : ''").startsWith(QLatin1String("Unable to export ")),
        30000);
    QVERIFY(driver_->click(QStringLiteral("exportCancel")));
    QVERIFY(waitForExportClosed());
    QCOMPARE(read(out.filePath("terms.pdf")), QByteArray("old terms"));
    // The same listing as after a good export, here showing that the failed one left no partial
    // file and did not add red.png.
    QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"terms.pdf"});
}

// The folder typed into the chooser is where the files go, not the folder it showed.
void TestChatFiles::typedFolderTakesTheFiles() {
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QCOMPARE(dialog("d.fileList.selectedIndexes.length"), QStringLiteral("2"));
    QVERIFY(driver_->click(QStringLiteral("filesSaveAs")));
    const QString title = QStringLiteral("Please choose a folder");
    QVERIFY(QTest::qWaitFor([&] { return driver_->activeWindowName().startsWith(title); }, 30000));
    // Selects the text already in the chooser's field, so the typed path replaces it instead of
    // being added to it.
    driver_->key(QStringLiteral("ctrl+a"));
    driver_->type(out.path());
    // The chooser's completion list may take the first Return.
    bool gone = false;
    // Up to three Returns, each given five seconds to close the chooser. The loop stops once
    // another window is active, so no spare Return reaches the main window.
    for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
        driver_->key(QStringLiteral("Return"));
        gone =
            QTest::qWaitFor([&] { return !driver_->activeWindowName().startsWith(title); }, 5000);
    }
    QVERIFY(gone);
    QVERIFY(waitForExportClosed());
    QTRY_COMPARE(read(out.filePath("terms.pdf")), pdf_);
    // The folder began empty, so there is no overwrite question to answer. Plain files are listed
    // here, without hidden entries or folders.
    QTRY_COMPARE(QDir(out.path()).entryList(QDir::Files), (QStringList{"red.png", "terms.pdf"}));
}

void TestChatFiles::deletingTwoAsksAndRemovesBoth() {
    const QString confirmation = QStringLiteral("d.deleteConfirmation");
    QCOMPARE(on("filesDelete", "o.text"), QStringLiteral("Delete 2"));
    // This removes terms.pdf and red.png for good, so tests that need them have to come earlier.
    // The last test counts on green.png being the one file left.
    QVERIFY(driver_->click(QStringLiteral("filesDelete")));
    QTRY_COMPARE(dialog(confirmation + ".opened"), QStringLiteral("true"));
    QCOMPARE(dialog(confirmation + ".text"),
             QStringLiteral("Are you sure you want to delete files?"));
    settleAndShoot(QStringLiteral("delete-two"));
    dialog(QStringLiteral("(function(){ %1.accept(); return 1 })()").arg(confirmation));
    QTRY_COMPARE_WITH_TIMEOUT(names(), QStringList{"green.png"}, 30000);
    QCOMPARE(dialog("d.selectionEnabled"), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("after-delete"));
}

// Bob's file, downloaded while the list shows: it is listed as its download begins, before it
// has a size or a sender, and its row and the summary follow once it is whole.
void TestChatFiles::fileReceivedWhileShownShowsItsSize() {
    // 5009 + 3000 = 8009 bytes, a size that differs from that of terms.pdf.
    const QByteArray bytes = pdf_ + QByteArray(3000, 'l');
    QVERIFY(writeFile("late.pdf", bytes));
    // The chat open behind the list, as from its details.
    on(QStringLiteral("mainwindow"),
       QStringLiteral("(function(){ var c = o.chatsPanelStack.chatsPanel.chatList.itemAtIndex(1)"
                      ".chatId; o.openChat(c); o.openChatFilesAndMedia(c); return 1 })()"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog("d.fileList.count"), QStringLiteral("1"), 30000);
    // Rows still being built would be counted as new ones later, so the count is taken once they
    // are all there.
    QTRY_VERIFY_WITH_TIMEOUT(allRowsBuilt(), 30000);
    const int before = rowCountOf(MessageEntry::Attachment);
    // The answer is split into words and the first must be "ok". value(0) gives an empty array
    // when there is no answer, which fails the comparison instead of reading past the end.
    QCOMPARE(words(bob_.ask("send-file " + bobChat_ + ' ' + filePath("late.pdf").toUtf8(), 30000))
                 .value(0),
             QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), before + 1, 30000);
    // Its download: files download by themselves by default, else a click on its row in the
    // chat behind the list starts it.
    const int message = MessageRowsFixture::rowOf(MessageEntry::Attachment);
    const QStringList begun{QString::number(int(MessageEntry::ContentAvailableForDownload)),
                            QString::number(int(MessageEntry::ContentDownloading)),
                            QString::number(int(MessageEntry::ContentAvailable))};
    QString state;
    // The state is stored while polling, so the check below decides on the same value that ended
    // the wait. Reading it again could give a later state.
    QTRY_VERIFY_WITH_TIMEOUT(
        begun.contains(state = onRow(message, QStringLiteral("String(d.fileState)"))), 30000);
    // The first entry means the download still waits for a click. In the other two states it is
    // running or done, and a click is not needed.
    if (state == begun.first())
        onRow(message, QStringLiteral("(function(){ d.attachmentClicked(); return 1 })()"));
    QTRY_COMPARE_WITH_TIMEOUT(rowOf("late.pdf") >= 0, true, 30000);
    // The index is fixed here, once the file is listed, and the checks below use the same row.
    const QString row = QStringLiteral("d.fileList.itemAtIndex(%1)").arg(rowOf("late.pdf"));
    // Waits for the final size, since the row may appear before it is known.
    QTRY_COMPARE_WITH_TIMEOUT(
        dialog(row + ".details"),
        driver_->eval(QStringLiteral("FormatUtils.formatFileSize(%1)").arg(bytes.size())), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog(row + ".extendedDetails").contains(QLatin1String("bob")),
                             10000);
    // Summed after the row shows its full size, so the sum is already final and the dialog's total
    // just has to catch up with it.
    qint64 sum = 0;
    for (qint64 each : sizes()) sum += each;
    QTRY_COMPARE_WITH_TIMEOUT(dialog("d.fileList.totalSize"), QString::number(sum), 10000);
    settleAndShoot(QStringLiteral("received-while-shown"));
}

// A main without a GUI application is enough, as this process opens no window of its own. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestChatFiles)
#include "tst_chatfiles.moc"
