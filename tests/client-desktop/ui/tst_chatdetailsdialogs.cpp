/*
 * Drives the running program through its group dialogs by sending clicks, keys and small scripts,
 * and compares the text answers that come back. Qt Test runs the private slots in the order they
 * are declared, and the tests depend on it: the first one creates the group Team and stores its
 * chat id, and later ones reopen that group with the members and admins left by those before. The
 * small helpers build scripts that find a row or a control in the top dialog, so the tests speak
 * of contacts and members by name. Most tests clear the dialog stack at their end, because the
 * next one starts from the main window.
 */
#include <QImage>
#include <QtTest>

#include "mainwindowfixture.h"

// The group dialogs of the real program as alice sees them, with bob (the peer program), carol
// and dave as her contacts: creating a group in two steps with its member limit, the details
// and members of a group she administers and of one she only belongs to, admin rights, the
// editor's save rules, adding a member, leaving, and a stop while a group dialog shows.

using namespace uitest;

namespace {
// Has its account added by this test, unlike bob, who is run by the peer program. He stays outside
// Team when it is created, so that a later test has one contact left to add.
const QString kDave = QStringLiteral("dave");
// Accounts whose cards carry names written right to left: their logins and names.
const QList<QPair<QString, QString>> kRightToLeft{{QStringLiteral("dana"), QStringLiteral("דנה")},
                                                  {QStringLiteral("omar"), QStringLiteral("عمر")}};
}  // namespace

class TestChatDetailsDialogs : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }
    // Qt Test calls this after each test function. The program's own output is printed only after
    // a failure, as it runs in another process and the failed comparison alone would not show what
    // it logged.
    void cleanup() {
        if (QTest::currentTestFailed()) qWarning().noquote() << output();
    }

    // The order of these slots matters. Team has 3 members after the first, gets bob as a second
    // admin in the next, grows to 4 with dave and to 6 with the two right-to-left accounts, and is
    // then left by alice. Moving a slot changes the counts that the others expect.
    void createGroupInTwoSteps();
    void groupDetailsAsAdmin();
    void chatEditorSavesOnlyChanges();
    void groupOfAnotherAdmin();
    void addMembersOffersOnlyOthers();
    void rightToLeftNamesBesideTheirAvatars();
    void leaveGroupClosesOnAnswer();
    void stopWithAGroupDialogOpen();

private:
    // For calls that belong to the window itself, such as opening a group's details without going
    // through the chat list.
    QString main(const QString& expression) { return on(QStringLiteral("mainwindow"), expression); }
    // The row of the picker whose contact has the name.
    QString pickerRow(const QString& name) {
        // Gives a script, not a row: it is run anew at each use, so it follows a list that has
        // rebuilt its delegates. itemAtIndex gives null for a row the view has not created, hence
        // the test of d before its name is read. With no such contact the script ends in null.
        return QStringLiteral(
                   "(function(){ var l = __find(%1, 'newChatContactList', 0);"
                   " for (var i = 0; i < l.count; ++i) { var d = l.itemAtIndex(i);"
                   " if (d && d.contactName === '%2') return d } return null })()")
            .arg(topDialog(), name);
    }
    // Answers from the program come as text, so only the exact word true counts as picked.
    bool picked(const QString& name) {
        return driver_->evalIn(pickerRow(name), QStringLiteral("ContactDelegate"),
                               QStringLiteral("o.picked")) == QLatin1String("true");
    }
    // Returns whether the click was made, not whether the contact became picked; callers check
    // that with picked(), since a click at the member limit changes nothing.
    bool clickPickerRow(const QString& name) {
        QTest::qWait(800);  // two clicks in a row are no double click
        return driver_->clickIn(pickerRow(name), QStringLiteral("ContactDelegate"));
    }
    // Needs team_, which createGroupInTwoSteps fills in. Waiting for the title as well as for the
    // dialog makes sure the group's data has arrived before a caller reads from it. A failed check
    // here returns only from this helper, and the calling test goes on, already marked as failed.
    void openTeamDetails() {
        main(QStringLiteral("o.openGroupDetails(%1)").arg(team_));
        QTRY_COMPARE(currentDialog(), QStringLiteral("groupDetailsDialog"));
        QTRY_COMPARE(dialog(QStringLiteral("chatTitle"), kText), QStringLiteral("Team"));
    }
    // Evaluates the expression on a child of one member's row. The search starts inside that row
    // because the other rows have children with the same names: setAdminButton looked up in the
    // whole dialog could belong to somebody else.
    QString memberRow(const QString& name, const QString& child, const QString& expression) {
        return driver_->evalIn(inTop(QStringLiteral("member_") + name), child, expression);
    }

    // Chat id of Team as text, put into scripts without quotes. Empty until the group has been
    // created.
    QString team_;
};

// Prepares the accounts and signs alice in. Only bob, carol and dave become her contacts here; the
// two right-to-left accounts exist but are added as contacts later, since the picker is expected
// to list exactly 3 people and the add dialog exactly 1.
void TestChatDetailsDialogs::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_chatdetailsdialogs"));
    // A failed check inside the fixture returns only from the fixture's function, so the failure
    // has to be asked for here or the setup would carry on without a running program.
    if (QTest::currentTestFailed()) return;
    addNamedAccount(kCarol, 0xCA401);
    addNamedAccount(kDave, 0xDA7E);
    quint64 device = 0xD1;
    // The number is raised before use, so dana gets 0xD2 and omar 0xD3, each different from the
    // other.
    for (const auto& account : kRightToLeft) addNamedAccount(account.first, ++device, account.second);
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
    for (const QString& login : {kBob, kCarol, kDave}) {
        QVERIFY2(addContactThroughSearch(login), qPrintable(login));
    }
}

// Creates Team with bob and carol, and leaves dave out by way of the limit. The chat id found at
// the end is what the following tests work on.
void TestChatDetailsDialogs::createGroupInTwoSteps() {
    QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")), QStringLiteral("1"));
    QVERIFY(driver_->click(QStringLiteral("sideMenu_createGroup")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("newChatNameDialog"));
    QCOMPARE(dialog(QStringLiteral("nextButton"), kEnabled), QStringLiteral("false"));
    QVERIFY(clickInDialog(QStringLiteral("displayNameField")));
    driver_->type(QStringLiteral("Team"));
    QTRY_COMPARE(dialog(QStringLiteral("nextButton"), kEnabled), QStringLiteral("true"));
    QCOMPARE(dialog(QStringLiteral("displayNameField"), QStringLiteral("o.label")),
             QStringLiteral("Title"));
    // Each button Tab reaches shows it.
    QCOMPARE(tabRound().join(", "),
             QStringLiteral("closeButton, cancelButton, nextButton, newChatAvatarButton"));
    // The picture Tab reaches opens its menu on Space and Return, as on a click.
    QCOMPARE(menuOpensFromKeys(QStringLiteral("newChatAvatarButton"),
                               QStringLiteral("changeAvatarAction")),
             QString());
    // Opening the picture's menu from the keys must not have closed the dialog or moved it on to
    // the next step.
    QTRY_COMPARE(currentDialog(), QStringLiteral("newChatNameDialog"));
    settleAndShoot(QStringLiteral("new-group-name"));
    QVERIFY(clickInDialog(QStringLiteral("nextButton")));

    QTRY_COMPARE(currentDialog(), QStringLiteral("newChatMembersDialog"));
    // The contact list fills after the dialog shows, so the count is waited for; clicking a row
    // earlier could find no row.
    QTRY_COMPARE(dialog(QStringLiteral("newChatContactList"), QStringLiteral("o.count")),
                 QStringLiteral("3"));
    // The creator counts as a member: with nobody picked the subtitle already says 1. The button
    // stays off until at least one contact is picked.
    QCOMPARE(dialog(QStringLiteral("membersSubtitle"), kText), QStringLiteral("1 / 100"));
    QCOMPARE(dialog(QStringLiteral("createButton"), kEnabled), QStringLiteral("false"));
    // A smaller limit: the user and two contacts.
    driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.maxGroupSize = 3"));
    QVERIFY(clickPickerRow(kBob));
    QTRY_VERIFY(picked(kBob));
    QCOMPARE(dialog(QStringLiteral("createButton"), kEnabled), QStringLiteral("true"));
    QVERIFY(clickPickerRow(kCarol));
    QTRY_VERIFY(picked(kCarol));
    QVERIFY(clickPickerRow(kDave));
    // A refused click leaves no change to wait for, and a retrying check of "not picked" would
    // pass at once, before the click had any effect. The fixed pause gives a wrong pick time to
    // show.
    QTest::qWait(300);
    QVERIFY(!picked(kDave));
    // Alice, bob and carol make 3 of 3, so dave was the one refused.
    QCOMPARE(dialog(QStringLiteral("membersSubtitle"), kText), QStringLiteral("3 / 3"));
    QCOMPARE(tabRound().join(", "),
             QStringLiteral("cancelButton, createButton, ContactDelegate, ContactDelegate,"
                            " ContactDelegate, membersBackButton, membersCloseButton"));
    // Unchecking still works at the limit.
    QVERIFY(clickPickerRow(kCarol));
    // Taking carol off brings the count to 2 and frees a place, which her next click fills again.
    // The group is therefore created with alice, bob and carol.
    QTRY_VERIFY(!picked(kCarol));
    QVERIFY(clickPickerRow(kCarol));
    QTRY_VERIFY(picked(kCarol));
    settleAndShoot(QStringLiteral("new-group-members"));

    QVERIFY(clickInDialog(QStringLiteral("createButton")));
    QTRY_VERIFY(noDialog());
    // Bob's program reports the group on its own, which shows that it reached another member and
    // not just alice's list.
    QVERIFY(!bob_.waitFor("group-added", 30000).isEmpty());
    // The assignment sits inside the condition, so each retry looks the chat up again and the last
    // result stays in team_ for the later tests.
    QTRY_VERIFY_WITH_TIMEOUT(!(team_ = chatIdNamed(QStringLiteral("Team"))).isEmpty(), 30000);
    // The new chat opens in the workspace.
    QTRY_COMPARE_WITH_TIMEOUT(
        driver_->evalOn(QStringLiteral("chatWorkspace"), QStringLiteral("String(o.chatId)")), team_,
        30000);
}

// Covers what an admin may do in a group: delete it, open its menu, be refused leaving while no
// other admin exists, and make bob an admin. That last change stays, and alice can leave in a
// later test because of it.
void TestChatDetailsDialogs::groupDetailsAsAdmin() {
    openTeamDetails();
    QTRY_COMPARE(dialog(QStringLiteral("membersCount"), kText), QStringLiteral("3"));
    QCOMPARE(dialog(QStringLiteral("deleteChatAction"), kVisible), QStringLiteral("true"));
    QCOMPARE(
        driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.detailsMenu !== null")),
        QStringLiteral("true"));
    settleAndShoot(QStringLiteral("group-details-admin"));

    // The only admin may not leave: the refusal unblocks the interface and shows in the alert.
    QVERIFY(clickInDialog(QStringLiteral("leaveAction")));
    QTRY_VERIFY(popupText().startsWith(QLatin1String("Group \"Team\"")));
    QVERIFY(clickInPopup(QStringLiteral("acceptButton")));
    // The alert is read through currentDialog, while the details dialog stays on the stack beneath
    // it. This is why the error title can be checked here and the details dialog be found again
    // after accept().
    QTRY_COMPARE(driver_->eval(QStringLiteral("DialogStack.currentDialog ?"
                                              " DialogStack.currentDialog.title : ''")),
                 QStringLiteral("Error"));
    QVERIFY(popupText().startsWith(QLatin1String("You can't leave group")));
    QCOMPARE(driver_->eval(QStringLiteral("DialogStack.uiBlocked")), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("leave-refused-alert"));
    driver_->eval(QStringLiteral("DialogStack.currentDialog.accept()"));
    QTRY_COMPARE(currentDialog(), QStringLiteral("groupDetailsDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("chatTitle"), kVisible), QStringLiteral("true"));

    QVERIFY(clickInDialog(QStringLiteral("membersAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("membersDialog"));
    QCOMPARE(dialog(QStringLiteral("membersSubtitle"), kText), QStringLiteral("3 / 100"));
    QTRY_COMPARE(dialog(QStringLiteral("membersCountTitle"), kText), QStringLiteral("3 members"));
    QCOMPARE(dialog(QStringLiteral("addMembersAction"), kVisible), QStringLiteral("true"));
    // The own row offers nothing, even to an admin.
    QCOMPARE(driver_->evalIn(topDialog(), QStringLiteral("memberList"),
                             QStringLiteral("(function(){ var r = [];"
                                            " for (var i = 0; i < o.count; ++i) {"
                                            " var d = o.itemAtIndex(i); if (d.isSelf) r.push("
                                            " [d.removeEnabled, d.grantEnabled, d.revokeEnabled,"
                                            " d.detailText].join()) } return r.join(';') })()")),
             QStringLiteral("false,false,false,Admin"));

    // Bob has no text under his name yet. The same field later reads Admin, so this is the
    // starting point for that change.
    QCOMPARE(memberRow(kBob, QStringLiteral("memberDetails"), kText), QString());
    // With nothing under it, a member's name stands level with the avatar's middle.
    QCOMPARE(driver_->evalIn(topDialog(), QStringLiteral("member_bob"),
                             QStringLiteral("(function(){ var n = o.firstLine;"
                                            " var a = o.indicatorControl.children[0];"
                                            " return Math.round(n.mapToItem(o, 0, n.height / 2).y"
                                            " - a.mapToItem(o, 0, a.height / 2).y) })()")),
             QStringLiteral("0"));
    // The keys reach what the pointer does: bob's row, marked, and on from it his actions,
    // each marked; Space and Return ask, and Escape gives the keys back to it with its mark.
    const QString round = tabRound().join(", ");
    // The closing "member_" is part of the check: after bob's two buttons Tab must go on to
    // another member's row. Only this stretch is compared, as the rest of the round depends on
    // where it started.
    QVERIFY2(round.contains(QLatin1String("member_bob, setAdminButton, removeMemberButton, member_")),
             qPrintable(round));
    const QString grant = QStringLiteral("setAdminButton");
    for (const QString& key : {QStringLiteral("space"), QStringLiteral("Return")}) {
        QVERIFY2(tabUntil([&] {
                     return memberRow(kBob, grant, QStringLiteral("o.activeFocus")) == "true";
                 }),
                 qPrintable(key));
        driver_->key(key);
        QTRY_COMPARE(popupText(), QStringLiteral("Do you want to add member to admins?"));
        driver_->key(QStringLiteral("Escape"));
        QTRY_COMPARE(popupText(), QStringLiteral("<none>"));
        // Being visible is asked for along with the focus mark because the row's actions are
        // hidden until the row is in use; focus on a button nobody can see would not be enough.
        QTRY_COMPARE(memberRow(kBob, grant, QStringLiteral("o.visualFocus && o.visible")),
                     QStringLiteral("true"));
    }
    // Both questions were closed with Escape, so bob must still be no admin.
    QCOMPARE(memberRow(kBob, QStringLiteral("memberDetails"), kText), QString());
    // The row's actions show, and are laid out, once the pointer is over it: pointed at first
    // as a user does, then clicked where they stand, as a press right after the move could land
    // before the row has placed them.
    const QStringList at =
        memberRow(kBob, QStringLiteral("setAdminButton"),
                  QStringLiteral("(function(){ var p = o.mapToGlobal(o.width / 2, o.height / 2);"
                                 " return Math.round(p.x) + ',' + Math.round(p.y) })()"))
            .split(QLatin1Char(','));
    // The script answers with one text such as "412,230", split at the comma. It rounds both
    // numbers because toInt() gives 0 for a text with a fraction. Without the two parts, reading
    // at[1] below would go past the end of the list.
    QCOMPARE(at.size(), 2);
    driver_->moveTo(QPoint(at[0].toInt(), at[1].toInt()));
    QTRY_COMPARE(memberRow(kBob, QStringLiteral("setAdminButton"), kVisible),
                 QStringLiteral("true"));
    QVERIFY(
        driver_->clickIn(inTop(QStringLiteral("member_bob")), QStringLiteral("setAdminButton")));
    QTRY_COMPARE(popupText(), QStringLiteral("Do you want to add member to admins?"));
    QVERIFY(clickInPopup(QStringLiteral("acceptButton")));
    // The word appears once the change has gone through, which may take much longer than a change
    // in the window alone, hence the 30 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(memberRow(kBob, QStringLiteral("memberDetails"), kText),
                              QStringLiteral("Admin"), 30000);
    settleAndShoot(QStringLiteral("members-bob-admin"));
    QVERIFY(clickInDialog(QStringLiteral("membersBackButton")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("groupDetailsDialog"));
    driver_->eval(QStringLiteral("DialogStack.clear()"));
}

// Save must be off while nothing differs from the stored group and on after a change of picture.
// The test goes through the editor twice, first setting a picture and then deleting it, so Team
// ends without one, as it began.
void TestChatDetailsDialogs::chatEditorSavesOnlyChanges() {
    openTeamDetails();
    QVERIFY(clickInDialog(QStringLiteral("detailsButton")));
    // An open menu lives in the window's overlay, outside the dialog that opened it, so the dialog
    // helpers would not find its items. The item has to be visible before it can be clicked.
    QVERIFY(QTest::qWaitFor([&] {
        return driver_->evalIn(QStringLiteral("root.overlay"), QStringLiteral("editAction"),
                               kVisible) == QLatin1String("true");
    }));
    QVERIFY(clickMenuItem(QStringLiteral("editAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("chatEditorDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("displayNameField"), kText), QStringLiteral("Team"));
    QCOMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("false"));
    // The picture is reached by Tab as the buttons are, and opens its menu from the keys.
    QCOMPARE(tabRound().join(", "),
             QStringLiteral("backButton, closeButton, cancelButton, editorAvatarButton"));
    QCOMPARE(menuOpensFromKeys(QStringLiteral("editorAvatarButton"),
                               QStringLiteral("deleteAvatarAction")),
             QString());
    QCOMPARE(currentDialog(), QStringLiteral("chatEditorDialog"));
    settleAndShoot(QStringLiteral("chat-editor-unchanged"));

    // A picture chosen as the file chooser would hand it over.
    QImage picture(64, 64, QImage::Format_RGB32);
    // A new QImage of a given size holds undefined pixels, so it is filled before it is saved.
    picture.fill(Qt::darkCyan);
    const QString file = home_.filePath(QStringLiteral("team.png"));
    QVERIFY(picture.save(file));
    // Sets the property directly, so the system's file chooser, which the driver would have to
    // operate outside the program's window, is not needed.
    driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.shownAvatarUrl = '%1'")
                      .arg(QUrl::fromLocalFile(file).toString()));
    QTRY_COMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("true"));
    QVERIFY(clickInDialog(QStringLiteral("saveButton")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("groupDetailsDialog"));
    // Kept as a script and run at each check, so it reads the picture's address at that moment.
    // String() turns an empty address into an empty text, which both checks below compare with.
    const QString avatar = QStringLiteral(
        "String(DialogStack.currentStackableDialog.presenter"
        ".chatAvatarUrl)");
    QTRY_VERIFY_WITH_TIMEOUT(!driver_->eval(avatar).isEmpty(), 30000);

    // "Delete avatar" and Save send no picture.
    QVERIFY(clickInDialog(QStringLiteral("detailsButton")));
    // The menu was closed with the first visit to the editor, so it is opened and waited for
    // again.
    QVERIFY(QTest::qWaitFor([&] {
        return driver_->evalIn(QStringLiteral("root.overlay"), QStringLiteral("editAction"),
                               kVisible) == QLatin1String("true");
    }));
    QVERIFY(clickMenuItem(QStringLiteral("editAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("chatEditorDialog"));
    QVERIFY(clickInDialog(QStringLiteral("editorAvatar")));
    // Waits for the action to be enabled, not just shown, as a click on a disabled item would do
    // nothing.
    QVERIFY(QTest::qWaitFor([&] {
        return driver_->evalIn(QStringLiteral("root.overlay"), QStringLiteral("deleteAvatarAction"),
                               kEnabled) == QLatin1String("true");
    }));
    settleAndShoot(QStringLiteral("chat-editor-avatar-menu"));
    QVERIFY(clickMenuItem(QStringLiteral("deleteAvatarAction")));
    QTRY_COMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("true"));
    QVERIFY(clickInDialog(QStringLiteral("saveButton")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("groupDetailsDialog"));
    // Empty again means that the deletion was really stored: the address was not empty after the
    // first save.
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(avatar), QString(), 30000);
    driver_->eval(QStringLiteral("DialogStack.clear()"));
}

// The same dialogs seen by a plain member. Bob creates Club and is its admin, and what alice could
// do in Team must be missing here: deleting, the menu, adding members and changing bob's role.
void TestChatDetailsDialogs::groupOfAnotherAdmin() {
    QVERIFY(!bobsEncryptedGroup("Club", {kAlice}).isEmpty());
    QString club;
    // The group comes from bob's side, so it takes a while to appear in alice's list. Its id stays
    // local, as no other test uses Club.
    QTRY_VERIFY_WITH_TIMEOUT(!(club = chatIdNamed(QStringLiteral("Club"))).isEmpty(), 30000);
    main(QStringLiteral("o.openGroupDetails(%1)").arg(club));
    QTRY_COMPARE(currentDialog(), QStringLiteral("groupDetailsDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("membersCount"), kText), QStringLiteral("2"));
    QCOMPARE(
        driver_->eval(QStringLiteral("DialogStack.currentStackableDialog.detailsMenu === null")),
        QStringLiteral("true"));
    QCOMPARE(dialog(QStringLiteral("deleteChatAction"), kVisible), QStringLiteral("false"));
    QCOMPARE(dialog(QStringLiteral("leaveAction"), kVisible), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("group-details-member"));
    QVERIFY(clickInDialog(QStringLiteral("membersAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("membersDialog"));
    // Waiting for Admin under bob's name shows that the roles have loaded. Checked sooner, the
    // hidden buttons below might be hidden only because the row was not filled yet.
    QTRY_COMPARE(memberRow(kBob, QStringLiteral("memberDetails"), kText), QStringLiteral("Admin"));
    QCOMPARE(dialog(QStringLiteral("addMembersAction"), kVisible), QStringLiteral("false"));
    QCOMPARE(memberRow(kBob, QStringLiteral("setAdminButton"), kVisible), QStringLiteral("false"));
    QCOMPARE(memberRow(kBob, QStringLiteral("removeMemberButton"), kVisible),
             QStringLiteral("false"));
    QCOMPARE(memberRow(kBob, QStringLiteral("removeAdminButton"), kVisible),
             QStringLiteral("false"));
    driver_->eval(QStringLiteral("DialogStack.clear()"));
}

// Adding to Team from its members: only the contact not yet in it is offered, counted against
// the limit, and once added the members list shows him.
void TestChatDetailsDialogs::addMembersOffersOnlyOthers() {
    openTeamDetails();
    QVERIFY(clickInDialog(QStringLiteral("membersAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("membersDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("membersCountTitle"), kText), QStringLiteral("3 members"));
    QVERIFY(clickInDialog(QStringLiteral("addMembersAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("addMembersDialog"));
    const QString list = QStringLiteral("addMembersList");
    // Of the three contacts bob and carol are already members, which leaves dave as the only row,
    // at index 0.
    QTRY_COMPARE(dialog(list, QStringLiteral("o.count")), QStringLiteral("1"));
    QCOMPARE(dialog(list, QStringLiteral("o.itemAtIndex(0).contactName")), kDave);
    QCOMPARE(dialog(QStringLiteral("addMembersButton"), kEnabled), QStringLiteral("false"));
    // A script for the first row, used as the place to search in for both the click and the check
    // after it.
    const QString dave = QStringLiteral("%1.itemAtIndex(0)").arg(inTop(list));
    QVERIFY(driver_->clickIn(dave, QStringLiteral("ContactDelegate")));
    QTRY_COMPARE(dialog(QStringLiteral("addMembersButton"), kEnabled), QStringLiteral("true"));
    QCOMPARE(driver_->evalIn(dave, QStringLiteral("ContactDelegate"), QStringLiteral("o.picked")),
             QStringLiteral("true"));
    settleAndShoot(QStringLiteral("add-members"));
    QVERIFY(clickInDialog(QStringLiteral("addMembersButton")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("membersDialog"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog(QStringLiteral("membersCountTitle"), kText),
                              QStringLiteral("4 members"), 30000);
    // The expression is a constant, so the answer can only come from finding the child in dave's
    // row. It checks that the row exists, whatever its details say.
    QTRY_COMPARE_WITH_TIMEOUT(
        memberRow(kDave, QStringLiteral("memberDetails"), QStringLiteral("'row'")),
        QStringLiteral("row"), 30000);
    driver_->eval(QStringLiteral("DialogStack.clear()"));
    QTRY_VERIFY(noDialog());
}

// A name written right to left starts beside its avatar, as a left-to-right one does, in the
// contacts offered to add and then among the members.
void TestChatDetailsDialogs::rightToLeftNamesBesideTheirAvatars() {
    // These two become contacts only now. Dave is in Team already, so the add dialog offers just
    // them, and its count of 2 below relies on that.
    for (const auto& account : kRightToLeft) {
        QVERIFY2(addContactThroughSearch(account.first), qPrintable(account.first));
    }
    // A script that measures the distance between avatar and text, used in both lists. The child
    // indexes follow the structure of the rows: a change in how a row is built needs a change
    // here.
    const QString gap = avatarToTextGap(QStringLiteral("o.indicatorControl.children[0]"),
                                        QStringLiteral("o.firstLine.children[0]"));
    openTeamDetails();
    QVERIFY(clickInDialog(QStringLiteral("membersAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("membersDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("membersCountTitle"), kText), QStringLiteral("4 members"));
    QVERIFY(clickInDialog(QStringLiteral("addMembersAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("addMembersDialog"));
    const QString list = QStringLiteral("addMembersList");
    QTRY_COMPARE(dialog(list, QStringLiteral("o.count")), QStringLiteral("2"));
    settleAndShoot(QStringLiteral("add-members-right-to-left"));
    // The order of the two rows is not assumed; the name is read only to tell in a failure message
    // which one was misplaced.
    for (int i = 0; i < 2; ++i) {
        const QString row = QStringLiteral("%1.itemAtIndex(%2)").arg(inTop(list)).arg(i);
        const QString name =
            driver_->evalIn(row, QStringLiteral("ContactDelegate"), QStringLiteral("o.contactName"));
        // Where a left-to-right name starts.
        const QString shown = driver_->evalIn(row, QStringLiteral("ContactDelegate"), gap);
        QVERIFY2(shown == QLatin1String("12"), qPrintable(name + QStringLiteral(": ") + shown));
        QTest::qWait(800);  // two clicks in a row are no double click
        QVERIFY(driver_->clickIn(row, QStringLiteral("ContactDelegate")));
    }
    QTRY_COMPARE(dialog(QStringLiteral("addMembersButton"), kEnabled), QStringLiteral("true"));
    QVERIFY(clickInDialog(QStringLiteral("addMembersButton")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("membersDialog"));
    // Four members and the two just added.
    QTRY_COMPARE_WITH_TIMEOUT(dialog(QStringLiteral("membersCountTitle"), kText),
                              QStringLiteral("6 members"), 30000);
    settleAndShoot(QStringLiteral("members-right-to-left"));
    // Bob's name is written left to right, so his row gives the distance the others must match.
    // toInt() gives 0 for an answer that is no number, so the check below also stops a failed
    // measurement from being taken as the reference.
    const QString ownGap = dialog(QStringLiteral("member_bob"), gap);
    QVERIFY2(ownGap.toInt() > 0, qPrintable(ownGap));
    for (const auto& account : kRightToLeft) {
        // Member rows are found by the shown name and not by the login, hence account.second.
        QTRY_COMPARE(dialog(QStringLiteral("member_") + account.second, gap), ownGap);
    }
    driver_->eval(QStringLiteral("DialogStack.clear()"));
    QTRY_VERIFY(noDialog());
}

// The question is answered from the keys as by the mouse: Tab reaches both answers, showing
// each, Return on "Cancel" and Escape close the question alone and give the keys back to the
// action that asked it, and Return on "Proceed" leaves.
void TestChatDetailsDialogs::leaveGroupClosesOnAnswer() {
    const QString question = QStringLiteral(
        "Group \"Team\" will be removed from chat list."
        " Are you sure want to leave?");
    openTeamDetails();
    // Where the focus starts is not assumed. Twelve presses bound the search, and the comparison
    // after it fails if the action was not reached.
    for (int i = 0; i < 12 && focusedName() != QLatin1String("leaveAction"); ++i) tab();
    QCOMPARE(focusedName(), QStringLiteral("leaveAction"));
    driver_->key(QStringLiteral("space"));
    QTRY_COMPARE(popupText(), question);
    settleAndShoot(QStringLiteral("leave-group-confirmation"));
    driver_->key(QStringLiteral("Tab"));
    QTRY_COMPARE(focusedName(), QStringLiteral("acceptButton"));
    // The round leaves out the button it starts from, so with the focus on acceptButton only the
    // other answer is listed.
    QCOMPARE(tabRound().join(", "), QStringLiteral("rejectButton"));
    // Each pass begins with the question open and ends by opening it again. Return needs the focus
    // moved to "Cancel" first, while Escape is pressed without moving to an answer. After the
    // second pass the question is still open for the final "Proceed".
    for (const QString& key : {QStringLiteral("Return"), QStringLiteral("Escape")}) {
        if (key == QLatin1String("Return")) {
            driver_->key(QStringLiteral("Tab"));
            QTRY_COMPARE(focusedName(), QStringLiteral("rejectButton"));
        }
        driver_->key(key);
        QTRY_COMPARE(currentDialog(), QStringLiteral("groupDetailsDialog"));
        // The question is gone while the details dialog remains, so cancelling closed one level
        // and not the whole stack.
        QTRY_COMPARE(driver_->eval(QStringLiteral("DialogStack.currentDialog === null")),
                     QStringLiteral("true"));
        QTRY_COMPARE(focusedName(), QStringLiteral("leaveAction"));
        QCOMPARE(dialog(QStringLiteral("leaveAction"), QStringLiteral("o.visualFocus")),
                 QStringLiteral("true"));
        // Space goes to whatever has the focus, so the question coming back also proves that
        // leaveAction really got the keys and not just the mark.
        driver_->key(QStringLiteral("space"));
        QTRY_COMPARE(popupText(), question);
    }
    driver_->key(QStringLiteral("Tab"));
    QTRY_COMPARE(focusedName(), QStringLiteral("acceptButton"));
    driver_->key(QStringLiteral("Return"));
    // The dialogs close only when the answer to the leave request has come, hence the long wait.
    QTRY_VERIFY_WITH_TIMEOUT(noDialog(), 30000);
    QCOMPARE(driver_->eval(QStringLiteral("DialogStack.currentDialog === null")),
             QStringLiteral("true"));
}

// Has to stay the last test, as the program is not running after it. The dialog is left open on
// purpose, so that the window is taken down with a group dialog still in it.
void TestChatDetailsDialogs::stopWithAGroupDialogOpen() {
    QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")), QStringLiteral("1"));
    QVERIFY(driver_->click(QStringLiteral("sideMenu_createGroup")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("newChatNameDialog"));
    // The picture is waited for so that the stop meets a dialog that is fully loaded.
    QTRY_COMPARE(dialog(QStringLiteral("newChatAvatar"), QStringLiteral("o.loaded")),
                 QStringLiteral("true"));
    // The stop fails the test on any QML warning the program logged, its way out included.
    driver_->stop();
}

// This process needs no window of its own: the interface is in the program it drives, and QImage
// works without a GUI application object.
QTEST_GUILESS_MAIN(TestChatDetailsDialogs)
#include "tst_chatdetailsdialogs.moc"
