#include <QtTest>

#include "messagerowsfixture.h"

// Forwarding from alice's chat with bob through the recipient picker, with real clicks and keys:
// one message to a group chat, two selected messages to carol, a contact alice has no chat with
// yet, and a name that matches nobody.

using namespace uitest;

namespace {

constexpr int kWait = 60000;
const QString kCarol = QStringLiteral("carol");

}  // namespace

class TestForwarding : public QObject, public MessageRowsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void nameMatchingNobodyShowsNotFound();
    void forwardToAChatRow();
    void twoSelectedToAContactWithoutChat();

private:
    int textRow(const QString& text) {
        bool ok = false;
        const int row = onList(QStringLiteral("for (var i = 0; i < o.count; ++i) { var h = rowAt(i);"
                                              " if (h && h.item && h.item.textOriginal === '%1')"
                                              " return i } return -1")
                                   .arg(text))
                            .toInt(&ok);
        return ok ? row : -1;
    }
    bool openMenuOn(int row) {
        if (!clickRow(row, QStringLiteral("payload"), 3, 0.2)) return false;
        return QTest::qWaitFor(
            [&] {
                return on(QStringLiteral("messageContextMenu"), QStringLiteral("o.opened")) ==
                       QLatin1String("true");
            },
            10000);
    }
    bool clickMenuItem(const QString& action) {
        const QStringList xy =
            on(QStringLiteral("messageContextMenu"),
               QStringLiteral("(function(){ for (var i = 0; i < o.count; ++i) {"
                              " var row = o.itemAt(i); if (row.action && row.action.objectName"
                              " === '%1') { var g = row.mapToGlobal(row.width / 2,"
                              " row.height / 2); return Math.round(g.x) + ',' + Math.round(g.y)"
                              " } } return '' })()")
                   .arg(action))
                .split(QLatin1Char(','));
        if (xy.size() != 2) return false;
        driver_->clickAt(QPoint(xy[0].toInt(), xy[1].toInt()));
        return true;
    }
    bool pickerOpen() { return driver_->exists(QStringLiteral("forwardRecipientList")); }
    // The names the picker lists.
    QStringList recipients() {
        const QString joined = on(QStringLiteral("forwardRecipientList"),
                                  QStringLiteral("(function(){ var r = [];"
                                                 " for (var i = 0; i < o.count; ++i) {"
                                                 " var d = o.itemAtIndex(i);"
                                                 " r.push(d ? d.recipientName : '?') }"
                                                 " return r.join('|') })()"));
        return joined.isEmpty() ? QStringList() : joined.split(QLatin1Char('|'));
    }
    bool chooseRecipient(const QString& name) {
        const QStringList xy =
            on(QStringLiteral("forwardRecipientList"),
               QStringLiteral("(function(){ for (var i = 0; i < o.count; ++i) {"
                              " var d = o.itemAtIndex(i); if (d && d.recipientName === '%1') {"
                              " var g = d.mapToGlobal(d.width / 2, d.height / 2);"
                              " return Math.round(g.x) + ',' + Math.round(g.y) } } return '' })()")
                   .arg(name))
                .split(QLatin1Char(','));
        if (xy.size() != 2) return false;
        driver_->clickAt(QPoint(xy[0].toInt(), xy[1].toInt()));
        return true;
    }
    QString workspaceChatName() {
        return on(QStringLiteral("chatWorkspace"), QStringLiteral("o.chatPresenter.chatName"));
    }
    bool openBobsChat() {
        for (int row = 1; row <= rows().size(); ++row) {
            if (rows().value(row - 1).startsWith(kBob + QLatin1Char('|'))) return openChatRow(row);
        }
        return false;
    }

    QByteArray chat_;
    QByteArray group_;
};

void TestForwarding::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_forwarding"));
    if (QTest::currentTestFailed()) return;
    // Carol is in alice's contacts, with no chat.
    server_->addAccount(kCarol, 0xCA);
    QByteArray card;
    {
        QDataStream out(&card, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << qint8(1) << kCarol << QString() << QByteArray() << qint8(1) << qint8(0) << kCarol;
    }
    const QByteArray carol = transfertest::loginHashOf(kCarol);
    server_->standin.server.contacts().setOwnCard(carol, {card, QByteArray()}, {});
    server_->standin.server.contacts().addContact(transfertest::loginHashOf(kAlice), carol);

    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
    group_ = bobsGroup("Gryphons");
    QVERIFY2(!group_.isEmpty(), bob_.errorOutput().right(2000));
    QVERIFY(bobSends(group_, "welcome"));
    chat_ = bobsSingleChat();
    QVERIFY(!chat_.isEmpty());
    for (const QByteArray text : {"one", "two", "three"}) QVERIFY(bobSends(chat_, text));
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 2, kWait);
    QVERIFY2(openBobsChat(), output());
    QTRY_VERIFY_WITH_TIMEOUT(textRow(QStringLiteral("three")) >= 0, kWait);
}

void TestForwarding::nameMatchingNobodyShowsNotFound() {
    QVERIFY(openMenuOn(textRow(QStringLiteral("one"))));
    QVERIFY(clickMenuItem(QStringLiteral("forwardMessageAction")));
    QTRY_VERIFY_WITH_TIMEOUT(pickerOpen(), 10000);
    QTRY_VERIFY(recipients().contains(kCarol));
    QVERIFY(recipients().contains(QStringLiteral("Gryphons")));
    settleAndShoot(QStringLiteral("recipients"));
    // The search field has the focus.
    driver_->type(QStringLiteral("zzq"));
    QTRY_COMPARE(on(QStringLiteral("forwardNotFound"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("forwardNotFound"), QStringLiteral("o.text")),
             QStringLiteral("Not found"));
    QCOMPARE(recipients(), QStringList());
    settleAndShoot(QStringLiteral("not-found"));
    QVERIFY(driver_->click(QStringLiteral("forwardCancelButton")));
    QTRY_VERIFY(!pickerOpen());
}

void TestForwarding::forwardToAChatRow() {
    QVERIFY(openMenuOn(textRow(QStringLiteral("one"))));
    QVERIFY(clickMenuItem(QStringLiteral("forwardMessageAction")));
    QTRY_VERIFY_WITH_TIMEOUT(pickerOpen(), 10000);
    driver_->type(QStringLiteral("gry"));
    QTRY_COMPARE(recipients(), QStringList{QStringLiteral("Gryphons")});
    QVERIFY(chooseRecipient(QStringLiteral("Gryphons")));
    QTRY_VERIFY(!pickerOpen());
    // The group opens and the message is there.
    QTRY_COMPARE_WITH_TIMEOUT(workspaceChatName(), QStringLiteral("Gryphons"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(textRow(QStringLiteral("one")) >= 0, kWait);
    QVERIFY(textRow(QStringLiteral("welcome")) < textRow(QStringLiteral("one")));
    settleAndShoot(QStringLiteral("forwarded-to-group"));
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
    QTRY_VERIFY_WITH_TIMEOUT(textRow(QStringLiteral("two")) >= 0 &&
                                 textRow(QStringLiteral("three")) >= 0,
                             kWait);
    QVERIFY(textRow(QStringLiteral("two")) < textRow(QStringLiteral("three")));
    QTRY_VERIFY_WITH_TIMEOUT(rows().size() == 3, kWait);
    settleAndShoot(QStringLiteral("forwarded-to-carol"));
}

QTEST_MAIN(TestForwarding)
#include "tst_forwarding.moc"
