/*
 * Drives the program, signed in once as alice, with real clicks and keys, and compares what its
 * QML objects report with the expected text and state. The tests are steps of one story on shared
 * state: bob writes and becomes a contact, carol follows through a group, the search then counts
 * both, bob is renamed, and his chat is deleted last. Qt Test runs private slots in the order they
 * are declared, so moving a slot or running one alone changes what it finds. Helpers open a dialog
 * and wait for its content, the test checks it, and cleanup() closes whatever is still open.
 */
#include <QtTest>

#include "mainwindowfixture.h"
#include "oversizedimages.h"

// The contact dialogs of the real program as alice sees them, bob writing from the peer program
// and carol met in bob's group: the contacts list with the global search, bob's details opened
// from his chat's header with the chat's own section and its confirmations, and the contact
// editor's save rules.

using namespace uitest;

// QObject must stay the first base, as moc requires it with multiple inheritance. The check macros
// return only from the function they stand in, so helpers that use them are void, and a failure in
// one does not by itself stop the test that called it.
class TestContactDialogs : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }
    // Runs after every test function and data row, failed or not. The program's output is printed
    // only for a failure, and the dialog stack is emptied so that the next test starts from the
    // main window. Tests may therefore end with a dialog still open.
    void cleanup() {
        if (QTest::currentTestFailed()) qWarning().noquote() << output();
        driver_->eval(QStringLiteral("DialogStack.clear()"));
    }

    // Must run before the tests that add bob and carol, since it expects an empty contact list.
    void freshAccountHasNoContacts();
    void detailsOfBobsChat();
    void ownDetailsOfferNoCallOrBlock();
    void contactMetInAGroup();
    void globalSearchListsAContactOnce();
    void companyAloneIsNoChange();
    void ownPictureFromTheKeyboard();
    // Qt Test finds the rows by the _data suffix and calls the test of the same name once for each
    // of them.
    void chosenPictureIsCheckedFirst_data();
    void chosenPictureIsCheckedFirst();
    void nameInputRules();
    void renameSavesAndShowsInTheChatList();
    void offlineEditorCannotSave();
    void refusedProfileSaveKeepsTheEditor();
    void deleteChatAsksFirst();

private:
    // As a user gets there: bob's chat picked in the chat list, then a click on its header's
    // picture or name.
    void openBobsDetails(const QString& headerPart = QStringLiteral("chatAvatar")) {
        // The header clicked next belongs to the open chat, so bob's chat has to be showing first.
        QVERIFY(openBobsChat());
        QVERIFY(driver_->clickIn(
            QStringLiteral("__find(root.contentItem, \"chatWorkspaceHeader\", 0)"), headerPart));
        QTRY_COMPARE(currentDialog(), QStringLiteral("contactDetailsDialog"));
        // Another chat's details would carry the same dialog name, so the id is compared as well,
        // as text on both sides.
        QCOMPARE(driver_->eval(QStringLiteral("String(DialogStack.currentStackableDialog.chatId)")),
                 bobsChat_);
        // The name may arrive after the dialog is up. Waiting for it here lets callers compare the
        // contact's fields at once.
        QTRY_VERIFY(!dialog(QStringLiteral("contactName"), kText).isEmpty());
    }
    // The rows move while the list settles: clicked again until the chat shows.
    bool openBobsChat() {
        // Up to five tries of three seconds each. The row's position is looked up afresh on each
        // try, because a position read before the list moved would put the click on another row.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Finds the row by chat id, not by name, so it still works after bob is renamed. The
            // search begins at index 1 and skips rows for which the list has no item at the
            // moment. The result is the middle of the row in global coordinates, such as "412,96",
            // or an empty string when the row is not there.
            const QStringList point =
                on(QStringLiteral("chatList"),
                   QStringLiteral("(function(){ for (var i = 1; i < o.count; ++i) {"
                                  " var d = o.itemAtIndex(i); if (!d || String(d.chatId) !== '%1')"
                                  " continue; var p = d.mapToGlobal(d.width / 2, d.height / 2);"
                                  " return Math.round(p.x) + ',' + Math.round(p.y) } return '' })()")
                       .arg(bobsChat_))
                    .split(QLatin1Char(','));
            // Splitting "412,96" gives two parts and a click. Splitting an empty string gives one
            // empty part, so nothing is clicked and the wait below simply passes the time until
            // the next try.
            if (point.size() == 2) driver_->clickAt(point[0].toInt(), point[1].toInt());
            if (QTest::qWaitFor([&] { return workspaceChat() == bobsChat_; }, 3000)) return true;
        }
        return false;
    }
    // The id of the chat now open in the workspace, as text, so that it can be compared with
    // bobsChat_.
    QString workspaceChat() {
        return on(QStringLiteral("chatWorkspace"), QStringLiteral("String(o.chatId)"));
    }
    // Goes through the details dialog's menu, whose edit entry is enabled for bob only once he is
    // a contact. detailsOfBobsChat() must have added him before.
    void openBobsEditor() {
        openBobsDetails();
        QVERIFY(clickInDialog(QStringLiteral("detailsButton")));
        // Menu entries live in the window's overlay and not inside the dialog, hence evalIn() on
        // the overlay here and clickMenuItem() below.
        QTRY_COMPARE(driver_->evalIn(QStringLiteral("root.overlay"), QStringLiteral("editAction"),
                                     kEnabled),
                     QStringLiteral("true"));
        QVERIFY(clickMenuItem(QStringLiteral("editAction")));
        QTRY_COMPARE(currentDialog(), QStringLiteral("contactEditorDialog"));
        // The stored name has to be in the field before a test types, or the edit would not start
        // from it.
        QTRY_VERIFY(!dialog(QStringLiteral("displayNameField"), kText).isEmpty());
    }
    // Clears the field and types with key presses, as a user would, instead of assigning the text
    // property. This matters for the hint, which stays hidden until the user edits. An empty text
    // just leaves the field cleared.
    void replaceName(const QString& text) {
        QVERIFY(clickInDialog(QStringLiteral("displayNameField")));
        driver_->key(QStringLiteral("ctrl+a"));
        driver_->key(QStringLiteral("BackSpace"));
        driver_->type(text);
    }
    QString main(const QString& expression) { return on(QStringLiteral("mainwindow"), expression); }
    // A hidden toast reads as an empty string whatever text it last had, so comparing with an
    // empty string waits for it to close.
    QString toastText() {
        return on(QStringLiteral("toast"), QStringLiteral("o.visible ? o.text : ''"));
    }
    // Whether the toast is drawn over the top dialog and the window's dimmer: compared where
    // their parent chains part, by z and then by order among the siblings.
    QString toastOverTheDialog() {
        // up() lists an item's parents from the root down to the item itself. For the chains root,
        // content, toast and root, content, layer, dialog the first difference is at index 2, so
        // toast and layer are compared. With equal z the later sibling is painted on top, so the
        // search from the end returns true if it meets the toast's side first. Chains without a
        // common root, or with one item inside the other, give false, as does a missing dialog or
        // dimmer.
        return on(QStringLiteral("toast"),
                  QStringLiteral(
                      "(function(){ function up(x) { var c = []; for (; x; x = x.parent)"
                      " c.unshift(x); return c }"
                      " function over(a, b) { var ca = up(a), cb = up(b), i = 0;"
                      "  while (i < ca.length && i < cb.length && ca[i] === cb[i]) ++i;"
                      "  if (i === 0 || i === ca.length || i === cb.length) return false;"
                      "  if (ca[i].z !== cb[i].z) return ca[i].z > cb[i].z;"
                      "  var k = ca[i - 1].children;"
                      "  for (var j = k.length - 1; j >= 0; --j) {"
                      "   if (k[j] === ca[i]) return true; if (k[j] === cb[i]) return false }"
                      "  return false }"
                      " var d = DialogStack.currentStackableDialog;"
                      " var dimmer = null; var c = o.Window.window.contentItem.children;"
                      " for (var j = 0; j < c.length; ++j)"
                      "  if (c[j].objectName === 'dialogDimmer') dimmer = c[j];"
                      " return d !== null && dimmer !== null && over(o, d.contentItem.parent)"
                      "  && over(o, dimmer) })()"));
    }

    // Set by detailsOfBobsChat() when bob's first message arrives and empty until then. The
    // helpers that open his chat, details and editor all depend on it.
    QString bobsChat_;
};

void TestContactDialogs::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_contactdialogs"));
    // A failed check inside the fixture returns only from the fixture, so the result is asked for
    // before going on.
    if (QTest::currentTestFailed()) return;
    // Carol's account has to exist before bob can put her in his group and before the search can
    // find her.
    addNamedAccount(kCarol, 0xCA401);
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
}

void TestContactDialogs::freshAccountHasNoContacts() {
    QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
    // The menu slides in. At position 1 it is fully open and its entries no longer move under the
    // click.
    QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")), QStringLiteral("1"));
    QVERIFY(driver_->click(QStringLiteral("sideMenu_contacts")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactsDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("contactsPlaceholder"), kVisible), QStringLiteral("true"));
    QCOMPARE(dialog(QStringLiteral("contactsPlaceholder"), kText),
             QStringLiteral("You don't have any contacts"));
    // The search field has the focus: Escape in it closes the dialog only once it is empty.
    driver_->type(QStringLiteral("zz"));
    QTRY_COMPARE(dialog(QStringLiteral("contactsSearchField"), kText), QStringLiteral("zz"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_COMPARE(dialog(QStringLiteral("contactsSearchField"), kText), QString());
    // The first Escape was used up by clearing the text, so the dialog is still there. The second
    // one, below, finds an empty field and closes it.
    QCOMPARE(currentDialog(), QStringLiteral("contactsDialog"));
    settleAndShoot(QStringLiteral("contacts-empty"));
    driver_->key(QStringLiteral("Escape"));
    QTRY_VERIFY(noDialog());
}

void TestContactDialogs::detailsOfBobsChat() {
    const QByteArray single = bobsSingleChat();
    QVERIFY(!single.isEmpty());
    // Bob's message is what brings the chat into alice's list.
    QVERIFY(bobSends(single, "hi"));
    // The id is assigned inside the polled condition, so each try looks it up again and the last
    // one leaves it in bobsChat_. Steps that wait for the service get 30 seconds instead of the
    // macro's usual five.
    QTRY_VERIFY_WITH_TIMEOUT(!(bobsChat_ = chatIdNamed(kBob)).isEmpty(), 30000);

    // Enters by the title here, while the helper's default enters by the picture, so both ways
    // into the details are covered.
    openBobsDetails(QStringLiteral("chatTitle"));
    QCOMPARE(dialog(QStringLiteral("contactName"), kText), kBob);
    QCOMPARE(dialog(QStringLiteral("callAction"), kVisible), QStringLiteral("true"));
    QTRY_COMPARE(dialog(QStringLiteral("notificationsAction"), kVisible), QStringLiteral("true"));
    QCOMPARE(dialog(QStringLiteral("deleteChatAction"), kVisible), QStringLiteral("true"));
    QTRY_COMPARE(dialog(QStringLiteral("credentialRow"), kText), kBob);
    // Met through his chat only, bob is not yet a contact.
    QCOMPARE(dialog(QStringLiteral("addContactAction"), kVisible), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("bob-details"));
    QVERIFY(clickInDialog(QStringLiteral("addContactAction")));
    // The entry disappears once bob has become a contact. Later tests rely on this, both to edit
    // him and to count him in the contacts list.
    QTRY_COMPARE_WITH_TIMEOUT(dialog(QStringLiteral("addContactAction"), kVisible),
                              QStringLiteral("false"), 30000);

    QVERIFY(clickInDialog(QStringLiteral("credentialRow")));
    QTRY_COMPARE(toastText(), QStringLiteral("Copied to buffer"));
    QCOMPARE(driver_->eval(QStringLiteral("Clipboard.content")), kBob);

    // The switch mutes the chat, and the chat list follows.
    QCOMPARE(dialog(QStringLiteral("notificationsSwitch"), QStringLiteral("o.checked")),
             QStringLiteral("true"));
    QVERIFY(clickInDialog(QStringLiteral("notificationsAction")));
    QTRY_COMPARE(dialog(QStringLiteral("notificationsSwitch"), QStringLiteral("o.checked")),
                 QStringLiteral("false"));
    // The row's text ends with its muted state. value(0) gives an empty string for an empty list,
    // so the check goes on polling instead of asserting.
    QTRY_VERIFY(rows().value(0).endsWith(QLatin1String("|true")));
    QTest::qWait(800);  // not a double click
    QVERIFY(clickInDialog(QStringLiteral("notificationsAction")));
    // Leaves the chat unmuted again for the tests that follow.
    QTRY_VERIFY(rows().value(0).endsWith(QLatin1String("|false")));

    // Opened for the contact alone, the chat's section is not there.
    const QString contactId = dialog(QStringLiteral("contactName"),
                                     QStringLiteral("String(DialogStack.currentStackableDialog"
                                                    ".shownContactId)"));
    // The contact's id was read from the open dialog, so the stack can be cleared only now.
    // Clearing it also ensures that the next checks read the newly pushed dialog.
    driver_->eval(QStringLiteral("DialogStack.clear()"));
    main(QStringLiteral("o.pushDialog('ContactDetailsDialog.qml', { contactId: '%1' })")
             .arg(contactId));
    QTRY_COMPARE(dialog(QStringLiteral("contactName"), kText), kBob);
    QCOMPARE(dialog(QStringLiteral("notificationsAction"), kVisible), QStringLiteral("false"));
    QCOMPARE(dialog(QStringLiteral("deleteChatAction"), kVisible), QStringLiteral("false"));
}

void TestContactDialogs::ownDetailsOfferNoCallOrBlock() {
    main(QStringLiteral("o.pushDialog('ContactDetailsDialog.qml',"
                        " { contactId: ProfilePresenter.contactId })"));
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactDetailsDialog"));
    // Until the dialog knows that the contact is alice herself, a hidden action would prove
    // little. The expression reads the dialog, and contactName serves only as the object to
    // evaluate it on.
    QTRY_COMPARE(dialog(QStringLiteral("contactName"),
                        QStringLiteral("DialogStack.currentStackableDialog.isSelf")),
                 QStringLiteral("true"));
    QCOMPARE(dialog(QStringLiteral("callAction"), kVisible), QStringLiteral("false"));
    QCOMPARE(dialog(QStringLiteral("addContactAction"), kVisible), QStringLiteral("false"));
    QVERIFY(clickInDialog(QStringLiteral("detailsButton")));
    const QString overlay = QStringLiteral("root.overlay");
    QTRY_COMPARE(driver_->evalIn(overlay, QStringLiteral("blockAction"), kEnabled),
                 QStringLiteral("false"));
    // The menu has been waited for just above, so this entry can be compared without polling.
    QCOMPARE(driver_->evalIn(overlay, QStringLiteral("editAction"), kEnabled),
             QStringLiteral("true"));
    settleAndShoot(QStringLiteral("own-details-menu"));
    driver_->key(QStringLiteral("Escape"));
}

void TestContactDialogs::contactMetInAGroup() {
    // Bob creates the group, so alice meets carol without having a chat with her or having added
    // her.
    QVERIFY(!bobsEncryptedGroup("Club", {kAlice, kCarol}).isEmpty());
    QString club;
    QTRY_VERIFY_WITH_TIMEOUT(!(club = chatIdNamed(QStringLiteral("Club"))).isEmpty(), 30000);

    // Carol's row in the group's members opens her details.
    main(QStringLiteral("o.openGroupDetails(%1)").arg(club));
    QTRY_COMPARE(currentDialog(), QStringLiteral("groupDetailsDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("membersAction"), kVisible), QStringLiteral("true"));
    QVERIFY(clickInDialog(QStringLiteral("membersAction")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("membersDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("member_carol"), kVisible), QStringLiteral("true"));
    QVERIFY(clickInDialog(QStringLiteral("member_carol")));
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactDetailsDialog"));
    QTRY_COMPARE(dialog(QStringLiteral("contactName"), kText), kCarol);
    QTRY_COMPARE(dialog(QStringLiteral("addContactAction"), kVisible), QStringLiteral("true"));
    QVERIFY(clickInDialog(QStringLiteral("detailsButton")));
    const QString overlay = QStringLiteral("root.overlay");
    // Carol is not a contact yet, so there is nothing of hers to edit or delete, but she can
    // already be blocked.
    QTRY_COMPARE(driver_->evalIn(overlay, QStringLiteral("editAction"), kEnabled),
                 QStringLiteral("false"));
    QCOMPARE(driver_->evalIn(overlay, QStringLiteral("deleteAction"), kEnabled),
             QStringLiteral("false"));
    QCOMPARE(driver_->evalIn(overlay, QStringLiteral("blockAction"), kEnabled),
             QStringLiteral("true"));
    settleAndShoot(QStringLiteral("carol-details"));
    // Closes the menu first, so that the next click reaches the button in the dialog.
    driver_->key(QStringLiteral("Escape"));

    // globalSearchListsAContactOnce() counts on carol being a contact from here on.
    QVERIFY(clickInDialog(QStringLiteral("addContactAction")));
    QTRY_COMPARE_WITH_TIMEOUT(dialog(QStringLiteral("addContactAction"), kVisible),
                              QStringLiteral("false"), 30000);
}

void TestContactDialogs::globalSearchListsAContactOnce() {
    main(QStringLiteral("o.openContactsDialog()"));
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactsDialog"));
    // Bob and carol, contacts now, are listed locally until the search names one of them.
    QTRY_COMPARE(dialog(QStringLiteral("localContacts"), QStringLiteral("o.count")),
                 QStringLiteral("2"));
    // Without a company a row's name stands level with the avatar's middle.
    QCOMPARE(dialog(QStringLiteral("ContactDelegate"),
                    QStringLiteral("(function(){ var n = o.firstLine;"
                                   " var a = o.indicatorControl.children[0];"
                                   " return o.details + '|' + Math.round(n.mapToItem(o, 0,"
                                   " n.height / 2).y - a.mapToItem(o, 0, a.height / 2).y) })()")),
             QStringLiteral("|0"));
    settleAndShoot(QStringLiteral("contacts-local"));
    // The service finds an account only by its whole login: a part of it finds nobody there,
    // while the local list matches it.
    const QString searchResult = QStringLiteral("o.searchResult");
    driver_->type(QStringLiteral("car"));
    // Waits for the search's answer before the counts are read. An empty global list would
    // otherwise pass before the service had replied.
    QTRY_COMPARE_WITH_TIMEOUT(dialog(QStringLiteral("ContactSearchPresenter"), searchResult),
                              QStringLiteral("Contact hasn't been found"), 30000);
    QCOMPARE(dialog(QStringLiteral("globalContacts"), QStringLiteral("o.count")),
             QStringLiteral("0"));
    // Of the two contacts only carol matches "car", so bob's row is gone.
    QCOMPARE(dialog(QStringLiteral("localContacts"), QStringLiteral("o.count")),
             QStringLiteral("1"));
    QCOMPARE(dialog(QStringLiteral("ContactDelegate"), QStringLiteral("o.contactName")), kCarol);
    // The search found nobody, yet the placeholder stays hidden because the local list still has a
    // row to show.
    QCOMPARE(dialog(QStringLiteral("contactsPlaceholder"), kVisible), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("contacts-part-of-login"));

    // The whole login finds her, shown once: in the search's row, no longer among the local ones.
    driver_->type(QStringLiteral("ol"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog(QStringLiteral("globalContacts"), QStringLiteral("o.count")),
                              QStringLiteral("1"), 30000);
    // Polled separately, because the local list may drop carol a moment after the search's row
    // appears.
    QTRY_COMPARE(dialog(QStringLiteral("localContacts"), QStringLiteral("o.count")),
                 QStringLiteral("0"));
    QCOMPARE(dialog(QStringLiteral("GlobalContactDelegate"), QStringLiteral("o.contactName")),
             kCarol);
    QCOMPARE(dialog(QStringLiteral("ContactSearchPresenter"), searchResult),
             QStringLiteral("Contact has already been added to contact list"));
    settleAndShoot(QStringLiteral("contacts-global-search"));

    // Nothing found: the search's own word.
    driver_->key(QStringLiteral("ctrl+a"));
    // The text is still selected, so typing replaces "carol" instead of adding to it.
    driver_->type(QStringLiteral("nobody"));
    QTRY_COMPARE_WITH_TIMEOUT(dialog(QStringLiteral("contactsPlaceholder"), kText),
                              QStringLiteral("Contact hasn't been found"), 30000);
    QCOMPARE(dialog(QStringLiteral("contactsPlaceholder"), kVisible), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("contacts-not-found"));
}

void TestContactDialogs::companyAloneIsNoChange() {
    openBobsEditor();
    QCOMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("false"));
    QVERIFY(clickInDialog(QStringLiteral("companyField")));
    driver_->type(QStringLiteral("Acme"));
    // Makes sure the typed text has arrived, so that the button below is judged after the edit and
    // not before it.
    QTRY_COMPARE(dialog(QStringLiteral("companyField"), kText), QStringLiteral("Acme"));
    QCOMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("false"));
    // Another's picture cannot be changed here, so Tab passes it by on its way to the name.
    QCOMPARE(tabRound().join(", "), QStringLiteral("backButton, closeButton, cancelButton"));
    settleAndShoot(QStringLiteral("editor-company-only"));
    // Leaving asks nothing.
    QVERIFY(clickInDialog(QStringLiteral("closeButton")));
    QTRY_VERIFY(noDialog());
    // Clicking close left no confirmation popup behind either, so the company name did not count
    // as an unsaved change.
    QCOMPARE(driver_->eval(QStringLiteral("DialogStack.currentDialog === null")),
             QStringLiteral("true"));
}

void TestContactDialogs::ownPictureFromTheKeyboard() {
    main(QStringLiteral("o.openContactEditor(ProfilePresenter.contactId)"));
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactEditorDialog"));
    QTRY_VERIFY(!dialog(QStringLiteral("displayNameField"), kText).isEmpty());
    // From the company field round to the name field, whose inner field has the same name.
    QVERIFY(clickInDialog(QStringLiteral("companyField")));
    QCOMPARE(tabRound().join(", "),
             QStringLiteral("closeButton, cancelButton, editorAvatarButton"));
    // The helper returns an empty string on success and a description otherwise, which the
    // comparison then prints.
    QCOMPARE(menuOpensFromKeys(QStringLiteral("editorAvatarButton"),
                               QStringLiteral("changeAvatarAction")),
             QString());
    // The keys that worked the menu must not have closed the editor beneath it.
    QCOMPARE(currentDialog(), QStringLiteral("contactEditorDialog"));
    settleAndShoot(QStringLiteral("own-editor-picture-focused"));
    // Nothing was changed, so closing asks no question.
    QVERIFY(clickInDialog(QStringLiteral("closeButton")));
    QTRY_VERIFY(noDialog());
}

void TestContactDialogs::chosenPictureIsCheckedFirst_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("taken");
    // A small picture encoded in memory, so the accepted row needs no image file beside the test.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The only row that is accepted. The others show that neither the file's extension nor a small
    // file is enough: at four bytes a pixel, 16000 x 16000 would take 1,024,000,000 bytes once
    // decoded.
    QTest::newRow("picture") << "cyan.png" << png << true;
    QTest::newRow("text named as a picture")
        << "notes.png" << QByteArray("not a picture\n") << false;
    QTest::newRow("empty file") << "empty.jpg" << QByteArray() << false;
    QTest::newRow("GIF of a 16000 x 16000 screen")
        << "screen.gif" << oversized::screenGif() << false;
}

// A file picked for the own picture is shown and offered for saving only when it is a picture
// within the decode bounds; any other is refused with a toast, the picture and "Save" kept as
// they were (before, the editor drew an empty circle with a QML warning).
void TestContactDialogs::chosenPictureIsCheckedFirst() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, taken);
    // The folder is removed when the function returns, on a failed check too, so the file exists
    // for as long as the editor may read it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
    // Closing flushes the buffered bytes, which the program, a process of its own, could otherwise
    // miss.
    file.close();
    // The last row's toast is gone first: one opened again keeps its first closing time.
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QString(), 10000);

    main(QStringLiteral("o.openContactEditor(ProfilePresenter.contactId)"));
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactEditorDialog"));
    QTRY_VERIFY(!dialog(QStringLiteral("displayNameField"), kText).isEmpty());
    const QString shown = QStringLiteral("DialogStack.currentStackableDialog.shownAvatarUrl");
    // The reference for the refused rows, whose picture must still have this address afterwards.
    const QString before = driver_->eval(shown);
    QVERIFY(clickInDialog(QStringLiteral("editorAvatar")));
    QTRY_COMPARE(driver_->evalIn(QStringLiteral("root.overlay"),
                                 QStringLiteral("changeAvatarAction"), kVisible),
                 QStringLiteral("true"));
    QVERIFY(clickMenuItem(QStringLiteral("changeAvatarAction")));
    // The platform's own dialog stands for the choice.
    QTRY_COMPARE(dialog(QStringLiteral("avatarChooser"), kVisible), QStringLiteral("true"));
    const QString url = QUrl::fromLocalFile(file.fileName()).toString();
    // Setting the file and emitting accepted() runs the same handler as a choice made by hand. The
    // chooser is closed first, so it does not stay open over the editor.
    dialog(QStringLiteral("avatarChooser"),
           QStringLiteral("(function(){ o.close(); o.file = '%1'; o.accepted() })()").arg(url));
    if (taken) {
        QTRY_COMPARE(driver_->eval(shown), url);
        // The address alone only says what should be shown. This waits until the picture has
        // really been loaded.
        QTRY_COMPARE(dialog(QStringLiteral("editorAvatar"), QStringLiteral("o.loaded")),
                     QStringLiteral("true"));
        QTRY_COMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("true"));
    } else {
        // The toast marks the end of the check, so the unchanged picture and button are compared
        // only after the refusal.
        QTRY_COMPARE(toastText(), QStringLiteral("The file is not a picture or is too large"));
        QCOMPARE(driver_->eval(shown), before);
        QCOMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("false"));
        // The base name keeps the screenshots of the rows apart, for example
        // "own-editor-refused-notes".
        settleAndShoot(QStringLiteral("own-editor-refused-") + QFileInfo(fileName).baseName());
    }
    QVERIFY(clickInDialog(QStringLiteral("closeButton")));
    // Only an accepted picture is an unsaved change, so only then does closing ask. Accepting
    // discards it, and the next row starts with the old picture.
    if (taken) {
        QTRY_COMPARE(popupText(), QStringLiteral("Do you want to quit without saving changes?"));
        QVERIFY(clickInPopup(QStringLiteral("acceptButton")));
    }
    QTRY_VERIFY(noDialog());
}

void TestContactDialogs::nameInputRules() {
    openBobsEditor();
    // Untouched by the user the stored name shows no hint.
    QCOMPARE(dialog(QStringLiteral("displayNameHint"), kVisible), QStringLiteral("false"));
    // One character over the limit: of the 51 typed, the field keeps 50.
    replaceName(QString(51, QLatin1Char('x')));
    QTRY_COMPARE(dialog(QStringLiteral("displayNameField"), QStringLiteral("o.text.length")),
                 QStringLiteral("50"));
    replaceName(QStringLiteral("Bo"));
    // The hint, the highlight and the button are compared without polling, so the text has to have
    // settled first.
    QTRY_COMPARE(dialog(QStringLiteral("displayNameField"), kText), QStringLiteral("Bo"));
    QCOMPARE(dialog(QStringLiteral("displayNameHint"), kVisible), QStringLiteral("true"));
    QCOMPARE(dialog(QStringLiteral("displayNameHint"), kText), QStringLiteral("Invalid name"));
    QCOMPARE(dialog(QStringLiteral("displayNameRequirements"), QStringLiteral("o.opacity")),
             QStringLiteral("1"));
    QCOMPARE(dialog(QStringLiteral("displayNameField"), QStringLiteral("o.negativeHighlight")),
             QStringLiteral("true"));
    QCOMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("editor-invalid-name"));

    // A change asks before leaving; "Don't save" leaves.
    QVERIFY(clickInDialog(QStringLiteral("closeButton")));
    QTRY_COMPARE(popupText(), QStringLiteral("Do you want to quit without saving changes?"));
    settleAndShoot(QStringLiteral("editor-leave-confirmation"));
    // Discards "Bo", so the stored name is unchanged for the rename that follows.
    QVERIFY(clickInPopup(QStringLiteral("acceptButton")));
    QTRY_VERIFY(noDialog());
}

void TestContactDialogs::renameSavesAndShowsInTheChatList() {
    openBobsEditor();
    replaceName(QStringLiteral("Bobby"));
    QTRY_COMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("true"));
    QVERIFY(clickInDialog(QStringLiteral("saveButton")));
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("The changes are saved"), 30000);
    // Saving closes the editor and uncovers the details dialog it was opened from.
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactDetailsDialog"));
    QCOMPARE(toastOverTheDialog(), QStringLiteral("true"));
    QTRY_COMPARE(dialog(QStringLiteral("contactName"), kText), QStringLiteral("Bobby"));
    // The new name reaches the chat list as well. deleteChatAsksFirst() later looks the chat up by
    // it.
    QTRY_VERIFY(!chatIdNamed(QStringLiteral("Bobby")).isEmpty());
    settleAndShoot(QStringLiteral("renamed-bobby"));
}

void TestContactDialogs::offlineEditorCannotSave() {
    openBobsEditor();
    // Listening stops before the sessions are cut. In the other order the program could connect
    // again in between, and the wait for status 0 might miss the gap.
    server_->standin.server.stopListening();
    server_->standin.server.abortAllSessions();
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("0"), 30000);
    // A valid and changed name, so the missing connection is the only thing that holds the button
    // back.
    replaceName(QStringLiteral("Robert"));
    QTRY_COMPARE(dialog(QStringLiteral("displayNameField"), kText), QStringLiteral("Robert"));
    QCOMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("false"));
    settleAndShoot(QStringLiteral("editor-offline"));
    QVERIFY(server_->standin.server.resumeListening());
    // The program reconnects by itself after its own delay, hence the longer limit.
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("1"), 60000);
    // The same text, untouched since, can be saved now: the edit survived the interruption. It is
    // not saved, so bob remains "Bobby".
    QTRY_COMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("true"));
}

void TestContactDialogs::refusedProfileSaveKeepsTheEditor() {
    // The test before this one cut the connection. Without it the save button would stay disabled
    // and no request would reach the service.
    QTRY_COMPARE_WITH_TIMEOUT(driver_->eval(QStringLiteral("ProfilePresenter.connectionStatus")),
                              QStringLiteral("1"), 60000);
    main(QStringLiteral("o.openContactEditor(ProfilePresenter.contactId)"));
    QTRY_COMPARE(currentDialog(), QStringLiteral("contactEditorDialog"));
    QTRY_VERIFY(!dialog(QStringLiteral("displayNameField"), kText).isEmpty());
    replaceName(QStringLiteral("Alice Liddell"));
    QTRY_COMPARE(dialog(QStringLiteral("displayNameField"), kText), QStringLiteral("Alice Liddell"));
    QTRY_COMPARE(dialog(QStringLiteral("saveButton"), kEnabled), QStringLiteral("true"));
    // The service refuses the published card: the editor says so and keeps the change.
    server_->standin.server.setRequestResult(0x0B48, 2);
    QVERIFY(clickInDialog(QStringLiteral("saveButton")));
    QTRY_COMPARE_WITH_TIMEOUT(toastText(), QStringLiteral("Unable to update contact"), 30000);
    QCOMPARE(currentDialog(), QStringLiteral("contactEditorDialog"));
    QCOMPARE(toastOverTheDialog(), QStringLiteral("true"));
    // The refusal must also release the window, or the user could neither try again nor leave.
    QCOMPARE(driver_->eval(QStringLiteral("DialogStack.uiBlocked")), QStringLiteral("false"));
    QCOMPARE(dialog(QStringLiteral("displayNameField"), kText), QStringLiteral("Alice Liddell"));
    settleAndShoot(QStringLiteral("profile-save-refused"));
    // The set result would otherwise stay in force for the requests of the next test.
    server_->standin.server.clearRequestResults();
}

// Comes last because it removes the chat that the other tests open.
void TestContactDialogs::deleteChatAsksFirst() {
    openBobsDetails();
    QVERIFY(clickInDialog(QStringLiteral("deleteChatAction")));
    QTRY_COMPARE(popupText(),
                 QStringLiteral("The chat will be deleted for you and your conversation partner"));
    settleAndShoot(QStringLiteral("delete-chat-confirmation"));
    QVERIFY(clickInPopup(QStringLiteral("acceptButton")));
    QTRY_VERIFY(noDialog());
    // Looked up under the name given by renameSavesAndShowsInTheChatList(). Without that rename no
    // chat would have this name, and the check would pass without proving a deletion.
    QTRY_VERIFY_WITH_TIMEOUT(chatIdNamed(QStringLiteral("Bobby")).isEmpty(), 30000);
    // The chat's page, open under the details, goes with it.
    QTRY_VERIFY(!driver_->exists(QStringLiteral("chatWorkspace")));
}

// This process shows no window of its own, as the interface under test runs in the program it
// starts, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestContactDialogs)
#include "tst_contactdialogs.moc"

