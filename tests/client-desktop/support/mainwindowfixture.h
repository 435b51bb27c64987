#pragma once

// The real program signed in as alice on the main window, with the peer program as bob, the
// second user: helpers to give alice chats with bob and to read the chat list's rows.

#include <functional>

#include <QRegularExpression>
#include <QtTest>

#include "messagetransferfixture.h"
#include "peerprocess.h"
#include "standin/frontendcontacts.h"
#include "standin/messagepushrelay.h"
#include "uitestfixture.h"

namespace uitest {

const QString kAlice = QStringLiteral("alice");
const QString kAlicePassword = QStringLiteral("Alice7pass");
const QString kBob = QStringLiteral("bob");
const QByteArray kBobPassword = "transfer pass";
const QString kCarol = QStringLiteral("carol");
// Expressions the dialog tests read off an object found by name.
const QString kVisible = QStringLiteral("o.visible");
const QString kEnabled = QStringLiteral("o.enabled");
const QString kText = QStringLiteral("o.text");

class MainWindowFixture : public UiTestFixture {
protected:
    // The stand-in, both accounts and bob's program, signed in; bobEnvironment: variables added
    // to bob's program (its PulseAudio server, for one); screen: the size of the display.
    void startMainWindowFixture(const QString& testName,
                                const QList<QPair<QByteArray, QByteArray>>& bobEnvironment = {},
                                const QSize& screen = QSize(1280, 1024)) {
        startFixture(testName, screen);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(server_->standin.control().createAccount(kAlice, kAlicePassword),
                 nuvaro::standin::ControlResult::Ok);
        addNamedAccount(kBob, 0xB0B);
        // Messages reach the other account as pushes, as the service delivers them.
        relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                     server_->service);
        QVERIFY(bob_.start(server_->standin.server.port(),
                           server_->standin.server.rootCertificatePem(), 30000, bobEnvironment));
        const QByteArrayList signedIn = words(bob_.ask("signin " + kBob.toUtf8() + ' ' + kBobPassword,
                                                       30000));
        QCOMPARE(signedIn.value(0), QByteArray("ok"));
    }

    // An account whose card names it by its login, or by the name given, as its own program
    // would have published it.
    void addNamedAccount(const QString& login, quint64 deviceHash, const QString& name = {}) {
        server_->addAccount(login, deviceHash);
        QByteArray card;
        {
            QDataStream out(&card, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_4);
            out << qint8(1) << (name.isEmpty() ? login : name) << QString() << QByteArray()
                << qint8(1) << qint8(0) << login;
        }
        server_->standin.server.contacts().setOwnCard(transfertest::loginHashOf(login),
                                                      {card, QByteArray()}, {});
    }

    void stopMainWindowFixture() {
        bob_.quit();
        driver_.reset();
        relay_.reset();
        stopFixture();
    }

    static QByteArrayList words(const QByteArray& line) { return line.split(' '); }
    static QByteArray aliceHash() { return transfertest::loginHashOf(kAlice).toHex(); }
    static QByteArray bobHash() { return transfertest::loginHashOf(kBob).toHex(); }

    // The program on a profile of its own through the wizard's sign-in to the main window.
    bool startSignedIn(const QString& profileName, const QProcessEnvironment& environment = {}) {
        if (!startApp(profileName, {}, environment)) return false;
        driver_->eval(QStringLiteral("RegistrationService.activate()"));
        if (!driver_->waitForDestination(Navigation::RegistrationWizard)) return false;
        driver_->eval(QStringLiteral("RegistrationService.signIn(\"%1\", \"%2\")")
                          .arg(kAlice, kAlicePassword));
        return driver_->waitForDestination(Navigation::MainWindow, 60000) &&
               QTest::qWaitFor([&] { return driver_->exists(QStringLiteral("chatList")); }, 30000);
    }

    // Bob's one-to-one chat with alice, as bob's core numbers it.
    QByteArray bobsSingleChat() {
        const QByteArrayList chat = words(bob_.ask("open-single " + aliceHash(), 30000));
        return chat.value(0) == "ok" ? chat.value(2) : QByteArray();
    }

    // A group bob makes with alice in it, as bob's core numbers it.
    QByteArray bobsGroup(const QByteArray& name) {
        const QByteArrayList made = words(bob_.ask("free-group " + name, 30000));
        if (made.value(0) != "ok") return QByteArray();
        const QByteArrayList group = words(bob_.ask("group " + made.value(2) + ' ' + bobHash()));
        if (group.value(0) != "ok") return QByteArray();
        const QByteArrayList added = words(bob_.ask("add-member " + group.value(2) + ' ' + aliceHash(),
                                                    30000));
        return added.value(0) == "ok" ? group.value(2) : QByteArray();
    }

    // An encrypted group bob makes with the accounts of the logins, as bob's core numbers it.
    QByteArray bobsEncryptedGroup(const QByteArray& name, const QStringList& logins) {
        QByteArrayList hashes;
        for (const QString& login : logins) hashes << transfertest::loginHashOf(login).toHex();
        const QByteArrayList made = words(bob_.ask("make-group " + name + ' ' + hashes.join(','),
                                                   30000));
        return made.value(0) == "ok" ? made.value(2) : QByteArray();
    }

    bool bobSends(const QByteArray& chat, const QByteArray& text) {
        return words(bob_.ask("send " + chat + ' ' + text, 30000)).value(0) == "ok";
    }

    // The shown rows of the chat list, top first: "name|prefix|last text|unread|muted".
    QStringList rows() {
        const QString joined = driver_->evalOn(
            QStringLiteral("chatList"),
            QStringLiteral("(function(){ var r = []; for (var i = 1; i < o.count; ++i) {"
                           " var d = o.itemAtIndex(i); if (!d) { r.push('?'); continue }"
                           " r.push([d.chatName, d.prefixText, d.lastMessageText,"
                           " d.unreadMessageCount, d.isChatMuted].join('|')) }"
                           " return r.join('\\n') })()"));
        return joined.isEmpty() ? QStringList() : joined.split(QLatin1Char('\n'));
    }

    // Opens the chat of the row with the name by a click on it, as a user does; the rows move
    // while the list settles, so clicked again until the chat shows.
    bool openChatNamed(const QString& name) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int row = rows().indexOf(
                QRegularExpression(QRegularExpression::escape(name) + QStringLiteral("\\|.*")));
            const QStringList point =
                on(QStringLiteral("chatList"),
                   QStringLiteral("(function(){ var d = o.itemAtIndex(%1); if (!d) return '';"
                                  " var p = d.mapToGlobal(d.width / 2, d.height / 2);"
                                  " return Math.round(p.x) + ',' + Math.round(p.y) })()")
                       .arg(row + 1))
                    .split(QLatin1Char(','));
            if (row < 0 || point.size() != 2) continue;
            driver_->clickAt(point[0].toInt(), point[1].toInt());
            if (QTest::qWaitFor(
                    [&] { return on(QStringLiteral("chatTitle"), kText) == name; }, 3000))
                return true;
        }
        return false;
    }

    // Waits (by the clock: every read is a round trip) until the rows are as expected; the rows
    // last read.
    QStringList waitForRows(const QStringList& expected, int ms = 30000) {
        QStringList last;
        // The caller compares what it gets.
        (void)QTest::qWaitFor([&] { return (last = rows()) == expected; }, ms);
        return last;
    }

    // The root window at the top left with that size, asked again until the window manager has
    // given it.
    bool resizeWindow(const QSize& size) {
        const QString wanted = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        return QTest::qWaitFor(
            [&] {
                if (driver_->eval(QStringLiteral("root.width + 'x' + root.height")) == wanted)
                    return true;
                driver_->eval(QStringLiteral("(function(){ root.x = 0; root.y = 0;"
                                             " root.width = %1; root.height = %2; return 1 })()")
                                  .arg(size.width())
                                  .arg(size.height()));
                QTest::qWait(200);
                return false;
            },
            10000);
    }

    QString on(const QString& name, const QString& expression) {
        return driver_->evalOn(name, expression);
    }

    // An expression giving the pixels from the right edge of the avatar to the first glyph
    // drawn of the text, both items given as expressions; "none" without them.
    static QString avatarToTextGap(const QString& avatar, const QString& text) {
        return QStringLiteral(
                   "(function(){ var a = %1, t = %2; if (!a || !t) return 'none';"
                   " var h = t.effectiveHorizontalAlignment;"
                   " var free = t.width - t.leftPadding - t.rightPadding - t.contentWidth;"
                   " var start = t.leftPadding + (h === Text.AlignRight ? free"
                   "     : h === Text.AlignHCenter ? free / 2 : 0);"
                   " return Math.round(t.mapToItem(null, start, 0).x"
                   "     - a.mapToItem(null, a.width, 0).x) })()")
            .arg(avatar, text);
    }

    // The stackable dialog on top and the plain dialog over it (a confirmation or an alert),
    // searched from their popup items; a row of a list inside the top dialog.
    static QString topDialog() {
        return QStringLiteral("(DialogStack.currentStackableDialog ?"
                              " DialogStack.currentStackableDialog.contentItem.parent : null)");
    }
    static QString openPopup() {
        return QStringLiteral("(DialogStack.currentDialog ?"
                              " DialogStack.currentDialog.contentItem.parent : null)");
    }
    static QString inTop(const QString& objectName) {
        return QStringLiteral("__find(%1, \"%2\", 0)").arg(topDialog(), objectName);
    }
    QString currentDialog() {
        return driver_->eval(QStringLiteral(
            "DialogStack.currentStackableDialog ? DialogStack.currentStackableDialog.objectName"
            " : ''"));
    }
    QString dialog(const QString& name, const QString& expression) {
        return driver_->evalIn(topDialog(), name, expression);
    }
    // Scrolls a scrollable dialog to the item first, as a user would.
    bool clickInDialog(const QString& name) {
        dialog(name, QStringLiteral(
                         "(function(){ var f = DialogStack.currentStackableDialog.contentItem;"
                         " if (f.contentY === undefined || !f.contentItem) return 0;"
                         " var p = o.mapToItem(f.contentItem, 0, 0);"
                         " if (p.y >= f.contentY && p.y + o.height <= f.contentY + f.height)"
                         "   return 0;"
                         " f.contentY = Math.max(0, Math.min(p.y, f.contentHeight - f.height));"
                         " return 1 })()"));
        QTest::qWait(100);
        return driver_->clickIn(topDialog(), name);
    }
    // Tabs from the focused item round to it again and names each item reached, with "!" after
    // a button that does not look as it does under the mouse.
    QStringList tabRound() {
        static const QString kReached = QStringLiteral(
            "(function(){ var f = root.activeFocusItem; if (!f) return '';"
            " var n = f.objectName || String(f); if (f.visualFocus === undefined) return n;"
            " var b = f.background, m;"
            " if (f.themedIconSource !== undefined && f.iconName !== '')"
            "   m = String(f.contentItem.icon.source)"
            "       === String(Theme.images[f.iconName + 'Hovered']);"
            " else if (b && b.hovered !== undefined) m = b.hovered;"
            " else if (f.contentItem && f.contentItem.iconName !== undefined)"
            "   m = f.contentItem.hovered;"
            " else m = !!b && b.visible && b.opacity === 1"
            "   && [Style.buttonHoveredColor, Style.buttonHoveredCriticalColor,"
            "       Style.buttonHoveredMirroredColor, Style.textButtonHoveredBackgroundColor,"
            "       Style.destructiveActionBackgroundColor]"
            "      .some(function(c){ return Qt.colorEqual(b.color, c) });"
            " return m ? n : n + '!' })()");
        const QString start = driver_->eval(kReached);
        QStringList reached;
        for (int i = 0; i < 12; ++i) {
            tab();
            QString item;
            // A mark may fade in; one that never comes stays in the list with its "!".
            (void)QTest::qWaitFor(
                [&] { return !(item = driver_->eval(kReached)).endsWith('!'); }, 1000);
            if (item == start) break;
            reached << item;
        }
        return reached;
    }
    // Tab, once the program has moved the keys on from the item that had them. The key reaches
    // the program through the X server and a query through the debug server, so on a busy
    // machine a query right after the key may be answered first; a loop that tabbed until a
    // name showed then tabbed once more, past it.
    void tab() {
        static const QString kFocusItem = QStringLiteral("String(root.activeFocusItem)");
        const QString before = driver_->eval(kFocusItem);
        driver_->key(QStringLiteral("Tab"));
        (void)QTest::qWaitFor([&] { return driver_->eval(kFocusItem) != before; }, 5000);
    }
    // The objectName of the item that has the keys, empty without one.
    QString focusedName() {
        return driver_->eval(
            QStringLiteral("root.activeFocusItem ? root.activeFocusItem.objectName : ''"));
    }
    // Tabs on until the check holds, unless it does already; whether it came to hold.
    bool tabUntil(const std::function<bool()>& reached) {
        for (int i = 0; i < 20; ++i) {
            if (reached()) return true;
            tab();
        }
        return false;
    }
    // Space, Return and a left click on the button of the top dialog, reached by Tab, each open
    // the menu holding the item, and Escape gives the focus back to the button with its mark;
    // empty when so.
    QString menuOpensFromKeys(const QString& button, const QString& item) {
        const QString shown = QStringLiteral("o.visible");
        for (const QString& key : {QStringLiteral("space"), QStringLiteral("Return"), QString()}) {
            const QString how = key.isEmpty() ? QStringLiteral("click") : key;
            for (int i = 0; i < 12 && focusedName() != button; ++i) tab();
            if (key.isEmpty()) {
                if (!clickInDialog(button)) return button + QStringLiteral(" not clicked");
            } else {
                if (dialog(button, QStringLiteral("o.activeFocus")) != QLatin1String("true"))
                    return button + QStringLiteral(" not reached by Tab");
                driver_->key(key);
            }
            if (!QTest::qWaitFor([&] {
                    return driver_->evalIn(QStringLiteral("root.overlay"), item, shown) == "true";
                }))
                return how + QStringLiteral(" opened no menu");
            driver_->key(QStringLiteral("Escape"));
            if (!QTest::qWaitFor([&] {
                    return driver_->evalIn(QStringLiteral("root.overlay"), item, shown) != "true" &&
                           dialog(button, QStringLiteral("o.activeFocus")) == "true";
                }))
                return how + QStringLiteral(": Escape left the menu or the focus elsewhere");
            if (dialog(button, QStringLiteral("o.visualFocus")) != QLatin1String("true"))
                return how + QStringLiteral(": the focus came back unmarked");
        }
        return QString();
    }
    QString popup(const QString& name, const QString& expression) {
        return driver_->evalIn(openPopup(), name, expression);
    }
    bool clickInPopup(const QString& name) { return driver_->clickIn(openPopup(), name); }
    // The open menu's item: menus live in the window's overlay while they show.
    bool clickMenuItem(const QString& name) {
        return driver_->clickIn(QStringLiteral("root.overlay"), name);
    }
    QString popupText() {
        return driver_->eval(QStringLiteral(
            "DialogStack.currentDialog ? DialogStack.currentDialog.text : '<none>'"));
    }
    bool noDialog() {
        return driver_->eval(QStringLiteral("DialogStack.level")) == QLatin1String("0");
    }

    // The chat id (as alice's core numbers it) of the chat list row with the name.
    QString chatIdNamed(const QString& name) {
        return on(QStringLiteral("chatList"),
                  QStringLiteral("(function(){ for (var i = 1; i < o.count; ++i) {"
                                 " var d = o.itemAtIndex(i); if (d && d.chatName === '%1')"
                                 " return String(d.chatId) } return '' })()")
                      .arg(name));
    }

    // In the open contacts dialog: the login typed into its search field and the one account
    // the global search finds for it opened; true once its details show.
    bool openFoundContact(const QString& login) {
        QTest::qWait(300);
        driver_->type(login);
        return QTest::qWaitFor([&] { return dialog(QStringLiteral("globalContacts"),
                                                   QStringLiteral("o.count")) == "1"; },
                               30000) &&
               clickInDialog(QStringLiteral("GlobalContactDelegate")) &&
               QTest::qWaitFor(
                   [&] { return currentDialog() == QLatin1String("contactDetailsDialog"); }, 30000);
    }

    // Adds the account of the login to alice's contacts as a user does: found by the contacts
    // dialog's global search, then "Add contact" in its details.
    bool addContactThroughSearch(const QString& login) {
        const QString visible = QStringLiteral("o.visible");
        on(QStringLiteral("mainwindow"), QStringLiteral("o.openContactsDialog()"));
        if (!QTest::qWaitFor([&] { return currentDialog() == QLatin1String("contactsDialog"); }))
            return false;
        if (!openFoundContact(login) ||
            !QTest::qWaitFor([&] {
                return dialog(QStringLiteral("addContactAction"), visible) == "true";
            }) ||
            !clickInDialog(QStringLiteral("addContactAction"))) {
            return false;
        }
        const bool added = QTest::qWaitFor(
            [&] { return dialog(QStringLiteral("addContactAction"), visible) == "false"; }, 30000);
        driver_->eval(QStringLiteral("DialogStack.clear()"));
        return added;
    }

    // The frames the window drew during ms of waiting, counted through its frameSwapped
    // signal; -1 when the count could not be read.
    int framesDrawnIn(int ms) {
        const QString counter = QStringLiteral("frameCounter");
        if (!driver_->exists(counter)) {
            driver_->eval(QStringLiteral(
                "(function(){ Qt.createQmlObject('import QtQuick 2.12; Item { id: c;"
                " objectName: \"frameCounter\"; property int frames: 0;"
                " Connections { target: root; function onFrameSwapped() { ++c.frames } } }',"
                " root.contentItem); return 1 })()"));
            QTest::qWait(200);  // the frame that shows the counter itself
        }
        bool ok = false;
        const int before = on(counter, QStringLiteral("o.frames")).toInt(&ok);
        if (!ok) return -1;
        QTest::qWait(ms);
        const int after = on(counter, QStringLiteral("o.frames")).toInt(&ok);
        return ok ? after - before : -1;
    }

    void settleAndShoot(const QString& name) {
        QTest::qWait(400);  // transitions and images
        driver_->screenshot(name);
    }

    PeerProcess bob_;
    std::unique_ptr<nuvaro::standin::MessagePushRelay> relay_;
};

}  // namespace uitest
