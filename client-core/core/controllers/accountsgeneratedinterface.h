#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QPair>
#include <QString>

#include "core/api/serviceinfomodelinterface.h"
#include "core/api/types/accountsecurityresults.h"
#include "core/api/types/accountstateresult.h"
#include "core/api/types/checkloginresult.h"
#include "core/api/types/codeverificationresult.h"
#include "core/api/types/confirmationparams.h"
#include "core/api/types/newaccountresult.h"
#include "core/api/types/opresult.h"
#include "core/api/types/signinresult.h"
#include "core/components/corecomponent.h"
#include "core/utils/delegate.h"
#include "core/utils/optional.h"

namespace CoreApi {

// Whether a confirmed phone or e-mail account already carried a name of its own. A result other
// than Ok comes with 2, a value without a name.
enum class AccountSignInType : int {
    FirstSignIn = 0,
    SecondSignIn = 1,
};

using SignInResultDelegate = Delegate<CoreApi::SignInResult>;
using CheckLoginResultDelegate = Delegate<CoreApi::CheckLoginResult>;
using NewAccountWithLoginResultDelegate =
    Delegate<CoreApi::NewAccountResult, utility::optional<QByteArray>, int>;
using NewAccountWithLoginWithoutCaptchaResultDelegate = Delegate<CoreApi::NewAccountResult>;
using NewAccountWithPhoneResultDelegate = Delegate<CoreApi::NewAccountResult, int>;
using NewAccountWithEmailResultDelegate = Delegate<CoreApi::NewAccountResult, int>;
using CaptchaVerificationResultDelegate =
    Delegate<CoreApi::CodeVerificationResult, utility::optional<QByteArray>, int>;
using ResendCaptchaDelegate = Delegate<CoreApi::OpResult, utility::optional<QByteArray>, int>;
using PhoneCodeVerificationResultDelegateV2 =
    Delegate<CoreApi::CodeVerificationResult, CoreApi::AccountSignInType>;
using EmailCodeVerificationResultDelegateV2 =
    Delegate<CoreApi::CodeVerificationResult, CoreApi::AccountSignInType>;
using ResendCodeDelegate = Delegate<CoreApi::OpResult, int>;
using SetAccount2FAKeyDelegate = Delegate<CoreApi::Set2FAKeyResult>;
using TwoFAValidationCodeCheckDelegate = Delegate<CoreApi::TwoFAValidationCodeCheckResult>;
using TwoFAEnabledDelegate = Delegate<CoreApi::TwoFAEnabledResult>;
using ChangeLoginPasswordResultDelegate = Delegate<CoreApi::ChangeLoginPasswordResult>;
using RenewKeyPairsDelegate = Delegate<CoreApi::RenewKeyPairsResult>;
using DisconnectFromServerResultDelegate = Delegate<CoreApi::OpResult>;

// The accounts facade offered to the application: sign-in, registration, codes, two-factor
// authentication, password, keys and the account state. Asynchronous answers come through the
// delegates; a request of a kind that is still waiting for its answer is refused at once.
class AccountsGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit AccountsGeneratedInterface(bool dropQueuedCalls);
    ~AccountsGeneratedInterface() override = default;

public slots:
    virtual CoreApi::AccountStateResult getAccountState() = 0;
    virtual utility::optional<ConfirmationParams> getConfirmationParams() = 0;
    // (base32 secret, "otpauth://totp/..." address).
    virtual QPair<QString, QString> getNew2FASecretKeyAndUrl() = 0;
    // Empty when the export failed.
    virtual QByteArray exportKeysAndChatsHorizonsIntoEncryptedData(QString password) = 0;
    virtual void setOnLoginedDelegate(CoreApi::SignInResultDelegate delegate) = 0;
    virtual void requestSignIn(QString login, QString password,
                               CoreApi::SignInResultDelegate delegate) = 0;
    virtual void checkLogin(QString login, CoreApi::CheckLoginResultDelegate delegate) = 0;
    virtual void requestRenewKeyPairs(CoreApi::RenewKeyPairsDelegate delegate) = 0;
    virtual void requestNewAccountWithPhone(
        QString phoneNumber, CoreApi::NewAccountWithPhoneResultDelegate delegate) = 0;
    virtual void verifyConfirmationPhoneCodeV2(
        QString confirmationCode, CoreApi::PhoneCodeVerificationResultDelegateV2 delegate) = 0;
    virtual void requestNewPhoneCode(CoreApi::ResendCodeDelegate delegate) = 0;
    virtual void requestNewAccountWithLogin(
        QString login, QString password, CoreApi::NewAccountWithLoginResultDelegate delegate) = 0;
    virtual void requestNewAccountWithLoginWithoutCaptcha(
        QString login, QString password,
        CoreApi::NewAccountWithLoginWithoutCaptchaResultDelegate delegate) = 0;
    virtual void verifyCaptchaCode(QString captchaCode,
                                   CoreApi::CaptchaVerificationResultDelegate delegate) = 0;
    virtual void requestNewCaptcha(CoreApi::ResendCaptchaDelegate delegate) = 0;
    virtual void requestNewAccountWithEmail(
        QString emailAddress, CoreApi::NewAccountWithEmailResultDelegate delegate) = 0;
    virtual void verifyConfirmationEmailCodeV2(
        QString confirmationCode, CoreApi::EmailCodeVerificationResultDelegateV2 delegate) = 0;
    virtual void requestNewEmailCode(CoreApi::ResendCodeDelegate delegate) = 0;
    virtual void submit2FAValidationCode(QString validationCode,
                                         CoreApi::TwoFAValidationCodeCheckDelegate delegate) = 0;
    virtual void disconnectFromServer(CoreApi::DisconnectFromServerResultDelegate delegate) = 0;
    // Test aids.
    virtual void simulateDisconnectAndCertificateExpired() = 0;
    virtual void simulateAutoRenewCertificates() = 0;
    virtual void changeLoginPassword(QString oldPassword, QString newPassword,
                                     CoreApi::ChangeLoginPasswordResultDelegate delegate) = 0;
    virtual void setAccount2FAKey(QString secretKey, QString verificationCode,
                                  QString oldKeyVerificationCode,
                                  CoreApi::SetAccount2FAKeyDelegate delegate) = 0;
    virtual void requestTwoFAEnabled(CoreApi::TwoFAEnabledDelegate delegate) = 0;
    virtual CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray importData,
                                                                     QString password) = 0;

signals:
    void callbackCertificatesUpdated();
    void callbackCurrentAccountStateChanged(CoreApi::AccountStateResult currentAccountState);
    void callbackServiceReachableChanged(bool reachable);
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::AccountSignInType)
Q_DECLARE_METATYPE(utility::optional<QByteArray>)
Q_DECLARE_METATYPE(utility::optional<ConfirmationParams>)
// One declaration per distinct delegate type: several typedefs above name the same type, and the
// disconnect delegate is the core's OpResultDelegate.
Q_DECLARE_METATYPE(CoreApi::SignInResultDelegate)
Q_DECLARE_METATYPE(CoreApi::CheckLoginResultDelegate)
Q_DECLARE_METATYPE(CoreApi::NewAccountWithLoginResultDelegate)
Q_DECLARE_METATYPE(CoreApi::NewAccountWithLoginWithoutCaptchaResultDelegate)
Q_DECLARE_METATYPE(CoreApi::NewAccountWithPhoneResultDelegate)
Q_DECLARE_METATYPE(CoreApi::CaptchaVerificationResultDelegate)
Q_DECLARE_METATYPE(CoreApi::ResendCaptchaDelegate)
Q_DECLARE_METATYPE(CoreApi::PhoneCodeVerificationResultDelegateV2)
Q_DECLARE_METATYPE(CoreApi::ResendCodeDelegate)
Q_DECLARE_METATYPE(CoreApi::SetAccount2FAKeyDelegate)
Q_DECLARE_METATYPE(CoreApi::TwoFAValidationCodeCheckDelegate)
Q_DECLARE_METATYPE(CoreApi::TwoFAEnabledDelegate)
Q_DECLARE_METATYPE(CoreApi::ChangeLoginPasswordResultDelegate)
Q_DECLARE_METATYPE(CoreApi::RenewKeyPairsDelegate)
