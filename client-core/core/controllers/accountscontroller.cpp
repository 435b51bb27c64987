#include "core/controllers/accountscontroller.h"

#include <QLoggingCategory>
#include <QPointer>

#include "core/api/accountmodelinternalinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/models/accountsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/devicemodelinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/validations.h"

Q_LOGGING_CATEGORY(lcAccountsController, "c.accnt.cn")

namespace CoreApi {

namespace {

// Keys of the once-per-lifetime connections, one per forwarding operation.
enum OperationKey : unsigned {
    kSignInKey = 1,
    kCheckLoginKey,
    kRenewKeyPairsKey,
    kNewAccountWithPhoneKey,
    kNewAccountWithLoginKey,
    kNewAccountWithEmailKey,
    kNewAccountWithLoginWithoutCaptchaKey,
    kCaptchaVerificationKey,
    kPhoneCodeVerificationKey,
    kEmailCodeVerificationKey,
    kDisconnectKey,
    kNewCaptchaKey,
    kNewPhoneCodeKey,
    kNewEmailCodeKey,
    kChangeLoginPasswordKey,
    kSet2FAKeyKey,
    kSubmit2FACodeKey,
    kTwoFAEnabledKey,
};

const char* codeVerificationName(CodeVerificationResult result) {
    switch (result) {
        case CodeVerificationResult::Ok:
            return "Ok";
        case CodeVerificationResult::WrongCode:
            return "WrongCode";
        case CodeVerificationResult::TimeoutExpired:
            return "TimeoutExpired";
        case CodeVerificationResult::TimeoutSessionExpired:
            return "TimeoutSessionExpired";
        case CodeVerificationResult::UnknownError:
            return "UnknownError";
        case CodeVerificationResult::NetworkError:
            return "NetworkError";
        case CodeVerificationResult::CodeOkTwoFAValidationCodeNeed:
            return "CodeOkTwoFAValidationCodeNeed";
    }
    return "Unknown";
}

const char* signInTypeName(AccountSignInType type) {
    switch (type) {
        case AccountSignInType::FirstSignIn:
            return "FirstSignIn";
        case AccountSignInType::SecondSignIn:
            return "SecondSignIn";
    }
    return "Unknown";
}

const char* reauthorizeReasonName(ReauthorizeReason reason) {
    switch (reason) {
        case ReauthorizeReason::CertificatesExpired:
            return "CertificatesExpired";
        case ReauthorizeReason::DeviceSessionRemovedByMe:
            return "DeviceSessionRemovedByMe";
        case ReauthorizeReason::UnknownError:
            return "UnknownError";
    }
    return "Unknown";
}

// The value a signed-in-type delegate gets with a result other than Ok.
constexpr AccountSignInType kNoSignInType = static_cast<AccountSignInType>(2);

}  // namespace

const QString AccountsController::kSection = QStringLiteral("AccountsController");
const QString AccountsController::kNeedUpdateSelfTag = QStringLiteral("__NeedUpdateSelfTag");
const QString AccountsController::kNeedCheckPublishMyDataWithCredentialAsName =
    QStringLiteral("__NeedCheckPublishMyDataWithCredentialAsName");

AccountsGeneratedInterface::AccountsGeneratedInterface(bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    qRegisterMetaType<AccountStateResult>("CoreApi::AccountStateResult");
    qRegisterMetaType<AccountSignInType>("CoreApi::AccountSignInType");
    qRegisterMetaType<SignInResult>("CoreApi::SignInResult");
    qRegisterMetaType<CheckLoginResult>("CoreApi::CheckLoginResult");
    qRegisterMetaType<NewAccountResult>("CoreApi::NewAccountResult");
    qRegisterMetaType<CodeVerificationResult>("CoreApi::CodeVerificationResult");
    qRegisterMetaType<RenewKeyPairsResult>("CoreApi::RenewKeyPairsResult");
    qRegisterMetaType<Set2FAKeyResult>("CoreApi::Set2FAKeyResult");
    qRegisterMetaType<TwoFAEnabledResult>("CoreApi::TwoFAEnabledResult");
    qRegisterMetaType<TwoFAValidationCodeCheckResult>("CoreApi::TwoFAValidationCodeCheckResult");
    qRegisterMetaType<ChangeLoginPasswordResult>("CoreApi::ChangeLoginPasswordResult");
    qRegisterMetaType<KeysImportResult>("CoreApi::KeysImportResult");
    qRegisterMetaType<ReauthorizeReason>("CoreApi::ReauthorizeReason");
    qRegisterMetaType<SignInResultDelegate>("CoreApi::SignInResultDelegate");
    qRegisterMetaType<CheckLoginResultDelegate>("CoreApi::CheckLoginResultDelegate");
    qRegisterMetaType<NewAccountWithLoginResultDelegate>(
        "CoreApi::NewAccountWithLoginResultDelegate");
    qRegisterMetaType<NewAccountWithLoginWithoutCaptchaResultDelegate>(
        "CoreApi::NewAccountWithLoginWithoutCaptchaResultDelegate");
    qRegisterMetaType<NewAccountWithPhoneResultDelegate>(
        "CoreApi::NewAccountWithPhoneResultDelegate");
    qRegisterMetaType<NewAccountWithEmailResultDelegate>(
        "CoreApi::NewAccountWithEmailResultDelegate");
    qRegisterMetaType<CaptchaVerificationResultDelegate>(
        "CoreApi::CaptchaVerificationResultDelegate");
    qRegisterMetaType<ResendCaptchaDelegate>("CoreApi::ResendCaptchaDelegate");
    qRegisterMetaType<PhoneCodeVerificationResultDelegateV2>(
        "CoreApi::PhoneCodeVerificationResultDelegateV2");
    qRegisterMetaType<EmailCodeVerificationResultDelegateV2>(
        "CoreApi::EmailCodeVerificationResultDelegateV2");
    qRegisterMetaType<ResendCodeDelegate>("CoreApi::ResendCodeDelegate");
    qRegisterMetaType<SetAccount2FAKeyDelegate>("CoreApi::SetAccount2FAKeyDelegate");
    qRegisterMetaType<TwoFAValidationCodeCheckDelegate>(
        "CoreApi::TwoFAValidationCodeCheckDelegate");
    qRegisterMetaType<TwoFAEnabledDelegate>("CoreApi::TwoFAEnabledDelegate");
    qRegisterMetaType<ChangeLoginPasswordResultDelegate>(
        "CoreApi::ChangeLoginPasswordResultDelegate");
    qRegisterMetaType<RenewKeyPairsDelegate>("CoreApi::RenewKeyPairsDelegate");
    qRegisterMetaType<DisconnectFromServerResultDelegate>(
        "CoreApi::DisconnectFromServerResultDelegate");
}

AccountsController::AccountsController(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<StateDispatcherInterface>& stateDispatcher,
    const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
    const std::shared_ptr<AccountModelInternalInterface>& accountView,
    const std::shared_ptr<ContactsModelInterface>& contactsModel,
    const std::shared_ptr<AccountsModelInterface>& accountsModel,
    const std::shared_ptr<DeviceModelInterface>& deviceModel,
    std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel)
    : AccountsGeneratedInterface(true),
      KeyValueSectionProxy(settingsStorage, kSection),
      stateDispatcher_(stateDispatcher),
      settingsStorage_(settingsStorage),
      accountView_(accountView),
      contactsModel_(contactsModel),
      accountsModel_(accountsModel),
      deviceModel_(deviceModel),
      serviceInfoModel_(std::move(serviceInfoModel)),
      onLoginedProxy_(new DelegateProxy<SignInResult>(this)),
      signInProxy_(new DelegateProxy<SignInResult>(this)),
      checkLoginProxy_(new DelegateProxy<CheckLoginResult>(this)),
      renewKeyPairsProxy_(new DelegateProxy<RenewKeyPairsResult>(this)),
      newAccountWithPhoneProxy_(new DelegateProxy<NewAccountResult, int>(this)),
      newAccountWithLoginProxy_(
          new DelegateProxy<NewAccountResult, utility::optional<QByteArray>, int>(this)),
      newAccountWithEmailProxy_(new DelegateProxy<NewAccountResult, int>(this)),
      newAccountWithLoginWithoutCaptchaProxy_(new DelegateProxy<NewAccountResult>(this)),
      captchaVerificationProxy_(
          new DelegateProxy<CodeVerificationResult, utility::optional<QByteArray>, int>(this)),
      phoneCodeVerificationProxy_(
          new DelegateProxy<CodeVerificationResult, AccountSignInType>(this)),
      emailCodeVerificationProxy_(
          new DelegateProxy<CodeVerificationResult, AccountSignInType>(this)),
      disconnectProxy_(new DelegateProxy<OpResult>(this)),
      newCaptchaProxy_(new DelegateProxy<OpResult, utility::optional<QByteArray>, int>(this)),
      newPhoneCodeProxy_(new DelegateProxy<OpResult, int>(this)),
      newEmailCodeProxy_(new DelegateProxy<OpResult, int>(this)),
      changeLoginPasswordProxy_(new DelegateProxy<ChangeLoginPasswordResult>(this)),
      set2FAKeyProxy_(new DelegateProxy<Set2FAKeyResult>(this)),
      submit2FACodeProxy_(new DelegateProxy<TwoFAValidationCodeCheckResult>(this)),
      twoFAEnabledProxy_(new DelegateProxy<TwoFAEnabledResult>(this)) {
    // The failure each kind answers when it cannot be served; the kept "signed in" delegate is
    // no request and waits for the next coming online instead.
    const utility::optional<QByteArray> none;
    answerPendingWithFailure_ = {
        [p = signInProxy_] { p->callOnce(SignInResult::UnknownError); },
        [p = checkLoginProxy_] { p->callOnce(CheckLoginResult::TooOftenError); },
        [p = renewKeyPairsProxy_] { p->callOnce(RenewKeyPairsResult::TooOftenError); },
        [p = newAccountWithPhoneProxy_] { p->callOnce(NewAccountResult::UnknownError, -1); },
        [p = newAccountWithLoginProxy_, none] {
            p->callOnce(NewAccountResult::UnknownError, none, -1);
        },
        [p = newAccountWithEmailProxy_] { p->callOnce(NewAccountResult::UnknownError, -1); },
        [p = newAccountWithLoginWithoutCaptchaProxy_] {
            p->callOnce(NewAccountResult::UnknownError);
        },
        [p = captchaVerificationProxy_, none] {
            p->callOnce(CodeVerificationResult::UnknownError, none, -1);
        },
        [p = phoneCodeVerificationProxy_] {
            p->callOnce(CodeVerificationResult::UnknownError, kNoSignInType);
        },
        [p = emailCodeVerificationProxy_] {
            p->callOnce(CodeVerificationResult::UnknownError, kNoSignInType);
        },
        [p = disconnectProxy_] { p->callOnce(OpResult::TooOften); },
        [p = newCaptchaProxy_, none] { p->callOnce(OpResult::TooOften, none, -1); },
        [p = newPhoneCodeProxy_] { p->callOnce(OpResult::TooOften, -1); },
        [p = newEmailCodeProxy_] { p->callOnce(OpResult::TooOften, -1); },
        [p = changeLoginPasswordProxy_] { p->callOnce(ChangeLoginPasswordResult::UnknownError); },
        [p = set2FAKeyProxy_] { p->callOnce(Set2FAKeyResult::InternalServerError); },
        // This kind has no error of its own: "wrong" is its only failure.
        [p = submit2FACodeProxy_] { p->callOnce(TwoFAValidationCodeCheckResult::CodeWrong); },
        [p = twoFAEnabledProxy_] { p->callOnce(TwoFAEnabledResult::RequestFailed); },
    };
    if (thread) {
        moveToThread(thread.get());
    }
}

AccountsController::~AccountsController() = default;

template <typename... Args, typename... Refusal>
bool AccountsController::refuseWhilePending(const char* operation,
                                            const DelegateProxy<Args...>* proxy,
                                            const Delegate<Args...>& delegate, Refusal... refusal) {
    if (!proxy->delegate.function) {
        return false;
    }
    // Taking over the proxy would hand the waiting answer to this caller and leave the first
    // caller unanswered.
    qCDebug(lcAccountsController).noquote()
        << "AccountsController::" + QLatin1String(operation) << "refused: one is pending";
    delegate.callOnce(refusal...);
    return true;
}

template <typename Signal, typename Slot>
void AccountsController::connectOnce(unsigned key, Signal signal, QObject* context, Slot slot) {
    AccountsModelInterface* model = accountsModel_.get();
    lazyCall(key,
             [model, signal, context, slot] { QObject::connect(model, signal, context, slot); });
}

// ---- Lifecycle ---------------------------------------------------------------------------------

bool AccountsController::doInitialize() {
    if (!CoreComponent::dependencyReady(stateDispatcher_.get()) ||
        !CoreComponent::dependencyReady(settingsStorage_.get()) ||
        !CoreComponent::dependencyReady(contactsModel_.get()) ||
        !CoreComponent::dependencyReady(accountsModel_.get()) ||
        !CoreComponent::dependencyReady(deviceModel_.get()) ||
        !CoreComponent::dependencyReady(serviceInfoModel_.get())) {
        return false;
    }
    if (!accountView_) {
        qCWarning(lcAccountsController)
            << "an instance of a dependent core component has not been created";
        return false;
    }
    AccountsModelInterface* model = accountsModel_.get();
    connections_ << connect(model, &AccountsModelInterface::callbackCertificatesUpdated, this,
                            &AccountsGeneratedInterface::callbackCertificatesUpdated,
                            Qt::UniqueConnection);
    connections_ << connect(model, &AccountsModelInterface::callbackCertificatesUpdated, this,
                            &AccountsController::onCertificatesUpdated);
    connections_ << connect(stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged,
                            this, &AccountsController::onOnlineStateChanged);
    connections_ << connect(model, &AccountsModelInterface::callbackCurrentAccountStateChanged,
                            this, &AccountsGeneratedInterface::callbackCurrentAccountStateChanged);
    connections_ << connect(model, &AccountsModelInterface::callbackServiceReachableChanged, this,
                            &AccountsGeneratedInterface::callbackServiceReachableChanged);
    connections_ << connect(serviceInfoModel_.get(),
                            &ServiceInfoModelInterface::callbackNeedRepeatAuthorization, this,
                            &AccountsController::callbackNeedRepeatAuthorization);
    connectPublishResult();
    emit callbackCurrentAccountStateChanged(accountsModel_->getAccountState());
    return CoreComponent::doInitialize();
}

void AccountsController::doDeinitialize() {
    online_ = false;
    repeatAuthorization_ = false;
    // The model forgets its running work when it stops, so these answers would never come and
    // every later request of their kinds would be refused.
    for (const std::function<void()>& answer : answerPendingWithFailure_) {
        answer();
    }
    CoreComponent::doDeinitialize();
}

// ---- Own contact -------------------------------------------------------------------------------

utility::optional<qint64> AccountsController::upsertAccountContact(CredentialType type,
                                                                   const QString& text) {
    qint64 id = 0;
    const ContactsModelInterface::AddNewContactResult added =
        contactsModel_->addNewRegisteredContact(Credential{type, text}, id);
    if (added != ContactsModelInterface::Added && added != ContactsModelInterface::Exists) {
        qCDebug(lcAccountsController) << "AccountsController::upsertAccountContact add failed";
        return {};
    }
    if (contactsModel_->updateContactHidden(id, true, true) != 0) {
        qCDebug(lcAccountsController) << "AccountsController::upsertAccountContact hide failed";
        contactsModel_->removeContact(id);
        return {};
    }
    setValue(kNeedUpdateSelfTag, true);
    setValue(kNeedCheckPublishMyDataWithCredentialAsName, true);
    return id;
}

void AccountsController::checkNeedPublishMyDataWithCredentialAsName() {
    if (!value(kNeedCheckPublishMyDataWithCredentialAsName).toBool()) {
        return;
    }
    const qint64 selfId = accountView_->getSelfContactId();
    QString name;
    if (contactsModel_->getContactName(selfId, name) != 0) {
        return;
    }
    if (!name.isEmpty()) {
        setValue(kNeedCheckPublishMyDataWithCredentialAsName, false);
        return;
    }
    QString company;
    QList<Credential> credentials;
    if (contactsModel_->getContactCompany(selfId, company) != 0 ||
        contactsModel_->getContactKnownCredentials(selfId, credentials) != 0 ||
        credentials.isEmpty()) {
        return;
    }
    if (contactsModel_->updateContactNameStrings(selfId, credentials.first().text, company,
                                                 false) != 0) {
        return;
    }
    setValue(kNeedCheckPublishMyDataWithCredentialAsName, false);
    publishOwnContact(selfId);
}

void AccountsController::publishOwnContact(qint64 selfId) {
    contactsModel_->requestPublishContactV2(selfId);
}

void AccountsController::connectPublishResult() {
    if (accountView_->isAccountNamePublished()) {
        return;
    }
    AccountsModelInterface* model = accountsModel_.get();
    connections_ << connect(
        contactsModel_.get(), &ContactsModelInterface::callbackPublishContactResult,
        contactsModel_.get(),
        [model](PublishContactResult result) {
            if (static_cast<int>(result) == 0) {
                model->setAccountNamePublished();
            }
        },
        Qt::DirectConnection);
}

// ---- Online state ------------------------------------------------------------------------------

void AccountsController::onOnlineStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state) {
    const bool online = state && state->isOnlineState();
    if (online == online_) {
        return;
    }
    online_ = online;
    if (!online) {
        return;
    }
    onLoginedProxy_->callOnce(SignInResult::Ok);
    if (!accountView_->isPresent()) {
        return;
    }
    if (value(kNeedUpdateSelfTag).toBool()) {
        QPointer<AccountsController> self(this);
        contactsModel_->requestContactUpdate(accountView_->getSelfContactId(), [self](bool ok) {
            if (!self || !ok) {
                return;
            }
            if (!self->nameTypedByUser_) {
                self->checkNeedPublishMyDataWithCredentialAsName();
            }
            self->setValue(kNeedUpdateSelfTag, false);
        });
        return;
    }
    if (!nameTypedByUser_) {
        checkNeedPublishMyDataWithCredentialAsName();
    }
}

void AccountsController::setOnLoginedDelegate(SignInResultDelegate delegate) {
    onLoginedProxy_->delegate = std::move(delegate);
    const std::shared_ptr<CoreStateGeneratedInterface> state = stateDispatcher_->getCurrentState();
    if (state && state->isOnlineState()) {
        online_ = true;
        qCDebug(lcAccountsController) << "setOnLoginedDelegate isOnlineState";
        onLoginedProxy_->callOnce(SignInResult::Ok);
    }
}

// ---- Queries -----------------------------------------------------------------------------------

AccountStateResult AccountsController::getAccountState() {
    if (repeatAuthorization_) {
        return AccountStateResult::NeedRepeatAuthorization;
    }
    return accountsModel_->getAccountState();
}

utility::optional<ConfirmationParams> AccountsController::getConfirmationParams() {
    return accountsModel_->getConfirmationParams();
}

// ---- Sign-in and registration ------------------------------------------------------------------

void AccountsController::requestSignIn(QString login, QString password,
                                       SignInResultDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestSignIn";
    if (!validations::checkLogin(login)) {
        delegate.callOnce(SignInResult::WrongLogin);
        return;
    }
    if (refuseWhilePending("requestSignIn", signInProxy_, delegate, SignInResult::UnknownError)) {
        return;
    }
    const utility::optional<qint64> contactId =
        upsertAccountContact(CredentialType::Username, login);
    if (!contactId) {
        delegate.callOnce(SignInResult::UnknownError);
        return;
    }
    nameTypedByUser_ = false;
    auto* proxy = signInProxy_;
    connectOnce(kSignInKey, &AccountsModelInterface::callbackSignInResult, proxy,
                [proxy](SignInResult result) { proxy->callOnce(result); });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestSignIn(*contactId, login, password,
                                  deviceModel_->createCurrentDeviceIdent());
}

void AccountsController::checkLogin(QString login, CheckLoginResultDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::checkLogin";
    if (!validations::checkLogin(login)) {
        delegate.callOnce(CheckLoginResult::InvalidFormat);
        return;
    }
    if (refuseWhilePending("checkLogin", checkLoginProxy_, delegate,
                           CheckLoginResult::TooOftenError)) {
        return;
    }
    auto* proxy = checkLoginProxy_;
    connectOnce(kCheckLoginKey, &AccountsModelInterface::callbackCheckLoginResult, proxy,
                [proxy](CheckLoginResult result) { proxy->callOnce(result); });
    proxy->delegate = std::move(delegate);
    accountsModel_->checkLogin(login, deviceModel_->createCurrentDeviceIdent());
}

void AccountsController::requestNewAccountWithLogin(QString login, QString password,
                                                    NewAccountWithLoginResultDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestNewAccountWithLogin";
    const utility::optional<QByteArray> none;
    if (!validations::checkLogin(login)) {
        delegate.callOnce(NewAccountResult::InvalidFormatError, none, -1);
        return;
    }
    if (refuseWhilePending("requestNewAccountWithLogin", newAccountWithLoginProxy_, delegate,
                           NewAccountResult::UnknownError, none, -1)) {
        return;
    }
    const utility::optional<qint64> contactId =
        upsertAccountContact(CredentialType::Username, login);
    if (!contactId) {
        delegate.callOnce(NewAccountResult::UnknownError, none, -1);
        return;
    }
    nameTypedByUser_ = true;
    auto* proxy = newAccountWithLoginProxy_;
    connectOnce(kNewAccountWithLoginKey, &AccountsModelInterface::callbackNewAccountWithLoginResult,
                proxy, [proxy](NewAccountResult result, QByteArray captcha, int interval) {
                    proxy->callOnce(result, utility::optional<QByteArray>(captcha), interval);
                });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestNewAccountWithLogin(*contactId, login, password,
                                               deviceModel_->createCurrentDeviceIdent());
}

void AccountsController::requestNewAccountWithLoginWithoutCaptcha(
    QString login, QString password, NewAccountWithLoginWithoutCaptchaResultDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestNewAccountWithLoginWithoutCaptcha";
    if (!validations::checkLogin(login)) {
        delegate.callOnce(NewAccountResult::InvalidFormatError);
        return;
    }
    if (refuseWhilePending("requestNewAccountWithLoginWithoutCaptcha",
                           newAccountWithLoginWithoutCaptchaProxy_, delegate,
                           NewAccountResult::UnknownError)) {
        return;
    }
    const utility::optional<qint64> contactId =
        upsertAccountContact(CredentialType::Username, login);
    if (!contactId) {
        delegate.callOnce(NewAccountResult::UnknownError);
        return;
    }
    nameTypedByUser_ = true;
    auto* proxy = newAccountWithLoginWithoutCaptchaProxy_;
    connectOnce(kNewAccountWithLoginWithoutCaptchaKey,
                &AccountsModelInterface::callbackNewAccountWithLoginWithoutCaptchaResult, proxy,
                [proxy](NewAccountResult result) { proxy->callOnce(result); });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestNewAccountWithLoginWithoutCaptcha(
        *contactId, login, password, deviceModel_->createCurrentDeviceIdent());
}

void AccountsController::requestNewAccountWithPhone(QString phoneNumber,
                                                    NewAccountWithPhoneResultDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestNewAccountWithPhone";
    if (!validations::checkPhone(phoneNumber)) {
        delegate.callOnce(NewAccountResult::InvalidFormatError, -1);
        return;
    }
    if (refuseWhilePending("requestNewAccountWithPhone", newAccountWithPhoneProxy_, delegate,
                           NewAccountResult::UnknownError, -1)) {
        return;
    }
    const utility::optional<qint64> contactId =
        upsertAccountContact(CredentialType::Phone, phoneNumber);
    if (!contactId) {
        delegate.callOnce(NewAccountResult::UnknownError, -1);
        return;
    }
    auto* proxy = newAccountWithPhoneProxy_;
    connectOnce(
        kNewAccountWithPhoneKey, &AccountsModelInterface::callbackNewAccountWithPhoneResult, proxy,
        [proxy](NewAccountResult result, int interval) { proxy->callOnce(result, interval); });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestNewAccountWithPhone(*contactId, phoneNumber,
                                               deviceModel_->createCurrentDeviceIdent());
}

void AccountsController::requestNewAccountWithEmail(QString emailAddress,
                                                    NewAccountWithEmailResultDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestNewAccountWithEmail";
    // The check reads the address without the blanks around it; so must the account, or nobody
    // finds it by the address as typed.
    emailAddress = emailAddress.trimmed();
    if (!validations::checkEmail(emailAddress)) {
        delegate.callOnce(NewAccountResult::InvalidFormatError, -1);
        return;
    }
    if (refuseWhilePending("requestNewAccountWithEmail", newAccountWithEmailProxy_, delegate,
                           NewAccountResult::UnknownError, -1)) {
        return;
    }
    const utility::optional<qint64> contactId =
        upsertAccountContact(CredentialType::Email, emailAddress);
    if (!contactId) {
        delegate.callOnce(NewAccountResult::UnknownError, -1);
        return;
    }
    auto* proxy = newAccountWithEmailProxy_;
    connectOnce(
        kNewAccountWithEmailKey, &AccountsModelInterface::callbackNewAccountWithEmailResult, proxy,
        [proxy](NewAccountResult result, int interval) { proxy->callOnce(result, interval); });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestNewAccountWithEmail(*contactId, emailAddress,
                                               deviceModel_->createCurrentDeviceIdent());
}

void AccountsController::verifyCaptchaCode(QString captchaCode,
                                           CaptchaVerificationResultDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::verifyCaptchaCode";
    if (refuseWhilePending("verifyCaptchaCode", captchaVerificationProxy_, delegate,
                           CodeVerificationResult::UnknownError, utility::optional<QByteArray>(),
                           -1)) {
        return;
    }
    auto* proxy = captchaVerificationProxy_;
    connectOnce(kCaptchaVerificationKey, &AccountsModelInterface::callbackCaptchaVerificationResult,
                proxy, [proxy](CodeVerificationResult result, QByteArray captcha, int interval) {
                    proxy->callOnce(result, utility::optional<QByteArray>(captcha), interval);
                });
    proxy->delegate = std::move(delegate);
    accountsModel_->verifyCaptchaCode(captchaCode);
}

void AccountsController::requestNewCaptcha(ResendCaptchaDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestNewCaptcha";
    if (refuseWhilePending("requestNewCaptcha", newCaptchaProxy_, delegate, OpResult::TooOften,
                           utility::optional<QByteArray>(), -1)) {
        return;
    }
    auto* proxy = newCaptchaProxy_;
    connectOnce(kNewCaptchaKey, &AccountsModelInterface::callbackNewCaptcha, proxy,
                [proxy](OpResult result, QByteArray captcha, int interval) {
                    proxy->callOnce(result, utility::optional<QByteArray>(captcha), interval);
                });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestNewCaptcha();
}

void AccountsController::verifyConfirmationPhoneCodeV2(
    QString confirmationCode, PhoneCodeVerificationResultDelegateV2 delegate) {
    qCDebug(lcAccountsController) << "AccountsController::verifyConfirmationPhoneCodeV2";
    if (refuseWhilePending("verifyConfirmationPhoneCodeV2", phoneCodeVerificationProxy_, delegate,
                           CodeVerificationResult::UnknownError, kNoSignInType)) {
        return;
    }
    AccountsModelInterface* model = accountsModel_.get();
    QPointer<AccountsController> self(this);
    lazyCall(kPhoneCodeVerificationKey, [model, self] {
        connect(
            model, &AccountsModelInterface::callbackPhoneCodeVerificationResultV2, model,
            [self](CodeVerificationResult result, const QByteArray& vCard) {
                if (self) {
                    self->onCodeVerificationResult(false, result, vCard);
                }
            },
            Qt::DirectConnection);
    });
    phoneCodeVerificationProxy_->delegate = std::move(delegate);
    accountsModel_->verifyConfirmationPhoneCode(confirmationCode);
}

void AccountsController::verifyConfirmationEmailCodeV2(
    QString confirmationCode, EmailCodeVerificationResultDelegateV2 delegate) {
    qCDebug(lcAccountsController) << "AccountsController::verifyConfirmationEmailCodeV2";
    if (refuseWhilePending("verifyConfirmationEmailCodeV2", emailCodeVerificationProxy_, delegate,
                           CodeVerificationResult::UnknownError, kNoSignInType)) {
        return;
    }
    AccountsModelInterface* model = accountsModel_.get();
    QPointer<AccountsController> self(this);
    lazyCall(kEmailCodeVerificationKey, [model, self] {
        connect(
            model, &AccountsModelInterface::callbackEmailCodeVerificationResultV2, model,
            [self](CodeVerificationResult result, const QByteArray& vCard) {
                if (self) {
                    self->onCodeVerificationResult(true, result, vCard);
                }
            },
            Qt::DirectConnection);
    });
    emailCodeVerificationProxy_->delegate = std::move(delegate);
    accountsModel_->verifyConfirmationEmailCode(confirmationCode);
}

void AccountsController::onCodeVerificationResult(bool email, CodeVerificationResult result,
                                                  const QByteArray& existentVCardData) {
    AccountSignInType type = kNoSignInType;
    QString displayName;
    QList<Credential> credentials;
    if (result == CodeVerificationResult::Ok) {
        contactsModel_->onProfileUpdatedV2(contactsModel_->getMyHash(), existentVCardData);
        const qint64 myId = contactsModel_->getMyId();
        contactsModel_->getContactDisplayName(myId, displayName);
        contactsModel_->getContactKnownCredentials(myId, credentials);
        type = AccountSignInType::FirstSignIn;
        nameTypedByUser_ = true;
        if (!displayName.isEmpty() && !credentials.isEmpty() &&
            credentials.first().text != displayName) {
            // The account already carries a name of its own.
            accountsModel_->setAccountNamePublished();
            type = AccountSignInType::SecondSignIn;
            nameTypedByUser_ = false;
        }
    }
    qCDebug(lcAccountsController).noquote()
        << (email ? "AccountsController::verifyConfirmationEmailCodeV2 lambda result:"
                  : "AccountsController::verifyConfirmationPhoneCodeV2 lambda")
        << codeVerificationName(result) << signInTypeName(type) << displayName
        << credentials.size();
    (email ? emailCodeVerificationProxy_ : phoneCodeVerificationProxy_)->callOnce(result, type);
}

void AccountsController::requestNewPhoneCode(ResendCodeDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestNewPhoneCode";
    if (refuseWhilePending("requestNewPhoneCode", newPhoneCodeProxy_, delegate, OpResult::TooOften,
                           -1)) {
        return;
    }
    auto* proxy = newPhoneCodeProxy_;
    connectOnce(kNewPhoneCodeKey, &AccountsModelInterface::callbackNewSMSCode, proxy,
                [proxy](OpResult result, int interval) { proxy->callOnce(result, interval); });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestNewPhoneVerificationCode();
}

void AccountsController::requestNewEmailCode(ResendCodeDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestNewEmailCode";
    if (refuseWhilePending("requestNewEmailCode", newEmailCodeProxy_, delegate, OpResult::TooOften,
                           -1)) {
        return;
    }
    auto* proxy = newEmailCodeProxy_;
    connectOnce(kNewEmailCodeKey, &AccountsModelInterface::callbackNewEmailCode, proxy,
                [proxy](OpResult result, int interval) { proxy->callOnce(result, interval); });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestNewEmailVerificationCode();
}

// ---- Two-factor authentication, password and keys -----------------------------------------------

QPair<QString, QString> AccountsController::getNew2FASecretKeyAndUrl() {
    return accountsModel_->getNew2FASecretKeyAndUrl();
}

void AccountsController::setAccount2FAKey(QString secretKey, QString verificationCode,
                                          QString oldKeyVerificationCode,
                                          SetAccount2FAKeyDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::setAccount2FAKey";
    if (refuseWhilePending("setAccount2FAKey", set2FAKeyProxy_, delegate,
                           Set2FAKeyResult::InternalServerError)) {
        return;
    }
    auto* proxy = set2FAKeyProxy_;
    connectOnce(kSet2FAKeyKey, &AccountsModelInterface::callbackAccountSet2FAKeyResultReceived,
                proxy, [proxy](Set2FAKeyResult result) { proxy->callOnce(result); });
    proxy->delegate = std::move(delegate);
    // Posted: the model answers in a later turn, after the delegate is in place.
    std::weak_ptr<AccountsModelInterface> model = accountsModel_;
    postCall(
        accountsModel_.get(),
        [model, secretKey, verificationCode, oldKeyVerificationCode] {
            if (const auto m = model.lock()) {
                m->setAccount2FAKey(secretKey, verificationCode, oldKeyVerificationCode);
            }
        },
        "AccountsController::setAccount2FAKey");
}

void AccountsController::submit2FAValidationCode(QString validationCode,
                                                 TwoFAValidationCodeCheckDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::submit2FAValidationCode";
    if (refuseWhilePending("submit2FAValidationCode", submit2FACodeProxy_, delegate,
                           TwoFAValidationCodeCheckResult::CodeWrong)) {
        return;
    }
    auto* proxy = submit2FACodeProxy_;
    connectOnce(kSubmit2FACodeKey,
                &AccountsModelInterface::callbackSubmit2FAValidationCodeResultReceived, proxy,
                [proxy](TwoFAValidationCodeCheckResult result) { proxy->callOnce(result); });
    proxy->delegate = std::move(delegate);
    std::weak_ptr<AccountsModelInterface> model = accountsModel_;
    postCall(
        accountsModel_.get(),
        [model, validationCode] {
            if (const auto m = model.lock()) {
                m->submit2FAValidationCode(validationCode);
            }
        },
        "AccountsController::submit2FAValidationCode");
}

void AccountsController::requestTwoFAEnabled(TwoFAEnabledDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestTwoFAEnabled";
    if (refuseWhilePending("requestTwoFAEnabled", twoFAEnabledProxy_, delegate,
                           TwoFAEnabledResult::RequestFailed)) {
        return;
    }
    auto* proxy = twoFAEnabledProxy_;
    connectOnce(kTwoFAEnabledKey, &AccountsModelInterface::callbackTwoFAEnabledResultReceived,
                proxy, [proxy](TwoFAEnabledResult result) { proxy->callOnce(result); });
    proxy->delegate = std::move(delegate);
    std::weak_ptr<AccountsModelInterface> model = accountsModel_;
    postCall(
        accountsModel_.get(),
        [model] {
            if (const auto m = model.lock()) {
                m->twoFAEnabled();
            }
        },
        "AccountsController::requestTwoFAEnabled");
}

void AccountsController::changeLoginPassword(QString oldPassword, QString newPassword,
                                             ChangeLoginPasswordResultDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::changeLoginPassword";
    if (refuseWhilePending("changeLoginPassword", changeLoginPasswordProxy_, delegate,
                           ChangeLoginPasswordResult::UnknownError)) {
        return;
    }
    auto* proxy = changeLoginPasswordProxy_;
    connectOnce(kChangeLoginPasswordKey, &AccountsModelInterface::callbackChangeLoginPasswordResult,
                proxy, [proxy](ChangeLoginPasswordResult result) { proxy->callOnce(result); });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestChangeLoginPassword(oldPassword, newPassword);
}

void AccountsController::requestRenewKeyPairs(RenewKeyPairsDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::requestRenewKeyPairs";
    if (refuseWhilePending("requestRenewKeyPairs", renewKeyPairsProxy_, delegate,
                           RenewKeyPairsResult::TooOftenError)) {
        return;
    }
    auto* proxy = renewKeyPairsProxy_;
    connectOnce(kRenewKeyPairsKey, &AccountsModelInterface::callbackRenewKeyPairsResult, proxy,
                [proxy](RenewKeyPairsResult result) { proxy->callOnce(result); });
    proxy->delegate = std::move(delegate);
    accountsModel_->requestRenewKeyPairs();
}

void AccountsController::disconnectFromServer(DisconnectFromServerResultDelegate delegate) {
    qCDebug(lcAccountsController) << "AccountsController::disconnectFromServer";
    if (refuseWhilePending("disconnectFromServer", disconnectProxy_, delegate,
                           OpResult::TooOften)) {
        return;
    }
    auto* proxy = disconnectProxy_;
    connectOnce(kDisconnectKey, &AccountsModelInterface::callbackDisconnectFromServerResult, proxy,
                [proxy](OpResult result) { proxy->callOnce(result); });
    proxy->delegate = std::move(delegate);
    accountsModel_->disconnectFromServer();
}

QByteArray AccountsController::exportKeysAndChatsHorizonsIntoEncryptedData(QString password) {
    return accountsModel_->exportKeysAndChatsHorizonsIntoEncryptedData(password);
}

KeysImportResult AccountsController::importKeyPairsAndChatsHorizons(QByteArray importData,
                                                                    QString password) {
    return accountsModel_->importKeyPairsAndChatsHorizons(importData, password);
}

// ---- Re-authorisation and test aids
// --------------------------------------------------------------

void AccountsController::callbackNeedRepeatAuthorization(ReauthorizeReason reason) {
    qCDebug(lcAccountsController) << "AccountsController::callbackNeedRepeatAuthorization"
                                  << reauthorizeReasonName(reason);
    repeatAuthorization_ = true;
    if (const std::shared_ptr<AccountModelInternalInterface> internal =
            accountsModel_->accountModelInternalInterface()) {
        internal->setRepeatAuthorizationInProcess(true);
    }
    emit callbackCurrentAccountStateChanged(AccountStateResult::NeedRepeatAuthorization);
}

void AccountsController::onCertificatesUpdated() {
    if (!repeatAuthorization_) {
        return;
    }
    repeatAuthorization_ = false;
    if (const std::shared_ptr<AccountModelInternalInterface> internal =
            accountsModel_->accountModelInternalInterface()) {
        internal->setRepeatAuthorizationInProcess(false);
    }
    emit callbackCurrentAccountStateChanged(accountsModel_->getAccountState());
}

void AccountsController::simulateDisconnectAndCertificateExpired() {
    accountsModel_->simulateCertificatesWillExpired();
    // Every receiver of the model's signal handles it as a request from the server.
    emit serviceInfoModel_->callbackNeedRepeatAuthorization(ReauthorizeReason::CertificatesExpired);
}

void AccountsController::simulateAutoRenewCertificates() {
    accountsModel_->requestRenewKeyPairs();
}

}  // namespace CoreApi
