#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "contactsfixture.h"
#include "logcapture.h"
#include "presenters/contactdetailspresenter.h"
#include "services/contactservice.h"
#include "standin/frontendserver.h"

// One person's presenter over a real core signed in to the stand-in as anna, with the peer
// program (bert) found by a search and not yet a contact. The steps run in order over one core.

namespace {

constexpr quint16 kAddToBlockList = 0x0B13;
constexpr quint16 kRemoveFromBlockList = 0x0B14;

using Burst = QStringList;

const Burst kBurst{"blocked", "inList", "avatar", "name", "details", "phone", "credential"};

// Records the presenter's change signals by short name, in order.
class SignalLog : public QObject {
public:
    explicit SignalLog(ContactDetailsPresenter* p) {
        using P = ContactDetailsPresenter;
        const auto note = [this](const char* name) { return [this, name] { names << name; }; };
        connect(p, &P::readyChanged, this, note("ready"));
        connect(p, &P::contactIdChanged, this, note("id"));
        connect(p, &P::contactIsBlockedChanged, this, note("blocked"));
        connect(p, &P::inContactListFlagChanged, this, note("inList"));
        connect(p, &P::avatarUrlChanged, this, note("avatar"));
        connect(p, &P::displayNameChanged, this, note("name"));
        connect(p, &P::detailsInfoChanged, this, note("details"));
        connect(p, &P::phoneChanged, this, note("phone"));
        connect(p, &P::credentialChanged, this, note("credential"));
    }
    QStringList names;
};

QByteArray jpeg(int width, int height, const QColor& colour = QColor(200, 80, 40)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

}  // namespace

class TestContactDetailsPresenter : public servicetest::ContactsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void foundPeerIsAddedWithBursts();
    void blockingAndItsPreconditions();
    void renaming();
    void renamingAfterTheCacheLetItGo();
    void avatarUpload_data();
    void avatarUpload();
    void ownPictureGoesOutWithThePublish();
    void otherDevicesPublishKeepsTheBigPicture();
    void phoneShownButKeptOutOfDetails_data();
    void phoneShownButKeptOutOfDetails();
    void ownContactIsYou();
    void publishResultsReachEveryPresenter_data();
    void publishResultsReachEveryPresenter();
    void sameIdEmitsNothingAndZeroEmpties();
    void presenterList();

private:
    IContactService* service() { return client_->contactService(); }

    std::unique_ptr<testlog::LogCapture> log_;
    QTemporaryDir dir_;
    qint64 bert_ = 0;
    qint64 self_ = 0;
};

void TestContactDetailsPresenter::initTestCase() {
    QVERIFY(dir_.isValid());
    makeCore();
    log_ = std::make_unique<testlog::LogCapture>();
    makeClient();
    QVERIFY(client_->initialize());
    signInWithPeer();
    if (QTest::currentTestFailed()) return;
    giveOwnCard(twocores::kBert, QStringLiteral("Bert Brandt"));
    onCoreThread([this] { self_ = core_->contactsModel_->getMyId(); });
    QVERIFY(self_ > 0);
    static_cast<ContactService*>(service())->setSelfContactIdAvailable(true);
    QSignalSpy found(contacts(), &ContactRepository::contactSearchResult);
    contacts()->requestContactSearch(twocores::kBert);
    QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty(), twocores::kWait);
    QCOMPARE(found.last().at(1).value<CoreApi::SearchContactResult>(),
             CoreApi::SearchContactResult::Found);
    bert_ = found.last().at(0).toLongLong();
    QTRY_COMPARE_WITH_TIMEOUT(service()->selfContactId(), self_, twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(contacts()->getSelfContact()->getId(), self_, twocores::kWait);
    QVERIFY(bert_ > 0 && bert_ != self_);
}

void TestContactDetailsPresenter::cleanupTestCase() {
    stopAll();
    log_.reset();
}

void TestContactDetailsPresenter::foundPeerIsAddedWithBursts() {
    ContactDetailsPresenter presenter;
    QCOMPARE(qint64(presenter.selfContactId()), self_);
    SignalLog log(&presenter);
    presenter.setContactId(bert_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.ready(), twocores::kWait);
    // The search left the contact loaded, so it is ready with its id.
    log.names.removeAll(QStringLiteral("ready"));
    QCOMPARE(log.names.mid(0, 1 + kBurst.size()), (Burst{"id"} + kBurst));
    QVERIFY(!presenter.inContactListFlag());

    log.names.clear();
    QSignalSpy added(&presenter, &ContactDetailsPresenter::contactAddedResult);
    presenter.addContact();
    QVERIFY(added.wait(twocores::kWait));
    QCOMPARE(added.first().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.inContactListFlag(), twocores::kWait);
    // Every announcement is the whole burst in its order.
    QVERIFY(!log.names.isEmpty());
    QCOMPARE(log.names.size() % kBurst.size(), 0);
    QCOMPARE(log.names.mid(0, kBurst.size()), kBurst);

    // Already listed: answered at once.
    added.clear();
    presenter.addContact();
    QCOMPARE(added.count(), 1);
    QCOMPARE(added.first().first().toBool(), false);
}

void TestContactDetailsPresenter::blockingAndItsPreconditions() {
    ContactDetailsPresenter presenter;
    presenter.setContactId(bert_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.ready(), twocores::kWait);
    QSignalSpy blocked(&presenter, &ContactDetailsPresenter::contactBlockedResult);
    QSignalSpy unblocked(&presenter, &ContactDetailsPresenter::contactUnblockedResult);

    presenter.blockContact();
    QVERIFY(blocked.wait(twocores::kWait));
    QCOMPARE(blocked.first().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.contactIsBlocked(), twocores::kWait);
    // Adding the contact before told the server to unblock it too; that frame went ahead of the
    // block on the same connection, so once the block is seen the count below starts clean.
    QTRY_COMPARE_WITH_TIMEOUT(server_->standin.server.receivedCommands(kAddToBlockList).size(), 1,
                              twocores::kWait);

    const auto requestsSeen = [this] {
        return server_->standin.server.receivedCommands(kRemoveFromBlockList).size();
    };
    const int before = requestsSeen();
    presenter.unblockContact();
    QVERIFY(unblocked.wait(twocores::kWait));
    QCOMPARE(unblocked.first().first().toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.contactIsBlocked(), twocores::kWait);
    // The core answers from its own list and tells the server afterwards.
    QTRY_COMPARE_WITH_TIMEOUT(requestsSeen(), before + 1, twocores::kWait);

    const int requests = requestsSeen();
    unblocked.clear();
    presenter.unblockContact();
    QCOMPARE(unblocked.count(), 1);
    QCOMPARE(unblocked.first().first().toBool(), false);
    settle();
    QCOMPARE(requestsSeen(), requests);
}

void TestContactDetailsPresenter::renaming() {
    ContactDetailsPresenter presenter;
    presenter.setContactId(bert_);
    QSignalSpy renamed(&presenter, &ContactDetailsPresenter::displayNameChanged);
    QSignalSpy failed(&presenter, &ContactDetailsPresenter::displayNameChangeError);
    presenter.updateContactNameStrings(QStringLiteral("Bobby"), QStringLiteral("ACME"));
    QVERIFY(renamed.wait(twocores::kWait));
    QTRY_COMPARE_WITH_TIMEOUT(presenter.displayName(), QStringLiteral("Bobby"), twocores::kWait);
    QCOMPARE(presenter.detailsInfo().value("companyName").toString(), QStringLiteral("ACME"));
    QCOMPARE(failed.count(), 0);
}

void TestContactDetailsPresenter::renamingAfterTheCacheLetItGo() {
    ContactDetailsPresenter presenter;
    presenter.setContactId(bert_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.ready(), twocores::kWait);
    // A thousand other contacts looked up push bert's entry out of the repository's cache.
    for (qint64 id = 1; id <= 1000; ++id) contacts()->getContactById(bert_ + 1000000 + id);
    setName(bert_, QStringLiteral("Bert Later"));
    QTRY_COMPARE_WITH_TIMEOUT(presenter.displayName(), QStringLiteral("Bert Later"),
                              twocores::kWait);

    // Let go again, an announcement may carry a new entity still to be read.
    for (qint64 id = 1001; id <= 2000; ++id) contacts()->getContactById(bert_ + 1000000 + id);
    emit contacts()->contactRemoved(contacts()->getContactById(bert_));
    QTRY_VERIFY_WITH_TIMEOUT(presenter.ready(), twocores::kWait);
    QCOMPARE(presenter.displayName(), QStringLiteral("Bert Later"));
}

void TestContactDetailsPresenter::avatarUpload_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("local");
    QTest::addColumn<bool>("uploaded");
    QTest::addColumn<QString>("warning");
    QTest::newRow("jpeg") << jpeg(500, 400) << true << true << QString();
    QTest::newRow("text file") << QByteArray("not an image\n") << true << false
                               << "Failed to open avatar file as image!";
    QTest::newRow("missing file") << QByteArray() << true << false
                                  << "Failed to open avatar file: ";
    QTest::newRow("remote url") << QByteArray() << false << false << QString();
}

void TestContactDetailsPresenter::avatarUpload() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, local);
    QFETCH(QString, warning);
    const QString path = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()));
    if (!bytes.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const QUrl url =
        local ? QUrl::fromLocalFile(path) : QUrl(QStringLiteral("https://a.test/x.png"));
    ContactDetailsPresenter presenter;
    presenter.setContactId(self_);
    QSignalSpy uploaded(&presenter, &ContactDetailsPresenter::contactAvatarUploaded);
    const int warned = warning.isEmpty() ? 0 : log_->count(warning);
    presenter.updateContactAvatar(url);
    QTRY_COMPARE_WITH_TIMEOUT(uploaded.count(), 1, twocores::kWait);
    QTEST(uploaded.first().first().toBool(), "uploaded");
    if (!warning.isEmpty()) QCOMPARE(log_->count(warning), warned + 1);
    if (!QTest::currentDataTag() || QByteArray(QTest::currentDataTag()) != "jpeg") return;

    // The core holds the two encodings: a square PNG at each of the service's sizes.
    const auto avatar = [&](QSize size) {
        QByteArray got;
        bool answered = false;
        const QObject scope;
        service()->requestContactAvatar(self_, size,
                                        Delegate<qint64, QByteArray>(const_cast<QObject*>(&scope),
                                                                     [&](qint64, QByteArray bytes) {
                                                                         got = bytes;
                                                                         answered = true;
                                                                     }));
        (void)QTest::qWaitFor([&] { return answered; }, twocores::kWait);
        return got;
    };
    for (const QSize& size : {service()->getBigAvatarSize(), service()->getSmallAvatarSize()}) {
        const QByteArray stored = avatar(size);
        QVERIFY(stored.startsWith("\x89PNG"));
        QCOMPARE(QImage::fromData(stored, "PNG").size(), QSize(400, 400).boundedTo(size));
    }
}

void TestContactDetailsPresenter::ownPictureGoesOutWithThePublish() {
    // As the profile editor saves: the picture, then the publish, and the editor closes.
    const QString path = dir_.filePath(QStringLiteral("green.jpg"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpeg(600, 600, QColor(30, 200, 60)));
    }
    auto* presenter = new ContactDetailsPresenter;
    presenter->setContactId(self_);
    presenter->updateContactAvatar(QUrl::fromLocalFile(path));
    presenter->requestPublishMyContact();
    delete presenter;

    // What the people who know anna are given is the new picture.
    const auto publishedCentre = [this] {
        const auto card = server_->standin.server.contacts().ownCard(
            transfertest::loginHashOf(twocores::kAnna));
        const QImage picture = card ? QImage::fromData(card->avatar) : QImage();
        return picture.isNull() ? QColor() : picture.pixelColor(picture.rect().center());
    };
    QTRY_VERIFY_WITH_TIMEOUT(publishedCentre().green() > 150 && publishedCentre().red() < 100,
                             twocores::kWait);
}

void TestContactDetailsPresenter::otherDevicesPublishKeepsTheBigPicture() {
    // Anna's other device, which hears of her pictures only through her card.
    PeerProcess other;
    QVERIFY(other.start(server_->standin.server.port(),
                        server_->standin.server.rootCertificatePem(), 30000));
    QCOMPARE(twocores::words(
                 other.ask("signin " + twocores::kAnna.toUtf8() + ' ' + twocores::kPassword, 30000))
                 .value(0),
             QByteArray("ok"));
    const QString path = dir_.filePath(QStringLiteral("blue.jpg"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(jpeg(600, 600, QColor(30, 60, 220)));
    }
    auto* presenter = new ContactDetailsPresenter;
    presenter->setContactId(self_);
    presenter->updateContactAvatar(QUrl::fromLocalFile(path));
    presenter->updateContactNameStrings(QStringLiteral("Anna Blue"), QString());
    presenter->requestPublishMyContact();
    delete presenter;
    const QByteArray annaHash = transfertest::loginHashOf(twocores::kAnna);
    const auto publishedPicture = [this, &annaHash] {
        const auto card = server_->standin.server.contacts().ownCard(annaHash);
        return card ? QImage::fromData(card->avatar) : QImage();
    };
    QTRY_VERIFY_WITH_TIMEOUT(
        publishedPicture().width() > 200 && publishedPicture().pixelColor(100, 100).blue() > 150,
        twocores::kWait);
    // The other device has taken the new card, then publishes a name of its own.
    QTRY_COMPARE_WITH_TIMEOUT(
        QByteArray::fromBase64(twocores::words(other.ask("contact " + annaHash.toHex())).value(3)),
        QByteArray("Anna Blue"), twocores::kWait);
    QCOMPARE(twocores::words(other.ask("publish Anna", 30000)).value(0), QByteArray("ok"));

    const QImage kept = publishedPicture();
    QCOMPARE(kept.width(), service()->getBigAvatarSize().width());
    QVERIFY(kept.pixelColor(100, 100).blue() > 150);
}

void TestContactDetailsPresenter::phoneShownButKeptOutOfDetails_data() {
    QTest::addColumn<bool>("own");
    QTest::addColumn<QString>("detailsPhone");
    QTest::newRow("another person") << false << QString();
    QTest::newRow("own contact") << true << "+15550100";
}

void TestContactDetailsPresenter::phoneShownButKeptOutOfDetails() {
    QFETCH(bool, own);
    const qint64 id = own ? self_ : bert_;
    ContactDetailsPresenter presenter;
    presenter.setContactId(id);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.ready(), twocores::kWait);
    // The presenter shares the repository's entity.
    const QSharedPointer<Contact> contact = contacts()->getContactById(id);
    const QString phoneBefore = contact->phoneNumber();
    contact->setPhoneNumber(QStringLiteral("+15550100"));
    QCOMPARE(presenter.phone(), QStringLiteral("+15550100"));
    QCOMPARE(presenter.credential(), QStringLiteral("+15550100"));
    QTEST(presenter.detailsInfo().value("phoneNumber").toString(), "detailsPhone");
    contact->setPhoneNumber(QString());
    QCOMPARE(presenter.credential(),
             contact->username().isEmpty() ? contact->email() : contact->username());
    QVERIFY(!presenter.credential().isEmpty());
    contact->setPhoneNumber(phoneBefore);
}

void TestContactDetailsPresenter::ownContactIsYou() {
    ContactDetailsPresenter presenter;
    presenter.setContactId(self_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.ready(), twocores::kWait);
    QCOMPARE(presenter.youOrDisplayName(), contacts()->getContactDisplayNameOrYou(self_));
    QCOMPARE(presenter.youOrDisplayName(), QStringLiteral("You"));
}

void TestContactDetailsPresenter::publishResultsReachEveryPresenter_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariantList>("published");
    QTest::newRow("ok") << 0 << QVariantList{true};
    QTest::newRow("pending") << 1 << QVariantList{};
    QTest::newRow("unknown error") << 2 << QVariantList{false};
    QTest::newRow("network error") << 3 << QVariantList{false};
}

void TestContactDetailsPresenter::publishResultsReachEveryPresenter() {
    QFETCH(int, result);
    QFETCH(QVariantList, published);
    ContactDetailsPresenter one;
    ContactDetailsPresenter other;
    QSignalSpy first(&one, &ContactDetailsPresenter::contactPublished);
    QSignalSpy second(&other, &ContactDetailsPresenter::contactPublished);
    emit service()->callbackPublishContactResult(CoreApi::PublishContactResult(result));
    for (QSignalSpy* spy : {&first, &second}) {
        QVariantList got;
        for (const QList<QVariant>& values : *spy) got << values.first();
        QCOMPARE(got, published);
    }
}

void TestContactDetailsPresenter::sameIdEmitsNothingAndZeroEmpties() {
    ContactDetailsPresenter presenter;
    presenter.setContactId(bert_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.ready(), twocores::kWait);
    SignalLog log(&presenter);
    presenter.setContactId(bert_);
    QCOMPARE(log.names, QStringList());

    presenter.setContactId(0);
    QCOMPARE(log.names, (Burst{"ready", "id"} + kBurst));
    QCOMPARE(qint64(presenter.contactId()), qint64(0));
    QVERIFY(!presenter.ready());
    QVERIFY(!presenter.contactIsBlocked());
    QVERIFY(!presenter.inContactListFlag());
    QVERIFY(presenter.avatarUrl().isEmpty());
    QVERIFY(presenter.displayName().isEmpty());
    QVERIFY(presenter.youOrDisplayName().isEmpty());
    QVERIFY(presenter.detailsInfo().isEmpty());
    QVERIFY(presenter.credential().isEmpty());
    QVERIFY(presenter.phone().isEmpty());
}

void TestContactDetailsPresenter::presenterList() {
    auto* list = new ContactDetailsPresenterList;
    QCOMPARE(list->ensurePresenterForId(0), nullptr);
    ContactDetailsPresenter* first = list->ensurePresenterForId(42);
    QVERIFY(first);
    QCOMPARE(list->ensurePresenterForId(42), first);
    QCOMPARE(first->parent(), list);
    QCOMPARE(list->getPresenterFor(7), nullptr);
    list->addPresenterFor(bert_);
    list->addPresenterFor(bert_);
    QCOMPARE(qint64(list->getPresenterFor(bert_)->contactId()), bert_);

    // QML children: one without an id or with an id already present is left out.
    QQmlListProperty<ContactDetailsPresenter> data = list->data();
    ContactDetailsPresenter stray;
    data.append(&data, &stray);
    ContactDetailsPresenter duplicate;
    duplicate.setContactId(42);
    data.append(&data, &duplicate);
    QCOMPARE(data.count(&data), 2);
    QCOMPARE(data.at(&data, 2), nullptr);

    QPointer<ContactDetailsPresenter> watched(first);
    data.clear(&data);
    QVERIFY(watched.isNull());
    QCOMPARE(data.count(&data), 0);
    QCOMPARE(list->getPresenterFor(42), nullptr);
    // A presenter made again after the clear goes with the list.
    watched = list->ensurePresenterForId(42);
    delete list;
    QVERIFY(watched.isNull());
}

QTEST_MAIN(TestContactDetailsPresenter)
#include "tst_contactdetailspresenter.moc"
