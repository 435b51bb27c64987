/*
 * Carries account requests from the GUI thread to the core's accounts facade and brings the
 * answers back as delegates or signals. A request travels one of two ways: invokeByName queues a
 * facade slot found by its name, and onFacadeThread queues a lambda that is handed the facade.
 * Both fetch the facade anew for each call and report a refused call through checkInvoked. Between
 * start and stop the facade's own signals are forwarded as well, and the account state reaches
 * setAccountState both from there and from updateAccountState. The idle flag is separate, driven
 * by user actions, focus and one timer.
 */
#include "services/accountservice.h"

#include <QLoggingCategory>
#include <QTimer>

#include "client.h"
#include "core/controllers/serviceinfogeneratedinterface.h"

Q_LOGGING_CATEGORY(lcAccountService, "app.accountService")

namespace {

// The time without any user action, 3 seconds, after which the user counts as idle.
constexpr int kIdleTimeoutMs = 3000;

}  // namespace

AccountService::AccountService(QObject* parent)
    : IClientService(parent), idleTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("AccountService"));
    // One shot is enough: after it fires the user stays idle until the next action starts the
    // timer again.
    idleTimer_->setSingleShot(true);
    idleTimer_->setInterval(kIdleTimeoutMs);
    connect(idleTimer_, &QTimer::timeout, this, &AccountService::onUserIdleTimerFire);

    // A queued invocation by name finds the facade's slot only through the type names that its
    // signature spells; a name missing here drops the call without a word.
    qRegisterMetaType<CoreApi::AccountStateResult>("CoreApi::AccountStateResult");
    // A new request sent through invokeByName needs its delegate type registered here, spelled
    // exactly as in its Q_ARG. Requests sent through onFacadeThread do not depend on this list,
    // because their arguments travel inside the lambda.
    qRegisterMetaType<CoreApi::NewAccountWithPhoneResultDelegate>(
        "CoreApi::NewAccountWithPhoneResultDelegate");
    qRegisterMetaType<CoreApi::PhoneCodeVerificationResultDelegateV2>(
        "CoreApi::PhoneCodeVerificationResultDelegateV2");
    qRegisterMetaType<CoreApi::CheckLoginResultDelegate>("CoreApi::CheckLoginResultDelegate");
    qRegisterMetaType<CoreApi::NewAccountWithLoginResultDelegate>(
        "CoreApi::NewAccountWithLoginResultDelegate");
    qRegisterMetaType<CoreApi::NewAccountWithEmailResultDelegate>(
        "CoreApi::NewAccountWithEmailResultDelegate");
    qRegisterMetaType<CoreApi::EmailCodeVerificationResultDelegateV2>(
        "CoreApi::EmailCodeVerificationResultDelegateV2");
    qRegisterMetaType<CoreApi::SignInResultDelegate>("CoreApi::SignInResultDelegate");
    qRegisterMetaType<CoreApi::CaptchaVerificationResultDelegate>(
        "CoreApi::CaptchaVerificationResultDelegate");
    qRegisterMetaType<CoreApi::ResendCodeDelegate>("CoreApi::ResendCodeDelegate");
    qRegisterMetaType<CoreApi::ResendCaptchaDelegate>("CoreApi::ResendCaptchaDelegate");
    qRegisterMetaType<CoreApi::DisconnectFromServerResultDelegate>(
        "CoreApi::DisconnectFromServerResultDelegate");
}

AccountService::~AccountService() {
    // A virtual call in a destructor runs this class's own stop. The timer is still alive at this
    // point, since QObject deletes its children later.
    stop();
}

std::shared_ptr<AccountService::Facade> AccountService::facade() const {
    // The returned pointer shares ownership, so a caller that holds it keeps the facade alive
    // while using it. Callers must test it for null.
    return Client::self_ ? Client::self_->getAccountManager() : nullptr;
}

void AccountService::invokeByName(const char* slot, QGenericArgument a0, QGenericArgument a1,
                                  QGenericArgument a2) {
    // The facade is held only while the call is being queued. If it is destroyed before the slot
    // runs, Qt discards the queued call and the delegate stays silent; onFacadeThread differs in
    // this. The compiler checks neither the slot name nor the argument types, so a mismatch shows
    // up only as the warning in the log.
    if (const std::shared_ptr<Facade> accounts = facade()) {
        checkInvoked(slot, QMetaObject::invokeMethod(accounts.get(), slot, Qt::QueuedConnection, a0,
                                                     a1, a2));
    }
}

void AccountService::checkInvoked(const char* slot, bool invoked) const {
    // True means only that the call was queued, not that it has run. The log gets the operation's
    // name and never the arguments, which can be passwords or codes.
    if (!invoked) {
        qCWarning(lcAccountService).noquote()
            << "AccountService::" + QLatin1String(slot) << "the accounts facade did not take it";
    }
}

void AccountService::onFacadeThread(const char* operation, std::function<void(Facade&)> call) {
    const std::shared_ptr<Facade> accounts = facade();
    if (!accounts) {
        return;
    }
    // The facade pointer given first selects the thread. The captured shared pointer keeps the
    // facade alive until the call has run, so the last reference may be released on that thread.
    const bool queued = QMetaObject::invokeMethod(
        accounts.get(), [accounts, call = std::move(call)]() { call(*accounts); },
        Qt::QueuedConnection);
    checkInvoked(operation, queued);
}

// ---- Lifecycle ---------------------------------------------------------------------------------

void AccountService::start() {
    // A second start would otherwise add a second copy of every connection.
    stop();
    // The facade's signals go to this object, so Qt delivers them on its thread. Starting without
    // a running core connects nothing and is not retried; start has to be called again once the
    // core runs. The current state is not fetched here, only later changes are heard.
    if (const std::shared_ptr<Facade> accounts = facade()) {
        facadeConnections_ << connect(accounts.get(), &Facade::callbackCurrentAccountStateChanged,
                                      this, &AccountService::setAccountState);
        facadeConnections_ << connect(accounts.get(), &Facade::callbackCertificatesUpdated, this,
                                      &AccountService::certificatesUpdated);
        facadeConnections_ << connect(accounts.get(), &Facade::callbackServiceReachableChanged,
                                      this, &AccountService::serviceReachableChanged);
    }
    // Device deletion comes from a different facade, tested on its own so that either one can be
    // missing without losing the other's signals.
    const std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> info =
        Client::self_ ? Client::self_->getServiceInfoManager() : nullptr;
    if (info) {
        facadeConnections_ << connect(
            info.get(), &CoreApi::ServiceInfoGeneratedInterface::callbackDeviceDeletedByUser, this,
            &AccountService::deviceDeletedByUser);
    }
}

// The connections are kept rather than looked up again: the facades are gone once the core has
// stopped, and a later start must not find the old ones still in place.
void AccountService::stop() {
    // Disconnecting a connection whose sender is already destroyed does nothing, so the order in
    // which the core and this service stop does not matter here.
    for (const QMetaObject::Connection& connection : qAsConst(facadeConnections_)) {
        disconnect(connection);
    }
    facadeConnections_.clear();
    // Only the countdown ends. The idle flag and the last account state keep their values, and no
    // signal is sent.
    idleTimer_->stop();
}

// ---- Requests ----------------------------------------------------------------------------------

void AccountService::requestSignIn(QString username, QString password,
                                   CoreApi::SignInResultDelegate delegate) {
    invokeByName("requestSignIn", Q_ARG(QString, username), Q_ARG(QString, password),
                 Q_ARG(CoreApi::SignInResultDelegate, delegate));
}

void AccountService::requestSignUp(
    QString username, QString password,
    CoreApi::NewAccountWithLoginWithoutCaptchaResultDelegate delegate) {
    // This delegate type is not among those registered in the constructor, so the request goes as
    // a lambda; sending it by name would first need the registration. The lambda copies its
    // arguments, because it runs after this method has returned.
    onFacadeThread("requestSignUp", [username, password, delegate](Facade& accounts) {
        accounts.requestNewAccountWithLoginWithoutCaptcha(username, password, delegate);
    });
}

void AccountService::checkUsername(QString username, CoreApi::CheckLoginResultDelegate delegate) {
    onFacadeThread("checkUsername", [username, delegate](Facade& accounts) {
        accounts.checkLogin(username, delegate);
    });
}

void AccountService::requestNewAccountWithPhone(
    QString phoneNumber, CoreApi::NewAccountWithPhoneResultDelegate delegate) {
    invokeByName("requestNewAccountWithPhone", Q_ARG(QString, phoneNumber),
                 Q_ARG(CoreApi::NewAccountWithPhoneResultDelegate, delegate));
}

void AccountService::verifyConfirmationPhoneCode(
    QString code, CoreApi::PhoneCodeVerificationResultDelegateV2 delegate) {
    // The facade's method has another name than this one, so the name passed here serves only the
    // log.
    onFacadeThread("verifyConfirmationPhoneCode", [code, delegate](Facade& accounts) {
        accounts.verifyConfirmationPhoneCodeV2(code, delegate);
    });
}

void AccountService::requestNewPhoneCode(CoreApi::ResendCodeDelegate delegate) {
    invokeByName("requestNewPhoneCode", Q_ARG(CoreApi::ResendCodeDelegate, delegate));
}

void AccountService::requestNewAccountWithEmail(
    QString emailAddress, CoreApi::NewAccountWithEmailResultDelegate delegate) {
    invokeByName("requestNewAccountWithEmail", Q_ARG(QString, emailAddress),
                 Q_ARG(CoreApi::NewAccountWithEmailResultDelegate, delegate));
}

void AccountService::verifyConfirmationEmailCode(
    QString confirmationCode, CoreApi::EmailCodeVerificationResultDelegateV2 delegate) {
    onFacadeThread("verifyConfirmationEmailCode", [confirmationCode, delegate](Facade& accounts) {
        accounts.verifyConfirmationEmailCodeV2(confirmationCode, delegate);
    });
}

void AccountService::requestNewEmailCode(CoreApi::ResendCodeDelegate delegate) {
    invokeByName("requestNewEmailCode", Q_ARG(CoreApi::ResendCodeDelegate, delegate));
}

void AccountService::requestNewAccountWithLogin(
    QString login, QString password, CoreApi::NewAccountWithLoginResultDelegate delegate) {
    invokeByName("requestNewAccountWithLogin", Q_ARG(QString, login), Q_ARG(QString, password),
                 Q_ARG(CoreApi::NewAccountWithLoginResultDelegate, delegate));
}

void AccountService::verifyCaptchaCode(QString captchaCode,
                                       CoreApi::CaptchaVerificationResultDelegate delegate) {
    invokeByName("verifyCaptchaCode", Q_ARG(QString, captchaCode),
                 Q_ARG(CoreApi::CaptchaVerificationResultDelegate, delegate));
}

void AccountService::requestNewCaptcha(CoreApi::ResendCaptchaDelegate delegate) {
    invokeByName("requestNewCaptcha", Q_ARG(CoreApi::ResendCaptchaDelegate, delegate));
}

void AccountService::disconnectFromServer(CoreApi::DisconnectFromServerResultDelegate delegate) {
    invokeByName("disconnectFromServer",
                 Q_ARG(CoreApi::DisconnectFromServerResultDelegate, delegate));
}

void AccountService::changeAccountPassword(QString currentPassword, QString newPassword,
                                           CoreApi::ChangeLoginPasswordResultDelegate delegate) {
    // Sent as a lambda for the same reason as requestSignUp: its delegate type is not registered.
    onFacadeThread("changeAccountPassword",
                   [currentPassword, newPassword, delegate](Facade& accounts) {
                       accounts.changeLoginPassword(currentPassword, newPassword, delegate);
                   });
}

void AccountService::simulateCertificateExpired() {
    onFacadeThread("simulateCertificateExpired",
                   [](Facade& accounts) { accounts.simulateDisconnectAndCertificateExpired(); });
}

// ---- Two-factor authentication -----------------------------------------------------------------

void AccountService::updateTwoFAEnabled() {
    const CoreApi::TwoFAEnabledDelegate answer(this, [this](CoreApi::TwoFAEnabledResult result) {
        // Every result other than Enabled is announced as false, so a receiver cannot tell
        // "switched off" from a failed query.
        emit twoFAEnabled(result == CoreApi::TwoFAEnabledResult::Enabled);
    });
    onFacadeThread("updateTwoFAEnabled",
                   [answer](Facade& accounts) { accounts.requestTwoFAEnabled(answer); });
}

// The key is read on the facade's thread and announced from the GUI thread, so that receivers of
// any connection kind get it there. Neither the key nor the address is kept or logged.
void AccountService::requestNewTwoFAKey() {
    const Delegate<QString> announce(this, [this](QString key) { emit newTwoFAKey(key); });
    onFacadeThread("requestNewTwoFAKey", [announce](Facade& accounts) {
        // Only the first part of the pair, the key, is passed on.
        announce.callOnce(accounts.getNew2FASecretKeyAndUrl().first);
    });
}

void AccountService::enableTwoFA(QString key, QString code) {
    // The key must not be empty, because switchTwoFA takes an empty key as the order to switch
    // off.
    switchTwoFA(key, code);
}

void AccountService::disableTwoFA(QString code) {
    switchTwoFA(QString(), code);
}

void AccountService::switchTwoFA(QString key, QString code) {
    const CoreApi::SetAccount2FAKeyDelegate answer(this, &AccountService::onSetAccountTwoFAResult);
    onFacadeThread("switchTwoFA", [key, code, answer](Facade& accounts) {
        // The code's position tells the facade which key it proves. Enabling key K with 123456
        // sends (K, 123456, empty), and disabling with 123456 sends (empty, empty, 123456).
        if (key.isEmpty()) {
            // Switching off is proven by a code of the key in force.
            accounts.setAccount2FAKey(QString(), QString(), code, answer);
        } else {
            accounts.setAccount2FAKey(key, code, QString(), answer);
        }
    });
}

void AccountService::onSetAccountTwoFAResult(CoreApi::Set2FAKeyResult result) {
    switch (result) {
        case CoreApi::Set2FAKeyResult::Ok:
            // Success does not say whether the key was set or removed, so the facade is asked
            // again, and twoFAEnabled then carries the new status.
            updateTwoFAEnabled();
            return;
        // One handler serves both directions: a wrong code while switching off also arrives as
        // enableTwoFAError.
        case CoreApi::Set2FAKeyResult::NewKeyVerificationCodeNotMatch:
        case CoreApi::Set2FAKeyResult::OldKeyVerificationCodeNotMatch:
            emit enableTwoFAError(tr("Invalid code. Try again."));
            return;
        default:
            emit enableTwoFAError(tr("Internal error."));
            return;
    }
}

void AccountService::submitTwoFACode(QString code) {
    const CoreApi::TwoFAValidationCodeCheckDelegate answer(
        this, [this](CoreApi::TwoFAValidationCodeCheckResult result) {
            // The answer is matched by number: 0 accepts, 1 and 3 have their own texts, and any
            // other value, 2 included, is reported as unknown.
            switch (static_cast<int>(result)) {
                case 0:
                    emit twoFACodeAccepted();
                    return;
                case 1:
                    emit twoFACodeError(tr("Invalid code. Try again."));
                    return;
                case 3:
                    emit twoFACodeError(tr("Network error."));
                    return;
                default:
                    emit twoFACodeError(tr("Unknown error."));
                    return;
            }
        });
    onFacadeThread("submitTwoFACode", [code, answer](Facade& accounts) {
        accounts.submit2FAValidationCode(code, answer);
    });
}

// ---- Account state -----------------------------------------------------------------------------

void AccountService::scheduleAccountStateUpdate() {
    // Returns at once, and the update runs later from this object's event loop. Until the answer
    // is back, accountState() still gives the old state.
    QMetaObject::invokeMethod(this, &AccountService::updateAccountState, Qt::QueuedConnection);
}

void AccountService::updateAccountState() {
    // The state is read on the facade's thread and the delegate brings it back to setAccountState.
    // Without a running core nothing comes back and the last known state stays.
    const Delegate<CoreApi::AccountStateResult> back(this, &AccountService::setAccountState);
    onFacadeThread("updateAccountState",
                   [back](Facade& accounts) { back.callOnce(accounts.getAccountState()); });
}

void AccountService::setAccountState(CoreApi::AccountStateResult state) {
    qCDebug(lcAccountService) << "AccountService::setAccountState" << state;
    // Stored before the signal, so a receiver that calls accountState() sees the new value. There
    // is no comparison, so the same state can be announced twice in a row.
    accountState_ = state;
    emit accountStateChanged(state);
}

// ---- Idleness ----------------------------------------------------------------------------------

void AccountService::onUserLastActionTimeChanged(qint64 time) {
    Q_UNUSED(time);
    // The time passed in is ignored, and the countdown begins when the call arrives. Starting a
    // running timer restarts it: actions at 0 and 2 seconds make the user idle at 5 seconds, not
    // at 3.
    setUserIdle(false);
    idleTimer_->start();
}

void AccountService::onUserFocusLost() {
    // Losing focus counts as idle immediately, without the 3 seconds. The countdown is then
    // pointless, and only the next action ends the idleness.
    setUserIdle(true);
    idleTimer_->stop();
}

void AccountService::onUserIdleTimerFire() {
    setUserIdle(true);
}

void AccountService::setUserIdle(bool idle) {
    // Each action passes through here, so this test keeps a burst of them from sending more than
    // one signal. After a focus loss, the first action announces false and the following ones stay
    // silent.
    if (userIdle_ == idle) {
        return;
    }
    userIdle_ = idle;
    emit userIdleChanged(idle);
}
