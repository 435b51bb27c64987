/*
 * Starts one client signed in as alice and runs the slots against it in the order they are
 * declared, so each finds the chats and messages earlier ones left. The tests read the screen by
 * evaluating JavaScript inside the program and getting text back, then act with mouse and key
 * events at the positions found. Answers about the picker pass through one helper that yields an
 * empty string when the picker is not the current dialog. As the program answers asynchronously,
 * results are mostly awaited with the QTRY macros, not read once.
 */
#include <QtTest>

#include "messagerowsfixture.h"

// Forwarding from alice's chat with bob through the recipient picker, with real clicks and keys:
// one message to a chat row, two selected messages to carol, a contact alice has no chat with
// yet, and a name that matches nobody; names of either direction beside their avatars.

using namespace uitest;

namespace {

// Milliseconds, for waits on messages, chats and rows that must first arrive; the picker itself
// gets 10000.
constexpr int kWait = 60000;

}  // namespace

class TestForwarding : public QObject, public MessageRowsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void nameMatchingNobodyShowsNotFound();
    void forwardToAChatRow();
    void twoSelectedToAContactWithoutChat();
    void namesStandBesideTheirAvatars();
    void handedFilesKeepThePickerOverAChatLink();

private:
    // An expression on the open recipient picker ("d", its list "o"); empty without one.
    QString onPicker(const QString& expression) {
        // The text is placed after "return", so it must be a single expression; callers needing
        // loops wrap them in a function called on the spot.
        return driver_->eval(
            QStringLiteral("(function(){ var d = DialogStack.currentStackableDialog;"
                           " if (!d || d.objectName !== 'messageForwardDialog')"
                           " return ''; var o = d.listView; return %1 })()")
                .arg(expression));
    }
    bool pickerOpen() { return onPicker(QStringLiteral("d.opened")) == QLatin1String("true"); }
    // Clicks the middle of the item that a JavaScript expression names. The point comes back as
    // global "x,y" text, for example "412,300"; an empty answer splits into one part, so the size
    // check returns false and nothing is clicked.
    bool clickPickerItem(const QString& item) {
        const QStringList xy =
            onPicker(QStringLiteral("(function(){ var i = %1; var g = i.mapToGlobal(i.width / 2,"
                                    " i.height / 2); return Math.round(g.x) + ',' +"
                                    " Math.round(g.y) })()")
                         .arg(item))
                .split(QLatin1Char(','));
        if (xy.size() != 2) return false;
        driver_->clickAt(QPoint(xy[0].toInt(), xy[1].toInt()));
        return true;
    }
    // Counts exact matches among the rows that have a loaded item. The text lands inside a
    // single-quoted JavaScript literal, so it must hold no quote or backslash.
    int countOfText(const QString& text) {
        return onList(
                   QStringLiteral("var n = 0; for (var i = 0; i < o.count; ++i) { var h = rowAt(i);"
                                  " if (h && h.item && h.item.textOriginal === '%1') ++n }"
                                  " return n")
                       .arg(text))
            .toInt();
    }
    // The names the picker lists.
    QStringList recipients() {
        // A ListView has no item for a row it has not created, so such a row is listed as "?" and
        // the number of names still equals the row count. The names are joined with "|", which
        // must not occur in a name.
        const QString joined =
            onPicker(QStringLiteral("(function(){ var r = [];"
                                    " for (var i = 0; i < o.count; ++i) {"
                                    " var row = o.itemAtIndex(i);"
                                    " r.push(row ? row.recipientName : '?') }"
                                    " return r.join('|') })()"));
        // Splitting an empty string would give a list of one empty name, not an empty list. A
        // closed picker gives an empty list too.
        return joined.isEmpty() ? QStringList() : joined.split(QLatin1Char('|'));
    }
    // Finds just rows whose item exists, so type into the search first if the name could lie far
    // down the list.
    bool chooseRecipient(const QString& name) {
        return clickPickerItem(QStringLiteral("(function(){ for (var i = 0; i < o.count; ++i) {"
                                              " var row = o.itemAtIndex(i);"
                                              " if (row && row.recipientName === '%1') return row }"
                                              " return null })()")
                                   .arg(name));
    }
    QString workspaceChatName() {
        return on(QStringLiteral("chatWorkspace"), QStringLiteral("o.chatPresenter.chatName"));
    }
    // A second start of the program on alice's profile, which hands its arguments over.
    bool handOver(const QString& argument) {
        // The same display, configuration directory and profile as the running client let the new
        // process find it. The new process must end by itself with code 0 within 30 seconds;
        // qWaitFor keeps this process's events running meanwhile.
        QProcess instance;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_->name());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config(QStringLiteral("alice")));
        instance.setProcessEnvironment(environment);
        instance.setProcessChannelMode(QProcess::ForwardedChannels);
        instance.start(QStringLiteral(NUVARO_UITEST_PROGRAM),
                       {QStringLiteral("-p"), profile(QStringLiteral("alice")), argument});
        return QTest::qWaitFor([&] { return instance.state() == QProcess::NotRunning; }, 30000) &&
               instance.exitCode() == 0;
    }
    bool openBobsChat() {
        for (int row = 1; row <= rows().size(); ++row) {
            // Rows are numbered from 1 for openChatRow but from 0 in the list. Including the
            // separator keeps a longer name such as "bobby" from matching.
            if (rows().value(row - 1).startsWith(kBob + QLatin1Char('|'))) return openChatRow(row);
        }
        return false;
    }

    QByteArray chat_;
};

void TestForwarding::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_forwarding"));
    // A failed check inside the fixture returns only from the fixture's function, so the failure
    // has to be looked up here before going on.
    if (QTest::currentTestFailed()) return;
    // Carol is in alice's contacts, with no chat.
    server_->addAccount(kCarol, 0xCA);
    QByteArray card;
    {
        QDataStream out(&card, QIODevice::WriteOnly);
        // A fixed stream version keeps the card's bytes the same whichever Qt builds the test. The
        // order and integer widths of the fields are part of the format.
        out.setVersion(QDataStream::Qt_5_4);
        out << qint8(1) << kCarol << QString() << QByteArray() << qint8(1) << qint8(0) << kCarol;
    }
    const QByteArray carol = transfertest::loginHashOf(kCarol);
    server_->standin.server.contacts().setOwnCard(carol, {card, QByteArray()}, {});
    server_->standin.server.contacts().addContact(transfertest::loginHashOf(kAlice), carol);

    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
    chat_ = bobsSingleChat();
    QVERIFY(!chat_.isEmpty());
    for (const QByteArray text : {"one", "two", "three"}) QVERIFY(bobSends(chat_, text));
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 1, kWait);
    QVERIFY2(openBobsChat(), output());
    QTRY_VERIFY_WITH_TIMEOUT(textRow(QStringLiteral("three")) >= 0, kWait);
}

void TestForwarding::nameMatchingNobodyShowsNotFound() {
    QVERIFY(openMenuOn(textRow(QStringLiteral("one"))));
    QVERIFY(clickMenuItem(QStringLiteral("forwardMessageAction")));
    QTRY_VERIFY_WITH_TIMEOUT(pickerOpen(), 10000);
    // The order counts: bob's chat comes before carol, who is just a contact.
    QTRY_COMPARE(recipients(), (QStringList{kBob, kCarol}));
    settleAndShoot(QStringLiteral("recipients"));
    // Tab reaches the rows, and Down and Up move between them showing the mark.
    const QString focused = QStringLiteral(
        "(function(){ var f = root.activeFocusItem; if (!f) return '';"
        " return f.recipientName + (f.visualFocus ? '' : ' unmarked') })()");
    // The number of Tab stops before the rows is left open, up to six. The expression adds "
    // unmarked" when the focused row lacks visualFocus, so comparing with the bare name checks the
    // focus and its mark together.
    for (int i = 0; i < 6 && driver_->eval(focused) != kBob; ++i) tab();
    QCOMPARE(driver_->eval(focused), kBob);
    driver_->key(QStringLiteral("Down"));
    QTRY_COMPARE(driver_->eval(focused), kCarol);
    // Carol is the last row: another Down must leave the focus on her, not wrap round to bob.
    driver_->key(QStringLiteral("Down"));
    QTRY_COMPARE(driver_->eval(focused), kCarol);
    driver_->key(QStringLiteral("Up"));
    QTRY_COMPARE(driver_->eval(focused), kBob);
    QVERIFY(clickPickerItem(QStringLiteral("d.searchField")));
    // The search field has the focus.
    driver_->type(QStringLiteral("zzq"));
    // Awaited before the list is read, because recipients() is also empty when no picker is open.
    QTRY_COMPARE(onPicker(QStringLiteral("d.notFound.visible")), QStringLiteral("true"));
    QCOMPARE(onPicker(QStringLiteral("d.notFound.text")), QStringLiteral("Not found"));
    QCOMPARE(recipients(), QStringList());
    settleAndShoot(QStringLiteral("not-found"));
    QVERIFY(clickPickerItem(QStringLiteral("d.cancelButton")));
    QTRY_VERIFY(!pickerOpen());
}

// The chat holds "one" once, as bob sent it, and the cancelled picker before added nothing; a
// count of 2 is therefore the original and its copy.
void TestForwarding::forwardToAChatRow() {
    QVERIFY(openMenuOn(textRow(QStringLiteral("one"))));
    QVERIFY(clickMenuItem(QStringLiteral("forwardMessageAction")));
    QTRY_VERIFY_WITH_TIMEOUT(pickerOpen(), 10000);
    driver_->type(QStringLiteral("bo"));
    QTRY_COMPARE(recipients(), QStringList{kBob});
    // The row must stand for the existing chat, not for bob as a contact.
    QCOMPARE(onPicker(QStringLiteral("o.itemAtIndex(0).recipientIsChat")), QStringLiteral("true"));
    QVERIFY(chooseRecipient(kBob));
    QTRY_VERIFY(!pickerOpen());
    // Bob's chat stays open and the copy arrives there.
    QTRY_COMPARE_WITH_TIMEOUT(countOfText(QStringLiteral("one")), 2, kWait);
    QCOMPARE(workspaceChatName(), kBob);
    settleAndShoot(QStringLiteral("forwarded-to-chat"));
}

void TestForwarding::twoSelectedToAContactWithoutChat() {
    QVERIFY2(openBobsChat(), output());
    QTRY_VERIFY_WITH_TIMEOUT(textRow(QStringLiteral("three")) >= 0, kWait);
    QVERIFY(openMenuOn(textRow(QStringLiteral("two"))));
    QVERIFY(clickMenuItem(QStringLiteral("selectMessageAction")));
    QTRY_COMPARE(on(QStringLiteral("chatWorkspace"), QStringLiteral("o.selectionMode")),
                 QStringLiteral("true"));
    QVERIFY(clickRow(textRow(QStringLiteral("three")), QStringLiteral("payload"), 1, 0.2));
    QTRY_COMPARE(on(QStringLiteral("selectionForwardButton"), QStringLiteral("o.text")),
                 QStringLiteral("Forward 2"));
    QVERIFY(driver_->click(QStringLiteral("selectionForwardButton")));
    QTRY_VERIFY_WITH_TIMEOUT(pickerOpen(), 10000);
    driver_->type(kCarol);
    QTRY_COMPARE(recipients(), QStringList{kCarol});
    QVERIFY(chooseRecipient(kCarol));
    QTRY_VERIFY(!pickerOpen());

    // A chat with carol now exists and holds both, in their order.
    QTRY_COMPARE_WITH_TIMEOUT(workspaceChatName(), kCarol, kWait);
    // Looked at only once the workspace shows carol's name: bob's chat holds "two" and "three" as
    // well and would satisfy this by itself.
    QTRY_VERIFY_WITH_TIMEOUT(
        textRow(QStringLiteral("two")) >= 0 && textRow(QStringLiteral("three")) >= 0, kWait);
    QVERIFY(textRow(QStringLiteral("two")) < textRow(QStringLiteral("three")));
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() == 2, kWait);
    settleAndShoot(QStringLiteral("forwarded-to-carol"));
}

// A right-to-left name starts beside the avatar, as a left-to-right one does, not at the far
// end of the row.
void TestForwarding::namesStandBesideTheirAvatars() {
    const QStringList names{kBob, QStringLiteral("שלום"), QStringLiteral("مرحبا")};
    // Counted beforehand, so the wait below needs just the two new groups, however many chats
    // there were.
    const int chats = rows().size();
    for (const QString& name : names.mid(1))
        QVERIFY(!bobsEncryptedGroup(name.toUtf8(), {kAlice}).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), chats + 2, kWait);
    // Found by name, since new chats can change the row numbers.
    QVERIFY2(openBobsChat(), output());
    QTRY_VERIFY_WITH_TIMEOUT(textRow(QStringLiteral("one")) >= 0, kWait);
    QVERIFY(openMenuOn(textRow(QStringLiteral("one"))));
    QVERIFY(clickMenuItem(QStringLiteral("forwardMessageAction")));
    QTRY_VERIFY_WITH_TIMEOUT(pickerOpen(), 10000);
    // Bob, carol and the two groups; carol, now both a contact and a chat, is listed once.
    QTRY_COMPARE(recipients().size(), 4);
    settleAndShoot(QStringLiteral("recipients-both-directions"));
    // From the avatar's right edge to the first drawn glyph of the name.
    for (const QString& name : names) {
        // The text item may be wider than its glyphs, so its own edge is not enough. With width
        // 200 and content 60, right-aligned glyphs start at 140 and the gap grows by 140;
        // left-aligned ones start at 0. The avatar and the name must stay the first two children
        // of the row's content.
        const QString gap = onPicker(
            QStringLiteral("(function(){ for (var i = 0; i < o.count; ++i) {"
                           " var row = o.itemAtIndex(i);"
                           " if (!row || row.recipientName !== '%1') continue;"
                           " var a = row.contentItem.children[0], t = row.contentItem.children[1];"
                           " var h = t.effectiveHorizontalAlignment;"
                           " var free = t.width - t.contentWidth;"
                           " var start = h === Text.AlignRight ? free"
                           "     : h === Text.AlignHCenter ? free / 2 : 0;"
                           " return Math.round(t.mapToItem(row, start, 0).x"
                           "     - a.mapToItem(row, a.width, 0).x) } return 'none' })()")
                .arg(name));
        // Compared as text, so the answer "none" for a name not found fails too and is printed.
        QVERIFY2(gap == QLatin1String("12"), qPrintable(name + QStringLiteral(": ") + gap));
    }
    QVERIFY(clickPickerItem(QStringLiteral("d.cancelButton")));
    QTRY_VERIFY(!pickerOpen());
}

// A file and then a link to bob's chat, handed over by two starts: the chat opens behind the
// file's picker. Opening it closed every dialog, and the file was gone.
void TestForwarding::handedFilesKeepThePickerOverAChatLink() {
    const QString chatId = chatIdNamed(kBob);
    QVERIFY(!chatId.isEmpty());
    // Leaves bob's chat first: with it still current, the later wait for his chat id would pass
    // before the link did anything.
    on(QStringLiteral("mainwindow"), QStringLiteral("o.resetView()"));
    QTRY_COMPARE(on(QStringLiteral("mainwindow"), QStringLiteral("String(o.currentChatId)")),
                 QStringLiteral("0"));
    const QString file = home_.filePath(QStringLiteral("handed.txt"));
    {
        // The block closes the file, so its bytes are written out before another process is given
        // the path.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("handed");
    }
    QVERIFY(handOver(file));
    QTRY_VERIFY_WITH_TIMEOUT(pickerOpen(), 10000);
    QVERIFY(handOver(QStringLiteral("app://chat/") + chatId));
    QTRY_COMPARE_WITH_TIMEOUT(
        on(QStringLiteral("mainwindow"), QStringLiteral("String(o.currentChatId)")), chatId, 10000);
    // Checked only after the chat has become current, the moment at which the picker could have
    // been closed.
    QVERIFY(pickerOpen());
    // An open picker alone does not show that the file is still held, so the share list must be
    // exactly this one URL.
    QCOMPARE(driver_->eval(QStringLiteral("ShareHelper.fileUrls.join(' ')")),
             QUrl::fromLocalFile(file).toString());
    QVERIFY(clickPickerItem(QStringLiteral("d.cancelButton")));
    QTRY_VERIFY(!pickerOpen());
}

QTEST_MAIN(TestForwarding)
#include "tst_forwarding.moc"
