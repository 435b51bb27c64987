#include <QtTest>

#include "mainwindowfixture.h"

// The chats column of the real program as alice sees it, bob writing from the peer program: the
// empty list's placeholders, rows newest first with their names, last texts, sender prefix and
// unread badges, the filter and its keys, the row menu, a long name beside the row's time, and a
// text and a notice that come into the open chat, read there.

using namespace uitest;

class TestChatsPanel : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void emptyListPlaceholders();
    void rowsNewestFirst();
    void filterKeepsMatchingRows();
    void rowMenu();
    void longNameClearOfTime_data();
    void longNameClearOfTime();
    void rowWithoutMessagesCentresItsName();
    void messagesInTheOpenChatAreRead();
    void searchOpeningTheOpenChatGivesItTheKeys();

private:
    QString placeholderShown() {
        if (on(QStringLiteral("noChats"), QStringLiteral("o.visible")) == QLatin1String("true"))
            return on(QStringLiteral("noChats"), QStringLiteral("o.text"));
        if (on(QStringLiteral("noChatsFound"), QStringLiteral("o.visible")) == QLatin1String("true"))
            return on(QStringLiteral("noChatsFound"), QStringLiteral("o.text"));
        return QString();
    }
    QString chatIdOfRow(int row) {
        return on(QStringLiteral("chatList"),
                  QStringLiteral("String(o.itemAtIndex(%1).chatId)").arg(row));
    }

    QByteArray single_;
    QByteArray group_;
    QByteArray longGroup_;
    QStringList expected_;
};

void TestChatsPanel::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_chatspanel"));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
}

void TestChatsPanel::emptyListPlaceholders() {
    QTRY_COMPARE(placeholderShown(), QStringLiteral("You don't have any chat"));
    QCOMPARE(rows(), QStringList());
    settleAndShoot(QStringLiteral("no-chats"));

    QVERIFY(driver_->click(QStringLiteral("chatSearchField")));
    driver_->type(QStringLiteral("zz"));
    QTRY_COMPARE(placeholderShown(), QStringLiteral("No chats found"));
    settleAndShoot(QStringLiteral("no-chats-found"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("chatSearchField"), QStringLiteral("o.text")), QString());
    QTRY_COMPARE(placeholderShown(), QStringLiteral("You don't have any chat"));
}

void TestChatsPanel::rowsNewestFirst() {
    single_ = bobsSingleChat();
    QVERIFY(!single_.isEmpty());
    QVERIFY(bobSends(single_, "first"));
    QVERIFY(bobSends(single_, "second"));
    group_ = bobsGroup("Gryphons");
    QVERIFY2(!group_.isEmpty(), bob_.errorOutput().right(2000));
    QVERIFY(bobSends(group_, "hello"));

    expected_ = QStringList{QStringLiteral("Gryphons|bob|hello|1|false"),
                            QStringLiteral("bob||second|2|false")};
    QCOMPARE(waitForRows(expected_, 60000), expected_);
    QCOMPARE(placeholderShown(), QString());
    settleAndShoot(QStringLiteral("main-window"));
}

void TestChatsPanel::filterKeepsMatchingRows() {
    QVERIFY(driver_->click(QStringLiteral("chatSearchField")));
    driver_->type(QStringLiteral("gr"));
    const QStringList group{QStringLiteral("Gryphons|bob|hello|1|false")};
    QCOMPARE(waitForRows(group), group);
    settleAndShoot(QStringLiteral("filtered"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("chatSearchField"), QStringLiteral("o.text")), QString());
    QCOMPARE(waitForRows(expected_).size(), 2);
}

void TestChatsPanel::rowMenu() {
    // A right click on a row opens its menu, as a user opens it.
    const QStringList at =
        on(QStringLiteral("chatList"),
           QStringLiteral("(function(){ var d = o.itemAtIndex(2);"
                          " var g = d.mapToGlobal(d.width / 2, d.height / 2);"
                          " return Math.round(g.x) + ',' + Math.round(g.y) })()"))
            .split(QLatin1Char(','));
    QCOMPARE(at.size(), 2);
    driver_->clickAt(QPoint(at[0].toInt(), at[1].toInt()), 3);
    QTRY_COMPARE(on(QStringLiteral("chatList"),
                    QStringLiteral("o.contextMenu ? o.contextMenu.opened : false")),
                 QStringLiteral("true"));
    // Made by this first click, the menu is as wide as its shown rows ask once laid out: their
    // widest content and their padding on either side.
    const QString widths = on(
        QStringLiteral("chatList"),
        QStringLiteral("(function(m){ var w = 0, p = 0; for (var i = 0; i < m.count; ++i) {"
                       " var row = m.itemAt(i); if (!row.visible || !row.contentItem) continue;"
                       " w = Math.max(w, row.contentItem.implicitWidth);"
                       " p = Math.max(p, row.leftPadding, row.rightPadding) }"
                       " return Math.round(m.width) + ' ' + Math.round(w + 2 * p) })(o.contextMenu)"));
    const QStringList both = widths.split(QLatin1Char(' '));
    QVERIFY2(both.size() == 2 && both[0] == both[1], qPrintable(widths));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.opened")),
                 QStringLiteral("false"));

    // The one-to-one chat, second row, unread: "Mark as read" offered, and once used, gone.
    const QString chat = chatIdOfRow(2);
    const QString openMenu =
        QStringLiteral("(function(){ o.openMenuForChatId(o.itemAtIndex(2).chatId);"
                       " return o.contextMenu.opened })()");
    const QString markReadHidden =
        QStringLiteral("o.contextMenu.actionAt(1).hidden");
    on(QStringLiteral("chatList"), openMenu);
    QTRY_COMPARE(on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.opened")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("chatList"), markReadHidden), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("row-menu-unread"));
    on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.actionAt(1).trigger()"));
    QTRY_COMPARE_WITH_TIMEOUT(rows().value(1), QStringLiteral("bob||second|0|false"), 3000);
    on(QStringLiteral("chatList"), openMenu);
    QTRY_COMPARE(on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.opened")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("chatList"), markReadHidden), QStringLiteral("true"));

    // "Mute": the row's mark, and the chat muted as the core keeps it.
    QCOMPARE(on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.actionAt(0).text")),
             QStringLiteral("Mute"));
    on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.actionAt(0).trigger()"));
    QTRY_COMPARE_WITH_TIMEOUT(rows().value(1), QStringLiteral("bob||second|0|true"), 3000);
    QTRY_COMPARE_WITH_TIMEOUT(
        on(QStringLiteral("chatList"),
           QStringLiteral("o.fullModel.getChatData(o.itemAtIndex(2).chatId).muted")),
        QStringLiteral("true"), 30000);
    settleAndShoot(QStringLiteral("muted"));

    // "Delete" asks first; refusing keeps the row, accepting removes it.
    on(QStringLiteral("chatList"), openMenu);
    QTRY_COMPARE(on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.opened")),
                 QStringLiteral("true"));
    on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.actionAt(3).trigger()"));
    QTRY_COMPARE(on(QStringLiteral("deleteChatConfirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("deleteChatConfirmation"), QStringLiteral("o.text")),
             QStringLiteral("The chat will be deleted for you and your conversation partner"));
    settleAndShoot(QStringLiteral("delete-asks"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(on(QStringLiteral("deleteChatConfirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("false"));
    QTest::qWait(500);
    QCOMPARE(rows().size(), 2);

    on(QStringLiteral("chatList"), openMenu);
    QTRY_COMPARE(on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.opened")),
                 QStringLiteral("true"));
    on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.actionAt(3).trigger()"));
    QTRY_COMPARE(on(QStringLiteral("deleteChatConfirmation"), QStringLiteral("o.opened")),
                 QStringLiteral("true"));
    driver_->key(QStringLiteral("Return"));
    const QStringList group{QStringLiteral("Gryphons|bob|hello|1|false")};
    QCOMPARE(waitForRows(group), group);
    QVERIFY(!chat.isEmpty());

    // The group asks in its own words.
    on(QStringLiteral("chatList"),
       QStringLiteral("o.openMenuForChatId(o.itemAtIndex(1).chatId)"));
    QTRY_COMPARE(on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.opened")),
                 QStringLiteral("true"));
    on(QStringLiteral("chatList"), QStringLiteral("o.contextMenu.actionAt(3).trigger()"));
    QTRY_COMPARE(on(QStringLiteral("deleteChatConfirmation"), QStringLiteral("o.text")),
                 QStringLiteral("Do you want to delete group?"));
    driver_->key(QStringLiteral("Escape"));
}

void TestChatsPanel::longNameClearOfTime_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("kept") << QSize(UiDriver::kWindowWidth, UiDriver::kWindowHeight);
    QTest::newRow("800x600") << QSize(800, 600);
}

// A name of any length from another user ends, elided, before the time of its row; a short one
// stays whole.
void TestChatsPanel::longNameClearOfTime() {
    QFETCH(QSize, size);
    // As long as a chat name may be.
    const QString longName = QStringLiteral("Gryphons<b>of</b>theNorthernMountainsAndOtherLands");
    QCOMPARE(longName.size(), 50);
    if (longGroup_.isEmpty()) {
        longGroup_ = bobsGroup(longName.toUtf8());
        QVERIFY2(!longGroup_.isEmpty(), bob_.errorOutput().right(2000));
        QVERIFY(bobSends(longGroup_, "long"));
        const QStringList shown{longName + QStringLiteral("|bob|long|1|false"),
                                QStringLiteral("Gryphons|bob|hello|1|false")};
        QCOMPARE(waitForRows(shown, 60000), shown);
    }
    QVERIFY2(resizeWindow(size),
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));

    // Per row: the name's text and format, whether it is elided, its right edge, and the
    // time's left and right edges, in the row's coordinates; then the row's width.
    const auto row = [&](int index) {
        return on(QStringLiteral("chatList"),
                  QStringLiteral("(function(){ var d = o.itemAtIndex(%1); if (!d) return '';"
                                 " var n = __find(d, 'name', 0); var t = __find(d, 'time', 0);"
                                 " if (!n || !t || !t.visible || t.text === '') return '';"
                                 " return [n.text, n.textFormat === Text.PlainText, n.truncated,"
                                 " Math.round(n.mapToItem(d, n.width, 0).x),"
                                 " Math.round(t.mapToItem(d, 0, 0).x),"
                                 " Math.round(t.mapToItem(d, t.width, 0).x),"
                                 " Math.round(d.width)].join('|') })()")
                      .arg(index))
            .split(QLatin1Char('|'));
    };
    QTest::qWait(400);  // the layout after the resize
    driver_->screenshot(QStringLiteral("long-name-") + QString::fromLatin1(QTest::currentDataTag()));
    const QStringList longRow = row(1);
    const QStringList shortRow = row(2);
    QCOMPARE(longRow.size(), 7);
    QCOMPARE(shortRow.size(), 7);
    QCOMPARE(longRow[0], longName);
    QCOMPARE(longRow[1], QStringLiteral("true"));
    QCOMPARE(longRow[2], QStringLiteral("true"));
    QVERIFY2(longRow[3].toInt() <= longRow[4].toInt(), qPrintable(longRow.join(' ')));
    QVERIFY2(longRow[5].toInt() <= longRow[6].toInt(), qPrintable(longRow.join(' ')));
    QCOMPARE(shortRow[0], QStringLiteral("Gryphons"));
    QCOMPARE(shortRow[2], QStringLiteral("false"));
    QVERIFY2(shortRow[3].toInt() <= shortRow[4].toInt(), qPrintable(shortRow.join(' ')));
    // Both times end at the same place, the row's right padding.
    QCOMPARE(longRow[5], shortRow[5]);
}

// Before its first message a chat's row has only its name, which stands level with the avatar.
void TestChatsPanel::rowWithoutMessagesCentresItsName() {
    QVERIFY2(!bobsGroup("Quiet").isEmpty(), bob_.errorOutput().right(2000));
    QTRY_VERIFY_WITH_TIMEOUT(rows().contains(QStringLiteral("Quiet|||0|false")), 60000);
    const QString offset = on(
        QStringLiteral("chatList"),
        QStringLiteral("(function(){ for (var i = 1; i < o.count; ++i) {"
                       " var d = o.itemAtIndex(i); if (!d || d.chatName !== 'Quiet') continue;"
                       " var n = d.firstLine, a = d.indicatorControl.children[0];"
                       " return Math.round(n.mapToItem(d, 0, n.height / 2).y - a.mapToItem(d, 0,"
                       " a.height / 2).y) } return 'none' })()"));
    QCOMPARE(offset, QStringLiteral("0"));
}

// Bob writes into the group alice has open and looks at, then renames it: his text and his notice
// come into her chat and are read there, so the row shows no unread count.
void TestChatsPanel::messagesInTheOpenChatAreRead() {
    QVERIFY(!group_.isEmpty());
    QVERIFY(openChatNamed(QStringLiteral("Gryphons")));
    const auto unreadOf = [&](const QString& name) {
        return rows().filter(QRegularExpression(QStringLiteral("^") + name + QStringLiteral("\\|")))
            .value(0)
            .section(QLatin1Char('|'), 3, 3);
    };
    // Alice is at her computer: the pointer moves over the open chat now and then.
    const QStringList at =
        on(QStringLiteral("messageListView"),
           QStringLiteral("(function(){ var p = o.mapToGlobal(o.width / 2, o.height / 2);"
                          " return Math.round(p.x) + ',' + Math.round(p.y) })()"))
            .split(QLatin1Char(','));
    QCOMPARE(at.size(), 2);
    int step = 0;
    const auto present = [&] {
        driver_->moveTo(QPoint(at[0].toInt() + (++step % 2) * 7, at[1].toInt()));
    };
    QVERIFY(QTest::qWaitFor([&] { present(); return unreadOf(QStringLiteral("Gryphons")) == "0"; },
                            30000));
    // His text first: the chat is shorter than the view, so nothing scrolls as it comes.
    QVERIFY(bobSends(group_, "look"));
    QVERIFY(QTest::qWaitFor([&] { present(); return rows().value(0).contains("|look|"); }, 30000));
    const bool textRead = QTest::qWaitFor(
        [&] { present(); return unreadOf(QStringLiteral("Gryphons")) == "0"; }, 10000);
    QVERIFY2(textRead, qPrintable(rows().join(QLatin1Char(' '))));
    QCOMPARE(bob_.ask("rename " + group_ + " Griffins", 30000), QByteArray("ok rename 0"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            present();
            return on(QStringLiteral("chatTitle"), kText) == QLatin1String("Griffins") &&
                   !rows().filter(QStringLiteral("Griffins|")).value(0).contains(
                       QStringLiteral("|look|"));
        },
        30000));
    const bool read =
        QTest::qWaitFor([&] { present(); return unreadOf(QStringLiteral("Griffins")) == "0"; },
                        10000);
    settleAndShoot(QStringLiteral("notice-read"));
    QVERIFY2(read, qPrintable(rows().join(QLatin1Char(' '))));
}

// The chat a search finds may be the one already open: the keys go to its editor all the same,
// as they go to any other chat's, and not back to the emptied search.
void TestChatsPanel::searchOpeningTheOpenChatGivesItTheKeys() {
    QTRY_COMPARE(on(QStringLiteral("chatTitle"), kText), QStringLiteral("Griffins"));
    const QString editor = QStringLiteral("messageEditor");
    QVERIFY(driver_->click(QStringLiteral("chatSearchField")));
    driver_->type(QStringLiteral("gri"));
    QTRY_COMPARE(rows().size(), 1);
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(on(QStringLiteral("chatSearchField"), kText), QString());
    QTRY_COMPARE(on(editor, QStringLiteral("o.textArea.activeFocus")), QStringLiteral("true"));
    driver_->type(QStringLiteral("ok"));
    QTRY_COMPARE(on(editor, kText), QStringLiteral("ok"));
    QCOMPARE(on(QStringLiteral("chatSearchField"), kText), QString());
    on(editor, QStringLiteral("o.clear()"));
}

QTEST_GUILESS_MAIN(TestChatsPanel)
#include "tst_chatspanel.moc"
