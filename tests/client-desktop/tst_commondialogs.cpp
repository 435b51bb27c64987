/*
 * Opens one window with the shared dialogs and inputs, then sends them real key presses and clicks
 * and reads the outcome back through QML expressions. Opening a popup or dialog is followed by a
 * wait until it is open or has focus, because keys go to whatever item holds the focus at that
 * moment. The window and its counters are shared by the test functions, so a function closes what
 * it opened and resets the values that its rows reuse. The file dialog tests also work with
 * temporary folders and, in one case, with a changed home folder.
 */
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include "qmlwindowtest.h"

// The shared dialogs, inputs and frames as a user drives them with the keyboard: the country
// picker's filter, the code input, the size field, toasts, the save dialog's filters, where the
// choosers start, the small dialogs' keys and the workspace header's centred title.

namespace {

// Here child() tests the object itself and then searches depth first, so it finds parts at any
// depth and returns the first match; an object without a children property counts as a leaf. The
// counters submits, callbacks and rowClicks only go up and are compared as running totals, so
// using the same control in another test shifts the expected numbers.
const QByteArray kWindow = R"(
import QtQuick 2.12
import QtQuick.Window 2.12
import com.desktop.controls 1.0
import com.desktop.common 1.0
import com.desktop.target 1.0
import com.desktop.project 1.0
import "qrc:/qml/ChatFiles"

Window {
    id: window
    width: 700
    height: 700
    visible: true
    readonly property string theme: Theme.theme
    property string selectedCode
    property int submits: 0
    property int callbacks: 0
    property int rowClicks: 0
    property alias popup: popup
    property alias codeInput: codeInput
    property alias buttonInput: buttonInput

    function child(parent, name) {
        if (parent.objectName === name)
            return parent
        var items = parent.children !== undefined ? parent.children : []
        for (var i = 0; i < items.length; ++i) {
            var found = child(items[i], name)
            if (found)
                return found
        }
        return null
    }

    Column {
        AuthenticatorCodeInput { id: codeInput; onSubmit: window.submits++ }
        ButtonInput { id: buttonInput; width: 80 }
        Toast { id: toast; text: "Saved"; expireTimeout: 1000 }
        Toast { id: lasting; text: "No connection"; expireTimeout: -1 }
        WorkspaceHeader { id: header; width: 500; title: "Contacts"; canClose: true }
        ButtonStack {
            id: stack
            width: 300
            model: ListModel {
                ListElement { text: "Plain" }
                ListElement { text: "Counted"; clicked: function () { window.rowClicks++ } }
            }
        }
    }

    CountryCodePopup {
        id: popup
        width: 300
        height: 400
        onCodeSelected: window.selectedCode = code
    }

    SaveFileDialog { id: save }

    FilesSaveDialogSet { id: exportChain }

    ChooseFileDialog { id: chooser }

    SimpleDialog {
        id: simple
        callback: function () { window.callbacks++ }
    }

    ConfirmationDialog {
        id: confirmation
        enableKeys: true
        text: "Delete the chat?"
    }

    Alert { id: alert }

    AuthorizationErrorMessageBox { id: errorBox; text: "Wrong password. Try again." }
}
)";

}  // namespace

// The base class supplies what the tests call without defining it here: openWindow, eval, type,
// click and window_. As usual in Qt Test, the _data slots feed rows to the function whose name
// they extend.
class TestCommonDialogs : public qmltest::WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();

    void countryPopupTakesTheOnlyRow_data();
    void countryPopupTakesTheOnlyRow();
    void invalidPatternKeepsTheFilter();
    void codeInput();
    void buttonInput_data();
    void buttonInput();
    void toastKeepsItsFirstTimer();
    void negativeTimeoutNeverExpires();
    void saveDialogFilters_data();
    void saveDialogFilters();
    void saveDialogFolder_data();
    void saveDialogFolder();
    void saveDialogKeepsTheNameInTheFolder_data();
    void saveDialogKeepsTheNameInTheFolder();
    void exportChainUsesTheFilesNames();
    void chooserFolder_data();
    void chooserFolder();
    void chooserLeavesNoWindow_data();
    void chooserLeavesNoWindow();
    void simpleDialogWithoutDescription();
    void confirmationKeys();
    void alertDefaults();
    void errorBoxCloses_data();
    void errorBoxCloses();
    void workspaceTitleStaysCentred();
    void buttonStackRows();

private:
    // A folder whose path contains spaces; the trailing X characters are replaced to make it
    // unique. It is a member because the data function only notes its path, and the folder must
    // still exist when the row is run.
    QTemporaryDir spacedFolder_{QDir::tempPath() + QStringLiteral("/save dialog XXXXXX")};
};

void TestCommonDialogs::initTestCase() {
    QVERIFY(openWindow(kWindow));
}

// An empty code means that Return must choose nothing. That covers text matching several rows as
// well as text matching none, and the row in capitals shows that case is ignored.
void TestCommonDialogs::countryPopupTakesTheOnlyRow_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("code");
    QTest::newRow("ger") << "ger" << "+49";
    QTest::newRow("fin") << "fin" << "+358";
    QTest::newRow("capitals") << "UNITED" << "+44";
    QTest::newRow("several") << "ia" << "";
    QTest::newRow("none") << "xyz" << "";
}

void TestCommonDialogs::countryPopupTakesTheOnlyRow() {
    QFETCH(QString, typed);
    QFETCH(QString, code);
    // Cleared for each row, or a code chosen by an earlier row could be taken for the result of
    // this one.
    eval("selectedCode = ''");
    eval("popup.open()");
    QTRY_VERIFY(eval("popup.opened").toBool());
    auto* list = qvariant_cast<QObject*>(eval("child(popup.contentItem, 'list')"));
    auto* proxy = qvariant_cast<QAbstractItemModel*>(list->property("model"));
    QVERIFY(proxy);
    // All 14 rows must be there at the start, which also proves that nothing typed for the
    // previous row still filters the list.
    QCOMPARE(proxy->rowCount(), 14);
    // Typing waits for the focus, since keys sent earlier would not reach the field.
    QTRY_VERIFY(eval("child(popup.contentItem, 'field').activeFocus").toBool());
    type(typed);
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(eval("selectedCode").toString(), code);
    if (code.isEmpty()) {
        // With no single match Return leaves the popup open, so the test has to close it. With a
        // match the popup closes by itself, and the wait below serves both cases.
        QVERIFY(eval("popup.visible").toBool());
        eval("popup.close()");
    }
    QTRY_VERIFY(!eval("popup.visible").toBool());
    // Closing clears the filter for the next opening.
    QCOMPARE(eval("child(popup.contentItem, 'field').text").toString(), QString());
    // The field being empty is not enough: the model behind the list must be back at its full row
    // count as well.
    QCOMPARE(proxy->rowCount(), 14);
}

void TestCommonDialogs::invalidPatternKeepsTheFilter() {
    eval("popup.open()");
    QTRY_VERIFY(eval("child(popup.contentItem, 'field').activeFocus").toBool());
    type("fin");
    QCOMPARE(eval("child(popup.contentItem, 'list').count").toInt(), 1);
    // The text is now "fin[", an unfinished character class and so not a valid pattern. The filter
    // made by "fin" stays in force, its one row remains, and Return still picks +358.
    type("[");
    QCOMPARE(eval("child(popup.contentItem, 'list').count").toInt(), 1);
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(eval("selectedCode").toString(), QStringLiteral("+358"));
    QTRY_VERIFY(!eval("popup.visible").toBool());
}

void TestCommonDialogs::codeInput() {
    auto* input = qvariant_cast<QQuickItem*>(eval("child(codeInput, 'input')"));
    input->forceActiveFocus();
    QTRY_VERIFY(input->hasActiveFocus());
    // A letter is refused and leaves the code empty, so the digits that follow start from the
    // first place.
    type("a");
    QCOMPARE(eval("codeInput.code").toString(), QString());
    // Five digits are one short, so Return must not submit.
    type("12345");
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(eval("submits").toInt(), 0);
    // The 6 completes the code and the 7 finds no place left, which gives 123456 and not 234567.
    type("67");
    QCOMPARE(eval("codeInput.code").toString(), QStringLiteral("123456"));
    QCOMPARE(eval("codeInput.digits[5].text").toString(), QStringLiteral("6"));
    QCOMPARE(eval("codeInput.digits.length").toInt(), 6);
    QTest::keyClick(window_, Qt::Key_Return);
    QCOMPARE(eval("submits").toInt(), 1);
    // Backspace takes away the last digit only, which empties the sixth box.
    QTest::keyClick(window_, Qt::Key_Backspace);
    QCOMPARE(eval("codeInput.digits[5].text").toString(), QString());
    // The gap between the two halves is twice the spacing.
    const qreal gap = eval("codeInput.digits[3].x - codeInput.digits[2].x - codeInput.digits[2].width").toReal();
    // Measured from the right edge of the third box to the left edge of the fourth, so box widths
    // do not enter into it.
    QCOMPARE(gap, 20.0);
}

// The field takes numbers up to 200 and refuses the single key that would go beyond. Typing 255
// passes through 2 and 25, then the last 5 is dropped; 1000 stops at 100. A refused letter does
// not end the input, so 1a0 gives 10.
void TestCommonDialogs::buttonInput_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("255") << "255" << "25";
    QTest::newRow("201") << "201" << "20";
    QTest::newRow("200") << "200" << "200";
    QTest::newRow("letters") << "1a0" << "10";
    QTest::newRow("four digits") << "1000" << "100";
}

void TestCommonDialogs::buttonInput() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // The rows share one field, so text left by the row before would change which keys are
    // accepted.
    eval("buttonInput.text = ''");
    auto* control = qvariant_cast<QQuickItem*>(eval("buttonInput"));
    QSignalSpy clicked(control, SIGNAL(clicked()));
    // The click must both emit the signal and start editing; typing waits for the second.
    click(control);
    QCOMPARE(clicked.count(), 1);
    QTRY_VERIFY(eval("buttonInput.active").toBool());
    type(typed);
    QCOMPARE(eval("buttonInput.text").toString(), shown);
    // Return ends the editing at once, which also lets the next row begin with a click on an
    // inactive field.
    QTest::keyClick(window_, Qt::Key_Return);
    QVERIFY(!eval("buttonInput.active").toBool());
}

void TestCommonDialogs::toastKeepsItsFirstTimer() {
    eval("toast.open()");
    QCOMPARE(eval("toast.state").toString(), QStringLiteral("visible"));
    QTRY_VERIFY(eval("toast.visible").toBool());
    // The toast lives for 1000 ms. After 600 ms it is opened again, so the first timer has about
    // 400 ms to go, while a restarted one would need the full 1000 ms counted from the second
    // opening.
    QTest::qWait(600);
    QVERIFY(eval("toast.state === 'visible'").toBool());
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    eval("toast.open()");
    QTRY_COMPARE_WITH_TIMEOUT(eval("toast.state").toString(), QStringLiteral("hidden"), 5000);
    // A restarted timer would have run its whole second.
    QVERIFY2(sinceSecond.elapsed() < 1000, qPrintable(QString::number(sinceSecond.elapsed())));
    // The state turns hidden first and the item may disappear a little later, hence a separate
    // wait for visible.
    QTRY_VERIFY(!eval("toast.visible").toBool());
}

void TestCommonDialogs::negativeTimeoutNeverExpires() {
    eval("lasting.open()");
    QTest::qWait(300);
    QCOMPARE(eval("lasting.state").toString(), QStringLiteral("visible"));
    // Without a timer the toast goes only when closed, and its state changes within that call.
    eval("lasting.close()");
    QCOMPARE(eval("lasting.state").toString(), QStringLiteral("hidden"));
}

// An empty pattern stands for a name without a suffix, where the filter for all files is the only
// one offered.
void TestCommonDialogs::saveDialogFilters_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("image") << "photo.png" << "*.png";
    QTest::newRow("text") << "notes.txt" << "*.txt";
    QTest::newRow("no type") << "untitled" << "";
}

void TestCommonDialogs::saveDialogFilters() {
    QFETCH(QString, fileName);
    QFETCH(QString, pattern);
    eval(QStringLiteral("save.fileName = '%1'").arg(fileName));
    // The filters are read after show(), which must announce itself exactly once and before it
    // returns.
    QSignalSpy aboutToShow(qvariant_cast<QObject*>(eval("save")), SIGNAL(aboutToShow()));
    eval("save.show()");
    QCOMPARE(aboutToShow.count(), 1);
    const QStringList filters = eval("save.nameFilters").toStringList();
    const QString all = eval("AppUtils.allFilesFilter").toString();
    QVERIFY(!all.isEmpty());
    if (pattern.isEmpty()) {
        QCOMPARE(filters, QStringList{all});
    } else {
        // The filter for the file's own type comes first and the one for all files last. Index 0
        // is selected, so photo.png starts with *.png and untitled with all files.
        QCOMPARE(filters.size(), 2);
        QVERIFY2(filters.first().contains(pattern), qPrintable(filters.first()));
        QCOMPARE(filters.last(), all);
    }
    QCOMPARE(eval("save.selectedNameFilter.index").toInt(), 0);
    QVERIFY(eval("String(save.currentFile)").toString().endsWith("/" + fileName));
    // Closed after each row, so that the next show() starts from a closed dialog.
    eval("save.close()");
}

void TestCommonDialogs::saveDialogFolder_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    // Only the missing folder expects home; for the others the expected folder equals the given
    // one.
    const QString home = QUrl::fromLocalFile(QDir::homePath()).toString();
    QTest::newRow("existing") << QUrl::fromLocalFile(QDir::tempPath()).toString()
                              << QUrl::fromLocalFile(QDir::tempPath()).toString();
    QTest::newRow("with a space") << QUrl::fromLocalFile(spacedFolder_.path()).toString()
                                  << QUrl::fromLocalFile(spacedFolder_.path()).toString();
    QTest::newRow("missing") << "file:///nonexistent-downloads" << home;
}

// A missing folder (no Downloads folder, say) falls back to home: the fallback dialog would take
// the whole path as relative to the working folder and save somewhere else.
void TestCommonDialogs::saveDialogFolder() {
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    eval(QStringLiteral("save.fileName = 'notes.txt'; save.directory = '%1'").arg(folder));
    // Compared as URLs and not as text, so a space written plainly and one written as %20 count as
    // equal.
    QCOMPARE(QUrl(eval("String(save.composeCurrentFile())").toString()),
             QUrl(expected + QStringLiteral("/notes.txt")));
}

// These names hold characters with a meaning in URLs. Unescaped, '#' would start a fragment and
// '?' a query, and the '%' in 100%.png is followed by no valid hex pair. Decoded once too often,
// ..%2F..%2F.bashrc would turn into ../../.bashrc, two folders up.
void TestCommonDialogs::saveDialogKeepsTheNameInTheFolder_data() {
    QTest::addColumn<QString>("fileName");
    QTest::newRow("plain") << "notes.txt";
    QTest::newRow("space") << "my notes.txt";
    QTest::newRow("hash") << "report #3.pdf";
    QTest::newRow("question mark") << "why?.png";
    QTest::newRow("percent") << "100%.png";
    QTest::newRow("escaped slashes") << "..%2F..%2F.bashrc";
    QTest::newRow("non-latin") << "\u0444\u043e\u0442\u043e.jpg";
}

// A name from another user is offered as typed, as one file inside the chosen folder: never cut
// at a '#' or a '?', and never decoded into a path that leaves the folder.
void TestCommonDialogs::saveDialogKeepsTheNameInTheFolder() {
    QFETCH(QString, fileName);
    const QString folder = QDir::tempPath();
    eval(QStringLiteral("save.directory = '%1'").arg(QUrl::fromLocalFile(folder).toString()));
    // Set as a property: the name reaches the dialog as it came, with no quoting of its own.
    qvariant_cast<QObject*>(eval("save"))->setProperty("fileName", fileName);
    const QUrl offered(eval("String(save.composeCurrentFile())").toString());
    // The whole local path is compared first, which catches a changed folder; the last segment is
    // then compared alone, which catches a name that was cut or split in two.
    QCOMPARE(offered.toLocalFile(), QDir(folder).filePath(fileName));
    QCOMPARE(offered.fileName(), fileName);
}

// The chat's files come as container URLs: one is offered by its name, and several find the
// files of those names already in the chosen folder, shown by their names.
void TestCommonDialogs::exportChainUsesTheFilesNames() {
    const QStringList names{"report #3.pdf", "why?.png", "100%.png", "plain.txt"};
    QVariantList urls;
    for (const QString& name : names) {
        QUrl url;
        url.setScheme(QStringLiteral("container"));
        // DecodedMode takes the path literally and escapes what needs it. Parsed as a URL string
        // instead, "report #3.pdf" would lose everything from the '#' on.
        url.setPath(QStringLiteral("/.chats/7/") + name, QUrl::DecodedMode);
        urls << url;
    }
    QObject* chain = qvariant_cast<QObject*>(eval("exportChain"));
    QObject* saveDialog = chain->findChild<QObject*>(QStringLiteral("filesSaveFileDialog"));
    QVERIFY(saveDialog);
    // A list of one file takes the way through the save dialog; the longer list further down takes
    // the way through a folder.
    chain->setProperty("containerFilePathList", QVariantList{urls.first()});
    eval("exportChain.saveFilesAs()");
    QCOMPARE(saveDialog->property("fileName").toString(), names.first());
    // The dialog is closed before the second half, which does not use it.
    QMetaObject::invokeMethod(saveDialog, "close");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Only the first three names get a file in the folder, so plain.txt must not be reported as a
    // conflict.
    for (const QString& name : names.mid(0, 3)) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    chain->setProperty("containerFilePathList", urls);
    // Calls the handler with the folder directly, in place of a user picking one in a folder
    // dialog.
    QMetaObject::invokeMethod(chain, "folderChosen",
                              Q_ARG(QVariant, QUrl::fromLocalFile(folder.path())));
    QStringList expected = names.mid(0, 3);
    // The conflicts are expected in sorted order, here 100%.png, report #3.pdf, why?.png, and not
    // in the order of the list.
    expected.sort();
    QCOMPARE(eval("exportChain.conflicts").toStringList(), expected);
    eval("exportChain.conflictDialog.close()");
}

// The location is the number given to startFolder, and the folder is the name expected for it
// under home. Rows with ofFolders set use the folder chooser, which is always asked for Downloads.
void TestCommonDialogs::chooserFolder_data() {
    QTest::addColumn<int>("location");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("ofFolders");
    QTest::newRow("downloads") << 0 << "Downloads" << true << false;
    QTest::newRow("no downloads") << 0 << "Downloads" << false << false;
    QTest::newRow("pictures") << 2 << "Pictures" << true << false;
    QTest::newRow("no documents") << 1 << "Documents" << false << false;
    QTest::newRow("folders, downloads") << 0 << "Downloads" << true << true;
    QTest::newRow("folders, no downloads") << 0 << "Downloads" << false << true;
}

// Without the folder of its kind a chooser, of files or of a folder, starts at home, not in the
// program's working folder.
void TestCommonDialogs::chooserFolder() {
    QFETCH(int, location);
    QFETCH(QString, folder);
    QFETCH(bool, exists);
    QFETCH(bool, ofFolders);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Both variables are changed because Qt on Linux finds the user's folders through HOME and
    // through a user-dirs file in the configuration folder. With the real configuration left in
    // place, the result would depend on the machine running the test.
    const QByteArray oldHome = qgetenv("HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    // The guard puts the environment back on every way out, including the early return of a failed
    // check. A variable that was not set before is removed again, not left empty.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (hadConfig)
            qputenv("XDG_CONFIG_HOME", oldConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    });
    // Made before a chooser is asked, since the choice between the folder and home depends on
    // whether the folder exists.
    if (exists)
        QVERIFY(QDir(home.path()).mkpath(folder));
    QString shown;
    if (ofFolders) {
        // Made now, as the save chain makes it, so that it starts under this home.
        shown = eval("(function(){ var d = Qt.createQmlObject('import com.desktop.common 1.0;"
                     " ChooseFolderDialog {}', window); var f = String(d.folder); d.destroy();"
                     " return f })()")
                    .toString();
    } else {
        // QML reacts to an assignment only when the value changes. Rows in a row may use the same
        // location, as the first two do with 0, so going through -1 makes the chooser look at the
        // folders again.
        eval("chooser.startFolder = -1");
        eval(QStringLiteral("chooser.startFolder = %1").arg(location));
        shown = eval("String(chooser.folder)").toString();
    }
    QCOMPARE(QUrl(shown).toLocalFile(), exists ? home.filePath(folder) : home.path());
}

// One row accepts a complete file name; the other leaves with Escape on "no", which both files in
// the folder begin with and for which a completion list therefore has something to offer.
void TestCommonDialogs::chooserLeavesNoWindow_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::newRow("Return on a file") << "notes.txt" << int(Qt::Key_Return);
    QTest::newRow("Escape on a part") << "no" << int(Qt::Key_Escape);
}

// The chooser's completion list, which comes once the folder typed has been read, never shows
// after the chooser has closed.
void TestCommonDialogs::chooserLeavesNoWindow() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (const char* name : {"notes.txt", "notes.md"}) {
        QFile out(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write("notes\n") > 0);
    }
    // Collects the visible top-level widgets. The QML window is not a widget and does not appear
    // here, so once the chooser is gone the list must be empty.
    const auto shown = [] {
        QWidgetList visible;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible()) visible << widget;
        return visible;
    };
    eval("chooser.open()");
    QTRY_VERIFY(eval("chooser.visible").toBool());
    QFileDialog* dialog = nullptr;
    // Takes the first file dialog among the visible widgets; later ones do not replace it.
    for (QWidget* widget : shown())
        dialog = dialog ? dialog : qobject_cast<QFileDialog*>(widget);
    QVERIFY(dialog);
    auto* model = dialog->findChild<QFileSystemModel*>();
    QVERIFY(model);
    // Connected before anything is typed, so the reading of the typed folder cannot finish
    // unnoticed.
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    field->selectAll();
    // The full path makes the dialog read the temporary folder, which happens in the background
    // and can end after the chooser has closed.
    QTest::keyClicks(field, folder.path() + QLatin1Char('/') + typed);
    // Keys go to the completion list while it shows, which may take the first.
    for (int attempt = 0; attempt < 3 && eval("chooser.visible").toBool(); ++attempt) {
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup : field, Qt::Key(key));
    }
    QTRY_VERIFY(!eval("chooser.visible").toBool());
    // The list would come when the typed folder has been read.
    QTRY_VERIFY(std::any_of(loaded.begin(), loaded.end(), [&](const QList<QVariant>& args) {
        return QDir(args.first().toString()) == QDir(folder.path());
    }));
    // Handles whatever the finished reading has queued, so a late completion list would be on
    // screen by the time the widgets are counted.
    QCoreApplication::processEvents();
    QCOMPARE(shown(), QWidgetList());
    // The keys of the tests after this one go to the window again: offscreen hands it back
    // without a focus-in to give its items their focus back.
    QVERIFY(qmltest::activate(window_));
    window_->contentItem()->forceActiveFocus();
}

void TestCommonDialogs::simpleDialogWithoutDescription() {
    QCOMPARE(eval("simple.title").toString(), QStringLiteral("Title"));
    eval("simple.title = 'Saved'; simple.description = ''");
    eval("simple.open()");
    QTRY_VERIFY(eval("simple.opened").toBool());
    QVERIFY(eval("child(simple.contentItem, 'title').visible").toBool());
    // An empty description hides its label, while the title stays.
    QVERIFY(!eval("child(simple.contentItem, 'description').visible").toBool());
    QCOMPARE(eval("simple.footer.count").toInt(), 1);
    // The key is sent only once the footer has the focus, since Return is answered there.
    QTRY_VERIFY(eval("simple.footer.activeFocus").toBool());
    QTest::keyClick(window_, Qt::Key_Return);
    QTRY_VERIFY(!eval("simple.visible").toBool());
    QCOMPARE(eval("callbacks").toInt(), 1);
    eval("simple.open()");
    QTRY_VERIFY(eval("simple.opened").toBool());
    // The same button is now clicked, so keyboard and mouse each add one call: first 1, then 2.
    click(qvariant_cast<QQuickItem*>(eval("simple.footer.itemAtIndex(0)")));
    QTRY_VERIFY(!eval("simple.visible").toBool());
    QCOMPARE(eval("callbacks").toInt(), 2);
    // Without a callback accepting only closes.
    eval("simple.callback = null");
    eval("simple.open()");
    QTRY_VERIFY(eval("simple.opened").toBool());
    eval("simple.accept()");
    QTRY_VERIFY(!eval("simple.visible").toBool());
    QCOMPARE(eval("callbacks").toInt(), 2);
}

void TestCommonDialogs::confirmationKeys() {
    auto* dialog = qvariant_cast<QObject*>(eval("confirmation"));
    QSignalSpy accepted(dialog, SIGNAL(accepted()));
    QSignalSpy rejected(dialog, SIGNAL(rejected()));
    eval("confirmation.open()");
    QTRY_VERIFY(eval("confirmation.opened").toBool());
    QTRY_VERIFY(eval("confirmation.footer.activeFocus").toBool());
    // The keypad Enter, pressed without moving the focus first, accepts.
    QTest::keyClick(window_, Qt::Key_Enter);
    QTRY_COMPARE(accepted.count(), 1);
    QTRY_VERIFY(!eval("confirmation.visible").toBool());
    eval("confirmation.open()");
    QTRY_VERIFY(eval("confirmation.footer.activeFocus").toBool());
    QTest::keyClick(window_, Qt::Key_Escape);
    QTRY_COMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 1);
    // Return on the answer Tab reached gives that answer, once.
    for (const int tabs : {1, 2}) {
        eval("confirmation.open()");
        QTRY_VERIFY(eval("confirmation.footer.activeFocus").toBool());
        for (int tab = 0; tab < tabs; ++tab) QTest::keyClick(window_, Qt::Key_Tab);
        QTest::keyClick(window_, Qt::Key_Return);
        QTRY_VERIFY(!eval("confirmation.visible").toBool());
    }
    // Gives a second signal for the same key time to arrive; it would push one of the counts to 3.
    QTest::qWait(50);
    QCOMPARE(accepted.count(), 2);
    QCOMPARE(rejected.count(), 2);
    QCOMPARE(eval("confirmation.title").toString(), QStringLiteral("Confirmation"));
}

void TestCommonDialogs::alertDefaults() {
    // The alert is never opened or changed, so these are the texts a user sees when the caller
    // sets none.
    QCOMPARE(eval("alert.title").toString(), QStringLiteral("Alert"));
    QCOMPARE(eval("alert.text").toString(), QStringLiteral("Something goes wrong!"));
    QCOMPARE(eval("alert.okButtonText").toString(), QStringLiteral("OK"));
}

// Both Return keys accept and Escape rejects; the flag says which of the two signals is expected.
void TestCommonDialogs::errorBoxCloses_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("accepts");
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
}

void TestCommonDialogs::errorBoxCloses() {
    QFETCH(int, key);
    QFETCH(bool, accepts);
    auto* dialog = qvariant_cast<QObject*>(eval("errorBox"));
    QSignalSpy accepted(dialog, SIGNAL(accepted()));
    QSignalSpy rejected(dialog, SIGNAL(rejected()));
    eval("errorBox.open()");
    QTRY_VERIFY(eval("errorBox.opened").toBool());
    QTest::keyClick(window_, Qt::Key(key));
    QTRY_VERIFY(!eval("errorBox.visible").toBool());
    // The spies are new for each row, so the counts belong to one key press: exactly one signal,
    // and never both.
    QCOMPARE(accepted.count(), accepts ? 1 : 0);
    QCOMPARE(rejected.count(), accepts ? 0 : 1);
}

void TestCommonDialogs::workspaceTitleStaysCentred() {
    auto* header = qvariant_cast<QQuickItem*>(eval("header"));
    auto* title = qvariant_cast<QQuickItem*>(eval("child(header, 'title')"));
    QVERIFY(eval("child(header, 'closeButton').visible").toBool());
    // The middle of the title is mapped into the header, which is 500 wide, so it must lie at 250
    // even with a close button on one side only.
    const qreal centre = title->mapToItem(header, QPointF(title->width() / 2, 0)).x();
    QCOMPARE(centre, header->width() / 2);
    // Swaps which button is shown. A title centred in the space left over would move now; this one
    // must stay at 250.
    eval("header.customButtonIconName = 'search'; header.canClose = false");
    const qreal alone = title->mapToItem(header, QPointF(title->width() / 2, 0)).x();
    QCOMPARE(alone, header->width() / 2);
}

void TestCommonDialogs::buttonStackRows() {
    // Two rows make 88, so a row added to the model changes this number.
    QCOMPARE(eval("stack.height").toInt(), 88);
    auto* plain = qvariant_cast<QQuickItem*>(eval("stack.itemAtIndex(0)"));
    auto* counted = qvariant_cast<QQuickItem*>(eval("stack.itemAtIndex(1)"));
    QVERIFY(plain && counted);
    // The first row gives only a text, so its role must fall back to RoleNone.
    QCOMPARE(plain->property("role").toInt(), eval("Style.RoleNone").toInt());
    // A row without a clicked function accepts the click and does nothing, so the counter stays at
    // 0 until the second row is clicked.
    click(plain);
    QCOMPARE(eval("rowClicks").toInt(), 0);
    click(counted);
    QCOMPARE(eval("rowClicks").toInt(), 1);
}

// Passes functions that build the test object, so its temporary folder is created only when
// qmltest::main calls one of them.
int main(int argc, char** argv) {
    return qmltest::main(argc, argv, [] { return std::make_unique<TestCommonDialogs>(); },
                         [] { return std::make_unique<TestCommonDialogs>(); },
                         true);
}

#include "tst_commondialogs.moc"
