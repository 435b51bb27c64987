#include <QBuffer>
#include <QImage>
#include <QtTest>

#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "entries/messageentry.h"
#include "messagerowsfixture.h"

// The real program's screens at the smallest window it allows, a common laptop's and a full HD
// one, in both themes: alice's chat with bob holding every kind of message, the settings and each
// of their dialogs and the backup's explanation, the call history with a call from a group of the
// longest name a group takes, the recipient picker, the contacts to add to a group and the files
// of bob's chat, each holding more than it shows at once, a popup for bob's message and the window
// of his call. On every screen no two rows of a list overlap, what a row draws lies inside it, a
// dialog lies inside the window (a longer one scrolls), what scrolls shows a scroll bar, what the
// popup and the call window draw lies inside them, and every icon is drawn.

using namespace uitest;

namespace {

constexpr int kWait = 60000;

// A function run in the program: given the items of a screen to walk, the item whose parts must
// lie inside it (or null) and whether the window's dialog stack is looked at, the faults found,
// one a line.
const char kLayoutCheck[] = R"JS((function(tops, frame, dialogs){
  var faults = [];
  function name(o) { return (o.objectName || String(o).split('(')[0]); }
  function shown(o) { return o && o.visible !== false && o.opacity !== 0; }
  function inWindow(o) {
    var p = o.mapToItem(null, 0, 0);
    return { x: p.x, y: p.y, w: o.width, h: o.height };
  }
  function checkList(list) {
    var rows = [];
    var kids = list.contentItem.children;
    for (var k = 0; k < kids.length; ++k) {
      var d = kids[k];
      if (!shown(d) || d.width <= 0 || d.height <= 0) continue;
      if (d === list.headerItem || d === list.footerItem || d === list.highlightItem) continue;
      rows.push(d);
    }
    var across = list.orientation === 1;
    rows.sort(function(a, b) { return across ? a.x - b.x : a.y - b.y; });
    for (var i = 0; i + 1 < rows.length; ++i) {
      var end = across ? rows[i].x + rows[i].width : rows[i].y + rows[i].height;
      var next = across ? rows[i + 1].x : rows[i + 1].y;
      if (end > next + 1)
        faults.push(name(list) + ": rows " + name(rows[i]) + " and " + name(rows[i + 1])
                    + " overlap by " + Math.round(end - next));
    }
    for (var r = 0; r < rows.length; ++r) inside(name(list) + ": ", rows[r], rows[r], 0);
  }
  // What a row draws, down to the avatar and the text lines, lies inside the row.
  function inside(where, row, o, depth) {
    var kids = o.children || [];
    for (var c = 0; c < kids.length; ++c) {
      var part = kids[c];
      if (!shown(part) || part.width <= 0 || part.height <= 0) continue;
      // A bubble's texture keeps room beyond it for its shadow and smoothed edges: what it
      // holds counts.
      if (part.objectName === "drawn") {
        if (depth < 6) inside(where, row, part, depth + 1);
        continue;
      }
      var p = part.mapToItem(row, 0, 0);
      if (p.x < -1 || p.y < -1 || p.x + part.width > row.width + 1
          || p.y + part.height > row.height + 1) {
        faults.push(where + name(part) + " sticks out of " + name(row) + " ("
                    + [Math.round(p.x), Math.round(p.y), Math.round(part.width),
                       Math.round(part.height)] + " in " + Math.round(row.width) + "x"
                    + Math.round(row.height) + ")");
        continue;
      }
      if (depth < 6 && !part.clip) inside(where, row, part, depth + 1);
    }
  }
  // What scrolls shows a scroll bar.
  function checkScrolls(o) {
    if (!o.interactive || o.height <= 0 || o.contentHeight <= o.height + 1) return;
    var kids = o.children || [];
    for (var k = 0; k < kids.length; ++k) {
      var bar = kids[k];
      if (shown(bar) && bar.policy !== undefined && bar.size !== undefined
          && bar.orientation === Qt.Vertical)
        return;
    }
    faults.push(name(o) + " scrolls with no scroll bar: " + Math.round(o.contentHeight) + " in "
                + Math.round(o.height));
  }
  function walk(o, depth) {
    if (!shown(o) || depth > 80) return;
    if (o.contentItem && o.itemAtIndex !== undefined && o.orientation !== undefined)
      checkList(o);
    if (o.contentHeight !== undefined && o.flicking !== undefined) checkScrolls(o);
    if (o.status !== undefined && o.source !== undefined && o.sourceSize !== undefined
        && String(o.source).indexOf("icon:") === 0 && o.status === 3)
      faults.push("icon not drawn: " + o.source);
    var kids = o.children || [];
    for (var i = 0; i < kids.length; ++i) walk(kids[i], depth + 1);
  }
  for (var t = 0; t < tops.length; ++t) walk(tops[t], 0);
  if (frame) inside("", frame, frame, 0);
  var dialog = dialogs ? DialogStack.currentStackableDialog : null;
  if (dialog) {
    var box = inWindow(dialog.contentItem.parent);
    if (box.x < -1 || box.y < -1 || box.x + box.w > root.width + 1
        || box.y + box.h > root.height + 1)
      faults.push("dialog " + dialog.objectName + " outside the window: "
                  + [Math.round(box.x), Math.round(box.y), Math.round(box.w), Math.round(box.h)]);
    var content = dialog.contentItem;
    // Its content scrolls, or holds a list or page that scrolls at the content's full height.
    var scrolls = content.contentHeight !== undefined;
    var parts = content.children || [];
    for (var s = 0; s < parts.length && !scrolls; ++s)
      scrolls = shown(parts[s]) && parts[s].contentHeight !== undefined
                && parts[s].flicking !== undefined && parts[s].height >= content.height - 1;
    if (!scrolls && content.implicitHeight > content.height + 1)
      faults.push("dialog " + dialog.objectName + " cut: " + Math.round(content.implicitHeight)
                  + " in " + Math.round(content.height));
  }
  return faults.join("\n");
}))JS";

// The check of the main window ("root"), its overlay and its dialogs.
QString windowCheck() {
    return QString::fromLatin1(kLayoutCheck) +
           QStringLiteral("([root.contentItem, root.overlay], null, true)");
}

}  // namespace

class TestLayouts : public QObject, public MessageRowsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void screensHold_data();
    void screensHold();

private:
    QString writeHostFile(const QString& name, const QByteArray& bytes) {
        const QString path = home_.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return QString();
        file.write(bytes);
        return path;
    }
    bool bobAsks(const QByteArray& command) {
        return words(bob_.ask(command, kWait)).value(0) == "ok";
    }
    // Checks the screen and keeps it as a screenshot of the name.
    void check(const QString& shot) {
        QTest::qWait(500);  // transitions and images
        const QString faults = driver_->eval(windowCheck());
        driver_->screenshot(shot);
        QVERIFY2(faults.isEmpty(), qPrintable(shot + QLatin1Char('\n') + faults));
    }
    void closeDialogs() {
        driver_->eval(QStringLiteral("(function(){ DialogStack.clear(); return 1 })()"));
        QTRY_COMPARE(currentDialog(), QString());
    }

    QByteArray chat_;
    QString crew_;
};

void TestLayouts::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_layouts"), {}, QSize(1920, 1200));
    if (QTest::currentTestFailed()) return;
    // More contacts than the list of those to add to a group shows at once at the smallest size.
    quint64 device = 0xC0;
    for (const char* name : {"ada", "ben", "cyd", "dov", "eli", "fay", "gus", "hal", "ida", "jon",
                             "kai", "lev"}) {
        const QString login = QString::fromLatin1(name);
        addNamedAccount(login, ++device);
        server_->standin.server.contacts().addContact(transfertest::loginHashOf(kAlice),
                                                      transfertest::loginHashOf(login));
    }
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
    chat_ = bobsSingleChat();
    QVERIFY(!chat_.isEmpty());
    // Every kind of message: text, a file, a picture, a deleted one, a voice note, formatted
    // text with a link; the call record comes with the first call, on the sizes after it.
    QVERIFY(bobSends(chat_, "hello"));
    QVERIFY(bobAsks("send " + chat_ + " a rather longer line that has to wrap at the smallest"
                                      " window size, because a row must grow with its text"));
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(0x30, 0x80, 0xc0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));
    const QString picturePath = writeHostFile(QStringLiteral("sea.png"), png);
    QVERIFY(bobAsks("send-picture " + chat_ + ' ' + picturePath.toUtf8() + ' ' +
                    picturePath.toUtf8()));
    const QString filePath = writeHostFile(QStringLiteral("notes.txt"), QByteArray(2048, 'n'));
    QVERIFY(bobAsks("send-file " + chat_ + ' ' + filePath.toUtf8()));
    QVERIFY(bobAsks("send-as " + chat_ + ' ' + CoreApi::MIMETYPE_REMOVED + " gone"));
    const QString voicePath = writeHostFile(QStringLiteral("voice.ogg"), silentVoiceFile(3));
    QVERIFY(bobAsks("send-voice " + chat_ + ' ' + voicePath.toUtf8()));
    // Bold words and a link in the text.
    const QByteArray rich = "plain, bold and a link to the page";
    const QByteArray entities =
        TextEntity::listToJson({TextEntity(TextEntity::Bold, 7, 11),
                                TextEntity::createTextUrl(18, 22, QStringLiteral(
                                                                      "https://127.0.0.1/page"))},
                               TextEntity::Compact)
            .toBase64();
    QVERIFY(bobAsks("send-rich " + chat_ + ' ' + entities + ' ' + rich));
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 1, kWait);
    QVERIFY2(openChatRow(1), output());
    QTRY_VERIFY_WITH_TIMEOUT(rowCountOf(MessageEntry::Image) == 1 &&
                                 rowCountOf(MessageEntry::Attachment) == 1 &&
                                 rowCountOf(MessageEntry::Deleted) == 1 &&
                                 rowCountOf(MessageEntry::Voice) == 1 &&
                                 textRow(QString::fromLatin1(rich)) >= 0,
                             kWait);
    // One of alice's own, just sent: the to-bottom button must leave it clear.
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    driver_->type(QStringLiteral("on my way"));
    driver_->key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(textRow(QStringLiteral("on my way")) >= 0, kWait);
    QVERIFY(bobAsks("call-watch"));
    // Calls from a group of the longest name, missed: more rows in the call history than it
    // shows at once.
    const QByteArray group =
        words(bob_.ask("make-group " + QByteArray(50, 'W') + ' ' + aliceHash(), kWait)).value(2);
    QVERIFY(!group.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 2, kWait);
    for (int call = 0; call < 6; ++call) {
        QVERIFY(bobAsks("call " + group));
        QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("callPresenter"),
                                     QStringLiteral("o.callWindow ? o.callWindow.visible : false")),
                                  QStringLiteral("true"), kWait);
        QVERIFY(bobAsks("call-hangup " + group));
        QTRY_COMPARE_WITH_TIMEOUT(driver_->shownWindowsOfSize(QSize(300, 500)), 0, kWait);
    }
    // More chats than the recipient picker shows at once at the smallest size.
    for (const char* name : {"Crew", "Band", "Club", "Team", "Gang"})
        QVERIFY(!bobsEncryptedGroup(name, {kAlice}).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 7, kWait);
    QTRY_VERIFY(!(crew_ = chatIdNamed(QStringLiteral("Crew"))).isEmpty());
    // More files in bob's chat than its files and media show at once at the smallest size.
    for (int file = 1; file <= 6; ++file) {
        const QString path =
            writeHostFile(QStringLiteral("notes%1.txt").arg(file), QByteArray(1024 * file, 'n'));
        QVERIFY(bobAsks("send-file " + chat_ + ' ' + path.toUtf8()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Attachment), 7, kWait);
}

void TestLayouts::screensHold_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("theme");
    for (const QSize& size : {QSize(800, 600), QSize(1280, 800), QSize(1920, 1080)}) {
        for (const char* theme : {"light", "dark"}) {
            const QString tag = QStringLiteral("%1x%2-%3").arg(size.width()).arg(size.height()).arg(
                QLatin1String(theme));
            QTest::newRow(qPrintable(tag)) << size << QString::fromLatin1(theme);
        }
    }
}

void TestLayouts::screensHold() {
    QFETCH(QSize, size);
    QFETCH(QString, theme);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    driver_->eval(QStringLiteral("ApplicationSettings.theme = \"%1\"").arg(theme));
    QVERIFY2(resizeWindow(size),
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    closeDialogs();

    // The chat, scrolled to its end.
    on(QStringLiteral("messageListPane"), QStringLiteral("o.goToBottom()"));
    QTRY_COMPARE(on(QStringLiteral("toBottomButton"), QStringLiteral("o.visible")),
                 QStringLiteral("false"));
    check(QStringLiteral("chat-") + tag);
    if (QTest::currentTestFailed()) return;

    // The settings and each of their dialogs.
    on(QStringLiteral("mainwindow"), QStringLiteral("o.openSettingsDialog()"));
    QTRY_COMPARE(currentDialog(), QStringLiteral("settingsDialog"));
    check(QStringLiteral("settings-") + tag);
    if (QTest::currentTestFailed()) return;
    const QList<QPair<QString, QString>> dialogs{
        {"securityOptions", "securityOptionsDialog"},
        {"technicalInfo", "technicalInfoDialog"},
        {"blockedContacts", "blockedContactListDialog"},
        {"textSize", "fontsSettingsDialog"},
        {"themeColor", "themeColorPickerDialog"},
        {"autoDownload", "autoDownloadDialog"},
        {"notifications", "notificationSettingsDialog"},
        {"cryptocontainer", "cryptocontainerDialog"}};
    for (const auto& dialog : dialogs) {
        QVERIFY(clickInDialog(QStringLiteral("settingsRow_") + dialog.first));
        QTRY_COMPARE(currentDialog(), dialog.second);
        check(dialog.second + QLatin1Char('-') + tag);
        if (QTest::currentTestFailed()) return;
        // The backup's explanation, a step further, is taller than the smallest window.
        if (dialog.first == QLatin1String("cryptocontainer")) {
            QVERIFY(clickInDialog(QStringLiteral("createBackup")));
            QTRY_COMPARE(currentDialog(), QStringLiteral("exportKeysDialog"));
            check(QStringLiteral("exportKeysDialog-") + tag);
            if (QTest::currentTestFailed()) return;
            driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.tryGoBack()"));
            QTRY_COMPARE(currentDialog(), dialog.second);
        }
        driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.tryGoBack()"));
        QTRY_COMPARE(currentDialog(), QStringLiteral("settingsDialog"));
    }
    closeDialogs();

    // The call history.
    on(QStringLiteral("mainwindow"), QStringLiteral("o.openCallListDialog()"));
    QTRY_COMPARE(currentDialog(), QStringLiteral("callListDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(
        dialog(QStringLiteral("callList"), QStringLiteral("o.count")).toInt() >= 6, kWait);
    check(QStringLiteral("callListDialog-") + tag);
    if (QTest::currentTestFailed()) return;
    closeDialogs();

    // The recipient picker.
    on(QStringLiteral("mainwindow"), QStringLiteral("o.openShareDialogForShareHelperContent()"));
    QTRY_COMPARE(currentDialog(), QStringLiteral("messageForwardDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(
        dialog(QStringLiteral("forwardRecipientList"), QStringLiteral("o.count")).toInt() >= 7,
        kWait);
    check(QStringLiteral("messageForwardDialog-") + tag);
    if (QTest::currentTestFailed()) return;
    closeDialogs();

    // The contacts to add to Crew.
    on(QStringLiteral("mainwindow"),
       QStringLiteral("(function(){ var p = Qt.createQmlObject("
                      "'import com.desktop.project 1.0; ChatPresenter {}', o); p.chatId = %1;"
                      " o.openAddMembersDialog(p); return 1 })()")
           .arg(crew_));
    QTRY_COMPARE(currentDialog(), QStringLiteral("addMembersDialog"));
    QTRY_VERIFY_WITH_TIMEOUT(
        dialog(QStringLiteral("addMembersList"), QStringLiteral("o.count")).toInt() >= 12, kWait);
    check(QStringLiteral("addMembersDialog-") + tag);
    if (QTest::currentTestFailed()) return;
    closeDialogs();

    // The files and media of bob's chat.
    on(QStringLiteral("mainwindow"),
       QStringLiteral("o.openChatFilesAndMedia(%1)")
           .arg(on(QStringLiteral("chatWorkspace"), QStringLiteral("String(o.chatId)"))));
    QTRY_COMPARE(currentDialog(), QStringLiteral("filesAndMediaDialog"));
    const QString files = QStringLiteral("DialogStack.currentStackableDialog.fileList.count");
    QTRY_VERIFY_WITH_TIMEOUT(driver_->eval(files).toInt() >= 8, kWait);
    check(QStringLiteral("filesAndMediaDialog-") + tag);
    if (QTest::currentTestFailed()) return;
    closeDialogs();

    // A popup for bob's message, on the screen: popups show while the window is not the active
    // one, in the bottom right corner by default. Popups are no window the window manager
    // lists: the screen is looked at.
    QVERIFY(driver_->minimizeWindow());
    QTRY_COMPARE(driver_->eval(QStringLiteral("root.active")), QStringLiteral("false"));
    QVERIFY(bobSends(chat_, "ping"));
    const QString shot = QStringLiteral("notification-") + tag;
    const QString path = screens_ + QLatin1Char('/') + shot + QStringLiteral(".png");
    const QRect popup(1920 - 375 - 12, 1200 - 86 - 12, 375, 86);
    const auto drawn = [&] {
        driver_->screenshot(shot);
        const QImage screen(path);
        // Its corners and middle drawn over the black of the bare display.
        for (const QPoint& point : {popup.center(), popup.topLeft() + QPoint(4, 4),
                                    popup.bottomRight() - QPoint(4, 4)}) {
            if (screen.isNull() || qGray(screen.pixel(point)) < 16) return false;
        }
        return true;
    };
    const bool popped = QTest::qWaitFor(drawn, 20000);
    // What the popup draws lies inside it, its icons are drawn, and its texts stand out from
    // its background in the theme's colours.
    bool asked = false;
    const QString popupFaults = driver_->evalInOtherEngine(
        QStringLiteral("notificationPopup"),
        QString::fromLatin1(kLayoutCheck) + QStringLiteral("([root], root, false)"), &asked);
    const QString contrast = driver_->evalInOtherEngine(
        QStringLiteral("notificationPopup"),
        QStringLiteral(
            "(function(){ function lum(c) { return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b }"
            " function get(n) { var k = root.children; for (var i = 0; i < k.length; ++i)"
            " if (k[i].objectName === n) return k[i]; return null }"
            " var back = lum(get('notificationBackground').color);"
            " return [Math.abs(lum(get('notificationTitle').color) - back).toFixed(2),"
            " Math.abs(lum(get('notificationText').color) - back).toFixed(2)].join(' ') })()"));
    QVERIFY(driver_->restoreWindow());
    QTRY_COMPARE(driver_->eval(QStringLiteral("root.active")), QStringLiteral("true"));
    QVERIFY2(popped, qPrintable(shot));
    QVERIFY2(asked, qPrintable(shot));
    QVERIFY2(popupFaults.isEmpty(), qPrintable(shot + QLatin1Char('\n') + popupFaults));
    const QStringList apart = contrast.split(QLatin1Char(' '));
    QVERIFY2(apart.size() == 2 && apart[0].toDouble() > 0.5 && apart[1].toDouble() > 0.3,
             qPrintable(shot + QStringLiteral(": title and text against the background ") +
                        contrast));

    // bob's call: the call window with its rings whole.
    QVERIFY(bobAsks("call " + chat_));
    const QString shown = QStringLiteral("o.callWindow ? o.callWindow.visible : false");
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("callPresenter"), shown), QStringLiteral("true"),
                              kWait);
    QTest::qWait(500);
    driver_->screenshot(QStringLiteral("call-") + tag);
    const QString rings = on(
        QStringLiteral("callPresenter"),
        QStringLiteral("(function(){ function find(o, n) { if (!o) return null;"
                       " if (o.objectName === n) return o; var k = o.children || [];"
                       " for (var i = 0; i < k.length; ++i) { var f = find(k[i], n);"
                       " if (f) return f } return null }"
                       " var r = find(o.callWindow.contentItem, 'callBackground');"
                       " if (!r) return 'no rings'; var p = r.parent;"
                       " var w = r.width * r.scale, h = r.height * r.scale;"
                       " var x = r.x + (r.width - w) / 2, y = r.y + (r.height - h) / 2;"
                       " return x >= -1 && y >= -1 && x + w <= p.width + 1 && y + h <= p.height + 1"
                       " ? '' : 'rings cut: ' + [x, y, w, h] + ' in ' + [p.width, p.height] })()"));
    QVERIFY2(rings.isEmpty(), qPrintable(rings));
    // Its lists, what it draws inside it, its icons.
    const QString callFaults =
        on(QStringLiteral("callPresenter"),
           QString::fromLatin1(kLayoutCheck) +
               QStringLiteral("([o.callWindow.contentItem], o.callWindow.contentItem, false)"));
    QVERIFY2(callFaults.isEmpty(), qPrintable(QStringLiteral("call-") + tag + '\n' + callFaults));
    QVERIFY(bobAsks("call-hangup " + chat_));
    // The window says the call ended for a while, and is then gone.
    QTRY_COMPARE_WITH_TIMEOUT(driver_->shownWindowsOfSize(QSize(300, 500)), 0, kWait);
}

QTEST_MAIN(TestLayouts)
#include "tst_layouts.moc"
