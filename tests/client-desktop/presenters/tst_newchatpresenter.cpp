/*
 * Drives NewChatPresenter through its setters and accept(), then checks its state, its signals and
 * what reaches the service, the peer and the log. initTestCase brings up one core, client and peer
 * for the whole run, and every test function builds its own presenter on top of them. Results
 * arrive in three ways: some setters signal at once, canCreateChat follows with a posted event,
 * and opening a chat or hearing from the service takes the event loop. The checks therefore
 * compare directly, flush posted events or wait with a timeout, depending on which of these they
 * look at.
 */
#include <QMutex>
#include <QSignalSpy>
#include <QtTest>

#include "contactsfixture.h"
#include "logcapture.h"
#include "presenters/chatpresenter.h"
#include "presenters/newchatpresenter.h"
#include "repositories/chatrepository.h"
#include "standin/frontendchats.h"

// The new-chat presenter over a real core signed in to the stand-in as anna, with bert (the
// peer program) and carl as contacts.

namespace {

// Unwraps the Int64 held in each QVariant, so that a whole member list, order included, can be
// compared with a plain QList<qint64>.
QList<qint64> idsOf(const NewChatPresenter& presenter) {
    QList<qint64> ids;
    for (const QVariant& id : presenter.contacts()) ids << qint64(id.value<Int64>());
    return ids;
}

// Made-up member ids counting from 1: range(3) is 1, 2, 3 and range(0) is empty. The presenter
// takes them as members although no such contacts were set up.
QList<qint64> range(int count) {
    QList<qint64> ids;
    for (int id = 1; id <= count; ++id) ids << id;
    return ids;
}

}  // namespace

class TestNewChatPresenter : public servicetest::ContactsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void changesInOneHandlerRecomputeOnce();
    void validity_data();
    void validity();
    void groupIsCreatedAndOpened();
    void shortNameIsCleanedAndRefused();
    void channelToGroupKeepsRoomForTheCreator_data();
    void channelToGroupKeepsRoomForTheCreator();
    void singleChats();
    void memberLeavingTheListIsDropped();
    void membersAndReset();
    void emojiAtTheLimitIsWholeOrGone_data();
    void emojiAtTheLimitIsWholeOrGone();
    void groupTheServiceRefusedIsClosed();

private:
    std::unique_ptr<testlog::LogCapture> log_;
    qint64 bert_ = 0;
    qint64 carl_ = 0;
};

void TestNewChatPresenter::initTestCase() {
    // QSignalSpy and queued connections can carry a custom type only once it is registered, so
    // this comes before anything that could emit one.
    qRegisterMetaType<OpenChatResult>();
    Int64::registerMetaType();
    makeCore();
    // Capturing starts before the client exists, so that its start-up messages are caught too.
    log_ = std::make_unique<testlog::LogCapture>();
    makeClient();
    QVERIFY(client_->initialize());
    signInWithPeer();
    // A failed check inside signInWithPeer() returns only from that function; without this test
    // the set-up would go on with no session.
    if (QTest::currentTestFailed()) return;
    bert_ = takeIntoList(bertHash_, QStringLiteral("Bert Brandt"));
    carl_ = addAccount(QStringLiteral("carl"), 0xC5, QStringLiteral("Carl Dunne"));
    QVERIFY(bert_ > 0 && carl_ > 0);
    for (qint64 id : {bert_, carl_}) loaded(id);
}

void TestNewChatPresenter::cleanupTestCase() {
    // The capture goes last, so that it still takes what is logged during shutdown.
    stopAll();
    log_.reset();
}

void TestNewChatPresenter::changesInOneHandlerRecomputeOnce() {
    NewChatPresenter presenter;
    QSignalSpy changed(&presenter, &NewChatPresenter::canCreateChatChanged);
    presenter.setChatName(QStringLiteral("Team"));
    presenter.setChatType(NewChatPresenter::GroupChat);
    presenter.addContact(bert_);
    presenter.addContact(carl_);
    // Not before the handler returns.
    QCOMPARE(changed.count(), 0);
    // The inputs already make a valid group, yet the old answer stands: value and signal both wait
    // for the posted recomputation.
    QVERIFY(!presenter.canCreateChat());
    QTRY_COMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), true);
    // Flushes anything still queued; a second recomputation that signalled would raise the count
    // to 2 here.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(changed.count(), 1);

    // A batch that ends where it began changes nothing.
    presenter.removeContact(carl_);
    presenter.addContact(carl_);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(changed.count(), 1);
}

// The type numbers go straight into setChatType(). A single chat needs exactly one member and no
// name, while a group needs both a name and at least one member.
void TestNewChatPresenter::validity_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("members");
    QTest::addColumn<bool>("valid");
    QTest::newRow("single chat, one member") << 0 << "" << 1 << true;
    QTest::newRow("single chat, two members") << 0 << "" << 2 << false;
    QTest::newRow("group without a name") << 1 << "" << 2 << false;
    QTest::newRow("group without members") << 1 << "Team" << 0 << false;
    QTest::newRow("channel") << 2 << "News" << 1 << true;
}

void TestNewChatPresenter::validity() {
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(int, members);
    QFETCH(bool, valid);
    NewChatPresenter presenter;
    presenter.setChatType(type);
    presenter.setChatName(name);
    for (qint64 id : range(members)) presenter.addContact(id);
    // canCreateChat() is recomputed by a posted event, so it has to be delivered before the value
    // is read.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(presenter.canCreateChat(), valid);
    // Valid rows end here, since accept() would go on to create a chat with the made-up ids. The
    // others must be refused with one warning and no accepted().
    if (valid) return;
    QSignalSpy accepted(&presenter, &NewChatPresenter::accepted);
    // The capture is shared by all rows, so the warning is counted against what was there before.
    const int warned = log_->count(QStringLiteral("Unable to create chat (invalid input data)"));
    presenter.accept();
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(log_->count(QStringLiteral("Unable to create chat (invalid input data)")), warned + 1);
}

void TestNewChatPresenter::groupIsCreatedAndOpened() {
    NewChatPresenter presenter;
    // Rejecting an untouched presenter must not stop it from being filled in and accepted
    // afterwards.
    presenter.reject();
    presenter.setChatType(NewChatPresenter::GroupChat);
    presenter.setChatName(QStringLiteral("Team"));
    presenter.addContact(bert_);
    QSignalSpy accepted(&presenter, &NewChatPresenter::accepted);
    QSignalSpy opened(&presenter, &NewChatPresenter::chatOpened);
    presenter.accept();
    QCOMPARE(accepted.count(), 1);
    // wait() counts only emissions made after it is called, so this also requires chatOpened to
    // come from the event loop and not from within accept().
    QVERIFY(opened.wait(twocores::kWait));
    const qint64 id = opened.first().first().value<Int64>();
    QVERIFY(id > 0);
    // The peer has to learn of the group as well. A missing answer gives an empty word, which
    // converts to 0 and fails the check.
    QVERIFY(twocores::words(peer_.waitFor("group-added", 30000)).value(1).toLongLong() > 0);
    // Ready for the next chat.
    QCOMPARE(presenter.chatType(), int(NewChatPresenter::SingleChat));
    QVERIFY(presenter.chatName().isEmpty());
    QVERIFY(presenter.contacts().isEmpty());
}

void TestNewChatPresenter::shortNameIsCleanedAndRefused() {
    NewChatPresenter presenter;
    presenter.setChatType(NewChatPresenter::GroupChat);
    presenter.setChatName(QStringLiteral("  ab  "));
    presenter.addContact(bert_);
    QSignalSpy accepted(&presenter, &NewChatPresenter::accepted);
    QSignalSpy named(&presenter, &NewChatPresenter::chatNameChanged);
    // accept() trims the name first and writes it back, which gives the one chatNameChanged, and
    // only then refuses it. The two letters left are too few, and the members stay for another
    // try.
    presenter.accept();
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(named.count(), 1);
    QCOMPARE(presenter.chatName(), QStringLiteral("ab"));
    QCOMPARE(idsOf(presenter), QList<qint64>{bert_});
}

// A group holds 100 people including its creator, which leaves 99 places: 120 members lose 21, 100
// lose one, and 99 lose none and so announce nothing.
void TestNewChatPresenter::channelToGroupKeepsRoomForTheCreator_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("announced");
    QTest::newRow("120") << 120 << 99 << 1;
    QTest::newRow("100") << 100 << 99 << 1;
    QTest::newRow("99") << 99 << 99 << 0;
}

void TestNewChatPresenter::channelToGroupKeepsRoomForTheCreator() {
    QFETCH(int, members);
    QFETCH(int, kept);
    NewChatPresenter presenter;
    presenter.setChatType(NewChatPresenter::Channel);
    for (qint64 id : range(members)) presenter.addContact(id);
    // Spied on only after the members are in, so that just the change of type is counted.
    QSignalSpy changed(&presenter, &NewChatPresenter::contactsChanged);
    presenter.setChatType(NewChatPresenter::GroupChat);
    // The members added first are kept: of 1 to 120, the ids 100 to 120 go, all under a single
    // signal.
    QCOMPARE(idsOf(presenter), range(kept));
    QTEST(int(changed.count()), "announced");
}

void TestNewChatPresenter::singleChats() {
    NewChatPresenter presenter;
    QSignalSpy opened(&presenter, &NewChatPresenter::chatOpened);

    // An unknown contact: the failure is logged and the dialog keeps its state.
    presenter.addContact(987654321);
    const QString failed = QStringLiteral("Unable to open single chat");
    const int before = log_->count(failed);
    presenter.accept();
    // The failure comes back later from the core, so the log is polled; only after that does an
    // opened count of 0 mean anything.
    QTRY_COMPARE_WITH_TIMEOUT(log_->count(failed), before + 1, twocores::kWait);
    QCOMPARE(opened.count(), 0);
    QCOMPARE(idsOf(presenter), QList<qint64>{987654321});

    presenter.clearContacts();
    // Opens the chat directly, without the member list or accept().
    presenter.openChatWithContact(bert_);
    QVERIFY(opened.wait(twocores::kWait));
    QVERIFY(qint64(opened.first().first().value<Int64>()) > 0);
}

// Takes carl_ out of the contact list for the rest of the run. Qt Test runs the slots in
// declaration order, so a test that needs him as a contact belongs before this one.
void TestNewChatPresenter::memberLeavingTheListIsDropped() {
    NewChatPresenter presenter;
    presenter.setChatType(NewChatPresenter::GroupChat);
    presenter.addContact(bert_);
    presenter.addContact(carl_);
    onCoreThread([&] { QVERIFY(facade()->removeContact(carl_)); });
    QTRY_COMPARE_WITH_TIMEOUT(idsOf(presenter), QList<qint64>{bert_}, twocores::kWait);
}

void TestNewChatPresenter::membersAndReset() {
    NewChatPresenter presenter;
    QSignalSpy changed(&presenter, &NewChatPresenter::contactsChanged);
    presenter.addContact(bert_);
    presenter.addContact(bert_);
    presenter.removeContact(carl_);
    // Only the first add counts: adding a member twice and removing one who is not there are both
    // silent.
    QCOMPARE(changed.count(), 1);

    const QUrl avatar = QUrl::fromLocalFile(QStringLiteral("/tmp/avatar.png"));
    presenter.setEncrypted(true);
    presenter.setChatAvatarUrl(avatar);
    presenter.setChatType(NewChatPresenter::Channel);
    presenter.setChatName(QStringLiteral("News"));
    // Clears type, name and members, but leaves the encryption choice and the avatar as they were.
    presenter.resetState();
    QCOMPARE(presenter.chatType(), int(NewChatPresenter::SingleChat));
    QVERIFY(presenter.chatName().isEmpty());
    QVERIFY(presenter.contacts().isEmpty());
    QVERIFY(presenter.encrypted());
    QCOMPARE(presenter.chatAvatarUrl(), avatar);
    QCOMPARE(presenter.maxGroupSize(), 100);
    QCOMPARE(presenter.maxChannelSize(), 500);
}

void TestNewChatPresenter::emojiAtTheLimitIsWholeOrGone_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");
    // Four UTF-8 bytes, but two QChars (a surrogate pair). The limit of 50 counts QChars: 49 + 2
    // is one too many and the whole emoji goes, while 48 + 2 just fits.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString a49(49, QLatin1Char('a'));
    QTest::newRow("emoji past the limit") << a49 + emoji << a49;
    // What a field of 50 leaves of an emoji typed at its end.
    QTest::newRow("half of an emoji") << a49 + emoji.at(0) << a49;
    QTest::newRow("emoji within the limit") << a49.left(48) + emoji << a49.left(48) + emoji;
}

// Half an emoji went to the service as "?" while this side kept the half: the members and the
// creator read different names.
void TestNewChatPresenter::emojiAtTheLimitIsWholeOrGone() {
    QFETCH(QString, name);
    QFETCH(QString, kept);
    // Told on the stand-in's thread.
    QMutex guard;
    QByteArray sent;
    // Returns a copy made under the lock, since the listener may write from the other thread while
    // this one polls.
    const auto sentName = [&] {
        QMutexLocker locked(&guard);
        return sent;
    };
    server_->standin.server.chats().setGroupCreatedListener(
        [&](const nuvaro::standin::Chat& chat, const QByteArray&) {
            QMutexLocker locked(&guard);
            sent = chat.name;
        });
    NewChatPresenter presenter;
    presenter.setChatType(NewChatPresenter::GroupChat);
    presenter.setChatName(name);
    presenter.addContact(bert_);
    QSignalSpy opened(&presenter, &NewChatPresenter::chatOpened);
    presenter.accept();
    QVERIFY(opened.wait(twocores::kWait));
    const qint64 id = opened.first().first().value<Int64>();
    // The chat can open before the service has handled the request, so the name there is waited
    // for separately.
    QTRY_VERIFY_WITH_TIMEOUT(!sentName().isEmpty(), twocores::kWait);
    server_->standin.server.chats().setGroupCreatedListener({});
    QCOMPARE(sentName(), kept.toUtf8());
    QString here;
    // The model belongs to the core, so it is read on the core's thread.
    onCoreThread([&] { here = core_->chatsModel_->getChatName(id); });
    QCOMPARE(here, kept);
}

// The chat opens before the service answers; a refusal (here a member with no account, as one
// deleted) left it open, empty and nameless, and what was typed into it went nowhere.
void TestNewChatPresenter::groupTheServiceRefusedIsClosed() {
    // Gives a contact id for a login that has no account, which is what makes the service refuse
    // the group.
    const qint64 gone = takeIntoList(transfertest::loginHashOf(QStringLiteral("gone")),
                                     QStringLiteral("Gone Away"));
    NewChatPresenter presenter;
    presenter.setChatType(NewChatPresenter::GroupChat);
    presenter.setChatName(QStringLiteral("Refused"));
    presenter.addContact(bert_);
    presenter.addContact(gone);
    // Bound as the main window binds its workspace: on the signal itself.
    ChatPresenter workspace;
    // Both objects live in this thread, so the slot runs within the emission and the workspace
    // already has its chat when the wait below returns.
    connect(&presenter, &NewChatPresenter::chatOpened, &workspace,
            [&workspace](Int64 id) { workspace.setChatId(id); });
    QSignalSpy opened(&presenter, &NewChatPresenter::chatOpened);
    QSignalSpy deleted(&workspace, &ChatPresenter::chatDeleted);
    presenter.accept();
    QVERIFY(opened.wait(twocores::kWait));
    QVERIFY(qint64(workspace.chatId()) > 0);
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, twocores::kWait);

    // A group that was made stays open.
    presenter.setChatType(NewChatPresenter::GroupChat);
    presenter.setChatName(QStringLiteral("Made"));
    presenter.addContact(bert_);
    QSignalSpy results(Registry::objectAs<ChatRepository>(), &ChatRepository::newChatResult);
    presenter.accept();
    QVERIFY(opened.wait(twocores::kWait));
    // The service's answer has to be in before the deleted count is read; right after chatOpened
    // it would still be 1 even for a group about to be closed.
    QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, twocores::kWait);
    QCOMPARE(results.first().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatResult(0));
    // Still the one deletion from the refused group.
    QCOMPARE(deleted.count(), 1);
}

QTEST_MAIN(TestNewChatPresenter)
#include "tst_newchatpresenter.moc"
