/*
 * Drives a ChatPresenter directly and watches what comes out: its ready signal and suggestion
 * model, the AppLinkService signals, and the URLs that reach the desktop handlers. Setup installs
 * the handlers, signs in and creates one group, whose id the later tests reuse. Each test builds
 * its own presenter, points it at a chat, attaches its signal spies, and only then triggers the
 * action. Expected results are polled for with a timeout, while results that must not appear are
 * checked after settle().
 */
#include <QAbstractItemModelTester>
#include <QDesktopServices>
#include <QSignalSpy>
#include <QtTest>

#include "chatpresenterfixture.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "models/abstractcontactlistmodel.h"
#include "services/applinkservice.h"
#include "urlrecorder.h"
#include "utils/apputils.h"

// The chat presenter's mention suggestions, comments chats and link previews over a real core
// signed in to the stand-in as anna, with the peer program as bert in a group they share. The
// desktop's URL handlers are recorders, so nothing leaves the test.

using namespace presentertest;

namespace {

using Roles = ContactListModelRoles;

// A chat made up in the repository's cache; the core knows nothing of it.
constexpr qint64 kMadeUpChat = 7720000;

}  // namespace

class TestChatPresenterMentions : public ChatPresenterFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }
    // Runs before every test function and every data row, so URLs recorded by one row cannot
    // satisfy the comparison in the next.
    void init() { handler_.opened.clear(); }

    void mentionSuggestions();
    void failedSuggestionsStillMakeTheModel();
    void commentsChats();
    void textPreviews_data();
    void textPreviews();

private:
    AppLinkService* links() { return client_->appLinkService(); }

    // QDesktopServices keeps only a pointer to this object and calls its "open" slot by name, so
    // it has to live as long as the handlers are registered.
    UrlRecorder handler_;
    // Stays 0 until initTestCase() has created the group.
    qint64 group_ = 0;
};

void TestChatPresenterMentions::initTestCase() {
    for (const char* scheme : {"http", "https", "file", "mailto", "tel"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handler_, "open");
    }
    startWithChat();
    // A failed check inside startWithChat() returns only from that function, so the failure has to
    // be tested here before api_ is used.
    if (QTest::currentTestFailed()) return;
    const auto facade = api_->createChatsManager();
    onCoreThread([&] { group_ = facade->requestCreateGroupChatV2({bertContact_}, "Pals"); });
    QVERIFY(group_ > 0);
    const QSharedPointer<Chat> group = loadedChat(group_);
    // Anna and bert make two; the mention test needs bert to be a member already.
    QTRY_VERIFY_WITH_TIMEOUT(group->membersCount() == 2, twocores::kWait);
}

void TestChatPresenterMentions::mentionSuggestions() {
    QString name;
    onCoreThread(
        [&] { name = api_->createContactsManager()->getContactDisplayName(bertContact_).value; });
    // The filter below drops the first and last characters, so a shorter name would leave it
    // empty.
    QVERIFY(name.size() > 2);

    ChatPresenter presenter;
    presenter.setChatId(group_);
    QCOMPARE(presenter.suggestedMentionsModel(), nullptr);
    QCOMPARE(presenter.property("suggestedMentionsModel").value<QAbstractItemModel*>(), nullptr);
    QSignalSpy ready(&presenter, &ChatPresenter::mentionSuggestionsReady);
    // For a name such as "bert" the filter is "er", so the match has to work inside the name and
    // not just at its start.
    presenter.requestMentionSuggestions(name.mid(1, name.size() - 2));
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 1, twocores::kWait);
    QAbstractItemModel* model = presenter.suggestedMentionsModel();
    QVERIFY(model);
    QCOMPARE(model->parent(), &presenter);
    // The tester stays attached through the second request too, so it also checks the row removal
    // when the model empties.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, twocores::kWait);
    QCOMPARE(model->data(model->index(0, 0), Roles::ContactIdRole).value<Int64>().value(),
             bertContact_);

    // A filter nobody matches empties the same model.
    presenter.requestMentionSuggestions(QStringLiteral("no one is called this"));
    QTRY_COMPARE_WITH_TIMEOUT(ready.size(), 2, twocores::kWait);
    QCOMPARE(presenter.suggestedMentionsModel(), model);
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 0, twocores::kWait);
}

void TestChatPresenterMentions::failedSuggestionsStillMakeTheModel() {
    const QSharedPointer<Chat> chat = chats()->getChatById(kMadeUpChat);
    chat->setType(Chat::Type::GroupChat);
    // The chat has to look like a loaded group, because no core data will ever arrive to fill it
    // in.
    chat->markLoaded();
    ChatPresenter presenter;
    presenter.setChatId(kMadeUpChat);
    QSignalSpy ready(&presenter, &ChatPresenter::mentionSuggestionsReady);
    presenter.requestMentionSuggestions(QStringLiteral("a"));
    QTRY_VERIFY_WITH_TIMEOUT(presenter.suggestedMentionsModel(), twocores::kWait);
    // The model appears even though the request fails; the pause gives a wrongly sent ready signal
    // time to arrive before the count is checked.
    settle();
    QCOMPARE(ready.size(), 0);
    QCOMPARE(presenter.suggestedMentionsModel()->rowCount(), 0);
}

void TestChatPresenterMentions::commentsChats() {
    ChatPresenter presenter;
    presenter.setChatId(group_);
    QSignalSpy opened(links(), &AppLinkService::openChat);

    // A comments chat that cannot be joined answers 0.
    QVERIFY(QMetaObject::invokeMethod(&presenter, "onJoinCommentsChatResult", Q_ARG(qint64, 0)));
    QCOMPARE(opened.size(), 0);

    presenter.openCommentsChatByUrl(QStringLiteral("https://example.org/article"));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 60000);
    QVERIFY(opened.first().first().value<Int64>().value() != 0);
    // The wait above ends at the first signal; this pause would reveal a second opening for the
    // same request.
    settle();
    QCOMPARE(opened.size(), 1);
}

void TestChatPresenterMentions::textPreviews_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QList<QUrl>>("handed");

    const QString name = AppLinkService::messageIdQueryName();
    // Here the view address gains the message id as a query item, while the original address
    // travels separately as the signal's second argument.
    QTest::newRow("instant view") << 1 << "nuvaro-internal://iv/page"
                                  << "https://example.org/p"
                                  << QStringLiteral("nuvaro-internal://iv/page?%1=15").arg(name)
                                  << QList<QUrl>{};
    QTest::newRow("web link") << 2 << "https://example.org/p"
                              << ""
                              << "" << QList<QUrl>{QUrl(QStringLiteral("https://example.org/p"))};
    // Same type as the web link, yet the file scheme must leave the handlers untouched.
    QTest::newRow("local file") << 2 << "file:///etc/passwd"
                                << ""
                                << "" << QList<QUrl>{};
    QTest::newRow("nothing resolved") << 0 << ""
                                      << ""
                                      << "" << QList<QUrl>{};
}

// The resolved link of message 15 as the chat service answers it.
void TestChatPresenterMentions::textPreviews() {
    QFETCH(int, type);
    QFETCH(QString, url);
    QFETCH(QString, original);
    QFETCH(QString, view);
    QFETCH(QList<QUrl>, handed);

    ChatPresenter presenter;
    presenter.setChatId(group_);
    QSignalSpy instant(links(), &AppLinkService::openInstantView);
    ResolvedUrlInfo info;
    info.type = type;
    info.url = url;
    info.originalUrl = original;
    QVERIFY(QMetaObject::invokeMethod(&presenter, "onUrlResolved", Q_ARG(qint64, 15),
                                      Q_ARG(ResolvedUrlInfo, info)));
    if (view.isEmpty()) {
        QCOMPARE(instant.size(), 0);
    } else {
        QCOMPARE(instant.size(), 1);
        QCOMPARE(instant.first().at(0).toString(), view);
        // Reads the id back through the app's own query parser, so the written and parsed forms
        // are shown to agree.
        QCOMPARE(AppUtils::getUrlQueryItem(QUrl(instant.first().at(0).toString()),
                                           AppLinkService::messageIdQueryName()),
                 QStringLiteral("15"));
        QCOMPARE(instant.first().at(1).toString(), original);
    }
    // A web link reaches the handler through the core's classification of links.
    if (!handed.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(handler_.opened, handed, twocores::kWait);
    }
    // For rows that expect nothing, the recorder is already empty at this point, so only the pause
    // makes the final comparison meaningful.
    settle();
    QCOMPARE(handler_.opened, handed);
}

QTEST_MAIN(TestChatPresenterMentions)
#include "tst_chatpresentermentions.moc"
