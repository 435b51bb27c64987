#include <QMutex>
#include <QRegularExpression>

#include "core/controllers/accountsgeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "standin/frontendcontacts.h"
#include "twocoresfixture.h"

// A core that registers through the accounts facade takes its login as its name and publishes
// it; the peer program finds the account under that name. Nothing secret reaches the log.

using namespace twocores;

namespace {

const QString kNora = QStringLiteral("nora_n");
const QString kNoraPassword = QStringLiteral("Zebra-Quartz-7731");

}  // namespace

class TestCoreProfile : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void aRegisteredNameIsPublishedAndFound();

private:
    std::unique_ptr<coretest::LogCapture> log_;
};

// This core starts with a new container and no account; the peer is bert.
void TestCoreProfile::initTestCase() {
    QVERIFY(hostFiles_.isValid());
    server_ = std::make_unique<transfertest::TransferStandin>();
    QVERIFY(server_->isReady());
    server_->addAccount(kBert, 0xB7);
    relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                 server_->service);
    startThisCore([this] {
        // After the core: it installs its own handler and area rules.
        log_ = std::make_unique<coretest::LogCapture>();
        QLoggingCategory::setFilterRules(QStringLiteral("c.*=true"));
    });
}

void TestCoreProfile::cleanupTestCase() {
    stopBoth();
    log_.reset();
}

void TestCoreProfile::aRegisteredNameIsPublishedAndFound() {
    registerThroughFacade(kNora, kNoraPassword);
    if (QTest::currentTestFailed()) return;
    const std::shared_ptr<CoreApi::AccountsGeneratedInterface> facade =
        core_->createAccountManager();

    // A new account gets the name its user types on the profile page, published as that page
    // does it; the core does not name it after its login behind the user's back.
    const QByteArray noraHash = transfertest::loginHashOf(kNora);
    const std::shared_ptr<CoreApi::ContactsGeneratedInterface> profile =
        core_->createContactsManager();
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            bool updated = false;
            onCoreThread([&] {
                updated = profile->updateContactNameStrings(core_->contactsModel_->getMyId(),
                                                            kNora, QString());
            });
            return updated;
        }(),
        30000);
    onCoreThread([&] { profile->requestPublishMyContactV2(); });
    QString name;
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            onCoreThread([&] {
                name.clear();
                core_->contactsModel_->getContactName(core_->contactsModel_->getMyId(), name);
            });
            return name;
        }(),
        kNora, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(server_->standin.server.contacts().ownCard(noraHash).has_value(),
                             30000);

    QVERIFY(
        peer_.start(server_->standin.server.port(), server_->standin.server.rootCertificatePem()));
    const QByteArrayList signedIn = words(peer_.ask("signin " + kBert.toUtf8() + ' ' + kPassword));
    QCOMPARE(signedIn.value(0), QByteArray("ok"));
    bertHash_ = QByteArray::fromHex(signedIn.value(3));
    const QByteArrayList found = words(peer_.ask("search " + kNora.toUtf8()));
    QVERIFY2(found.value(0) == "ok", found.join(' ') + peer_.errorOutput());
    QVERIFY(found.value(2).toLongLong() > 0);
    // Found: a person the peer did not know.
    QCOMPARE(found.value(3), QByteArray("1"));
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(found.value(4))), kNora);

    // Published again to its contacts, a new name reaches the peer's contact through the notice
    // the service writes for it.
    // The peer's account has a card of its own on the service.
    QByteArray bertCard;
    {
        QDataStream out(&bertCard, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << qint8(1) << QStringLiteral("Bert") << QString() << QByteArray() << qint8(1)
            << qint8(0) << kBert;
    }
    server_->standin.server.contacts().setOwnCard(bertHash_, {bertCard, QByteArray()}, {});
    ContactsModel* contacts = core_->contactsModel_.get();
    ThreadSpy searched(contacts, &ContactsModelInterface::callbackContactSearchResult);
    onCoreThread([&] { contacts->requestContactSearch(kBert, true); });
    QTRY_COMPARE_WITH_TIMEOUT(searched.count(), 1, kWait);
    QCOMPARE(qvariant_cast<CoreApi::SearchContactResult>(searched.at(0).at(1)),
             CoreApi::SearchContactResult::Found);
    ThreadSpy published(contacts, &ContactsModelInterface::callbackPublishContactResult);
    const QString newName = QStringLiteral("Nora Nordlys");
    onCoreThread([&] {
        const qint64 me = contacts->getMyId();
        contacts->updateContactNameStrings(me, newName, QString(), false);
        contacts->requestPublishContactV2(me);
    });
    QTRY_COMPARE_WITH_TIMEOUT(published.count(), 1, kWait);
    QCOMPARE(int(qvariant_cast<CoreApi::PublishContactResult>(published.at(0).at(0))), 0);
    const QByteArray contactLine = "contact " + noraHash.toHex();
    QTRY_COMPARE_WITH_TIMEOUT(
        QString::fromUtf8(QByteArray::fromBase64(words(peer_.ask(contactLine)).value(3))), newName,
        kWait);

    // An address book naming an account of the service: the service's count and the found
    // person's card, sent with the session, complete the import together.
    const QString fred = QStringLiteral("+79161234567");
    QCOMPARE(server_->standin.control().createAccount(fred, QStringLiteral("fred pass")),
             nuvaro::standin::ControlResult::Ok);
    ThreadSpy imported(contacts,
                        &ContactsModelInterface::callbackImportContactsFromAddressbookResult);
    bool sent = false;
    onCoreThread([&] {
        int count = 0;
        sent = contacts->sendImportContactsFromAddressbook(
            2,
            QStringLiteral("p1,") + fred +
                QStringLiteral(",+7 916 123-45-67,Fred,p2,+79990001122,x,Nobody"),
            &count);
    });
    QVERIFY(sent);
    QTRY_COMPARE_WITH_TIMEOUT(imported.count(), 1, kWait);
    QCOMPARE(imported.at(0).at(0).toBool(), true);
    QCOMPARE(imported.at(0).at(1).toLongLong(), 1LL);

    // Two-factor authentication on, with a code of the new secret.
    QString secret;
    onCoreThread([&] { secret = facade->getNew2FASecretKeyAndUrl().first; });
    QVERIFY(!secret.isEmpty());
    const QString code = nettest::totp(secret);
    QStringList answers;
    onCoreThread([&] {
        facade->setAccount2FAKey(
            secret, code, QString(),
            CoreApi::SetAccount2FAKeyDelegate(&facadeReceiver_, [&](CoreApi::Set2FAKeyResult r) {
                answers << "2fa " + QString::number(int(r));
            }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
    QCOMPARE(answers.last(), QStringLiteral("2fa 0"));
    QCOMPARE(facadeSignIns_, QStringList{"0"});

    const QString printed = log_->all();
    QVERIFY2(printed.contains("requestPublishContactV2"), "the log was not captured");
    QVERIFY(!printed.contains(kNoraPassword));
    QVERIFY(!printed.contains(secret, Qt::CaseInsensitive));
    QVERIFY2(!printed.contains(QRegularExpression("\\b" + code + "\\b")), qPrintable(code));
}

QTEST_GUILESS_MAIN(TestCoreProfile)
#include "tst_coreprofile.moc"
