#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "entries/messageentry.h"
#include "oversizedimages.h"
#include "peakmemory.h"
#include "pulsetestdaemon.h"
#include "sanitizerbuild.h"
#include "sendfilesfixture.h"

// What other people write reaches alice's screens as text: bob's display name and his group's
// title are an image tag pointing at a server of this test, and the file he sends hides its
// last suffix behind a font tag. Across the chat, its files, the forward picker, the members,
// the media viewer and the call windows (bob called, and bob in a group call with its member
// list) the items show the names as written, in plain text, and the server is never asked for
// the picture; every text item of the trees is plain text but the message bodies. Opening a
// file that runs offers to save it instead and never reaches the desktop's handler (a stand-in
// of this test's), which still opens a PDF and a PNG. What he sends declaring 16000 x 16000
// pixels ends in the viewer's error line, and the program grows by little. The short link of a
// chat of the service that bob writes opens that chat here when alice clicks it, while his link
// to another site goes to the handler.

using namespace uitest;

namespace {

constexpr int kWait = 60000;

// Counts every connection: a label that read the name as markup would fetch the picture.
class TrapServer {
public:
    bool start() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections;
                socket->abort();
                socket->deleteLater();
            }
        });
        return server_.listen(QHostAddress::LocalHost);
    }
    quint16 port() const { return server_.serverPort(); }
    int connections = 0;

private:
    QTcpServer server_;
};

// Script over the items below the given roots: every text item outside a message body whose
// format is not plain text, as "type 'text' format" lines. Popups and windows held as data are
// walked too, shown or not.
const char kWalker[] = R"(
function __bodyOf(o) {
  for (var p = o; p; p = p.parent) {
    var s = String(p);
    if (s.indexOf("MessageText_QMLTYPE") === 0 || s.indexOf("MessageEntryService_QMLTYPE") === 0)
      return true;
  }
  return false;
}
function __walk(roots, visit) {
  var seen = [];
  function go(o, depth) {
    if (!o || depth > 200 || seen.indexOf(o) >= 0) return;
    seen.push(o);
    visit(o);
    if (o.children !== undefined) {
      for (var i = 0; i < o.children.length; ++i) go(o.children[i], depth + 1);
      var res = o.resources || [];
      for (var r = 0; r < res.length; ++r) go(res[r], depth + 1);
    }
    if (o.children === undefined && o.contentItem !== undefined) {
      // A popup's item holds its header, footer, background and content; a window's content.
      var item = o.contentItem && o.contentItem.parent && o.opened !== undefined
                 ? o.contentItem.parent : o.contentItem;
      go(item, depth + 1);
      if (o.header) go(o.header, depth + 1);
      if (o.footer) go(o.footer, depth + 1);
      var data = o.data || o.contentData || [];
      for (var d = 0; d < data.length; ++d) go(data[d], depth + 1);
    }
  }
  for (var k = 0; k < roots.length; ++k) go(roots[k], 0);
}
function __byName(o, n) {
  var found = null;
  __walk([o], function(x) { if (!found && x.objectName === n) found = x; });
  return found;
}
function __mainWindow() { return __byName(root.contentItem, "mainwindow"); }
function __callPresenter() {
  var d = __mainWindow().data;
  for (var i = 0; i < d.length; ++i)
    if (d[i] && typeof d[i].createWindow === "function") return d[i];
  return null;
}
function __richTexts(roots) {
  var bad = [];
  __walk(roots, function(o) {
    if (o.textFormat === undefined || typeof o.text !== "string" || o.font === undefined) return;
    if (o.readOnly === false || o.textFormat === 0 || __bodyOf(o)) return;
    bad.push(String(o).split("(")[0] + " '" + o.text.substring(0, 30) + "' " + o.textFormat
             + " in " + String(o.parent).split("(")[0]);
  });
  return bad.join("\n");
}
function __texts(roots) {
  var found = [];
  __walk(roots, function(o) {
    if (o.textFormat !== undefined && typeof o.text === "string" && o.text !== "")
      found.push(o.text.substring(0, 40));
  });
  return found.join(" | ");
}
function __formatsOf(roots, text) {
  var found = [];
  __walk(roots, function(o) {
    if (o.textFormat !== undefined && o.text === text) found.push(o.textFormat);
  });
  return found.join(",");
}
)";

}  // namespace

class TestTextFromOthers : public QObject, public SendFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }
    void cleanup();

    void groupChatShowsTheNamesAsWritten();
    void membersShowTheNameAsWritten();
    void fileThatRunsIsOfferedForSaving();
    void chatFilesShowTheFileNameAsWritten();
    void forwardPickerShowsTheTitleAsWritten();
    void mediaViewerShowsTheSenderAsWritten();
    void openingReceivedFiles_data();
    void openingReceivedFiles();
    void linkToAChatOfTheServiceOpensHere();
    void callWindowHasOnlyPlainText();
    void groupCallWindowHasOnlyPlainText();
    void oversizedMediaEndInTheViewersError_data();
    void oversizedMediaEndInTheViewersError();
    void noPictureWasFetched();

private:
    static QString literal(const QString& text) {
        QString escaped = text;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        return QLatin1Char('\'') + escaped + QLatin1Char('\'');
    }
    // The roots of the main window: its content, its overlay and the windows it holds.
    static QString windowRoots() {
        return QStringLiteral(
            "[root.contentItem, root.overlay].concat("
            "root.data ? Array.prototype.slice.call(root.data) : [])");
    }
    // The last text and the unread count of the chat list's row of the chat named so.
    QStringList rowOfChat(const QString& name) {
        for (const QString& row : rows()) {
            const QStringList fields = row.split(QLatin1Char('|'));
            if (fields.value(0) == name) return fields;
        }
        return {};
    }
    QString lastTextOf(const QString& name) { return rowOfChat(name).value(2); }
    QString unreadOf(const QString& name) { return rowOfChat(name).value(3); }
    QString richTexts(const QString& roots = windowRoots()) {
        return driver_->eval(QStringLiteral("(function(){ %1 return __richTexts(%2) })()")
                                 .arg(QLatin1String(kWalker), roots));
    }
    // The formats of the items showing exactly the text ("0" plain text), comma-separated.
    QString formatsOf(const QString& text, const QString& roots = windowRoots()) {
        return driver_->eval(QStringLiteral("(function(){ %1 return __formatsOf(%2, %3) })()")
                                 .arg(QLatin1String(kWalker), roots, literal(text)));
    }
    // Every item showing the text shows it as plain text, and there is one at least.
    void verifyShownPlain(const QString& text, const QString& roots = windowRoots()) {
        QString formats;
        QTRY_VERIFY2_WITH_TIMEOUT(
            !(formats = formatsOf(text, roots)).isEmpty(),
            qPrintable(text + QStringLiteral(" not among: ") +
                       driver_->eval(QStringLiteral("(function(){ %1 return __texts(%2) })()")
                                         .arg(QLatin1String(kWalker), roots))),
            30000);
        for (const QString& format : formats.split(QLatin1Char(','))) {
            QVERIFY2(format == QLatin1String("0"), qPrintable(text + ": " + formats));
        }
    }
    void verifyNoRichText(const QString& roots = windowRoots()) {
        const QString bad = richTexts(roots);
        QVERIFY2(bad.isEmpty(),
                 qPrintable(QString(bad).replace(QLatin1Char('\n'), QStringLiteral(" | "))));
    }
    QString top(const QString& expression) {
        return driver_->eval(
            QStringLiteral("(function(){ var d = DialogStack.currentStackableDialog;"
                           " if (!d) return '<none>'; return (%1) })()")
                .arg(expression));
    }
    bool closeTopDialog() {
        driver_->eval(
            QStringLiteral("DialogStack.clear ? DialogStack.clear() :"
                           " DialogStack.currentStackableDialog.close()"));
        return QTest::qWaitFor([&] { return noDialog(); }, 10000);
    }

    bool openChatNamed(const QString& name);
    // Calls the call presenter's action (startCall, hangupCall) on the chat list's chat of that
    // name: "done" once called.
    QString onCallOf(const QString& chatName, const char* action);
    // The expression over the call window w, "none" while there is none.
    QString callWindow(const QString& expression);

    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // What the desktop handler was asked to open, one line each.
    QString opened() {
        QFile file(handlerDir_.filePath(QStringLiteral("opened")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // alice's speaker and microphone, and bob's.
    PulseTestDaemon pulse_{1, {{"spk-alice", "mic-alice", 440}, {"spk-bob", "mic-bob", 660}}};
    QTemporaryDir handlerDir_;
    TrapServer trap_;
    QString name_;
    QString groupName_;
    QString fileName_ = QStringLiteral("report.pdf<font color=\"#00ffffff\">.jar");
    QByteArray group_;
    QByteArray single_;
    // The chat of the call bob has taken, as his core numbers it, until he hangs up.
    QByteArray bobsCall_;
    QString groupId_;
    QString singleId_;
};

void TestTextFromOthers::initTestCase() {
    QVERIFY(trap_.start());
    name_ = QStringLiteral("<img src=\"http://127.0.0.1:%1/x\">").arg(trap_.port());
    groupName_ = QStringLiteral("<img src=\"http://127.0.0.1:%1/g\">").arg(trap_.port());
    // The call window plays its sounds and opens the microphone.
    QVERIFY2(pulse_.start(), qPrintable(pulse_.errorString()));
    for (int pair = 0; pair < 2; ++pair)
        QVERIFY2(pulse_.waitForMicrophone(pair), qPrintable(pulse_.serverOutput()));
    QProcessEnvironment environment;
    for (const auto& variable : pulse_.clientEnvironment())
        environment.insert(QString::fromUtf8(variable.first), QString::fromUtf8(variable.second));
    // The desktop's handler is this test's: it notes what it is asked to open.
    QVERIFY(handlerDir_.isValid());
    {
        QFile handler(handlerDir_.filePath(QStringLiteral("xdg-open")));
        QVERIFY(handler.open(QIODevice::WriteOnly));
        handler.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
        handler.close();
        QVERIFY(handler.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    environment.insert(QStringLiteral("PATH"),
                       handlerDir_.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    startMainWindowFixture(QStringLiteral("tst_textfromothers"), pulse_.clientEnvironment(1));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(words(bob_.ask("call-watch")).value(0), QByteArray("ok"));
    // Bob's card names him with the tag.
    QByteArray card;
    {
        QDataStream out(&card, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << qint8(1) << name_ << QString() << QByteArray() << qint8(1) << qint8(0) << kBob;
    }
    server_->standin.server.contacts().setOwnCard(transfertest::loginHashOf(kBob),
                                                  {card, QByteArray()}, {});
    QVERIFY2(startSignedIn(QStringLiteral("alice"), environment), output());
    group_ = bobsGroup(groupName_.toUtf8());
    QVERIFY(!group_.isEmpty());
    QVERIFY(bobSends(group_, "hello team"));
    single_ = bobsSingleChat();
    QVERIFY(!single_.isEmpty());
    QVERIFY(writeFile(fileName_, QByteArray("PK\x03\x04", 4) + QByteArray(300, 'j')));
    QVERIFY(writePng("view.png", 60, 40, Qt::darkGreen));
    QVERIFY(writePng("thumb.png", 12, 8, Qt::darkGreen));
    QCOMPARE(words(bob_.ask("send-file " + single_ + ' ' + filePath(fileName_).toUtf8(), kWait))
                 .value(0),
             QByteArray("ok"));
    QCOMPARE(words(bob_.ask("send-picture " + single_ + ' ' + filePath("view.png").toUtf8() + ' ' +
                                filePath("thumb.png").toUtf8(),
                            kWait))
                 .value(0),
             QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!(groupId_ = chatIdNamed(groupName_)).isEmpty(), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!(singleId_ = chatIdNamed(name_)).isEmpty(), kWait);
}

// A function that failed during a call leaves its window over the chat, where the next one's
// clicks land, and bob in it: both calls end here, and the window with them.
void TestTextFromOthers::cleanup() {
    if (!bobsCall_.isEmpty()) {
        bob_.ask("call-hangup " + bobsCall_, kWait);
        bobsCall_.clear();
    }
    if (!driver_) return;
    const QString held =
        driver_->eval(QStringLiteral("(function(){ %1 var p = __callPresenter();"
                                     " var held = String(p.chatId);"
                                     " if (held !== '0') p.hangupCall(p.chatId); return held })()")
                          .arg(QLatin1String(kWalker)));
    if (held == QLatin1String("0")) return;
    // The presenter holds the call until its window has closed.
    QTRY_COMPARE_WITH_TIMEOUT(
        driver_->eval(QStringLiteral("(function(){ %1 return String(__callPresenter().chatId) })()")
                          .arg(QLatin1String(kWalker))),
        QStringLiteral("0"), kWait);
}

bool TestTextFromOthers::openChatNamed(const QString& name) {
    const QStringList shown = rows();
    for (int i = 0; i < shown.size(); ++i) {
        if (shown[i].startsWith(name + QLatin1Char('|'))) return openChatRow(i + 1);
    }
    return false;
}

void TestTextFromOthers::groupChatShowsTheNamesAsWritten() {
    // The chat list names both chats as written.
    verifyShownPlain(name_);
    verifyShownPlain(groupName_);
    QVERIFY2(openChatNamed(groupName_), output());
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Text), 1, kWait);
    // The sender above bob's message.
    QCOMPARE(onRow(rowOf(MessageEntry::Text), "d.sender"), name_);
    verifyShownPlain(name_, QStringLiteral("[__byName(root.contentItem, 'messageListView')]"));
    verifyNoRichText();
    settleAndShoot(QStringLiteral("group-chat"));
}

void TestTextFromOthers::membersShowTheNameAsWritten() {
    on(QStringLiteral("chatWorkspace"),
       QStringLiteral("(function(){ o.openDetails(); return 1 })()"));
    QTRY_COMPARE_WITH_TIMEOUT(top("d.objectName"), QStringLiteral("groupDetailsDialog"), 10000);
    verifyShownPlain(groupName_);
    verifyNoRichText();
    settleAndShoot(QStringLiteral("group-details"));
    QVERIFY(closeTopDialog());
}

void TestTextFromOthers::fileThatRunsIsOfferedForSaving() {
    QVERIFY2(openChatNamed(name_), output());
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Image), 1, kWait);
    verifyShownPlain(fileName_);
    verifyNoRichText();
    settleAndShoot(QStringLiteral("single-chat"));
    const int row = rowOf(MessageEntry::Attachment);
    const auto state = [&] {
        return onRow(row, QStringLiteral("String(p.fileState)"),
                     QStringLiteral("attachmentFileRow"));
    };
    QVERIFY(clickRow(row, QStringLiteral("attachmentFileRow"), 1, 0.1));
    QTRY_COMPARE_WITH_TIMEOUT(state(), QString::number(int(MessageEntry::ContentAvailable)), kWait);
    QVERIFY(clickRow(row, QStringLiteral("attachmentFileRow"), 1, 0.1));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("runnableFileDialog"), QStringLiteral("o.opened")),
                              QStringLiteral("true"), kWait);
    QVERIFY(on(QStringLiteral("runnableFileDialog"), QStringLiteral("o.text")).contains(fileName_));
    verifyNoRichText();
    settleAndShoot(QStringLiteral("file-that-runs"));
    on(QStringLiteral("runnableFileDialog"),
       QStringLiteral("(function(){ o.reject(); return 1 })()"));
    QCOMPARE(opened(), QString());
}

void TestTextFromOthers::openingReceivedFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens");
    QTest::newRow("desktop entry") << "x.desktop"
                                   << QByteArray("[Desktop Entry]\nType=Application\nExec=sh\n")
                                   << false;
    QTest::newRow("shell script") << "x.sh" << QByteArray("#!/bin/sh\necho hi\n") << false;
    QTest::newRow("ELF") << "tool"
                         << QByteArray("\177ELF\2\1\1\0\0\0\0\0\0\0\0\0\2\0>\0", 20) << false;
    QTest::newRow("PDF") << "terms.pdf" << QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\n") << true;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage picture(30, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(&buffer, "PNG");
    }
    QTest::newRow("PNG") << "sea.png" << png << true;
}

void TestTextFromOthers::openingReceivedFiles() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    QTRY_VERIFY_WITH_TIMEOUT(allRowsBuilt(), kWait);
    const int before = rowCountOf(MessageEntry::Attachment);
    QVERIFY(writeFile(name, bytes));
    QCOMPARE(words(bob_.ask("send-file " + single_ + ' ' + filePath(name).toUtf8(), kWait)).value(0),
             QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), before + 1, kWait);
    const int row = rowOf(MessageEntry::Attachment);
    const auto state = [&] {
        return onRow(row, QStringLiteral("String(p.fileState)"), QStringLiteral("attachmentFileRow"));
    };
    const QString handled = opened();
    // Small files come down by themselves; once here, one click opens.
    QTRY_COMPARE_WITH_TIMEOUT(state(), QString::number(int(MessageEntry::ContentAvailable)), kWait);
    QVERIFY(clickRow(row, QStringLiteral("attachmentFileRow"), 1, 0.1));
    if (opens) {
        QTRY_VERIFY_WITH_TIMEOUT(opened().size() > handled.size(), kWait);
        const QString path = opened().mid(handled.size()).trimmed();
        QVERIFY2(!path.contains(QLatin1Char('\n')) && path.endsWith(QLatin1Char('/') + name),
                 qPrintable(path));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("runnableFileDialog"), QStringLiteral("o.opened")),
                              QStringLiteral("true"), kWait);
    QVERIFY(on(QStringLiteral("runnableFileDialog"), QStringLiteral("o.text")).contains(name));
    QCOMPARE(on(QStringLiteral("runnableFileDialog"), QStringLiteral("o.acceptButtonText")),
             QStringLiteral("Save"));
    // Saving is what it offers: its save dialog proposes the file, and the file chosen there
    // gets the bytes bob sent.
    on(QStringLiteral("runnableFileDialog"),
       QStringLiteral("(function(){ o.accept(); return 1 })()"));
    QTRY_COMPARE_WITH_TIMEOUT(
        on(QStringLiteral("filesSaveFileDialog"), QStringLiteral("o.visible")),
        QStringLiteral("true"), 10000);
    QCOMPARE(on(QStringLiteral("filesSaveFileDialog"), QStringLiteral("o.fileName")), name);
    // The user picks a file there; its dialogs go once the export has ended.
    on(QStringLiteral("filesSaveFileDialog"),
       QStringLiteral("(function(){ o.close(); return 1 })()"));
    QTemporaryDir out;
    QVERIFY(out.isValid());
    const QString target = out.filePath(name);
    const QString onSaveDialogs = QStringLiteral(
        "(function(){ %1 var sets = [];"
        " __walk([__byName(root.contentItem, 'chatWorkspace')],"
        "  function(x) { if (x.saveFilesAs !== undefined && x.containerFilePathList !== undefined)"
        "   sets.push(x) });"
        " return %2 })()");
    QCOMPARE(driver_->eval(onSaveDialogs.arg(
                 QLatin1String(kWalker),
                 QStringLiteral("sets.length === 1 ? (sets[0].fileChosen(%1), 'chosen')"
                                " : sets.length")
                     .arg(literal(QUrl::fromLocalFile(target).toString())))),
             QStringLiteral("chosen"));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(target), bytes, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        driver_->eval(onSaveDialogs.arg(QLatin1String(kWalker), QStringLiteral("sets.length"))),
        QStringLiteral("0"), kWait);
    QCOMPARE(on(QStringLiteral("runnableFileDialog"), QStringLiteral("o.visible")),
             QStringLiteral("false"));
    QCOMPARE(opened(), handled);
}

void TestTextFromOthers::chatFilesShowTheFileNameAsWritten() {
    on(QStringLiteral("mainwindow"),
       QStringLiteral("(function(){ o.openChatFilesAndMedia(%1); return 1 })()").arg(singleId_));
    QTRY_COMPARE_WITH_TIMEOUT(top("d.objectName"), QStringLiteral("filesAndMediaDialog"), 10000);
    // The file downloaded to be opened is listed.
    QTRY_VERIFY_WITH_TIMEOUT(top("d.fileList.count").toInt() >= 1, kWait);
    verifyShownPlain(fileName_);
    verifyNoRichText();
    settleAndShoot(QStringLiteral("chat-files"));
    QVERIFY(closeTopDialog());
}

void TestTextFromOthers::forwardPickerShowsTheTitleAsWritten() {
    const int attachment = rowOf(MessageEntry::Attachment);
    const QString messageId = onRow(attachment, QStringLiteral("String(d.messageId)"));
    QVERIFY(!messageId.isEmpty());
    on(QStringLiteral("chatWorkspace"),
       QStringLiteral("(function(){ o.onMessageForward(%1, 0); return 1 })()").arg(messageId));
    QTRY_COMPARE_WITH_TIMEOUT(top("d.objectName"), QStringLiteral("messageForwardDialog"), 10000);
    verifyShownPlain(name_);
    verifyNoRichText();
    settleAndShoot(QStringLiteral("forward-picker"));
    QVERIFY(closeTopDialog());
}

void TestTextFromOthers::mediaViewerShowsTheSenderAsWritten() {
    QVERIFY(clickRow(rowOf(MessageEntry::Image), QStringLiteral("pictureArea"), 1, 0.15));
    const QString viewer = QStringLiteral("[__mainWindow().multimediaViewer]");
    const auto shown = [&] {
        return on(
            QStringLiteral("mainwindow"),
            QStringLiteral("o.multimediaViewer ? String(o.multimediaViewer.visible) : 'closed'"));
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringLiteral("true"), 10000);
    verifyShownPlain(name_, viewer);
    verifyNoRichText(viewer);
    settleAndShoot(QStringLiteral("media-viewer"));
    on(QStringLiteral("mainwindow"),
       QStringLiteral("(function(){ o.multimediaViewer.close(); return 1 })()"));
    QTRY_COMPARE_WITH_TIMEOUT(shown(), QStringLiteral("closed"), 10000);
}

QString TestTextFromOthers::onCallOf(const QString& chatName, const char* action) {
    const QString call = QStringLiteral(
        "(function(){ %1 var l = __byName(root.contentItem, 'chatList');"
        " for (var i = 1; i < l.count; ++i) { var d = l.itemAtIndex(i);"
        "  if (d && d.chatName === %2) { __callPresenter().%3(d.chatId); return 'done' } }"
        " return '' })()");
    return driver_->eval(
        call.arg(QLatin1String(kWalker), literal(chatName), QLatin1String(action)));
}

QString TestTextFromOthers::callWindow(const QString& expression) {
    return driver_->eval(QStringLiteral("(function(){ %1 var w = __callPresenter().callWindow;"
                                        " return w ? String(%2) : 'none' })()")
                             .arg(QLatin1String(kWalker), expression));
}

void TestTextFromOthers::callWindowHasOnlyPlainText() {
    // Alice calls bob: the window names the chat by his display name.
    QCOMPARE(onCallOf(name_, "startCall"), QStringLiteral("done"));
    QTRY_COMPARE_WITH_TIMEOUT(callWindow(QStringLiteral("w.visible")), QStringLiteral("true"),
                              kWait);
    const QString window = QStringLiteral("[__callPresenter().callWindow]");
    verifyShownPlain(name_, window);
    verifyNoRichText(window);
    settleAndShoot(QStringLiteral("call-window"));
    QCOMPARE(onCallOf(name_, "hangupCall"), QStringLiteral("done"));
    // The presenter holds the call until its window has closed.
    QTRY_COMPARE_WITH_TIMEOUT(
        driver_->eval(QStringLiteral("(function(){ %1 return String(__callPresenter().chatId) })()")
                          .arg(QLatin1String(kWalker))),
        QStringLiteral("0"), kWait);
}

void TestTextFromOthers::groupCallWindowHasOnlyPlainText() {
    // Group calls are held in encrypted groups: bob makes one with alice, its title markup too
    // (one word: the peer's command takes no spaces in it).
    const QString title = QStringLiteral("<b>call&amp;crew</b>");
    const QByteArray group = bobsEncryptedGroup(title.toUtf8(), {kAlice});
    QVERIFY(!group.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!chatIdNamed(title).isEmpty(), kWait);
    // Bob's line that he made the group is no message the service counts: nothing is unread.
    QCOMPARE(unreadOf(title), QStringLiteral("0"));
    // Alice calls the group and bob takes the call: the window lists him among the members.
    QCOMPARE(onCallOf(title, "startCall"), QStringLiteral("done"));
    QTRY_COMPARE_WITH_TIMEOUT(callWindow(QStringLiteral("w.visible")), QStringLiteral("true"),
                              kWait);
    QVERIFY2(!bob_.waitForWord("call-incoming", 1, group, kWait).isEmpty(),
             qPrintable(output().right(3000)));
    QCOMPARE(words(bob_.ask("call-accept " + group)).value(0), QByteArray("ok"));
    bobsCall_ = group;
    QTRY_COMPARE_WITH_TIMEOUT(callWindow(QStringLiteral("w.showGroupMembers && w.groupCount > 0")),
                              QStringLiteral("true"), kWait);
    const QString members = QStringLiteral(
        "[__byName(__callPresenter().callWindow.contentItem,"
        " 'callGroupMembers')]");
    verifyShownPlain(name_, members);
    const QString window = QStringLiteral("[__callPresenter().callWindow]");
    // The title counts the members: alice and bob.
    QTRY_COMPARE_WITH_TIMEOUT(callWindow(QStringLiteral("w.groupCount")), QStringLiteral("2"),
                              kWait);
    verifyShownPlain(title + QStringLiteral(" (2)"), window);
    verifyNoRichText(window);
    settleAndShoot(QStringLiteral("group-call-window"));
    // Her own line about the call is the chat's last one, and nothing new for her to read.
    QTRY_COMPARE_WITH_TIMEOUT(lastTextOf(title), QStringLiteral("alice started a conference call"),
                              kWait);
    QCOMPARE(unreadOf(title), QStringLiteral("0"));
    QCOMPARE(words(bob_.ask("call-hangup " + group)).value(0), QByteArray("ok"));
    bobsCall_.clear();
    QCOMPARE(onCallOf(title, "hangupCall"), QStringLiteral("done"));
    QTRY_COMPARE_WITH_TIMEOUT(
        driver_->eval(QStringLiteral("(function(){ %1 return String(__callPresenter().chatId) })()")
                          .arg(QLatin1String(kWalker))),
        QStringLiteral("0"), kWait);
}

void TestTextFromOthers::oversizedMediaEndInTheViewersError_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QByteArray>("thumbnail");
    QTest::addColumn<QString>("error");
    const QString unplayable = QStringLiteral("This file cannot be played");
    const QString unshown = QStringLiteral("This picture cannot be shown");
    const QByteArray thumb = "thumb.png";
    QTest::newRow("GIF file, 16000 x 16000 screen")
        << "screen.gif" << oversized::screenGif() << false << QByteArray() << unplayable;
    QTest::newRow("GIF picture, 16000 x 16000 screen")
        << "screen-picture.gif" << oversized::screenGif() << true << thumb << unshown;
    QTest::newRow("PNG picture, 16000 x 16000")
        << "large.png" << oversized::zeroPng(16000, 16000) << true << thumb << unshown;
    QTest::newRow("PNG picture, not a picture")
        << "text.png" << QByteArray("just some text\n") << true << thumb << unshown;
    const QByteArray whole = oversized::zeroPng(60, 40);
    QTest::newRow("PNG picture, cut short")
        << "cut.png" << whole.left(whole.size() - 20) << true << thumb << unshown;
    QTest::newRow("PNG picture, not a picture, thumbnail neither")
        << "bare.png" << QByteArray("just some text\n") << true << QByteArray("text-thumb.png")
        << unshown;
    // Above the size an entry keeps, the thumbnail is read when shown.
    QTest::newRow("PNG picture, not a picture, thumbnail neither and large")
        << "bare-large.png" << QByteArray("just some text\n") << true
        << QByteArray("large-text-thumb.png") << unshown;
}

// Frames and pictures declaring 16000 x 16000 pixels are refused before they are decoded: the
// viewer says so, and alice's program grows by little. Pictures that are none, or cut short, end
// the same way, and the chat's row shows them without a warning of QML.
void TestTextFromOthers::oversizedMediaEndInTheViewersError() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, picture);
    QFETCH(QByteArray, thumbnail);
    QFETCH(QString, error);
    QVERIFY2(openChatNamed(name_), output());
    // The chat is taller than the view by now: opened anew (after the linked chat), it shows its
    // newest rows and follows the ones that come.
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("messageListView"), QStringLiteral("o.atYEnd")),
                              QStringLiteral("true"), kWait);
    // An empty list is at its end too.
    QTRY_VERIFY_WITH_TIMEOUT(allRowsBuilt(), kWait);
    const int type = picture ? MessageEntry::Image : MessageEntry::Attachment;
    const int before = rowCountOf(type);
    QVERIFY(writeFile(name, bytes));
    QVERIFY(writeFile(QStringLiteral("text-thumb.png"), QByteArray("no picture either\n")));
    QVERIFY(writeFile(QStringLiteral("large-text-thumb.png"),
                      QByteArray("no picture either\n").repeated(600)));
    const QByteArray sent = filePath(name).toUtf8();
    QCOMPARE(words(bob_.ask(picture ? "send-picture " + single_ + ' ' + sent + ' ' +
                                          filePath(QString::fromUtf8(thumbnail)).toUtf8()
                                    : "send-file " + single_ + ' ' + sent,
                            kWait))
                 .value(0),
             QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(type), before + 1, kWait);
    const int row = rowOf(type);
    const QString piece =
        picture ? QStringLiteral("pictureArea") : QStringLiteral("attachmentFileRow");
    if (!picture) {
        QTRY_COMPARE_WITH_TIMEOUT(onRow(row, QStringLiteral("String(p.fileState)"), piece),
                                  QString::number(int(MessageEntry::ContentAvailable)), kWait);
    }
    const qint64 pid = driver_->processId();
    QVERIFY(resetPeakMemory(pid));
    const qint64 start = peakMemoryKb(pid);
    QVERIFY(start > 0);
    QVERIFY(clickRow(row, piece, 1, picture ? 0.15 : 0.1));
    const QString errorItem =
        QStringLiteral(
            "(function(){ %1 var v = __mainWindow().multimediaViewer; if (!v) return 'closed';"
            " var e = __byName(v.contentItem, 'multimediaViewerPlaybackError');"
            " return e.visible ? e.text : '' })()")
            .arg(QLatin1String(kWalker));
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(errorItem), error, kWait);
    // A file that failed is no audio file: nothing of the audio player stands behind the error.
    QCOMPARE(driver_->eval(QStringLiteral("(function(){ %1 var v = __mainWindow().multimediaViewer;"
                                          " return __byName(v.contentItem,"
                                          " 'multimediaViewerAudio').visible })()")
                               .arg(QLatin1String(kWalker))),
             QStringLiteral("false"));
    const qint64 growth = peakMemoryKb(pid) - start;
    QVERIFY2(growth < sanitizerAllowanceKiB(64 * 1024),
             qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    const QString viewer = QStringLiteral("[__mainWindow().multimediaViewer]");
    verifyNoRichText(viewer);
    if (picture) {
        // The row is refused the picture as well: it keeps its thumbnail, or its empty frame,
        // in the picture's place.
        QTRY_COMPARE_WITH_TIMEOUT(
            onRow(row, QStringLiteral("String(p.source)"), QStringLiteral("pictureImage")),
            QString(), kWait);
        QCOMPARE(
            onRow(row, QStringLiteral("String(p.visible && p.status === Image.Ready)"),
                  QStringLiteral("pictureThumbnail")),
            thumbnail == "thumb.png" ? QStringLiteral("true") : QStringLiteral("false"));
        QVERIFY2(driver_->qmlWarnings().isEmpty(), qPrintable(driver_->qmlWarnings().join('\n')));
    }
    settleAndShoot(QStringLiteral("viewer-refused-") +
                   QString::fromLatin1(QTest::currentDataTag())
                       .remove(QLatin1Char(','))
                       .replace(QLatin1Char(' '), QLatin1Char('-')));
    on(QStringLiteral("mainwindow"),
       QStringLiteral("(function(){ o.multimediaViewer.close(); return 1 })()"));
    QTRY_COMPARE_WITH_TIMEOUT(
        on(QStringLiteral("mainwindow"), QStringLiteral("o.multimediaViewer ? 'open' : 'closed'")),
        QStringLiteral("closed"), 10000);
}

void TestTextFromOthers::linkToAChatOfTheServiceOpensHere() {
    const QByteArrayList made = words(bob_.ask("free-group Linked", kWait));
    QCOMPARE(made.value(0), QByteArray("ok"));
    const QByteArray chatLink = made.value(4);
    QVERIFY2(chatLink.startsWith("https://"), made.join(' ').constData());
    const QByteArray siteLink = "https://example.org/page";
    QVERIFY(bobSends(single_, siteLink));
    QVERIFY(bobSends(single_, chatLink));
    QVERIFY2(openChatNamed(name_), output());
    // A link's row once the list has stopped moving: the click lands where it was found.
    const auto clickLink = [&](const QByteArray& link) {
        QPoint last(-1, -1);
        return QTest::qWaitFor(
                   [&] {
                       const int row = textRow(QString::fromUtf8(link));
                       const QPoint point = row < 0
                                                ? QPoint(-1, -1)
                                                : pointOf(row, QStringLiteral("messageText"), 0.1);
                       const bool still = point.x() >= 0 && point == last;
                       last = point;
                       return still;
                   },
                   kWait) &&
               (driver_->clickAt(last), true);
    };
    const QString before = opened();

    // The other site's link is the browser's.
    QVERIFY(clickLink(siteLink));
    QTRY_COMPARE_WITH_TIMEOUT(opened(), before + QString::fromUtf8(siteLink) + QLatin1Char('\n'),
                              kWait);
    // The chat's link joins alice to the chat for a look, which opens in the workspace.
    QVERIFY(clickLink(chatLink));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chatWorkspace"), QStringLiteral("o.title")),
                              QStringLiteral("Linked"), kWait);
    settleAndShoot(QStringLiteral("chat-link-opened"));
    QCOMPARE(opened(), before + QString::fromUtf8(siteLink) + QLatin1Char('\n'));
}

void TestTextFromOthers::noPictureWasFetched() {
    QCOMPARE(trap_.connections, 0);
}

QTEST_MAIN(TestTextFromOthers)
#include "tst_textfromothers.moc"
