/*
 * Drives one registration service from first contact to a finished account, and checks the
 * signals, busy flag and countdown it shows on the way. Qt Test runs the private slots in
 * declaration order, and they share one client, so each slot starts from the state the previous
 * one left. The first slots use a bare Probe. madeOnceAndReadFromQml then initializes the client
 * and connects answers_ to the real service, and later slots wait on and count what answers_
 * recorded. Slots that use answers_ clear it when done, because the next slot counts from zero.
 * secrets_ and codes_ fill up along the way for the log check at the end.
 */
#include <sys/resource.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QElapsedTimer>
#include <QtTest>
#include <csignal>

#include "clientfixture.h"
#include "core/api/registeruserwithphoneoremailtask.h"
#include "core/controllers/accountsgeneratedinterface.h"
#include "services/accountservice.h"
#include "services/registrationservice.h"
#include "standin/frontendcodes.h"
#include "standin/standincontrol.h"

// The wizard's service of the composition root over a real core and the stand-in, on the GUI
// thread: the busy flag and the code countdown, the container made and opened on activation,
// registration by phone number and by e-mail address down to the profile, login-name checks,
// sign-in with its refusals and with two-factor authentication, and requests without a running
// core. The steps run in order over one core, which is wiped between the accounts it holds.

using CoreApi::AccountStateResult;
using nuvaro::standin::StandinControl;

namespace {

const QString kPhone = QStringLiteral("+15550004321");
const QString kEmail = QStringLiteral("olga.lind@example.org");
const QString kWrongPassword = QStringLiteral("Not-The-Password-1");
// The tests compare error texts word for word, so rewording one in the service means changing it
// here as well.
const QString kNetworkError = QStringLiteral("Unable to connect to the server. Please try again.");
const QString kUnknownError = QStringLiteral("Unknown error");
// The front end's answer to a login while it is overloaded.
constexpr quint64 kServerBusy = 0x4000000500000031ull;
// phoneRegistration builds its expected steps from this constant and follows a change of it. The
// literal 60 that countdown() and madeOnceAndReadFromQml() expect of codeTimeoutConst does not.
constexpr int kInterval = RegisterUserWithPhoneOrEmailTask::kNewCodeIntervalSecs;

// The service with its busy flag and countdown in reach.
class Probe : public RegistrationService {
public:
    using RegistrationService::RegistrationService;
    using RegistrationService::setBusy;
    using RegistrationService::setCodeRequestTimeout;
};

}  // namespace

// Slot order matters here. The slots up to requestsWithoutCoreRaiseTheNetworkError need a client
// that is not initialized, failedCreationIsReported needs that no container exists yet,
// signInRefusals uses the account-free container that loginNames leaves open, and nothing after
// stoppedCoreRaisesTheNetworkErrorAtOnce may need a running core.
class TestRegistrationService : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void busyFlag();
    void countdown();
    void requestsWithoutCoreRaiseTheNetworkError();
    void madeOnceAndReadFromQml();
    void failedCreationIsReported();
    void activateCreatesAndOpensTheContainer();
    void phoneRegistration();
    void emailRegistration();
    void loginNames();
    void signInRefusals();
    void signInWithTwoFactor();
    void stoppedCoreRaisesTheNetworkErrorAtOnce();
    void nothingSecretLogged();

private:
    // The service outlives a wipe of the local data: the connections made once in
    // madeOnceAndReadFromQml still deliver its signals afterwards.
    RegistrationService* service() { return client_->registrationService(); }
    StandinControl& control() { return server_->standin.control(); }
    nuvaro::standin::FrontendServer& frontend() { return server_->standin.server; }
    // Every signal of the service noted under its own name.
    void watch(RegistrationService* s);
    // The argument is the number of earlier errors to skip, counted since answers_ was last
    // cleared.
    QStringList errors(int from = 0) const;
    // Waits for the next error and returns its text.
    QString nextError();
    // The argument is the number of requests since answers_ was last cleared, not since the
    // previous call, so it grows through a test.
    bool busyCleared(int requests);
    // The countdown started afresh when the request went: it ticks once a second meanwhile.
    bool countdownFresh(const QElapsedTimer& sinceRequest);
    // Wipes the local data (the core restarts); activate() makes and opens a new container.
    void wipe();
    void activateAndWaitOpened();
    // The composition root tells the contact service whether an account is there.
    int passwordLogins() const;
    // The profile page's name, once the own contact is known: the wizard is done, once.
    void completeProfile();

    QStringList secrets_;
    // Kept apart from secrets_ because a short run of digits may turn up by chance inside a longer
    // number; nothingSecretLogged looks for these as whole words.
    QStringList codes_;
};

// Makes the client but does not initialize it, since the first slots check how the service behaves
// before that.
void TestRegistrationService::initTestCase() {
    makeClient();
    // The phone number goes in with and without its leading plus, so a log line that prints the
    // digits alone is caught too.
    secrets_ << QString::fromUtf8(twocores::kPassword) << kWrongPassword << kPhone << kPhone.mid(1)
             << kEmail << ContainerService::defaultPassword();
}

void TestRegistrationService::cleanupTestCase() {
    stopClient();
}

// Qt Test calls this after each test slot, whether it passed or failed.
void TestRegistrationService::cleanup() {
    answers_.verify();
}

// The short names are the keys that waitFor, count, firsts and sequence take. This is called once,
// from madeOnceAndReadFromQml, so a later slot run by itself would have no signals to wait for.
void TestRegistrationService::watch(RegistrationService* s) {
    answers_.watch(s, &RegistrationService::errorOccurred, "error");
    answers_.watch(s, &RegistrationService::phoneAuthCodeRequested, "phoneCode");
    answers_.watch(s, &RegistrationService::emailAuthCodeRequested, "emailCode");
    answers_.watch(s, &RegistrationService::profileSetupRequired, "profile");
    answers_.watch(s, &RegistrationService::twoFARequested, "twoFA");
    answers_.watch(s, &RegistrationService::authorizationCompleted, "completed");
    answers_.watch(s, &RegistrationService::loginFree, "free");
    answers_.watch(s, &RegistrationService::loginTaken, "taken");
    answers_.watch(s, &RegistrationService::newCodeTimeoutChanged, "timeout");
    answers_.watch(s, &RegistrationService::canRequestNewCodeChanged, "canRequest");
    answers_.watch(s, &RegistrationService::busyChanged, "busy");
    answers_.watch(s, &RegistrationService::authCodeAcceptedChanged, "accepted");
}

// A map with a missing, extra or differently named key becomes "<bad map>", so a wrong shape fails
// the comparison of texts in the calling test.
QStringList TestRegistrationService::errors(int from) const {
    QStringList texts;
    for (const QVariantMap& details : answers_.firsts<QVariantMap>("error", from)) {
        // The one key the screens read.
        texts << (details.keys() == QStringList{"text"} ? details.value("text").toString()
                                                        : QStringLiteral("<bad map>"));
    }
    return texts;
}

// The count is taken on entry, so an error already recorded is not returned. With one error
// recorded it waits for the second and returns errors(1).value(0). It therefore suits requests
// answered through the event loop; an error raised inside the call itself has to be read with
// errors(). After a timeout it returns an empty string, which matches none of the expected texts.
QString TestRegistrationService::nextError() {
    const int before = answers_.count("error");
    if (!answers_.waitFor("error", before + 1)) return QString();
    return errors(before).value(0);
}

// Each request sets busy and its answer clears it: true, false per request, and false now.
bool TestRegistrationService::busyCleared(int requests) {
    // For two requests the list is true, false, true, false. The wait accepts more changes than
    // that, but the comparison at the end is exact, so a repeated or surplus change fails.
    QList<bool> expected;
    for (int i = 0; i < requests; ++i) expected << true << false;
    const bool cleared = QTest::qWaitFor(
        [&] { return answers_.count("busy") >= 2 * requests && !service()->busy(); }, 30000);
    return cleared && answers_.firsts<bool>("busy") == expected;
}

// The timer must have been started before the request, so that it never shows less time than the
// countdown has run. The added 1 makes up for the rounding down: after 2500 ms ticks is 3, and
// values from kInterval - 3 to kInterval pass. A countdown left over from an earlier request falls
// below that range once it is older than the tolerance.
bool TestRegistrationService::countdownFresh(const QElapsedTimer& sinceRequest) {
    const int left = service()->newCodeTimeout();
    const qint64 ticks = sinceRequest.elapsed() / 1000 + 1;
    if (left <= kInterval && left >= kInterval - ticks) return true;
    qWarning() << "countdown at" << left << "after" << sinceRequest.elapsed() << "ms";
    return false;
}

// A failed check in here returns from this helper alone, so callers must test
// QTest::currentTestFailed() before going on. They also clear answers_ afterwards, to drop the
// signals that the restart and the new container set off.
void TestRegistrationService::wipe() {
    const std::shared_ptr<CoreService> core = client_->coreService();
    // Connected before the container is deleted, so the restart cannot be missed.
    QSignalSpy started(core.get(), &CoreService::coreStarted);
    core->deleteContainer();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 60000);
    activateAndWaitOpened();
}

void TestRegistrationService::activateAndWaitOpened() {
    service()->activate();
    QTRY_VERIFY_WITH_TIMEOUT(client_->containerService()->isContainerOpened(), 60000);
}

// Counts logins sent with a password and leaves other forms out. Callers take the number before a
// step and compare the difference, because logins of earlier slots are in the list too.
int TestRegistrationService::passwordLogins() const {
    int count = 0;
    for (const nuvaro::standin::LoginRequest& login : server_->standin.server.logins()) {
        if (login.form == nuvaro::standin::LoginRequest::Form::Password) ++count;
    }
    return count;
}

// Expects that no "completed" has been recorded since the last clear. As with wipe(), a failure
// ends just this helper, and the caller has to check for it.
void TestRegistrationService::completeProfile() {
    QVERIFY(
        QTest::qWaitFor([&] { return client_->contactService()->selfContactId() != 0; }, 30000));
    service()->submitProfile(QStringLiteral("Olga Lind"), QUrl());
    QVERIFY(answers_.waitFor("completed", 1));
    // Gives a second completion time to arrive, so that the count below would show it.
    settle();
    QCOMPARE(answers_.count("completed"), 1);
    QCOMPARE(client_->accountService()->accountState(), AccountStateResult::Ready);
}

// ---- Without a core ----------------------------------------------------------------------------

void TestRegistrationService::busyFlag() {
    Probe probe;
    QSignalSpy busy(&probe, &RegistrationService::busyChanged);
    QVERIFY(!probe.busy());
    probe.setBusy(true);
    // log_ holds everything printed so far, so this check relies on no earlier slot having set
    // busy twice to the same value.
    QVERIFY(!log_->all().contains("Incoherent busy change!"));
    // The same value again is logged and still told.
    probe.setBusy(true);
    QVERIFY(log_->all().contains("RegistrationService::setBusy Incoherent busy change!"));
    probe.setBusy(false);
    // True, true and false: the repeated value was told as well. That is why busyCleared() can
    // notice a request that sets busy twice.
    QCOMPARE(busy.count(), 3);
    QCOMPARE(busy.at(1).at(0).toBool(), true);
    QCOMPARE(busy.at(2).at(0).toBool(), false);
    QVERIFY(!probe.busy());

    QSignalSpy error(&probe, &RegistrationService::errorOccurred);
    probe.raiseError(QStringLiteral("Some text"));
    QCOMPARE(error.count(), 1);
    QCOMPARE(error.at(0).at(0).toMap(), (QVariantMap{{"text", "Some text"}}));
}

void TestRegistrationService::countdown() {
    Probe probe;
    // A timeout of -1 means no countdown, a positive value is the seconds left, and 0 means it has
    // run out. A new code is allowed at 0 and forbidden at -1.
    QCOMPARE(probe.newCodeTimeout(), -1);
    QCOMPARE(probe.codeTimeoutConst(), 60);
    QVERIFY(!probe.canRequestNewCode());
    QVERIFY(!probe.findChild<QTimer*>());
    QSignalSpy timeout(&probe, &RegistrationService::newCodeTimeoutChanged);
    QSignalSpy allowed(&probe, &RegistrationService::canRequestNewCodeChanged);

    // This is the value it already has, so nothing is told and no timer is made.
    probe.setCodeRequestTimeout(-1);
    QCOMPARE(timeout.count(), 0);
    QVERIFY(!probe.findChild<QTimer*>());

    probe.setCodeRequestTimeout(2);
    QTimer* timer = probe.findChild<QTimer*>();
    QVERIFY(timer);
    QVERIFY(timer->isActive());
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(timer->interval(), 1000);
    // The starting value is told at once, before the first tick. Permission was already refused
    // and stays so, hence no signal for it.
    QCOMPARE(timeout.count(), 1);
    QCOMPARE(allowed.count(), 0);
    probe.setCodeRequestTimeout(2);
    QCOMPARE(timeout.count(), 1);

    // Runs down by itself and stops at 0, where a new code is allowed.
    QVERIFY(QTest::qWaitFor([&] { return probe.newCodeTimeout() == 0; }, 10000));
    // The three signals carry 2, 1 and 0; setting 2 a second time added none.
    QCOMPARE(timeout.count(), 3);
    QCOMPARE(timeout.at(1).at(0).toInt(), 1);
    QCOMPARE(timeout.at(2).at(0).toInt(), 0);
    QVERIFY(probe.canRequestNewCode());
    QCOMPARE(allowed.count(), 1);
    QVERIFY(!timer->isActive());

    // No interval: the timer stops and a new code is forbidden.
    probe.setCodeRequestTimeout(5);
    QVERIFY(timer->isActive());
    QVERIFY(!probe.canRequestNewCode());
    probe.setCodeRequestTimeout(-1);
    QVERIFY(!timer->isActive());
    QVERIFY(!probe.canRequestNewCode());
    // The first change came when the countdown reached 0, the second when 5 was set. Going on to
    // -1 adds none, as a new code was already forbidden.
    QCOMPARE(allowed.count(), 2);

    // stop() deletes the timer; the next change makes a new one.
    probe.stop();
    // The pointer in timer dangles from here on, so the next timer has to be looked up afresh.
    QVERIFY(!probe.findChild<QTimer*>());
    // Called again with no timer left, which stop() has to cope with.
    probe.stop();
    probe.setCodeRequestTimeout(4);
    QTimer* again = probe.findChild<QTimer*>();
    QVERIFY(again);
    QVERIFY(again->isActive());
}

// Neither the client's account service nor a running core is there yet: every request that
// would set busy raises the network error at once and leaves busy alone.
void TestRegistrationService::requestsWithoutCoreRaiseTheNetworkError() {
    QVERIFY(!client_->accountService());
    Probe probe;
    // At 0 a new code is allowed. Otherwise the two requests for a new code would be turned down
    // because of the countdown and raise no error, as phoneRegistration shows.
    probe.setCodeRequestTimeout(0);
    QSignalSpy busy(&probe, &RegistrationService::busyChanged);
    QSignalSpy error(&probe, &RegistrationService::errorOccurred);
    // The loop below expects exactly one error from each entry, raised before the call returns,
    // since no events are processed in between.
    const QList<std::function<void()>> requests = {
        [&] { probe.signIn(twocores::kAnna, kWrongPassword); },
        [&] { probe.signUp(QStringLiteral("nora_n"), kWrongPassword); },
        [&] { probe.submitPhoneNumber(kPhone); },
        [&] { probe.submitPhoneCode(QStringLiteral("123456")); },
        [&] { probe.submitEmail(kEmail); },
        [&] { probe.submitEmailCode(QStringLiteral("123456")); },
        [&] { probe.checkUsername(QStringLiteral("freshname")); },
        [&] { QVERIFY(!probe.requestNewPhoneCode()); },
        [&] { QVERIFY(!probe.requestNewEmailCode()); },
    };
    for (int i = 0; i < requests.size(); ++i) {
        requests.at(i)();
        QCOMPARE(error.count(), i + 1);
        QCOMPARE(error.last().at(0).toMap().value("text").toString(), kNetworkError);
    }
    // Neither is answered nor sets busy.
    probe.submitTwoFACode(QStringLiteral("123456"));
    probe.submitProfile(QStringLiteral("Olga Lind"), QUrl());
    // Delivers anything queued, so that a late error or busy change would show in the counts
    // below.
    QCoreApplication::processEvents();
    QCOMPARE(error.count(), requests.size());
    QCOMPARE(busy.count(), 0);
    QVERIFY(!probe.busy());
}

// ---- The composition root's service over the core ----------------------------------------------

void TestRegistrationService::madeOnceAndReadFromQml() {
    QVERIFY(client_->initialize());
    QVERIFY(api_->isCoreStarted());
    RegistrationService* s = service();
    QVERIFY(s);
    QCOMPARE(service(), s);
    QCOMPARE(s->parent(), client_.get());
    // These connections stay for the slots that follow.
    watch(s);
    answers_.watch(client_->accountService(), &AccountService::accountStateChanged, "state");
    followOwnContact();

    QQmlEngine engine;
    qmlRegisterSingletonType<RegistrationService>(
        "com.desktop.project", 1, 0, "RegistrationService",
        [](QQmlEngine*, QJSEngine*) -> QObject* {
            RegistrationService* service = Client::self_->registrationService();
            // Without this the QML engine would own the object the callback returns and delete it
            // along with itself, although the client is its parent.
            QQmlEngine::setObjectOwnership(service, QQmlEngine::CppOwnership);
            return service;
        });
    QQmlComponent component(&engine);
    // Component.onCompleted runs when the whole object has been built, so the Connections handler
    // already listens when raiseError is called. The signal goes out and comes back within
    // create(), and the properties can be read right after it.
    component.setData(R"(
        import QtQml 2.15
        import com.desktop.project 1.0
        QtObject {
            property int timeout: RegistrationService.newCodeTimeout
            property int timeoutConst: RegistrationService.codeTimeoutConst
            property bool canRequest: RegistrationService.canRequestNewCode
            property bool busy: RegistrationService.busy
            property bool accepted: RegistrationService.authCodeAccepted
            property string shown
            property var connections: Connections {
                target: RegistrationService
                function onErrorOccurred(errorDetails) { shown = errorDetails.text }
            }
            Component.onCompleted: RegistrationService.raiseError("From QML")
        })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("timeout").toInt(), -1);
    QCOMPARE(object->property("timeoutConst").toInt(), 60);
    QCOMPARE(object->property("canRequest").toBool(), false);
    QCOMPARE(object->property("busy").toBool(), false);
    QCOMPARE(object->property("accepted").toBool(), false);
    QCOMPARE(object->property("shown").toString(), QStringLiteral("From QML"));
    QCOMPARE(errors(), QStringList{"From QML"});
    object.reset();
    // The engine leaves the application's object alone.
    QCOMPARE(service(), s);
    answers_.clear();
}

// The container file is made whole at once; a file-size limit below it makes the creation fail
// (the signal the limit raises is ignored, so the write fails instead of the process).
void TestRegistrationService::failedCreationIsReported() {
    // The creation is tried only when no container exists, so this has to hold before the limit is
    // lowered.
    QCOMPARE(client_->containerService()->getContainerState(), 0);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lowered = saved;
    // Lowers the soft limit alone. The hard limit stays, which lets the process raise the soft one
    // again afterwards without extra rights.
    lowered.rlim_cur = 8 * 1024 * 1024;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    service()->activate();
    // The outcome is stored instead of checked here, because a failing QVERIFY would return with
    // the limit and the signal handler still changed.
    const bool told = answers_.waitFor("error", 1, 60000);
    // The limit is lifted before the old handler returns, so no write can meet the limit with the
    // signal's default action in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(told);
    settle();
    QCOMPARE(errors(), QStringList{kUnknownError});
    // Either code is accepted for the failed write; both reach the user as the same unknown error.
    QVERIFY(
        QRegularExpression("RegistrationService::onContainerCreated (NotEnoughtSpace|UnknownError)")
            .match(log_->all())
            .hasMatch());
    QVERIFY(!client_->containerService()->isContainerExists());
    QCOMPARE(answers_.count("busy"), 0);
    answers_.clear();
}

void TestRegistrationService::activateCreatesAndOpensTheContainer() {
    // Counted beforehand because the log covers the whole run; the checks below look for exactly
    // one more.
    const int created = log_->all().count("RegistrationService::onContainerCreated Success");
    // The wizard gets the focus twice while the container is being made: one container.
    service()->activate();
    service()->activate();
    QTRY_VERIFY_WITH_TIMEOUT(client_->containerService()->isContainerOpened(), 60000);
    QVERIFY(
        client_->containerService()->isContainerPasswordValid(ContainerService::defaultPassword()));
    // The opened container makes the account service read the state again.
    QVERIFY(answers_.waitFor("state", 1));
    settle();
    QCOMPARE(client_->accountService()->accountState(), AccountStateResult::NoAccountPresent);
    QCOMPARE(log_->all().count("RegistrationService::onContainerCreated Success"), created + 1);
    // Logged by the service once the container's answer reaches it, which may come after the
    // state it set off.
    QTRY_VERIFY(log_->all().contains("RegistrationService::onContainerOpened Ok"));

    // An existing container only replays the account state, which needs nothing here.
    service()->activate();
    settle();
    QCOMPARE(log_->all().count("RegistrationService::onContainerCreated Success"), created + 1);
    // An empty sequence means that none of these signals came during the whole slot, including the
    // activation of the existing container.
    QCOMPARE(answers_.sequence({"error", "profile", "completed", "busy"}), QStringList());
    answers_.clear();
}

void TestRegistrationService::phoneRegistration() {
    RegistrationService* s = service();
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    s->submitPhoneNumber(kPhone);
    // Busy is set inside the call, before any answer can arrive.
    QVERIFY(s->busy());
    QVERIFY(answers_.waitFor("phoneCode", 1));
    QVERIFY(busyCleared(1));
    QVERIFY(countdownFresh(sinceRequest));
    QVERIFY(!s->canRequestNewCode());
    const QByteArray first = control().registrationCode(kPhone);
    QVERIFY(!first.isEmpty());

    // No new code during the countdown.
    QVERIFY(!s->requestNewPhoneCode());
    QVERIFY(!s->busy());
    settle();
    // The refusal happens in the service: no repeat command reached the server.
    QVERIFY(frontend().receivedCommands(nuvaro::standin::cmd::kRepeatCode).isEmpty());
    QCOMPARE(control().registrationCode(kPhone), first);

    // One step down per tick to 0, where a new code becomes allowed and the ticks stop.
    QVERIFY(QTest::qWaitFor([&] { return s->newCodeTimeout() == 0; }, 120000));
    // The list has kInterval + 1 entries, from the full interval down to 0 inclusive. The wait
    // above runs in real time and gives up after 120 seconds, so a longer interval would need a
    // longer limit.
    QList<int> steps;
    for (int left = kInterval; left >= 0; --left) steps << left;
    QCOMPARE(answers_.firsts<int>("timeout"), steps);
    QCOMPARE(answers_.count("canRequest"), 1);
    QVERIFY(s->canRequestNewCode());
    QTimer* timer = s->findChild<QTimer*>();
    QVERIFY(timer);
    QVERIFY(!timer->isActive());

    // A number the core refuses leaves the countdown as it is.
    s->submitPhoneNumber(QStringLiteral("+12"));
    QCOMPARE(nextError(), QStringLiteral("Invalid phone number format"));
    QVERIFY(busyCleared(2));
    QCOMPARE(s->newCodeTimeout(), 0);
    QVERIFY(s->canRequestNewCode());
    // No new timeout signal came, so the refused number did not even restart the countdown.
    // emailRegistration shows the other outcome for a refused address.
    QCOMPARE(answers_.count("timeout"), steps.size());

    // Restarted before the request, as countdownFresh() requires.
    sinceRequest.restart();
    QVERIFY(s->requestNewPhoneCode());
    QVERIFY(s->busy());
    QVERIFY(busyCleared(3));
    QVERIFY(countdownFresh(sinceRequest));
    QVERIFY(!s->canRequestNewCode());
    QCOMPARE(frontend().receivedCommands(nuvaro::standin::cmd::kRepeatCode).size(), 1);
    const QString code = QString::fromLatin1(control().registrationCode(kPhone));
    QVERIFY(!code.isEmpty());
    codes_ << code;

    // One digit too many, so it cannot equal the real code whatever that is.
    s->submitPhoneCode(code + "0");
    QCOMPARE(nextError(), QStringLiteral("Invalid verification code"));
    QVERIFY(busyCleared(4));
    QVERIFY(!s->authCodeAccepted());

    s->submitPhoneCode(code);
    QVERIFY(answers_.waitFor("accepted", 1));
    QVERIFY(busyCleared(5));
    QVERIFY(s->authCodeAccepted());
    QVERIFY(answers_.waitFor("profile", 1));
    QCOMPARE(client_->accountService()->accountState(), AccountStateResult::NeedSetUserName);

    // The wizard, given the focus again, is sent to the profile at once.
    const int asked = answers_.count("profile");
    // The count is compared without waiting, so activate() has to emit the signal before it
    // returns.
    s->activate();
    QCOMPARE(answers_.count("profile"), asked + 1);

    completeProfile();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(answers_.firsts<bool>("accepted"), QList<bool>{true});
    // The complete list in order: the two refusals provoked above and nothing else.
    QCOMPARE(errors(), (QStringList{"Invalid phone number format", "Invalid verification code"}));
    QCOMPARE(answers_.count("twoFA"), 0);
    answers_.clear();
}

void TestRegistrationService::emailRegistration() {
    wipe();
    if (QTest::currentTestFailed()) return;
    answers_.clear();
    RegistrationService* s = service();

    // A code that expires at once.
    control().setRegisterSessionTimes(0, 900);
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    s->submitEmail(kEmail);
    QVERIFY(answers_.waitFor("emailCode", 1));
    QVERIFY(busyCleared(1));
    // phoneRegistration left this flag true, so this shows that it has been reset for the new
    // registration.
    QVERIFY(!s->authCodeAccepted());
    QVERIFY(countdownFresh(sinceRequest));
    const QString expired = QString::fromLatin1(control().registrationCode(kEmail));
    QVERIFY(!expired.isEmpty());
    codes_ << expired;
    s->submitEmailCode(expired);
    QCOMPARE(nextError(), QStringLiteral("The code is expired, please request a new one"));
    QVERIFY(busyCleared(2));
    QVERIFY(!s->authCodeAccepted());

    // An address the core refuses stops the countdown and forbids a new code.
    s->submitEmail(QStringLiteral("no-at-sign"));
    QCOMPARE(nextError(), QStringLiteral("Wrong email format"));
    QVERIFY(busyCleared(3));
    // Back to "no countdown", unlike a refused phone number, which leaves the value where it was.
    QCOMPARE(s->newCodeTimeout(), -1);
    QVERIFY(!s->canRequestNewCode());
    // The timer object is still there and merely stopped; just stop() deletes it.
    QVERIFY(!s->findChild<QTimer*>()->isActive());
    QVERIFY(!s->requestNewEmailCode());

    // A first value above 0 keeps the next code valid long enough to be submitted.
    control().setRegisterSessionTimes(180, 900);
    sinceRequest.restart();
    s->submitEmail(kEmail);
    // The second since the slot began; the refused address produced none.
    QVERIFY(answers_.waitFor("emailCode", 2));
    QVERIFY(busyCleared(4));
    QVERIFY(countdownFresh(sinceRequest));
    const QString code = QString::fromLatin1(control().registrationCode(kEmail));
    QVERIFY(!code.isEmpty());
    codes_ << code;
    s->submitEmailCode(code);
    QVERIFY(answers_.waitFor("profile", 1));
    QVERIFY(busyCleared(5));
    QVERIFY(s->authCodeAccepted());

    completeProfile();
    if (QTest::currentTestFailed()) return;
    QVERIFY(control().hasAccount(kEmail));
    QCOMPARE(errors(),
             (QStringList{"The code is expired, please request a new one", "Wrong email format"}));
    QCOMPARE(answers_.count("phoneCode"), 0);
    answers_.clear();
}

// Leaves an open container without an account behind, and signInRefusals goes on with it without
// another wipe.
void TestRegistrationService::loginNames() {
    wipe();
    if (QTest::currentTestFailed()) return;
    answers_.clear();
    RegistrationService* s = service();
    s->checkUsername(QStringLiteral("freshname"));
    QVERIFY(s->busy());
    QVERIFY(answers_.waitFor("free", 1));
    QVERIFY(busyCleared(1));
    s->checkUsername(twocores::kAnna);
    QVERIFY(answers_.waitFor("taken", 1));
    QVERIFY(busyCleared(2));
    settle();
    // The sequence keeps the order of arrival across the three names, so it also shows that each
    // check got one answer and no error.
    QCOMPARE(answers_.sequence({"free", "taken", "error"}), (QStringList{"free", "taken"}));
    answers_.clear();
}

void TestRegistrationService::signInRefusals() {
    RegistrationService* s = service();
    const int logins = passwordLogins();
    s->signIn(twocores::kAnna, kWrongPassword);
    QVERIFY(s->busy());
    // Ignored while the first is under way: nothing sent, nothing told.
    s->signIn(QStringLiteral("bert"), QString::fromUtf8(twocores::kPassword));
    QCOMPARE(nextError(), QStringLiteral("Wrong password. Try again."));
    QVERIFY(busyCleared(1));
    settle();
    // Just one login reached the server, so the second sign-in was dropped and not queued behind
    // the first.
    QCOMPARE(passwordLogins(), logins + 1);

    s->signIn(QStringLiteral("nobody_here"), kWrongPassword);
    QCOMPARE(nextError(), QStringLiteral("Invalid login"));
    QVERIFY(busyCleared(2));

    frontend().forceLoginResult(kServerBusy);
    s->signIn(twocores::kAnna, kWrongPassword);
    // The text is kept and the forced result removed before the comparison, so that a failure here
    // cannot leave the server refusing the logins of later slots.
    const QString busyServer = nextError();
    frontend().clearForcedLoginResult();
    QCOMPARE(busyServer, kNetworkError);
    QVERIFY(busyCleared(3));
    settle();
    QCOMPARE(errors().size(), 3);
    QCOMPARE(answers_.sequence({"twoFA", "completed"}), QStringList());
    answers_.clear();
}

void TestRegistrationService::signInWithTwoFactor() {
    const QByteArray secret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";
    secrets_ << QString::fromLatin1(secret);
    QCOMPARE(control().setTwoFactorSecret(twocores::kAnna, secret),
             nuvaro::standin::ControlResult::Ok);
    wipe();
    if (QTest::currentTestFailed()) return;
    answers_.clear();
    RegistrationService* s = service();
    // Gives the code valid the given number of seconds from now, padded to six digits: 4217
    // becomes "004217".
    const auto totp = [&](qint64 offset) {
        return QString::number(
                   StandinControl::totpCode(secret, QDateTime::currentSecsSinceEpoch() + offset))
            .rightJustified(6, '0');
    };

    s->signIn(twocores::kAnna, QString::fromUtf8(twocores::kPassword));
    QVERIFY(answers_.waitFor("twoFA", 1));
    QVERIFY(busyCleared(1));

    QStringList shown;
    // Collects the codes of seven 30-second steps, from 90 seconds ago to 90 seconds ahead, so the
    // wrong code stays wrong even if the clock moves on to the next step meanwhile.
    for (int step = -3; step <= 3; ++step) shown << totp(step * 30);
    QString wrong;
    // Takes the lowest number that is not among them. Seven codes can rule out at most seven
    // candidates, so it ends by the eighth.
    for (int candidate = 0; wrong.isEmpty(); ++candidate) {
        const QString code = QString::number(candidate).rightJustified(6, '0');
        if (!shown.contains(code)) wrong = code;
    }
    // Neither tests nor sets busy.
    s->submitTwoFACode(wrong);
    QCOMPARE(nextError(), QStringLiteral("Invalid code. Try again."));

    // Computed right before it is sent, because it is valid for a short time only.
    const QString code = totp(0);
    codes_ << code;
    s->submitTwoFACode(code);
    QVERIFY(answers_.waitFor("completed", 1));
    settle();
    QCOMPARE(answers_.count("completed"), 1);
    // Both changes belong to the sign-in, whose busy state ended when the second factor was asked
    // for. The two submitted codes added none.
    QCOMPARE(answers_.count("busy"), 2);
    QCOMPARE(errors(), QStringList{"Invalid code. Try again."});
    QCOMPARE(control().setTwoFactorSecret(twocores::kAnna, QByteArray()),
             nuvaro::standin::ControlResult::Ok);
    answers_.clear();
}

void TestRegistrationService::stoppedCoreRaisesTheNetworkErrorAtOnce() {
    client_->coreService()->stopCore(answers_.delegate<CoreApi::OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", 1));
    QVERIFY(!client_->getAccountManager());
    settle();
    // Drops what stopping the core set off, so that the counts below belong to the sign-in alone.
    answers_.clear();
    const int logins = passwordLogins();
    RegistrationService* s = service();
    s->signIn(twocores::kAnna, QString::fromUtf8(twocores::kPassword));
    // Read without waiting: the error has to be there when signIn() returns.
    QCOMPARE(errors(), QStringList{kNetworkError});
    QVERIFY(!s->busy());
    // Leaves time for a login that was sent after all to reach the server and be counted.
    settle();
    QCOMPARE(answers_.count("busy"), 0);
    QCOMPARE(passwordLogins(), logins);
    answers_.clear();
}

// Has to stay the last slot, since it searches the log of all the slots before it.
void TestRegistrationService::nothingSecretLogged() {
    const QString printed = log_->all();
    // Proves that the service's output is in the log; with an empty log the checks below would
    // pass without having tested anything.
    QVERIFY2(printed.contains("RegistrationService::signIn anna"),
             "the service's log was not captured");
    // Found anywhere in the log, in any letter case, even as part of a longer word.
    for (const QString& secret : qAsConst(secrets_)) {
        QVERIFY2(!printed.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
    }
    // The word boundaries let a code such as 123456 match in "code 123456" but not within
    // 91234567, which might be a time or an id.
    for (const QString& code : qAsConst(codes_)) {
        QVERIFY2(!printed.contains(QRegularExpression("\\b" + code + "\\b")), qPrintable(code));
    }
}

// Runs with a QCoreApplication and needs no display; its event processing still drives the timers
// and queued answers the tests wait for.
QTEST_GUILESS_MAIN(TestRegistrationService)
#include "tst_registrationservice.moc"
