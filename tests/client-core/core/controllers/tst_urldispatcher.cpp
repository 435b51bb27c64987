// The URL dispatcher over the real contacts model on real storages in an encrypted container;
// the account and device models are fakes that record what reaches them.

#include <QSignalSpy>
#include <QtTest>

#include "../models/contactsmodeltestsupport.h"
#include "core/controllers/urldispatcher.h"
#include "core/models/accountsmodelinterface.h"
#include "core/models/devicemodelinterface.h"
#include "stderrcapture.h"

using CoreApi::AccountStateResult;
using Auth = CoreApi::UrlDispatcher::AuthDispatchResult;

namespace {

class View : public contactstest::FakeAccount {
public:
    bool isRegistered() override { return registered; }
    QString currentCredOrigin() override { return origin; }
    bool registered = false;
    QString origin;
};

// Records the two authorisation calls; everything else does nothing.
class AuthAccountsModel : public AccountsModelInterface {
public:
    explicit AuthAccountsModel(std::shared_ptr<View> view)
        : AccountsModelInterface(true), view_(std::move(view)) {}

    AccountStateResult getAccountState() override { return state; }
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModelInternalInterface()
        override {
        return view_;
    }
    bool authorizeFAMUser(QString username, QString access, QString refresh, QString sid,
                          qint64 contactId, CoreApi::DeviceIdent ident) override {
        calls << QStringLiteral("authorize %1 %2 %3 %4 %5 %6")
                     .arg(username, access, refresh, sid)
                     .arg(contactId)
                     .arg(ident.deviceHash);
        return accept;
    }
    void successfullRepeatFAMAuth(QString username, QString access, QString refresh) override {
        calls << QStringLiteral("repeat %1 %2 %3").arg(username, access, refresh);
    }

    utility::optional<ConfirmationParams> getConfirmationParams() override { return {}; }
    void checkLogin(QString, CoreApi::DeviceIdent) override {}
    void requestSignIn(qint64, QString, QString, CoreApi::DeviceIdent) override {}
    void requestNewAccountWithPhone(qint64, QString, CoreApi::DeviceIdent) override {}
    void requestNewAccountWithLogin(qint64, QString, QString, CoreApi::DeviceIdent) override {}
    void requestNewAccountWithEmail(qint64, QString, CoreApi::DeviceIdent) override {}
    void requestNewAccountWithLoginWithoutCaptcha(qint64, QString, QString,
                                                  CoreApi::DeviceIdent) override {}
    void verifyCaptchaCode(QString) override {}
    void verifyConfirmationPhoneCode(QString) override {}
    void verifyConfirmationEmailCode(QString) override {}
    void disconnectFromServer() override {}
    void requestNewCaptcha() override {}
    void requestNewPhoneVerificationCode() override {}
    void requestNewEmailVerificationCode() override {}
    void processAutologin() override {}
    void setAccountNamePublished() override {}
    void requestRenewKeyPairs() override {}
    void simulateCertificatesWillExpired() override {}
    QPair<QString, QString> getNew2FASecretKeyAndUrl() override { return {}; }
    void setAccount2FAKey(QString, QString, QString) override {}
    void submit2FAValidationCode(QString) override {}
    void twoFAEnabled() override {}
    void requestChangeLoginPassword(QString, QString) override {}
    QByteArray exportKeysAndChatsHorizonsIntoEncryptedData(QString) override { return {}; }
    CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray, QString) override {
        return CoreApi::KeysImportResult::InternalError;
    }

    AccountStateResult state = AccountStateResult::NoAccountPresent;
    bool accept = false;
    QStringList calls;

private:
    std::shared_ptr<View> view_;
};

class FixedDeviceModel : public CoreApi::DeviceModelInterface {
public:
    FixedDeviceModel() : DeviceModelInterface(false) {}
    void requestDeviceList(DeviceListCallback) override {}
    void requestRemoveDevice(quint64, DeviceRemoveCallback) override {}
    void requestUpdateDeviceName(const QString&, UpdateDeviceNameCallback) override {}
    CoreApi::DeviceIdent createCurrentDeviceIdent() override {
        CoreApi::DeviceIdent ident;
        ident.deviceHash = 4242;
        return ident;
    }
};

struct Rig {
    Rig()
        : view(std::make_shared<View>()),
          accounts(std::make_shared<AuthAccountsModel>(view)),
          devices(std::make_shared<FixedDeviceModel>()),
          dispatcher(std::make_shared<CoreApi::UrlDispatcher>(nullptr, accounts, contacts.model,
                                                              devices)) {
        ready = contacts.ready && contacts.start() && accounts->initialize() &&
                devices->initialize() && dispatcher->initialize();
    }
    ~Rig() { dispatcher->deinitialize(); }

    int contactCount() {
        return contacts.encryptedScalar(QStringLiteral("SELECT COUNT(*) FROM Contacts")).toInt();
    }
    // The contact of a login name, 0 when none.
    qint64 contactOf(const QString& login) {
        ContactIdHashConverterInterface::ContactByHashQuery query;
        query.hash = contactstest::hashOf(login);
        const auto id = contacts.model->getIdQuery(query);
        return id ? *id : 0;
    }

    contactstest::Rig contacts;
    std::shared_ptr<View> view;
    std::shared_ptr<AuthAccountsModel> accounts;
    std::shared_ptr<FixedDeviceModel> devices;
    std::shared_ptr<CoreApi::UrlDispatcher> dispatcher;
    bool ready = false;
};

QUrl authUrl(const QString& query) {
    return QUrl(QStringLiteral("nuvaro://auth?") + query);
}

const QString kComplete = QStringLiteral("access=A1&refresh=R1&sid=S1&username=Alice");

}  // namespace

class TstUrlDispatcher : public QObject {
    Q_OBJECT
private slots:
    void dispatchUrlAnswersEmptyObjectOnce_data();
    void dispatchUrlAnswersEmptyObjectOnce();
    void dispatchUrlFollowsTheReceiver();
    void initialisationNeedsTheAccountModel();
    void authorisation_data();
    void authorisation();
    void contactThatCannotBeHidden_data();
    void contactThatCannotBeHidden();
};

void TstUrlDispatcher::dispatchUrlAnswersEmptyObjectOnce_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << QString();
    QTest::newRow("internal") << QStringLiteral("nuvaro://opench/42?nvr_msg_id=7");
    QTest::newRow("web") << QStringLiteral("https://example.com/page?q=1");
    QTest::newRow("malformed") << QStringLiteral("::://%%zz");
}

void TstUrlDispatcher::dispatchUrlAnswersEmptyObjectOnce() {
    QFETCH(QString, url);
    Rig rig;
    QVERIFY(rig.ready);
    QCOMPARE(rig.dispatcher->getExternalAuthUrl(), QString());

    QList<QPair<int, QByteArray>> answers;
    CoreApi::DispatchUrlDelegate delegate(
        DirectDelivery, [&answers](CoreApi::DispatchUrlResult result, const QByteArray& json) {
            answers << qMakePair(int(result), json);
        });
    rig.dispatcher->dispatchUrl(url, delegate);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().first, 0);
    QCOMPARE(answers.first().second, QByteArray("{}"));
    QVERIFY(rig.accounts->calls.isEmpty());
}

void TstUrlDispatcher::dispatchUrlFollowsTheReceiver() {
    Rig rig;
    QVERIFY(rig.ready);
    QObject receiver;
    int answered = 0;
    rig.dispatcher->dispatchUrl(
        QStringLiteral("nuvaro://message/1"),
        CoreApi::DispatchUrlDelegate(&receiver,
                                     [&answered](CoreApi::DispatchUrlResult, const QByteArray&) {
                                         ++answered;
                                     }));
    // Posted to the receiver's thread, not run at once.
    QCOMPARE(answered, 0);
    QTRY_COMPARE(answered, 1);

    // A receiver gone before delivery gets nothing.
    auto gone = std::make_unique<QObject>();
    rig.dispatcher->dispatchUrl(
        QString(), CoreApi::DispatchUrlDelegate(
                       gone.get(), [&answered](CoreApi::DispatchUrlResult, const QByteArray&) {
                           ++answered;
                       }));
    gone.reset();
    QTest::qWait(50);
    QCOMPARE(answered, 1);
}

void TstUrlDispatcher::initialisationNeedsTheAccountModel() {
    contactstest::Rig contacts;
    QVERIFY(contacts.ready && contacts.start());
    auto view = std::make_shared<View>();
    auto accounts = std::make_shared<AuthAccountsModel>(view);

    CoreApi::UrlDispatcher missing(nullptr, nullptr, contacts.model, nullptr);
    {
        StderrCapture capture;
        QVERIFY(!missing.initialize());
        QVERIFY(capture.text().contains("has not been created"));
    }
    CoreApi::UrlDispatcher early(nullptr, accounts, contacts.model, nullptr);
    {
        StderrCapture capture;
        QVERIFY(!early.initialize());
        QVERIFY(capture.text().contains("has not been initialized"));
    }
    QVERIFY(accounts->initialize());
    QVERIFY(early.initialize());
}

void TstUrlDispatcher::authorisation_data() {
    QTest::addColumn<bool>("registered");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("expected");
    // The calls that reach the account model; "<id>" stands for the new contact.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("contactAdded");

    QTest::newRow("registered, own user")
        << true << 3 << false << kComplete << int(Auth::Ignored)
        << QStringList{QStringLiteral("repeat Alice A1 R1")} << false;
    QTest::newRow("registered, another user")
        << true << 3 << false << QString(kComplete).replace(QLatin1String("Alice"), QLatin1String("Mallory"))
        << int(Auth::Ignored) << QStringList() << false;
    QTest::newRow("registered, no items")
        << true << 3 << false << QString() << int(Auth::Ignored) << QStringList() << false;
    QTest::newRow("repeat in process, items missing")
        << false << 4 << false << QStringLiteral("access=A1") << int(Auth::AlreadyInProcess)
        << QStringList() << false;
    QTest::newRow("no sid") << false << 0 << false
                            << QStringLiteral("access=A1&refresh=R1&username=Alice")
                            << int(Auth::InvalidInputParams) << QStringList() << false;
    QTest::newRow("empty access") << false << 0 << false
                                  << QStringLiteral("access=&refresh=R1&sid=S1&username=Alice")
                                  << int(Auth::InvalidInputParams) << QStringList() << false;
    QTest::newRow("refused") << false << 0 << false << kComplete << int(Auth::DecryptionError)
                             << QStringList{QStringLiteral("authorize Alice A1 R1 S1 <id> 4242")}
                             << true;
    QTest::newRow("accepted, decoded items")
        << false << 0 << true << QStringLiteral("access=A%201&refresh=R1&sid=S1&username=Alice")
        << int(Auth::OK) << QStringList{QStringLiteral("authorize Alice A 1 R1 S1 <id> 4242")}
        << true;
}

void TstUrlDispatcher::authorisation() {
    QFETCH(bool, registered);
    QFETCH(int, state);
    QFETCH(bool, accept);
    QFETCH(QString, query);
    QFETCH(int, expected);
    QFETCH(QStringList, calls);
    QFETCH(bool, contactAdded);
    Rig rig;
    QVERIFY(rig.ready);
    rig.view->registered = registered;
    rig.view->origin = QStringLiteral("alice");
    rig.accounts->state = AccountStateResult(state);
    rig.accounts->accept = accept;
    const int before = rig.contactCount();

    QCOMPARE(int(rig.dispatcher->dispatchUserAuthorization(authUrl(query))), expected);

    const qint64 added = rig.contactOf(QStringLiteral("Alice"));
    QCOMPARE(rig.contactCount(), before + (contactAdded ? 1 : 0));
    QCOMPARE(added != 0, contactAdded);
    if (contactAdded) {
        bool hidden = false;
        QCOMPARE(rig.contacts.model->isContactHidden(added, hidden), 0);
        QVERIFY(hidden);
    }
    calls.replaceInStrings(QStringLiteral("<id>"), QString::number(added));
    QCOMPARE(rig.accounts->calls, calls);
}

void TstUrlDispatcher::contactThatCannotBeHidden_data() {
    QTest::addColumn<bool>("existing");
    QTest::newRow("added by the call") << false;
    QTest::newRow("there before") << true;
}

void TstUrlDispatcher::contactThatCannotBeHidden() {
    QFETCH(bool, existing);
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 before = existing ? rig.contacts.addLogin(QStringLiteral("alice")) : 0;
    const int count = rig.contactCount();
    // The storage refuses to hide anyone.
    QVERIFY(rig.contacts.sql(QStringLiteral(
        "CREATE TRIGGER refuseHiding BEFORE UPDATE OF hiddenInContactList ON Contacts "
        "WHEN (NEW.hiddenInContactList & 1) = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END")));

    QCOMPARE(rig.dispatcher->dispatchUserAuthorization(authUrl(kComplete)), Auth::LocalDBError);
    QCOMPARE(rig.contactCount(), count);
    QCOMPARE(rig.contactOf(QStringLiteral("Alice")), before);
    QVERIFY(rig.accounts->calls.isEmpty());
}

QTEST_GUILESS_MAIN(TstUrlDispatcher)
#include "tst_urldispatcher.moc"
