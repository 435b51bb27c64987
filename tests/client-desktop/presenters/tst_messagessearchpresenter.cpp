/*
 * Follows a search from the typed text to the rows of the result model and the header text, and
 * pins the order of the panel's signals. The first step needs an empty registry; the second signs
 * in, receives the messages and builds the presenter that the later steps share. A changed text
 * starts a single-shot timer, and either its end or forceSearch asks the repository. An answer
 * reaches the model only while its text is still the current one. The ids kept in apples_ and
 * pear_ are what the results are compared with.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <QtTest>
#include <memory>

#include "chatfilesfixture.h"
#include "entries/imessagerepository.h"
#include "int64.h"
#include "models/chatmessagelistsearchmodel.h"
#include "presenters/messagessearchpresenter.h"
#include "registry.h"

// The search panel's presenter over a real core signed in to the stand-in as anna, with the
// peer program as bert writing five texts "apple" and one "pear" into their single chat. The
// header is read through the English catalogue. The steps run in order over one core.

namespace {

using Tester = QAbstractItemModelTester;

// The presenter's signals by name, in the order they came.
struct SignalLog {
    // record makes one slot for each name. The slots hold the address of this log, so it has to
    // stay where it was built; its QObject member already rules out copying.
    explicit SignalLog(MessagesSearchPresenter& presenter) {
        const auto record = [this](const char* name) { return [this, name] { names << name; }; };
        QObject::connect(&presenter, &MessagesSearchPresenter::searchStarted, &context,
                         record("searchStarted"));
        QObject::connect(&presenter, &MessagesSearchPresenter::searchClosed, &context,
                         record("searchClosed"));
        QObject::connect(&presenter, &MessagesSearchPresenter::searchTextChanged, &context,
                         record("searchTextChanged"));
        QObject::connect(&presenter, &MessagesSearchPresenter::chatIdChanged, &context,
                         record("chatIdChanged"));
    }
    // Its end cuts the connections, so no signal reaches a log that is gone.
    QObject context;
    QStringList names;
};

}  // namespace

class TestMessagesSearchPresenter : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void withoutRepository();
    void startSearchTellsThePanel();
    void typingBurstSearchesOnce();
    void enterSearchesAPendingTextOnly();
    void clearedTextResetsTheHeader();
    void answerForAnOlderTextIsDropped();

private:
    IMessageRepository* repository() { return Registry::objectAs<IMessageRepository>(); }
    // Reaches the delay timer as a child object of the presenter. A second QTimer child would make
    // this pick ambiguous.
    QTimer* timer() { return presenter_->findChild<QTimer*>(); }
    ChatMessageListSearchModel* results() {
        // The cast is unchecked and relies on the presenter handing out this very model type.
        return static_cast<ChatMessageListSearchModel*>(presenter_->searchResultModel());
    }
    qint64 receiveText(const QByteArray& text);

    QTranslator english_;
    std::unique_ptr<MessagesSearchPresenter> presenter_;
    // Watches the model that comes from presenter_. It is declared after presenter_ and so is
    // destroyed before it.
    std::unique_ptr<Tester> tester_;
    // Ids of the received "apple" messages. receiveText also reads the list to tell a new message
    // from those already known.
    QList<qint64> apples_;
    qint64 pear_ = 0;
};

void TestMessagesSearchPresenter::initTestCase() {
    // The header checks compare English texts, with the plural forms "Found 1 message" and "Found
    // 5 messages" among them, so the catalogue has to be in place before the first header is read.
    QVERIFY(english_.load(QStringLiteral(NUVARO_PRESENTERS_TEST_CATALOGUE)));
    QVERIFY(QCoreApplication::installTranslator(&english_));
    makeClient();
}

void TestMessagesSearchPresenter::cleanupTestCase() {
    // Taken down against the order of building: the tester before the model it watches, the
    // presenter before the client whose repository it uses.
    tester_.reset();
    presenter_.reset();
    stopClient();
    QCoreApplication::removeTranslator(&english_);
}

// Lets the peer send the text and returns the id under which the repository announces it. Returns
// 0 when the peer does not answer "ok" or nothing new arrives within 30 seconds, so callers check
// for a positive id.
qint64 TestMessagesSearchPresenter::receiveText(const QByteArray& text) {
    // Set up before the peer is asked, so that a message arriving during the call is recorded too.
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    if (twocores::words(peer_.ask("send " + peerChat_ + ' ' + text)).value(0) != "ok") return 0;
    qint64 id = 0;
    const auto arrived = [&] {
        for (const QList<QVariant>& arguments : added) {
            const qint64 candidate = arguments.at(1).toLongLong();
            // Skips other chats and ids already known: while the third "apple" is awaited, a
            // repeated signal for the first two does not count. This works only if the caller
            // stores each id before the next call.
            if (arguments.at(0).toLongLong() == chat_ && !apples_.contains(candidate)) {
                id = candidate;
                return true;
            }
        }
        return false;
    };
    return QTest::qWaitFor(arrived, 30000) ? id : 0;
}

void TestMessagesSearchPresenter::withoutRepository() {
    // Holds only because this step runs before startWithChat has signed in; moved further down, it
    // would find a repository.
    QVERIFY(!repository());
    MessagesSearchPresenter presenter;
    QCOMPARE(presenter.objectName(), QStringLiteral("MessagesSearchPresenter"));
    QVERIFY(log_->all().contains(QStringLiteral(
        "MessagesSearchPresenter makeConnections Message repository is not available!")));
    QVERIFY(presenter.headerText().isEmpty());
    presenter.setSearchText(QStringLiteral("apple"));
    // Asks at once instead of after the delay, so the log line can be checked without waiting.
    presenter.forceSearch();
    QVERIFY(log_->all().contains(QStringLiteral(
        "MessagesSearchPresenter performDelayedDataRequest Message repository is not "
        "available!")));
    QCOMPARE(presenter.searchResultModel()->rowCount(), 0);
}

void TestMessagesSearchPresenter::startSearchTellsThePanel() {
    startWithChat();
    if (QTest::currentTestFailed()) return;
    for (int n = 0; n < 5; ++n) {
        const qint64 id = receiveText("apple");
        QVERIFY(id > 0);
        // Stored before the next round, since receiveText would otherwise take this id for the new
        // message.
        apples_ << id;
    }
    pear_ = receiveText("pear");
    QVERIFY(pear_ > 0);

    presenter_ = std::make_unique<MessagesSearchPresenter>();
    // Stays attached through the later steps, so a model change that breaks the item model rules
    // ends the run at the spot where it happens.
    tester_ = std::make_unique<Tester>(presenter_->searchResultModel(),
                                       Tester::FailureReportingMode::Fatal);
    QVERIFY(timer()->isSingleShot());
    // Connected after the presenter is built, so the names start with what startSearch causes.
    SignalLog signalLog(*presenter_);
    QSignalSpy header(presenter_.get(), &MessagesSearchPresenter::headerTextChanged);
    presenter_->startSearch(chat_);
    // A new chat sets the id, which closes the search, and only then opens the panel.
    QCOMPARE(signalLog.names,
             (QStringList{"chatIdChanged", "searchClosed", "searchStarted"}));
    QCOMPARE(presenter_->chatId(), Int64(chat_));
    QCOMPARE(presenter_->headerText(), QStringLiteral("Messages search"));
    QVERIFY(header.count() >= 1);
    // The same chat again only opens the panel.
    signalLog.names.clear();
    presenter_->startSearch(chat_);
    QCOMPARE(signalLog.names, QStringList{"searchStarted"});
    // Another chat under an open panel closes it.
    signalLog.names.clear();
    presenter_->setProperty("chatId", QVariant::fromValue(Int64(chat_ + 1000)));
    QCOMPARE(signalLog.names, (QStringList{"chatIdChanged", "searchClosed"}));
    presenter_->startSearch(chat_);
    // The log was not cleared since the property was set: the first two names come from that
    // change, the last three from startSearch going back to the chat.
    QCOMPARE(signalLog.names,
             (QStringList{"chatIdChanged", "searchClosed", "chatIdChanged", "searchClosed",
                          "searchStarted"}));
}

void TestMessagesSearchPresenter::typingBurstSearchesOnce() {
    QSignalSpy counted(results(), &ChatMessageListSearchModel::countChanged);
    QSignalSpy typed(presenter_.get(), &MessagesSearchPresenter::searchTextChanged);
    // The pauses of 300 ms have to stay below SearchDelayMs. Each text then restarts the delay,
    // and only "apple" is still there when it runs out.
    for (const char* text : {"a", "ap", "apple"}) {
        presenter_->setProperty("searchText", QString::fromLatin1(text));
        QTest::qWait(300);
    }
    QCOMPARE(typed.count(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 1, twocores::kWait);
    // One search only, for the text of its moment.
    QTest::qWait(MessagesSearchPresenter::SearchDelayMs + 500);
    QCOMPARE(counted.count(), 1);
    QCOMPARE(counted.first().first().toInt(), 5);
    QCOMPARE(results()->rowCount(), 5);
    QList<qint64> rows;
    for (int row = 0; row < 5; ++row)
        rows << results()->index(row).data(ChatMessageListSearchModel::IdentificatorRole)
                    .value<Int64>();
    // Compared as sets, so the order of the rows is left open. Five rows that equal a set of five
    // ids also rule out duplicates.
    QCOMPARE(QSet<qint64>(rows.cbegin(), rows.cend()),
             QSet<qint64>(apples_.cbegin(), apples_.cend()));
    QCOMPARE(presenter_->headerText(), QStringLiteral("Found 5 messages"));
}

// Starts with "apple" left over from the burst, already searched and with the timer idle.
void TestMessagesSearchPresenter::enterSearchesAPendingTextOnly() {
    QSignalSpy counted(results(), &ChatMessageListSearchModel::countChanged);
    // Nothing pending: nothing asked.
    presenter_->forceSearch();
    settle();
    QCOMPARE(counted.count(), 0);

    presenter_->setSearchText(QStringLiteral("pear"));
    QVERIFY(timer()->isActive());
    presenter_->forceSearch();
    // A timer left running would ask for the same text again at the end of the delay.
    QVERIFY(!timer()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 1, twocores::kWait);
    QCOMPARE(results()->rowCount(), 1);
    QCOMPARE(results()->index(0).data(ChatMessageListSearchModel::IdentificatorRole).value<Int64>(),
             Int64(pear_));
    QCOMPARE(presenter_->headerText(), QStringLiteral("Found 1 message"));
    presenter_->forceSearch();
    settle();
    QCOMPARE(counted.count(), 1);
}

void TestMessagesSearchPresenter::clearedTextResetsTheHeader() {
    QSignalSpy header(presenter_.get(), &MessagesSearchPresenter::headerTextChanged);
    QSignalSpy counted(results(), &ChatMessageListSearchModel::countChanged);
    presenter_->setSearchText(QStringLiteral("apple"));
    QVERIFY(timer()->isActive());
    // Asked, then the text is gone before the answer.
    presenter_->forceSearch();
    presenter_->setSearchText(QString());
    QVERIFY(!timer()->isActive());
    // Read without a wait: rows and header have to be reset within setSearchText itself.
    QCOMPARE(results()->rowCount(), 0);
    QCOMPARE(presenter_->headerText(), QStringLiteral("Messages search"));
    QVERIFY(header.count() >= 1);
    // A later search is answered after the dropped one.
    presenter_->setSearchText(QStringLiteral("pear"));
    presenter_->forceSearch();
    QTRY_COMPARE_WITH_TIMEOUT(results()->rowCount(), 1, twocores::kWait);
    // Emptying the model may signal a count as well, so the values are checked and not their
    // number. A 5 could only come from the dropped answer for "apple".
    for (const QList<QVariant>& count : counted) QVERIFY(count.first().toInt() != 5);
}

void TestMessagesSearchPresenter::answerForAnOlderTextIsDropped() {
    QSignalSpy counted(results(), &ChatMessageListSearchModel::countChanged);
    presenter_->setSearchText(QStringLiteral("apple"));
    presenter_->forceSearch();
    // Typed on before the answer: the answer for "apple" no longer fits.
    presenter_->setSearchText(QStringLiteral("pea"));
    presenter_->setSearchText(QStringLiteral("pear"));
    QVERIFY(timer()->isActive());
    presenter_->forceSearch();
    QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 1, twocores::kWait);
    // Leaves time for an answer to "apple" that comes late; it must not add a second signal.
    settle();
    QCOMPARE(counted.count(), 1);
    // The single signal carries 1, for "pear"; an accepted answer for "apple" would have carried
    // 5.
    QCOMPARE(counted.first().first().toInt(), 1);
    QCOMPARE(presenter_->headerText(), QStringLiteral("Found 1 message"));
}

QTEST_MAIN(TestMessagesSearchPresenter)
#include "tst_messagessearchpresenter.moc"
