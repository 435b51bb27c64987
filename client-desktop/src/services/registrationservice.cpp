#include "services/registrationservice.h"

#include <QLoggingCategory>
#include <QTimer>

#include "client.h"
#include "core/controllers/accountsgeneratedinterface.h"
#include "services/accountservice.h"
#include "services/containerservice.h"
#include "services/icontactservice.h"

Q_LOGGING_CATEGORY(lcRegistrationService, "app.registrationService")

namespace {

constexpr int kResendTickMs = 1000;

AccountService* accountService() {
    return Client::self_ ? Client::self_->accountService() : nullptr;
}

const char* creationResultName(CoreApi::ContainerCreationResult result) {
    switch (result) {
        case CoreApi::ContainerCreationResult::Success:
            return "Success";
        case CoreApi::ContainerCreationResult::IncorrectPassword:
            return "IncorrectPassword";
        case CoreApi::ContainerCreationResult::NotEnoughtSpace:
            return "NotEnoughtSpace";
        case CoreApi::ContainerCreationResult::AlreadyExist:
            return "AlreadyExist";
        case CoreApi::ContainerCreationResult::UnknownError:
            return "UnknownError";
    }
    return "::CoreApi::ContainerCreationResult(<Invalid>)";
}

const char* openResultName(CoreApi::OpenContainerResult result) {
    switch (result) {
        case CoreApi::OpenContainerResult::Ok:
            return "Ok";
        case CoreApi::OpenContainerResult::OpeningInProgress:
            return "OpeningInProgress";
        case CoreApi::OpenContainerResult::AlreadyOpened:
            return "AlreadyOpened";
        case CoreApi::OpenContainerResult::WrongPass:
            return "WrongPass";
        case CoreApi::OpenContainerResult::UnknownError:
            return "UnknownError";
    }
    return "::CoreApi::OpenContainerResult(<Invalid>)";
}

}  // namespace

RegistrationService::RegistrationService(QObject* parent) : IClientService(parent) {
    setObjectName(QStringLiteral("RegistrationService"));
    if (AccountService* accounts = accountService()) {
        connect(accounts, &AccountService::twoFACodeError, this, &RegistrationService::raiseError);
        connect(accounts, &AccountService::accountStateChanged, this,
                &RegistrationService::onAccountStateChanged);
        connect(accounts, &AccountService::serviceReachableChanged, this, [this](bool reachable) {
            if (reachable != serviceReachable_) {
                serviceReachable_ = reachable;
                emit serviceReachableChanged(reachable);
            }
        });
    }
}

RegistrationService::~RegistrationService() = default;

// ---- Lifecycle ---------------------------------------------------------------------------------

void RegistrationService::start() {}

void RegistrationService::stop() {
    delete resendTimer_;
    resendTimer_ = nullptr;
}

// ---- Busy flag and countdown -------------------------------------------------------------------

void RegistrationService::setBusy(bool value) {
    if (value == busy_) {
        qCCritical(lcRegistrationService) << "RegistrationService::setBusy"
                                          << "Incoherent busy change!";
    }
    busy_ = value;
    emit busyChanged(value);
}

void RegistrationService::setCodeRequestTimeout(int seconds) {
    if (seconds == newCodeTimeout_) {
        return;
    }
    newCodeTimeout_ = seconds;
    emit newCodeTimeoutChanged(seconds);
    if (!resendTimer_) {
        resendTimer_ = new QTimer(this);
        resendTimer_->setSingleShot(false);
        connect(resendTimer_, &QTimer::timeout, this, &RegistrationService::onResendTick);
    }
    setCanRequestNewCode(seconds == 0);
    if (seconds <= 0) {
        resendTimer_->stop();
    } else {
        resendTimer_->start(kResendTickMs);
    }
}

void RegistrationService::onResendTick() {
    setCodeRequestTimeout(newCodeTimeout_ - 1);
}

void RegistrationService::setCanRequestNewCode(bool allowed) {
    if (allowed == canRequestNewCode_) {
        return;
    }
    canRequestNewCode_ = allowed;
    emit canRequestNewCodeChanged();
}

void RegistrationService::setAuthCodeAccepted(bool accepted) {
    if (accepted == authCodeAccepted_) {
        return;
    }
    authCodeAccepted_ = accepted;
    emit authCodeAcceptedChanged(accepted);
}

// ---- Errors ------------------------------------------------------------------------------------

void RegistrationService::raiseError(QString text) {
    emit errorOccurred(QVariantMap{{QStringLiteral("text"), text}});
}

void RegistrationService::raiseNetworkError() {
    raiseError(tr("Unable to connect to the server. Please try again."));
}

bool RegistrationService::canReachCore(const char* method) {
    if (accountService() && Client::self_->getAccountManager()) {
        return true;
    }
    qCWarning(lcRegistrationService).noquote()
        << "RegistrationService::" + QLatin1String(method) << "the core is not running";
    raiseNetworkError();
    return false;
}

// ---- Account state and activation --------------------------------------------------------------

void RegistrationService::onAccountStateChanged(CoreApi::AccountStateResult state) {
    switch (state) {
        case CoreApi::AccountStateResult::Ready:
            emit authorizationCompleted();
            return;
        case CoreApi::AccountStateResult::NeedSetUserName:
            emit profileSetupRequired();
            return;
        default:
            return;
    }
}

void RegistrationService::activate() {
    ContainerService* containers = Client::self_ ? Client::self_->containerService() : nullptr;
    if (!containers) {
        return;
    }
    if (containers->getContainerState() & ContainerService::Exists) {
        if (AccountService* accounts = accountService()) {
            onAccountStateChanged(accounts->accountState());
        }
        return;
    }
    containers->createContainer(
        ContainerService::defaultPassword(),
        ContainerService::CreationResultDelegate(this, &RegistrationService::onContainerCreated),
        ContainerService::CreationProgressDelegate(this, [](int progress) {
            qCDebug(lcRegistrationService) << "RegistrationService::activate: progress" << progress;
        }));
}

void RegistrationService::onContainerCreated(CoreApi::ContainerCreationResult result) {
    ContainerService* containers = Client::self_ ? Client::self_->containerService() : nullptr;
    if (result != CoreApi::ContainerCreationResult::Success || !containers) {
        qCCritical(lcRegistrationService)
            << "RegistrationService::onContainerCreated" << creationResultName(result);
        raiseError(tr("Unknown error"));
        return;
    }
    qCDebug(lcRegistrationService)
        << "RegistrationService::onContainerCreated" << creationResultName(result);
    containers->openContainer(
        ContainerService::defaultPassword(),
        ContainerService::OpenResultDelegate(this, &RegistrationService::onContainerOpened));
}

void RegistrationService::onContainerOpened(CoreApi::OpenContainerResult result) {
    switch (result) {
        case CoreApi::OpenContainerResult::Ok:
        case CoreApi::OpenContainerResult::AlreadyOpened:
            qCDebug(lcRegistrationService)
                << "RegistrationService::onContainerOpened" << openResultName(result);
            return;
        case CoreApi::OpenContainerResult::OpeningInProgress:
            // Someone else's opening: its outcome moves the wizard on.
            qCCritical(lcRegistrationService)
                << "RegistrationService::onContainerOpened" << openResultName(result);
            return;
        default:
            qCCritical(lcRegistrationService)
                << "RegistrationService::onContainerOpened" << openResultName(result);
            raiseError(tr("Unknown error"));
            return;
    }
}

// ---- Sign-in and sign-up -----------------------------------------------------------------------

bool RegistrationService::startRequest(const char* method) {
    if (busy_ || !canReachCore(method)) {
        return false;
    }
    setBusy(true);
    return true;
}

void RegistrationService::signIn(QString username, QString password) {
    if (busy_) {
        return;
    }
    // The user name only: neither the password nor a code is ever logged.
    qCDebug(lcRegistrationService).noquote() << "RegistrationService::signIn" << username;
    if (!startRequest("signIn")) {
        return;
    }
    accountService()->requestSignIn(
        username, password, CoreApi::SignInResultDelegate(this, &RegistrationService::onSignedIn));
}

void RegistrationService::onSignedIn(CoreApi::SignInResult result) {
    switch (result) {
        case CoreApi::SignInResult::Ok:
            break;
        case CoreApi::SignInResult::WrongLogin:
            raiseError(tr("Invalid login"));
            break;
        case CoreApi::SignInResult::WrongPassword:
            raiseError(tr("Wrong password. Try again."));
            break;
        case CoreApi::SignInResult::CertNotFound:
            raiseError(tr("Certificate error"));
            break;
        case CoreApi::SignInResult::UnknownError:
            raiseError(tr("Unknown error"));
            break;
        case CoreApi::SignInResult::NetworkError:
            raiseNetworkError();
            break;
        case CoreApi::SignInResult::TwoFAValidationCodeNeed:
            emit twoFARequested();
            break;
        case CoreApi::SignInResult::TwoFAValidationCodeWrong:
            raiseError(tr("Invalid code"));
            break;
        default:
            qCCritical(lcRegistrationService) << "RegistrationService::onSignedIn"
                                              << "::CoreApi::SignInResult(<Invalid>)";
            break;
    }
    setBusy(false);
}

void RegistrationService::signUp(QString username, QString password) {
    if (!startRequest("signUp")) {
        return;
    }
    accountService()->requestSignUp(username, password,
                                    CoreApi::NewAccountWithLoginWithoutCaptchaResultDelegate(
                                        this, &RegistrationService::onSignedUp));
}

void RegistrationService::onSignedUp(CoreApi::NewAccountResult result) {
    raiseNewAccountError(result, tr("Wrong login format"));
    setBusy(false);
}

void RegistrationService::raiseNewAccountError(CoreApi::NewAccountResult result,
                                               const QString& formatError) {
    switch (result) {
        case CoreApi::NewAccountResult::InvalidFormatError:
            raiseError(formatError);
            break;
        case CoreApi::NewAccountResult::UnknownError:
            raiseError(tr("Unknown error"));
            break;
        case CoreApi::NewAccountResult::NetworkError:
            raiseNetworkError();
            break;
        default:
            break;
    }
}

void RegistrationService::checkUsername(QString login) {
    if (!startRequest("checkUsername")) {
        return;
    }
    accountService()->checkUsername(
        login, CoreApi::CheckLoginResultDelegate(this, &RegistrationService::onUsernameChecked));
}

void RegistrationService::onUsernameChecked(CoreApi::CheckLoginResult result) {
    switch (result) {
        case CoreApi::CheckLoginResult::Free:
            emit loginFree();
            break;
        case CoreApi::CheckLoginResult::InvalidFormat:
            raiseError(tr("Invalid format"));
            break;
        case CoreApi::CheckLoginResult::Taken:
            emit loginTaken();
            break;
        case CoreApi::CheckLoginResult::TooOftenError:
            raiseError(tr("To many requests"));
            break;
        case CoreApi::CheckLoginResult::UnknownError:
            raiseError(tr("Unknown error"));
            break;
        case CoreApi::CheckLoginResult::NetworkError:
            raiseNetworkError();
            break;
        default:
            break;
    }
    setBusy(false);
}

// ---- Registration by phone number or e-mail address --------------------------------------------

void RegistrationService::requestNewAccount(const char* method, QString& stored,
                                            const QString& credential, NewAccountRequest request,
                                            NewAccountHandler handler) {
    if (busy_ || !canReachCore(method)) {
        return;
    }
    stored = credential;
    setAuthCodeAccepted(false);
    setBusy(true);
    (accountService()->*request)(credential,
                                 CoreApi::NewAccountWithPhoneResultDelegate(this, handler));
}

void RegistrationService::submitPhoneNumber(QString phoneNumber) {
    requestNewAccount("submitPhoneNumber", phoneNumber_, phoneNumber,
                      &AccountService::requestNewAccountWithPhone,
                      &RegistrationService::onPhoneRequested);
}

void RegistrationService::onPhoneRequested(CoreApi::NewAccountResult result, int interval) {
    if (result == CoreApi::NewAccountResult::Ok) {
        setCodeRequestTimeout(interval);
        emit phoneAuthCodeRequested();
    } else {
        raiseNewAccountError(result, tr("Invalid phone number format"));
    }
    setBusy(false);
}

void RegistrationService::submitEmail(QString email) {
    requestNewAccount("submitEmail", email_, email, &AccountService::requestNewAccountWithEmail,
                      &RegistrationService::onEmailRequested);
}

void RegistrationService::onEmailRequested(CoreApi::NewAccountResult result, int interval) {
    if (result == CoreApi::NewAccountResult::Ok) {
        emit emailAuthCodeRequested();
    } else {
        raiseNewAccountError(result, tr("Wrong email format"));
    }
    // The core's refusals come with -1, which stops the countdown until a request succeeds.
    setCodeRequestTimeout(interval);
    setBusy(false);
}

bool RegistrationService::requestNewCode(const char* method, NewCodeRequest request) {
    if (busy_ || !canRequestNewCode_ || !startRequest(method)) {
        return false;
    }
    (accountService()->*request)(
        CoreApi::ResendCodeDelegate(this, &RegistrationService::onNewCodeSent));
    return true;
}

bool RegistrationService::requestNewPhoneCode() {
    return requestNewCode("requestNewPhoneCode", &AccountService::requestNewPhoneCode);
}

bool RegistrationService::requestNewEmailCode() {
    return requestNewCode("requestNewEmailCode", &AccountService::requestNewEmailCode);
}

void RegistrationService::onNewCodeSent(CoreApi::OpResult result, int interval) {
    if (result == CoreApi::OpResult::Ok) {
        setCodeRequestTimeout(interval);
    } else {
        raiseError(tr("Unknown error"));
    }
    setBusy(false);
}

void RegistrationService::submitCode(const char* method, const QString& code, CodeRequest request) {
    if (!startRequest(method)) {
        return;
    }
    (accountService()->*request)(code, CoreApi::PhoneCodeVerificationResultDelegateV2(
                                           this, &RegistrationService::onCodeVerified));
}

void RegistrationService::submitPhoneCode(QString authCode) {
    submitCode("submitPhoneCode", authCode, &AccountService::verifyConfirmationPhoneCode);
}

void RegistrationService::submitEmailCode(QString code) {
    submitCode("submitEmailCode", code, &AccountService::verifyConfirmationEmailCode);
}

void RegistrationService::onCodeVerified(CoreApi::CodeVerificationResult result,
                                         CoreApi::AccountSignInType /*type*/) {
    switch (result) {
        case CoreApi::CodeVerificationResult::Ok:
            setAuthCodeAccepted(true);
            break;
        case CoreApi::CodeVerificationResult::WrongCode:
            raiseError(tr("Invalid verification code"));
            break;
        case CoreApi::CodeVerificationResult::TimeoutExpired:
            raiseError(tr("The code is expired, please request a new one"));
            break;
        case CoreApi::CodeVerificationResult::TimeoutSessionExpired:
        case CoreApi::CodeVerificationResult::UnknownError:
            raiseError(tr("Unknown error"));
            break;
        case CoreApi::CodeVerificationResult::NetworkError:
            raiseNetworkError();
            break;
        case CoreApi::CodeVerificationResult::CodeOkTwoFAValidationCodeNeed:
            emit twoFARequested();
            break;
        default:
            break;
    }
    setBusy(false);
}

// ---- Two-factor code and profile ---------------------------------------------------------------

void RegistrationService::submitTwoFACode(QString code) {
    // A wrong code comes back as the account service's twoFACodeError, an accepted one as the
    // account state.
    if (AccountService* accounts = accountService()) {
        accounts->submitTwoFACode(code);
    }
}

void RegistrationService::submitProfile(QString displayName, QUrl avatarUrl) {
    if (busy_ || !Client::self_) {
        return;
    }
    IContactService::Profile profile;
    profile.setDisplayName(displayName);
    profile.setAvatarUrl(avatarUrl);
    Client::self_->contactService()->updateSelfContactProfile(
        profile, Delegate<bool>(this, &RegistrationService::onProfileUpdated));
}

void RegistrationService::onProfileUpdated(bool updated) {
    if (updated) {
        qCDebug(lcRegistrationService) << "RegistrationService::onProfileUpdated"
                                       << "registration complete";
    } else {
        qCCritical(lcRegistrationService) << "RegistrationService::onProfileUpdated"
                                          << "Unable to update self contact name";
    }
}
