#include <QSignalSpy>
#include <QtTest>

#include "contactsfixture.h"
#include "logcapture.h"
#include "presenters/profilepresenter.h"
#include "services/accountservice.h"
#include "services/contactservice.h"
#include "services/coreservice.h"
#include "standin/standincontrol.h"

// The profile presenter over a real core signed in to the stand-in as anna. The steps run in
// order over one core.

namespace {

using nuvaro::standin::StandinControl;
using Type = ProfilePresenter::CredentialType;

const QString kInvalidCode = QStringLiteral("Invalid code. Try again.");
const QString kNewPassword = QStringLiteral("Plover-Basalt-4419");

// The six digits an authenticator shows for the secret now.
QString totp(const QString& secret, qint64 offsetSecs = 0) {
    return QString::number(StandinControl::totpCode(
                               secret.toLatin1(), QDateTime::currentSecsSinceEpoch() + offsetSecs))
        .rightJustified(6, '0');
}

// Six digits no authenticator shows for the secret around now.
QString wrongCode(const QString& secret) {
    QStringList shown;
    for (int step = -3; step <= 3; ++step) shown << totp(secret, step * 30);
    for (int candidate = 0;; ++candidate) {
        const QString code = QString::number(candidate).rightJustified(6, '0');
        if (!shown.contains(code)) return code;
    }
}

// Records the contact-derived change signals by short name, in order.
class SignalLog : public QObject {
public:
    explicit SignalLog(ProfilePresenter* p) {
        using P = ProfilePresenter;
        const auto note = [this](const char* name) { return [this, name] { names << name; }; };
        connect(p, &P::contactIdChanged, this, note("id"));
        connect(p, &P::displayNameChanged, this, note("name"));
        connect(p, &P::avatarUrlChanged, this, note("avatar"));
        connect(p, &P::phoneNumberChanged, this, note("phone"));
        connect(p, &P::credentialChanged, this, note("credential"));
        connect(p, &P::credentialTypeChanged, this, note("type"));
    }
    QStringList names;
};

}  // namespace

class TestProfilePresenter : public servicetest::ContactsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void credentialPrecedence_data();
    void credentialPrecedence();
    void otherContactsAndAccountStates();
    void ownRenameAfterTheCacheLetItGo();
    void ownContactIdZeroEmpties();
    void sameOnlineStatusOnce();
    void twoFactor();
    void passwordChange();

private:
    StandinControl& control() { return server_->standin.control(); }

    std::unique_ptr<testlog::LogCapture> log_;
    std::unique_ptr<ProfilePresenter> presenter_;
    qint64 self_ = 0;
};

void TestProfilePresenter::initTestCase() {
    makeCore();
    log_ = std::make_unique<testlog::LogCapture>();
    makeClient();
    QVERIFY(client_->initialize());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    onCoreThread([this] { self_ = core_->contactsModel_->getMyId(); });
    QVERIFY(self_ > 0);
    static_cast<ContactService*>(client_->contactService())->setSelfContactIdAvailable(true);
    QTRY_COMPARE_WITH_TIMEOUT(client_->contactService()->selfContactId(), self_, twocores::kWait);
    presenter_ = std::make_unique<ProfilePresenter>();
    QCOMPARE(qint64(presenter_->contactId()), self_);
    QCOMPARE(presenter_->connectionStatus(), ProfilePresenter::Online);
    QTRY_VERIFY_WITH_TIMEOUT(loaded(self_)->isLoaded(), twocores::kWait);
    QCOMPARE(presenter_->credentialType(), Type::Username);
    QCOMPARE(presenter_->credential(), twocores::kAnna);
}

void TestProfilePresenter::cleanupTestCase() {
    presenter_.reset();
    stopAll();
    log_.reset();
}

void TestProfilePresenter::credentialPrecedence_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("credential");
    QTest::newRow("all three") << "+15550100"
                               << "anna"
                               << "anna@mail.test" << int(Type::Phone) << "+15550100";
    QTest::newRow("no phone") << ""
                              << "anna"
                              << "anna@mail.test" << int(Type::Username) << "anna";
    QTest::newRow("e-mail only") << ""
                                 << ""
                                 << "anna@mail.test" << int(Type::Email) << "anna@mail.test";
    QTest::newRow("none") << ""
                          << ""
                          << "" << int(Type::Unknown) << "";
}

void TestProfilePresenter::credentialPrecedence() {
    QFETCH(QString, phone);
    QFETCH(QString, username);
    QFETCH(QString, email);
    // The presenter shares the repository's entity; the repository announces the change.
    const QSharedPointer<Contact> own = contacts()->getContactById(self_);
    const Contact saved = *own;
    own->setPhoneNumber(phone);
    own->setUsername(username);
    own->setEmail(email);
    SignalLog log(presenter_.get());
    emit contacts()->contactDataChanged(own);
    QCOMPARE(log.names, (QStringList{"name", "avatar", "phone", "credential", "type"}));
    QTEST(int(presenter_->credentialType()), "type");
    QTEST(presenter_->credential(), "credential");
    QCOMPARE(presenter_->phoneNumber(), phone);
    own->setPhoneNumber(saved.phoneNumber());
    own->setUsername(saved.username());
    own->setEmail(saved.email());
}

void TestProfilePresenter::otherContactsAndAccountStates() {
    SignalLog log(presenter_.get());
    emit contacts()->contactDataChanged(contacts()->getContactById(self_ + 1000));
    QCOMPARE(log.names, QStringList());
    // Any account state, changed or not.
    emit client_->accountService()->accountStateChanged(CoreApi::AccountStateResult::Ready);
    QCOMPARE(log.names, QStringList{"type"});
}

void TestProfilePresenter::ownRenameAfterTheCacheLetItGo() {
    // A thousand other contacts looked up push the own entry out of the repository's cache.
    for (qint64 id = 1; id <= 1000; ++id) contacts()->getContactById(self_ + 1000000 + id);
    setName(self_, QStringLiteral("Anna Later"));
    QTRY_COMPARE_WITH_TIMEOUT(presenter_->displayName(), QStringLiteral("Anna Later"),
                              twocores::kWait);
}

void TestProfilePresenter::ownContactIdZeroEmpties() {
    SignalLog log(presenter_.get());
    emit client_->contactService()->selfContactIdChanged(0);
    QCOMPARE(log.names, (QStringList{"id", "name", "avatar", "phone", "credential", "type"}));
    QCOMPARE(qint64(presenter_->contactId()), qint64(0));
    QVERIFY(presenter_->displayName().isEmpty());
    QVERIFY(presenter_->avatarUrl().isEmpty());
    QVERIFY(presenter_->credential().isEmpty());
    QVERIFY(presenter_->phoneNumber().isEmpty());
    QCOMPARE(presenter_->credentialType(), Type::Unknown);
    emit client_->contactService()->selfContactIdChanged(self_);
    QCOMPARE(presenter_->credential(), twocores::kAnna);
}

void TestProfilePresenter::sameOnlineStatusOnce() {
    QSignalSpy changed(presenter_.get(), &ProfilePresenter::connectionStatusChanged);
    CoreService* core = client_->coreService().get();
    emit core->callbackOnlineStatusChanged(CoreApi::OnlineStatus::Offline);
    emit core->callbackOnlineStatusChanged(CoreApi::OnlineStatus::Offline);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<ProfilePresenter::ConnectionStatus>(),
             ProfilePresenter::Offline);
    QCOMPARE(presenter_->connectionStatus(), ProfilePresenter::Offline);
    emit core->callbackOnlineStatusChanged(CoreApi::OnlineStatus::Online);
    QCOMPARE(changed.count(), 2);
}

void TestProfilePresenter::twoFactor() {
    presenter_->updateTwoFAEnabled();
    QSignalSpy keyed(presenter_.get(), &ProfilePresenter::twoFAKeyChanged);
    presenter_->requestNewTwoFAKey();
    QVERIFY(keyed.wait(twocores::kWait));
    const QString key = presenter_->twoFAKey();
    QVERIFY(!key.isEmpty());

    QSignalSpy errors(presenter_.get(), &ProfilePresenter::enableTwoFAError);
    presenter_->enableTwoFA(key, wrongCode(key));
    QVERIFY(errors.wait(twocores::kWait));
    QCOMPARE(errors.first().first().toString(), kInvalidCode);
    QVERIFY(!presenter_->twoFAEnabled());

    presenter_->enableTwoFA(key, totp(key));
    QTRY_VERIFY_WITH_TIMEOUT(presenter_->twoFAEnabled(), twocores::kWait);
    QCOMPARE(control().twoFactorSecret(twocores::kAnna), key.toLatin1());

    presenter_->disableTwoFA(totp(key));
    QTRY_VERIFY_WITH_TIMEOUT(!presenter_->twoFAEnabled(), twocores::kWait);
    QCOMPARE(errors.count(), 1);
}

void TestProfilePresenter::passwordChange() {
    using Result = ProfilePresenter::PasswordUpdateResult;
    QSignalSpy results(presenter_.get(), &ProfilePresenter::accountPasswordChangeResult);
    const QString password = QString::fromUtf8(twocores::kPassword);
    presenter_->changeAccountPassword(QStringLiteral("not the password"), kNewPassword);
    QVERIFY(results.wait(twocores::kWait));
    QCOMPARE(results.last().first().value<Result>(), ProfilePresenter::WrongOldPassword);
    presenter_->changeAccountPassword(password, kNewPassword);
    QVERIFY(results.wait(twocores::kWait));
    QCOMPARE(results.last().first().value<Result>(), ProfilePresenter::Ok);
    // A sign-in on another device takes only the new password.
    QVERIFY(
        peer_.start(server_->standin.server.port(), server_->standin.server.rootCertificatePem()));
    const QByteArray login = twocores::kAnna.toUtf8() + ' ';
    QVERIFY(twocores::words(peer_.ask("signin " + login + password.toUtf8(), 30000)).value(0) !=
            "ok");
    QCOMPARE(twocores::words(peer_.ask("signin " + login + kNewPassword.toUtf8(), 30000)).value(0),
             QByteArray("ok"));
}

QTEST_MAIN(TestProfilePresenter)
#include "tst_profilepresenter.moc"
