#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "accountsgeneratedinterface.h"
#include "core/api/types/credentialtype.h"
#include "core/storages/keyvaluesectionproxy.h"
#include "core/utils/delegateproxy.h"
#include "core/utils/lazycallholder.h"

class AccountsModelInterface;
class ContactsModelInterface;
class CoreThread;
class LocalSettingsStorageInterface;
class ServiceInfoModelInterface;

namespace CoreApi {

class AccountModelInternalInterface;
class CoreStateGeneratedInterface;
class DeviceModelInterface;
class StateDispatcherInterface;

// Wraps the account model: checks the input, keeps the account's own contact, hands each request
// to the model and its answer to the caller's delegate. One request of each kind waits at a
// time. Lives on CoreExecutionThread beside the models it calls.
class AccountsController : public AccountsGeneratedInterface,
                           public KeyValueSectionProxy,
                           public LazyCallHolder {
    Q_OBJECT
public:
    AccountsController(const std::shared_ptr<CoreThread>& thread,
                       const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                       const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
                       const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountView,
                       const std::shared_ptr<ContactsModelInterface>& contactsModel,
                       const std::shared_ptr<AccountsModelInterface>& accountsModel,
                       const std::shared_ptr<CoreApi::DeviceModelInterface>& deviceModel,
                       std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel);
    ~AccountsController() override;

    static const QString kSection;
    static const QString kNeedUpdateSelfTag;
    static const QString kNeedCheckPublishMyDataWithCredentialAsName;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

public slots:
    CoreApi::AccountStateResult getAccountState() override;
    utility::optional<ConfirmationParams> getConfirmationParams() override;
    QPair<QString, QString> getNew2FASecretKeyAndUrl() override;
    QByteArray exportKeysAndChatsHorizonsIntoEncryptedData(QString password) override;
    void setOnLoginedDelegate(CoreApi::SignInResultDelegate delegate) override;
    void requestSignIn(QString login, QString password,
                       CoreApi::SignInResultDelegate delegate) override;
    void checkLogin(QString login, CoreApi::CheckLoginResultDelegate delegate) override;
    void requestRenewKeyPairs(CoreApi::RenewKeyPairsDelegate delegate) override;
    void requestNewAccountWithPhone(QString phoneNumber,
                                    CoreApi::NewAccountWithPhoneResultDelegate delegate) override;
    void verifyConfirmationPhoneCodeV2(
        QString confirmationCode, CoreApi::PhoneCodeVerificationResultDelegateV2 delegate) override;
    void requestNewPhoneCode(CoreApi::ResendCodeDelegate delegate) override;
    void requestNewAccountWithLogin(QString login, QString password,
                                    CoreApi::NewAccountWithLoginResultDelegate delegate) override;
    void requestNewAccountWithLoginWithoutCaptcha(
        QString login, QString password,
        CoreApi::NewAccountWithLoginWithoutCaptchaResultDelegate delegate) override;
    void verifyCaptchaCode(QString captchaCode,
                           CoreApi::CaptchaVerificationResultDelegate delegate) override;
    void requestNewCaptcha(CoreApi::ResendCaptchaDelegate delegate) override;
    void requestNewAccountWithEmail(QString emailAddress,
                                    CoreApi::NewAccountWithEmailResultDelegate delegate) override;
    void verifyConfirmationEmailCodeV2(
        QString confirmationCode, CoreApi::EmailCodeVerificationResultDelegateV2 delegate) override;
    void requestNewEmailCode(CoreApi::ResendCodeDelegate delegate) override;
    void submit2FAValidationCode(QString validationCode,
                                 CoreApi::TwoFAValidationCodeCheckDelegate delegate) override;
    void disconnectFromServer(CoreApi::DisconnectFromServerResultDelegate delegate) override;
    void simulateDisconnectAndCertificateExpired() override;
    void simulateAutoRenewCertificates() override;
    void changeLoginPassword(QString oldPassword, QString newPassword,
                             CoreApi::ChangeLoginPasswordResultDelegate delegate) override;
    void setAccount2FAKey(QString secretKey, QString verificationCode,
                          QString oldKeyVerificationCode,
                          CoreApi::SetAccount2FAKeyDelegate delegate) override;
    void requestTwoFAEnabled(CoreApi::TwoFAEnabledDelegate delegate) override;
    CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray importData,
                                                             QString password) override;

    virtual void onOnlineStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);

    // The server wants this device to authorise again.
    void callbackNeedRepeatAuthorization(CoreApi::ReauthorizeReason reason);

private:
    // The own contact for a sign-in or registration: found or added, hidden locally, and marked
    // for the update and the name check of the next coming online. Nothing when it cannot be.
    utility::optional<qint64> upsertAccountContact(CoreApi::CredentialType type,
                                                   const QString& text);
    // Gives a nameless own contact its credential as name and publishes it.
    void checkNeedPublishMyDataWithCredentialAsName();
    void onCertificatesUpdated();
    // A successful publication counts as the account's name being published.
    void connectPublishResult();
    void publishOwnContact(qint64 selfId);
    void onCodeVerificationResult(bool email, CoreApi::CodeVerificationResult result,
                                  const QByteArray& existentVCardData);
    // True, having answered the caller with the refusal, while a request of the same kind still
    // waits for its answer.
    template <typename... Args, typename... Refusal>
    bool refuseWhilePending(const char* operation, const DelegateProxy<Args...>* proxy,
                            const Delegate<Args...>& delegate, Refusal... refusal);
    // The once-per-lifetime connection of a model signal to a proxy.
    template <typename Signal, typename Slot>
    void connectOnce(unsigned key, Signal signal, QObject* context, Slot slot);

    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<LocalSettingsStorageInterface> settingsStorage_;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountView_;
    std::shared_ptr<ContactsModelInterface> contactsModel_;
    std::shared_ptr<AccountsModelInterface> accountsModel_;
    std::shared_ptr<CoreApi::DeviceModelInterface> deviceModel_;
    std::shared_ptr<ServiceInfoModelInterface> serviceInfoModel_;

    DelegateProxy<CoreApi::SignInResult>* onLoginedProxy_;
    DelegateProxy<CoreApi::SignInResult>* signInProxy_;
    DelegateProxy<CoreApi::CheckLoginResult>* checkLoginProxy_;
    DelegateProxy<CoreApi::RenewKeyPairsResult>* renewKeyPairsProxy_;
    DelegateProxy<CoreApi::NewAccountResult, int>* newAccountWithPhoneProxy_;
    DelegateProxy<CoreApi::NewAccountResult, utility::optional<QByteArray>, int>*
        newAccountWithLoginProxy_;
    DelegateProxy<CoreApi::NewAccountResult, int>* newAccountWithEmailProxy_;
    DelegateProxy<CoreApi::NewAccountResult>* newAccountWithLoginWithoutCaptchaProxy_;
    DelegateProxy<CoreApi::CodeVerificationResult, utility::optional<QByteArray>, int>*
        captchaVerificationProxy_;
    DelegateProxy<CoreApi::CodeVerificationResult, CoreApi::AccountSignInType>*
        phoneCodeVerificationProxy_;
    DelegateProxy<CoreApi::CodeVerificationResult, CoreApi::AccountSignInType>*
        emailCodeVerificationProxy_;
    DelegateProxy<CoreApi::OpResult>* disconnectProxy_;
    DelegateProxy<CoreApi::OpResult, utility::optional<QByteArray>, int>* newCaptchaProxy_;
    DelegateProxy<CoreApi::OpResult, int>* newPhoneCodeProxy_;
    DelegateProxy<CoreApi::OpResult, int>* newEmailCodeProxy_;
    DelegateProxy<CoreApi::ChangeLoginPasswordResult>* changeLoginPasswordProxy_;
    DelegateProxy<CoreApi::Set2FAKeyResult>* set2FAKeyProxy_;
    DelegateProxy<CoreApi::TwoFAValidationCodeCheckResult>* submit2FACodeProxy_;
    DelegateProxy<CoreApi::TwoFAEnabledResult>* twoFAEnabledProxy_;

    // Answer every request still waiting, each with the refusal of its kind.
    std::vector<std::function<void()>> answerPendingWithFailure_;

    bool online_ = false;
    // An account signed up in this session gets the name its user types on the profile page;
    // the name check after the credential waits for a later session that still has none.
    bool nameTypedByUser_ = false;
    bool repeatAuthorization_ = false;
};

}  // namespace CoreApi
