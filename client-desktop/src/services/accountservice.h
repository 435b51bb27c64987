#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <functional>
#include <memory>

#include "core/controllers/accountsgeneratedinterface.h"
#include "services/iclientservice.h"

class QTimer;

// The application's handle on the core's accounts facade: the last account state the core told,
// sign-in, registration, confirmation codes, login names, the password and two-factor
// authentication carried to the facade's thread, the two-factor answers turned into signals with
// ready texts, and whether the user is idle. Lives on the GUI thread; every answer and signal
// reaches it there. The facade comes from Client::self_ at each call: without a running core a
// request is dropped and its delegate never called.
class AccountService : public IClientService {
    Q_OBJECT
public:
    explicit AccountService(QObject* parent = nullptr);
    ~AccountService() override;

    CoreApi::AccountStateResult accountState() const { return accountState_; }
    bool userIsIdle() const { return userIdle_; }

signals:
    void accountStateChanged(CoreApi::AccountStateResult state);
    void userIdleChanged(bool idle);
    void certificatesUpdated();
    void newTwoFAKey(QString key);
    void enableTwoFAError(QString error);
    void twoFACodeAccepted();
    void twoFACodeError(QString error);
    void twoFAEnabled(bool enabled);
    void deviceDeletedByUser();
    void serviceReachableChanged(bool reachable);

public slots:
    void start() override;
    void stop() override;

    void requestSignIn(QString username, QString password, CoreApi::SignInResultDelegate delegate);
    void requestSignUp(QString username, QString password,
                       CoreApi::NewAccountWithLoginWithoutCaptchaResultDelegate delegate);
    void checkUsername(QString username, CoreApi::CheckLoginResultDelegate delegate);
    void requestNewAccountWithPhone(QString phoneNumber,
                                    CoreApi::NewAccountWithPhoneResultDelegate delegate);
    void verifyConfirmationPhoneCode(QString code,
                                     CoreApi::PhoneCodeVerificationResultDelegateV2 delegate);
    void requestNewPhoneCode(CoreApi::ResendCodeDelegate delegate);
    void requestNewAccountWithEmail(QString emailAddress,
                                    CoreApi::NewAccountWithEmailResultDelegate delegate);
    void verifyConfirmationEmailCode(QString confirmationCode,
                                     CoreApi::EmailCodeVerificationResultDelegateV2 delegate);
    void requestNewEmailCode(CoreApi::ResendCodeDelegate delegate);
    void requestNewAccountWithLogin(QString login, QString password,
                                    CoreApi::NewAccountWithLoginResultDelegate delegate);
    void verifyCaptchaCode(QString captchaCode,
                           CoreApi::CaptchaVerificationResultDelegate delegate);
    void requestNewCaptcha(CoreApi::ResendCaptchaDelegate delegate);
    void disconnectFromServer(CoreApi::DisconnectFromServerResultDelegate delegate);
    void changeAccountPassword(QString currentPassword, QString newPassword,
                               CoreApi::ChangeLoginPasswordResultDelegate delegate);
    void simulateCertificateExpired();

    void updateTwoFAEnabled();
    void requestNewTwoFAKey();
    void enableTwoFA(QString key, QString code);
    void disableTwoFA(QString code);
    void submitTwoFACode(QString code);

    void scheduleAccountStateUpdate();
    void onUserFocusLost();
    void onUserLastActionTimeChanged(qint64 time);

protected slots:
    void updateAccountState();
    void setAccountState(CoreApi::AccountStateResult state);
    void setUserIdle(bool idle);
    void onUserIdleTimerFire();
    void onSetAccountTwoFAResult(CoreApi::Set2FAKeyResult result);
    void switchTwoFA(QString key, QString code);

private:
    using Facade = CoreApi::AccountsGeneratedInterface;

    // Empty while the core is not running.
    std::shared_ptr<Facade> facade() const;
    // A queued call of the facade's slot of that name; the arguments are copied into the call.
    void invokeByName(const char* slot, QGenericArgument a0,
                      QGenericArgument a1 = QGenericArgument(),
                      QGenericArgument a2 = QGenericArgument());
    // A call the facade did not take is dropped; the log tells which.
    void checkInvoked(const char* slot, bool invoked) const;
    // Runs call with the facade on the facade's thread; the facade is held until it has run.
    void onFacadeThread(const char* operation, std::function<void(Facade&)> call);

    CoreApi::AccountStateResult accountState_ = CoreApi::AccountStateResult::NoAccountPresent;
    bool userIdle_ = false;
    QTimer* idleTimer_ = nullptr;
    QList<QMetaObject::Connection> facadeConnections_;
};
