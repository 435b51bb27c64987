#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "providers/filteredchatlistprovider.h"
#include "providers/filteredcontactlistprovider.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"

// The filtered chat and contact list providers over the repositories of the composition root:
// a real core signed in to the stand-in as anna, with the peer program as bert in a single chat
// and in groups. Each case runs for both twins; the chats and contacts are made once.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;

QSet<qint64> setOf(const QList<QVariant>& arguments) {
    const QList<qint64> ids = arguments.first().value<QList<qint64>>();
    return QSet<qint64>(ids.cbegin(), ids.cend());
}

}  // namespace

class TestFilteredListProviders : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void withoutRepository();
    void burstSendsOneRequest_data();
    void burstSendsOneRequest();
    void clearingCancels_data();
    void clearingCancels();
    void staleAnswerIsDropped_data();
    void staleAnswerIsDropped();

private:
    void addKinds();
    std::unique_ptr<FilteredListProvider> make();
    static QTimer* timerOf(FilteredListProvider* provider) {
        return provider->findChild<QTimer*>();
    }
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }

    qint64 bert_ = 0;
    qint64 team_ = 0;
    qint64 steam_ = 0;
};

void TestFilteredListProviders::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    QVERIFY(openSingleChat(bertHash_, &bert_) > 0);
    onCoreThread([&] {
        const std::shared_ptr<CoreApi::ContactsGeneratedInterface> contacts =
            api_->createContactsManager();
        QVERIFY(contacts->addFoundContact(bert_));
        QVERIFY(
            contacts->updateContactNameStrings(bert_, QStringLiteral("Bert Brandt"), QString()));
        team_ = chats()->requestCreateGroupChatV2({bert_}, QStringLiteral("Team"));
        steam_ = chats()->requestCreateGroupChatV2({bert_}, QStringLiteral("Steam engines"));
        QVERIFY(chats()->requestCreateGroupChatV2({bert_}, QStringLiteral("Hikers")) > 0);
    });
    QVERIFY(team_ > 0 && steam_ > 0);
}

void TestFilteredListProviders::cleanupTestCase() {
    stopClient();
}

void TestFilteredListProviders::addKinds() {
    QTest::addColumn<bool>("chats");
    QTest::newRow("chats") << true;
    QTest::newRow("contacts") << false;
}

std::unique_ptr<FilteredListProvider> TestFilteredListProviders::make() {
    QFETCH(bool, chats);
    if (chats) return std::make_unique<FilteredChatListProvider>();
    return std::make_unique<FilteredContactListProvider>();
}

void TestFilteredListProviders::withoutRepository() {
    FilteredChatListProvider chatsProvider;
    FilteredContactListProvider contactsProvider;
    QCOMPARE(chatsProvider.objectName(), QStringLiteral("FilteredChatListProvider"));
    QCOMPARE(contactsProvider.objectName(), QStringLiteral("FilteredContactListProvider"));
    QVERIFY(!chatsProvider.filterEnabled());

    // The repositories ignore a null provider without a word.
    Registry::objectAs<ChatRepository>()->load(static_cast<FilteredChatListProvider*>(nullptr));
    Registry::objectAs<ContactRepository>()->load(
        static_cast<FilteredContactListProvider*>(nullptr));
    QVERIFY(!log_->all().contains(QStringLiteral("Invalid request")));
}

void TestFilteredListProviders::burstSendsOneRequest_data() {
    addKinds();
}

void TestFilteredListProviders::burstSendsOneRequest() {
    QFETCH(bool, chats);
    const std::unique_ptr<FilteredListProvider> provider = make();
    QTimer* timer = timerOf(provider.get());
    QVERIFY(timer);
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), FilteredListProvider::RequestDelayMs);
    QCOMPARE(FilteredListProvider::RequestDelayMs, 1250);
    QSignalSpy fired(timer, &QTimer::timeout);
    QSignalSpy loaded(provider.get(), &FilteredListProvider::loaded);

    // The chats Team and Steam engines hold "tea", Hikers and bert's single chat do not; of the
    // contacts only bert holds "ber".
    const QStringList burst = chats ? QStringList{"t", "te", "tea"} : QStringList{"b", "be", "ber"};
    const QSet<qint64> expected = chats ? QSet<qint64>{team_, steam_} : QSet<qint64>{bert_};
    for (const QString& text : burst) {
        const bool waiting = timer->isActive();
        const int before = timer->remainingTime();
        provider->setFilterString(text);
        QVERIFY(provider->filterEnabled());
        QVERIFY(timer->isActive());
        // Started by the first change; a restart by a later one would set it back.
        if (waiting) QVERIFY(timer->remainingTime() <= before);
        QTest::qWait(200);
    }
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, twocores::kWait);
    QCOMPARE(fired.count(), 1);
    QCOMPARE(setOf(loaded.first()), expected);

    // The same text again asks for nothing.
    provider->setFilterString(burst.last());
    QVERIFY(!timer->isActive());
}

void TestFilteredListProviders::clearingCancels_data() {
    addKinds();
}

void TestFilteredListProviders::clearingCancels() {
    const std::unique_ptr<FilteredListProvider> provider = make();
    QTimer* timer = timerOf(provider.get());
    QSignalSpy fired(timer, &QTimer::timeout);
    QSignalSpy loaded(provider.get(), &FilteredListProvider::loaded);
    provider->setFilterString(QStringLiteral("te"));
    QVERIFY(timer->isActive());
    provider->setFilterString(QString());
    QVERIFY(!provider->filterEnabled());
    QVERIFY(!timer->isActive());
    // Longer than the wait would have been.
    QTest::qWait(FilteredListProvider::RequestDelayMs + 500);
    settle();
    QCOMPARE(fired.count(), 0);
    QCOMPARE(loaded.count(), 0);
}

void TestFilteredListProviders::staleAnswerIsDropped_data() {
    addKinds();
}

void TestFilteredListProviders::staleAnswerIsDropped() {
    const std::unique_ptr<FilteredListProvider> provider = make();
    QSignalSpy loaded(provider.get(), &FilteredListProvider::loaded);
    provider->setFilterString(QStringLiteral("tea"));
    provider->handleResult(QStringLiteral("te"), {team_, steam_, 99});
    QCOMPARE(loaded.count(), 0);
    provider->setFilterString(QStringLiteral("te"));
    provider->handleResult(QStringLiteral("te"), {team_, steam_, 99});
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().first().value<QList<qint64>>(), (QList<qint64>{team_, steam_, 99}));

    // The repository's own answer to an older text is dropped too.
    loaded.clear();
    provider->performDelayedDataRequest();
    provider->setFilterString(QStringLiteral("tea"));
    settle();
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count(), 0);
}

QTEST_MAIN(TestFilteredListProviders)
#include "tst_filteredlistproviders.moc"
