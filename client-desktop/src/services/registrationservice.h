#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include "services/iclientservice.h"

class AccountService;
class QTimer;
template <typename... Args>
class Delegate;

namespace CoreApi {
enum class AccountSignInType : int;
enum class AccountStateResult : int;
enum class CheckLoginResult : int;
enum class CodeVerificationResult : int;
enum class ContainerCreationResult : int;
enum class NewAccountResult : int;
enum class OpResult : int;
enum class OpenContainerResult : int;
enum class SignInResult : int;
}  // namespace CoreApi

// The logic of the registration and sign-in wizard and of the re-authorisation dialog: one
// operation per step, carried to the account, container or contact service of Client::self_,
// whether a request is under way, the countdown until a new confirmation code may be asked for,
// and every failure turned into a ready text. Lives on the GUI thread; the answers come back to
// it there.
class RegistrationService : public IClientService {
    Q_OBJECT
    Q_PROPERTY(int newCodeTimeout READ newCodeTimeout NOTIFY newCodeTimeoutChanged)
    Q_PROPERTY(int codeTimeoutConst READ codeTimeoutConst CONSTANT)
    Q_PROPERTY(bool canRequestNewCode READ canRequestNewCode NOTIFY canRequestNewCodeChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool authCodeAccepted READ authCodeAccepted NOTIFY authCodeAcceptedChanged)
    // False from a failed attempt to reach the service until a session is up again; a request
    // made meanwhile waits and goes on by itself.
    Q_PROPERTY(bool serviceReachable READ serviceReachable NOTIFY serviceReachableChanged)
public:
    explicit RegistrationService(QObject* parent = nullptr);
    ~RegistrationService() override;

    int newCodeTimeout() const { return newCodeTimeout_; }
    int codeTimeoutConst() const { return 60; }
    bool canRequestNewCode() const { return canRequestNewCode_; }
    bool busy() const { return busy_; }
    bool serviceReachable() const { return serviceReachable_; }
    bool authCodeAccepted() const { return authCodeAccepted_; }

signals:
    void errorOccurred(QVariantMap errorDetails);
    void phoneAuthCodeRequested();
    void emailAuthCodeRequested();
    void profileSetupRequired();
    void twoFARequested();
    void authorizationCompleted();
    void loginFree();
    void loginTaken();
    void newCodeTimeoutChanged(int seconds);
    void canRequestNewCodeChanged();
    void busyChanged(bool busy);
    void serviceReachableChanged(bool reachable);
    void authCodeAcceptedChanged(bool authCodeAccepted);

public slots:
    void start() override;
    void stop() override;
    void activate();
    void signIn(QString username, QString password);
    void signUp(QString username, QString password);
    void submitPhoneNumber(QString phoneNumber);
    void submitPhoneCode(QString authCode);
    void submitProfile(QString displayName, QUrl avatarUrl);
    void submitEmail(QString email);
    void submitEmailCode(QString code);
    void submitTwoFACode(QString code);
    void checkUsername(QString login);
    bool requestNewPhoneCode();
    bool requestNewEmailCode();
    void raiseError(QString text);

protected:
    void setBusy(bool value);
    void setCodeRequestTimeout(int seconds);

private:
    using NewAccountHandler = void (RegistrationService::*)(CoreApi::NewAccountResult, int);
    using NewAccountRequest = void (AccountService::*)(QString,
                                                       Delegate<CoreApi::NewAccountResult, int>);
    using NewCodeRequest = void (AccountService::*)(Delegate<CoreApi::OpResult, int>);
    using CodeRequest = void (AccountService::*)(
        QString, Delegate<CoreApi::CodeVerificationResult, CoreApi::AccountSignInType>);

    // Sets busy for a request, unless busy already or no request could reach the core.
    bool startRequest(const char* method);
    // Phone number and e-mail address alike: the code is sent to the credential.
    // The credential is kept in stored once the request goes out.
    void requestNewAccount(const char* method, QString& stored, const QString& credential,
                           NewAccountRequest request, NewAccountHandler handler);
    bool requestNewCode(const char* method, NewCodeRequest request);
    void submitCode(const char* method, const QString& code, CodeRequest request);
    // The refusals the sign-ups share; the text for a bad format is each one's own.
    void raiseNewAccountError(CoreApi::NewAccountResult result, const QString& formatError);
    void onAccountStateChanged(CoreApi::AccountStateResult state);
    void onContainerCreated(CoreApi::ContainerCreationResult result);
    void onContainerOpened(CoreApi::OpenContainerResult result);
    void onPhoneRequested(CoreApi::NewAccountResult result, int interval);
    void onEmailRequested(CoreApi::NewAccountResult result, int interval);
    void onNewCodeSent(CoreApi::OpResult result, int interval);
    void onCodeVerified(CoreApi::CodeVerificationResult result, CoreApi::AccountSignInType type);
    void onUsernameChecked(CoreApi::CheckLoginResult result);
    void onSignedIn(CoreApi::SignInResult result);
    void onSignedUp(CoreApi::NewAccountResult result);
    void onProfileUpdated(bool updated);
    void onResendTick();

    void raiseNetworkError();
    // False, with the network error raised, when no request could reach the core: without its
    // accounts facade a request would never be answered and busy would never clear.
    bool canReachCore(const char* method);
    void setAuthCodeAccepted(bool accepted);
    void setCanRequestNewCode(bool allowed);

    QTimer* resendTimer_ = nullptr;
    int newCodeTimeout_ = -1;
    bool canRequestNewCode_ = false;
    bool busy_ = false;
    bool serviceReachable_ = true;
    bool authCodeAccepted_ = false;
    QString phoneNumber_;
    QString email_;
};
