#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "standin/frontendcontacts.h"
#include "stderrcapture.h"

// The contact repository of the composition root over a real core signed in to the stand-in as
// anna, with the peer program as bert: the own contact before and after the account exists,
// "You", a search, and the contacts facade's events (added, renamed, blocked, removed), all
// announced on the GUI thread. The steps run in order over one core.

namespace {

using Contacts = CoreApi::ContactsGeneratedInterface;

const QString kBertName = QStringLiteral("Bert Brandt");

}  // namespace

class TestContactRepository : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void noAccountKeepsTheOwnContactAGhost();
    void ownContact();
    void searchOnTheGuiThread();
    void addedRenamedBlockedRemoved();

private:
    ContactRepository* repository() { return Registry::objectAs<ContactRepository>(); }
    std::shared_ptr<Contacts> contacts() { return api_->createContactsManager(); }

    std::unique_ptr<StderrCapture> stderr_;
    qint64 bert_ = 0;
    // Signals of the repository that arrived off the GUI thread.
    int offThread_ = 0;
};

void TestContactRepository::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    QVERIFY(repository());
    QCOMPARE(repository()->objectName(), QStringLiteral("ContactRepository"));
    QCOMPARE(repository()->parent(), client_.get());
    const auto probe = [this] {
        if (QThread::currentThread() != thread()) ++offThread_;
    };
    for (auto signal : {&ContactRepository::contactDataChanged, &ContactRepository::contactAdded,
                        &ContactRepository::contactRemoved}) {
        connect(repository(), signal, this, probe, Qt::DirectConnection);
    }
    connect(repository(), &ContactRepository::contactSearchResult, this, probe,
            Qt::DirectConnection);
}

void TestContactRepository::cleanupTestCase() {
    const QString printed = stderr_ ? stderr_->text() : QString();
    stderr_.reset();
    stopClient();
    QCOMPARE(offThread_, 0);
    QVERIFY2(!printed.contains(QStringLiteral("Can't fetch data from non-core thread")),
             qPrintable(printed));
}

void TestContactRepository::noAccountKeepsTheOwnContactAGhost() {
    QTRY_VERIFY_WITH_TIMEOUT(api_->isCoreStarted(), 30000);
    QSignalSpy changed(repository(), &ContactRepository::contactDataChanged);
    const QSharedPointer<Contact> self = repository()->getSelfContact();
    QCOMPARE(self->getId(), qint64(0));
    QVERIFY(self->isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(self->isGhost(), twocores::kWait);
    QCOMPARE(repository()->getSelfContact(), self);
    QTRY_VERIFY_WITH_TIMEOUT(self->isGhost(), twocores::kWait);
    settle();
    QCOMPARE(changed.count(), 0);
}

void TestContactRepository::ownContact() {
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    stderr_ = std::make_unique<StderrCapture>();
    qint64 own = 0;
    onCoreThread([&] { own = contacts()->getMyContactId(); });
    QVERIFY(own > 0);

    QSignalSpy changed(repository(), &ContactRepository::contactDataChanged);
    repository()->getSelfContact();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, twocores::kWait);
    const QSharedPointer<Contact> self = repository()->getSelfContact();
    QVERIFY(self->isLoaded());
    QCOMPARE(self->getId(), own);
    QCOMPARE(changed.first().first().value<QSharedPointer<Contact>>(), self);

    // Not cached: no name and no fetch.
    const qint64 stranger = 424242;
    QVERIFY(repository()->getContactDisplayNameOrYou(stranger).isEmpty());
    settle();
    QVERIFY(repository()->getContactById(stranger)->isGhost());
    // The own contact in the cache is another object than the own contact.
    QVERIFY(repository()->getContactById(own) != self);
    QCOMPARE(repository()->getContactDisplayNameOrYou(own), QStringLiteral("You"));

    QVERIFY(!repository()->getContactById(0));
    QVERIFY(log_->all().contains(QStringLiteral(
        "QSharedPointer<Contact> ContactRepository::getContactById(qint64) Invalid request")));
}

void TestContactRepository::searchOnTheGuiThread() {
    // The stand-in finds only people with a card of their own.
    QByteArray card;
    {
        QDataStream out(&card, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << qint8(1) << kBertName << QString() << QByteArray() << qint8(1) << qint8(0)
            << twocores::kBert;
    }
    server_->standin.server.contacts().setOwnCard(bertHash_, {card, QByteArray()}, {});
    QSignalSpy found(repository(), &ContactRepository::contactSearchResult);
    repository()->requestContactSearch(twocores::kBert);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, 30000);
    bert_ = found.first().at(0).toLongLong();
    QVERIFY(bert_ > 0);
    QCOMPARE(found.first().at(1).value<CoreApi::SearchContactResult>(),
             CoreApi::SearchContactResult::Found);
}

void TestContactRepository::addedRenamedBlockedRemoved() {
    QSignalSpy added(repository(), &ContactRepository::contactAdded);
    QSignalSpy changed(repository(), &ContactRepository::contactDataChanged);
    QSignalSpy removed(repository(), &ContactRepository::contactRemoved);
    onCoreThread([&] { QVERIFY(contacts()->addFoundContact(bert_)); });
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), twocores::kWait);
    const QSharedPointer<Contact> bert = added.first().first().value<QSharedPointer<Contact>>();
    QCOMPARE(bert->getId(), bert_);
    QVERIFY(bert->isLoaded());
    QCOMPARE(bert->getDisplayName(), kBertName);
    QVERIFY(bert->getInContactListFlag());
    QCOMPARE(repository()->getContactById(bert_), bert);

    changed.clear();
    onCoreThread([&] {
        QVERIFY(contacts()->updateContactNameStrings(bert_, QStringLiteral("Bertie"), QString()));
    });
    QTRY_VERIFY_WITH_TIMEOUT(bert->getDisplayName() == QStringLiteral("Bertie"), twocores::kWait);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().first().value<QSharedPointer<Contact>>(), bert);

    onCoreThread([&] { QVERIFY(contacts()->updateContactBlocked(bert_, true)); });
    QTRY_VERIFY_WITH_TIMEOUT(bert->getBlockedFlag(), twocores::kWait);
    onCoreThread([&] { QVERIFY(contacts()->updateContactBlocked(bert_, false)); });
    QTRY_VERIFY_WITH_TIMEOUT(!bert->getBlockedFlag(), twocores::kWait);

    onCoreThread([&] { QVERIFY(contacts()->removeContact(bert_)); });
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, twocores::kWait);
    QCOMPARE(removed.first().first().value<QSharedPointer<Contact>>(), bert);
    QCOMPARE(repository()->getContactById(bert_), bert);
    QVERIFY(!bert->getInContactListFlag());
}

QTEST_MAIN(TestContactRepository)
#include "tst_contactrepository.moc"
