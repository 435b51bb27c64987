#include <QtTest>

#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "entries/messageentry.h"
#include "messagerowsfixture.h"

// The message menu and the selection in alice's chat with bob, with real clicks: what a deleted
// message and an e-mail link offer, a menu that closes when bob takes its message back, three
// messages selected, counted, kept by a right click and deleted together, and no "To Favorites"
// in the chat with oneself, whose header opens its own details.

using namespace uitest;

namespace {

constexpr int kWait = 60000;
const QString kEmailText = QStringLiteral("write to ann@example.org today");
const QString kOwnText = QStringLiteral("mine");

}  // namespace

class TestMessageContextMenu : public QObject, public MessageRowsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }
    void cleanup();

    void openingTheChatLeavesTheClipboardAlone();
    void deletedMessageOffersNeitherReplyNorForwardNorCopy();
    void menuClosesWhenItsMessageIsRemoved();
    void emailLinkCopiesTheBareAddress();
    void editorTakesTheKeysAfterEachAction_data();
    void editorTakesTheKeysAfterEachAction();
    void ownMessageShowsSentThenRead();
    void threeSelectedAreCountedAndDeletedTogether();
    void chatWithOneselfHasNoFavorites();
    void chatWithOneselfDetails();

private:
    // The menu's shown rows, separators left out.
    QStringList menuItems() {
        const QString joined = on(
            QStringLiteral("messageContextMenu"),
            QStringLiteral("(function(){ var r = []; if (!o.opened) return '';"
                           " for (var i = 0; i < o.count; ++i) { var row = o.itemAt(i);"
                           " if (row.visible && row.text !== undefined) r.push(row.text) }"
                           " return r.join('|') })()"));
        return joined.isEmpty() ? QStringList() : joined.split(QLatin1Char('|'));
    }
    bool bobSendsAs(const QByteArray& mime, const QByteArray& text) {
        return words(bob_.ask("send-as " + chat_ + ' ' + mime + ' ' + text, kWait)).value(0) ==
               "ok";
    }
    QString footerButton(const QString& name) { return on(name, QStringLiteral("o.visible ? o.text : ''")); }

    QByteArray chat_;
};

void TestMessageContextMenu::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_messagecontextmenu"));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
    chat_ = bobsSingleChat();
    QVERIFY(!chat_.isEmpty());
    for (const QByteArray text : {"alpha", "beta", "gamma"}) QVERIFY(bobSends(chat_, text));
    QVERIFY(bobSendsAs(CoreApi::MIMETYPE_REMOVED, "gone"));
    const QByteArray entities =
        TextEntity::listToJson({TextEntity(TextEntity::Email, 9, 24)}, TextEntity::Compact)
            .toBase64();
    QCOMPARE(words(bob_.ask("send-rich " + chat_ + ' ' + entities + ' ' + kEmailText.toUtf8(),
                            kWait))
                 .value(0),
             QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 1, kWait);
    QVERIFY2(openChatRow(1), output());
    QTRY_VERIFY_WITH_TIMEOUT(textRow(kEmailText) >= 0, kWait);
    // One of alice's own, to edit.
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    driver_->type(kOwnText);
    driver_->key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(textRow(kOwnText) >= 0, kWait);
}

void TestMessageContextMenu::openingTheChatLeavesTheClipboardAlone() {
    // A file held for sending stays until the user pastes: reading the clipboard would replace
    // it, as reading it on every opening of a chat did.
    driver_->eval(QStringLiteral("ShareHelper.input = [\"file:///etc/hostname\"]"));
    const QString held = QStringLiteral("String(ShareHelper.input)");
    QCOMPARE(driver_->eval(held), QStringLiteral("file:///etc/hostname"));
    on(QStringLiteral("chatWorkspace"), QStringLiteral("o.close()"));
    QTRY_VERIFY(!driver_->exists(QStringLiteral("messageListView")));
    QVERIFY2(openChatRow(1), output());
    QTRY_VERIFY_WITH_TIMEOUT(textRow(kOwnText) >= 0, kWait);
    QCOMPARE(driver_->eval(held), QStringLiteral("file:///etc/hostname"));
    driver_->eval(QStringLiteral("ShareHelper.clear()"));
}

void TestMessageContextMenu::cleanup() {
    if (menuOpen()) driver_->key(QStringLiteral("Escape"));
    QTRY_VERIFY(!menuOpen());
}

void TestMessageContextMenu::deletedMessageOffersNeitherReplyNorForwardNorCopy() {
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Deleted), 1, kWait);
    QVERIFY(openMenuOn(rowOf(MessageEntry::Deleted)));
    const QStringList items = menuItems();
    QVERIFY2(!items.isEmpty(), qPrintable(items.join(',')));
    for (const QString& absent : {"Reply", "Forward", "Copy", "To Favorites"})
        QVERIFY2(!items.contains(absent), qPrintable(items.join(',')));
    QVERIFY2(items.contains(QStringLiteral("Delete")), qPrintable(items.join(',')));
    settleAndShoot(QStringLiteral("deleted-message-menu"));

    // A plain text of the same chat offers them all.
    driver_->key(QStringLiteral("Escape"));
    QTRY_VERIFY(!menuOpen());
    QVERIFY(openMenuOn(textRow(QStringLiteral("alpha"))));
    QCOMPARE(menuItems(), (QStringList{"Reply", "Select", "Forward", "To Favorites", "Copy",
                                       "Delete"}));
}

void TestMessageContextMenu::menuClosesWhenItsMessageIsRemoved() {
    const QByteArray id = words(bob_.ask("send " + chat_ + " soon-gone", kWait)).value(2);
    QVERIFY(!id.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(textRow(QStringLiteral("soon-gone")) >= 0, kWait);
    const int deletedRows = rowCountOf(MessageEntry::Deleted);
    QVERIFY(openMenuOn(textRow(QStringLiteral("soon-gone"))));
    // Bob takes it back while alice's menu is open on it: the row's delegate makes way for the
    // placeholder's.
    QCOMPARE(words(bob_.ask("remove " + chat_ + ' ' + id, kWait)).value(0), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(rowCountOf(MessageEntry::Deleted), deletedRows + 1, kWait);
    QTRY_VERIFY(!menuOpen());
}

void TestMessageContextMenu::emailLinkCopiesTheBareAddress() {
    const int row = textRow(kEmailText);
    QVERIFY(row >= 0);
    // A right click on the address itself.
    const QStringList xy =
        onRow(row,
              QStringLiteral("(function(){ var e = p.textEdit; var r = e.positionToRectangle(14);"
                             " var g = e.mapToGlobal(r.x + 2, r.y + r.height / 2);"
                             " return Math.round(g.x) + ',' + Math.round(g.y) })()"),
              QStringLiteral("messageText"))
            .split(QLatin1Char(','));
    QCOMPARE(xy.size(), 2);
    driver_->clickAt(QPoint(xy[0].toInt(), xy[1].toInt()), 3);
    QTRY_VERIFY_WITH_TIMEOUT(menuOpen(), 10000);
    const QStringList items = menuItems();
    QVERIFY2(items.contains(QStringLiteral("Copy Email Address")), qPrintable(items.join(',')));
    QVERIFY2(!items.contains(QStringLiteral("Copy")), qPrintable(items.join(',')));
    settleAndShoot(QStringLiteral("email-link-menu"));
    QVERIFY(clickMenuItem(QStringLiteral("copyLinkAction")));
    QTRY_VERIFY(!menuOpen());
    QTRY_COMPARE(on(QStringLiteral("messageContextMenu"), QStringLiteral("String(Clipboard.content)")),
                 QStringLiteral("ann@example.org"));
}

void TestMessageContextMenu::editorTakesTheKeysAfterEachAction_data() {
    QTest::addColumn<QString>("action");  // the menu's action; none for a double click
    QTest::addColumn<QString>("text");    // of the message acted on
    QTest::addColumn<QString>("before");  // in the editor before the keys
    QTest::newRow("reply") << "replyMessageAction" << "beta" << "";
    QTest::newRow("edit") << "editMessageAction" << kOwnText << kOwnText;
    QTest::newRow("double click") << "" << "gamma" << "";
}

void TestMessageContextMenu::editorTakesTheKeysAfterEachAction() {
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(QString, before);
    const QString editorText = QStringLiteral("o.text");
    const int row = textRow(text);
    QVERIFY(row >= 0);
    if (action.isEmpty()) {
        // On the bubble beside the text, whose own double click selects a word.
        const QPoint point = pointOf(row, QStringLiteral("payload"), 0.03);
        QVERIFY(point.x() >= 0);
        driver_->doubleClickAt(point);
    } else {
        QVERIFY(openMenuOn(row));
        QVERIFY(clickMenuItem(action));
        QTRY_VERIFY(!menuOpen());
    }
    QTRY_COMPARE(on(QStringLiteral("messageEditorHeader"), kVisible), QStringLiteral("true"));
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), editorText), before);
    driver_->type(QStringLiteral("xyz"));
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("messageTextArea"), editorText),
                              before + QStringLiteral("xyz"), 10000);
    QString shot = QString::fromLatin1(QTest::currentDataTag());
    settleAndShoot(QStringLiteral("keys-after-") + shot.replace(QLatin1Char(' '), QLatin1Char('-')));
    QVERIFY(driver_->click(QStringLiteral("editorHeaderClose")));
    QTRY_COMPARE(on(QStringLiteral("messageEditorHeader"), kVisible), QStringLiteral("false"));
    on(QStringLiteral("messageTextArea"), QStringLiteral("o.clear()"));
}

void TestMessageContextMenu::ownMessageShowsSentThenRead() {
    // The picture of the row's status: sent, delivered and read are three different ones.
    const auto shown = [this](int row) {
        const QString source = onRow(row, QStringLiteral("d ? d.statusIconSource : ''"));
        for (const auto& state : {std::make_pair("/statussent_14.svg", "sent"),
                                  std::make_pair("/ok_20.svg", "delivered"),
                                  std::make_pair("/statusdelivered_14.svg", "read"),
                                  std::make_pair("/status-sending_14.svg", "sending")}) {
            if (source.contains(QLatin1String(state.first)))
                return QString::fromLatin1(state.second);
        }
        return source;
    };
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    const QString text = QStringLiteral("seen");
    driver_->type(text);
    driver_->key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(textRow(text) >= 0, kWait);
    // On the server, not read by bob yet: each change of the picture noted. (The service tells
    // a sender of reading only, by read pointers, and of no delivery to bob's device: the
    // delivered picture, tested on its own, does not show in between here.)
    QStringList seen;
    // Watched for the whole time: the wait never ends early.
    (void)QTest::qWaitFor(
        [&] {
            const QString now = shown(textRow(text));
            if (seen.isEmpty() || seen.last() != now) seen << now;
            return false;
        },
        3000);
    QVERIFY2(seen.last() == QLatin1String("sent") || seen.last() == QLatin1String("delivered"),
             qPrintable(seen.join(',')));
    settleAndShoot(QStringLiteral("status-sent"));
    QCOMPARE(words(bob_.ask("read " + chat_, kWait)).value(0), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(shown(textRow(text)), QStringLiteral("read"), kWait);
    seen << QStringLiteral("read");
    settleAndShoot(QStringLiteral("status-read"));
    // Each state came after the one before.
    const QStringList order{"sending", "sent", "delivered", "read"};
    for (int i = 1; i < seen.size(); ++i) {
        QVERIFY2(order.indexOf(seen[i - 1]) >= 0 &&
                     order.indexOf(seen[i - 1]) < order.indexOf(seen[i]),
                 qPrintable(seen.join(',')));
    }
}

void TestMessageContextMenu::threeSelectedAreCountedAndDeletedTogether() {
    const QStringList texts{"alpha", "beta", "gamma"};
    QVERIFY(openMenuOn(textRow(texts[0])));
    QVERIFY(clickMenuItem(QStringLiteral("selectMessageAction")));
    QTRY_COMPARE(on(QStringLiteral("chatWorkspace"), QStringLiteral("o.selectionMode")),
                 QStringLiteral("true"));
    // In selection mode a click selects.
    QVERIFY(clickRow(textRow(texts[1]), QStringLiteral("payload"), 1, 0.2));
    QVERIFY(clickRow(textRow(texts[2]), QStringLiteral("payload"), 1, 0.2));
    QTRY_COMPARE(footerButton(QStringLiteral("selectionForwardButton")), QStringLiteral("Forward 3"));
    QCOMPARE(footerButton(QStringLiteral("selectionDeleteButton")), QStringLiteral("Delete 3"));
    settleAndShoot(QStringLiteral("three-selected"));
    // A right click on a selected text opens the menu of the selection, all three in it.
    QVERIFY(openMenuOn(textRow(texts[1])));
    QVERIFY2(menuItems().contains(QStringLiteral("Forward selected")),
             qPrintable(menuItems().join(',')));
    QCOMPARE(footerButton(QStringLiteral("selectionForwardButton")), QStringLiteral("Forward 3"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_VERIFY(!menuOpen());

    QVERIFY(driver_->click(QStringLiteral("selectionDeleteButton")));
    QTRY_VERIFY_WITH_TIMEOUT(textRow(texts[0]) < 0 && textRow(texts[1]) < 0 && textRow(texts[2]) < 0,
                             kWait);
    QTRY_COMPARE(on(QStringLiteral("chatWorkspace"), QStringLiteral("o.selectionMode")),
                 QStringLiteral("false"));
    QCOMPARE(footerButton(QStringLiteral("selectionDeleteButton")), QString());
    QVERIFY(textRow(kEmailText) >= 0);
    settleAndShoot(QStringLiteral("three-deleted"));
}

void TestMessageContextMenu::chatWithOneselfHasNoFavorites() {
    const int row = textRow(kEmailText);
    QVERIFY(openMenuOn(row));
    QVERIFY(menuItems().contains(QStringLiteral("To Favorites")));
    QVERIFY(clickMenuItem(QStringLiteral("favoritesMessageAction")));
    // The chat with oneself comes to the top of the list.
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 2, kWait);
    QVERIFY2(openChatRow(1), output());
    QTRY_COMPARE_WITH_TIMEOUT(on(QStringLiteral("chatWorkspace"),
                                 QStringLiteral("o.chatPresenter.chatType === Chat.Private")),
                              QStringLiteral("true"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(textRow(kEmailText) >= 0, kWait);
    QVERIFY(openMenuOn(textRow(kEmailText)));
    const QStringList items = menuItems();
    QVERIFY2(items.contains(QStringLiteral("Forward")), qPrintable(items.join(',')));
    QVERIFY2(!items.contains(QStringLiteral("To Favorites")), qPrintable(items.join(',')));
    settleAndShoot(QStringLiteral("favorites-menu"));
}

// The header of the chat with oneself opens its own details, which lead to its files.
void TestMessageContextMenu::chatWithOneselfDetails() {
    QVERIFY(driver_->clickIn(
        QStringLiteral("__find(root.contentItem, \"chatWorkspaceHeader\", 0)"),
        QStringLiteral("chatAvatar")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("privateChatDetailsDialog"));
    QCOMPARE(driver_->eval(QStringLiteral("String(DialogStack.currentStackableDialog.chatId)")),
             on(QStringLiteral("chatWorkspace"), QStringLiteral("String(o.chatId)")));
    QTRY_VERIFY(!dialog(QStringLiteral("chatName"), kText).isEmpty());
    settleAndShoot(QStringLiteral("chat-with-oneself-details"));
    QVERIFY(clickInDialog(QStringLiteral("filesAndMediaAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("filesAndMediaDialog"));
    driver_->eval(QStringLiteral("DialogStack.clear()"));
    QTRY_VERIFY(noDialog());
}

QTEST_MAIN(TestMessageContextMenu)
#include "tst_messagecontextmenu.moc"
