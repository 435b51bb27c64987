#pragma once

#include <QPair>
#include <memory>

#include "core/api/types/accountsecurityresults.h"
#include "core/api/types/accountstateresult.h"
#include "core/api/types/checkloginresult.h"
#include "core/api/types/codeverificationresult.h"
#include "core/api/types/confirmationparams.h"
#include "core/api/types/deviceident.h"
#include "core/api/types/newaccountresult.h"
#include "core/api/types/opresult.h"
#include "core/api/types/signinresult.h"
#include "core/components/corecomponent.h"
#include "core/utils/optional.h"

namespace CoreApi {
class AccountModelInternalInterface;
}

// The account of this installation as the accounts controller sees it: operations run on
// CoreExecutionThread, results come back as the callback signals.
class AccountsModelInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit AccountsModelInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~AccountsModelInterface() override = default;

public slots:
    virtual CoreApi::AccountStateResult getAccountState() = 0;
    virtual utility::optional<ConfirmationParams> getConfirmationParams() = 0;
    // Answered by callbackCheckLoginResult.
    virtual void checkLogin(QString login, CoreApi::DeviceIdent deviceIdent) = 0;
    virtual void requestSignIn(qint64 selfContactId, QString login, QString password,
                               CoreApi::DeviceIdent deviceIdent) = 0;
    virtual void requestNewAccountWithPhone(qint64 selfContactId, QString phone,
                                            CoreApi::DeviceIdent deviceIdent) = 0;
    // Does nothing: registration with a captcha is not offered.
    virtual void requestNewAccountWithLogin(qint64 selfContactId, QString login, QString password,
                                            CoreApi::DeviceIdent deviceIdent) = 0;
    virtual void requestNewAccountWithEmail(qint64 selfContactId, QString email,
                                            CoreApi::DeviceIdent deviceIdent) = 0;
    virtual void requestNewAccountWithLoginWithoutCaptcha(qint64 selfContactId, QString login,
                                                          QString password,
                                                          CoreApi::DeviceIdent deviceIdent) = 0;
    // Does nothing.
    virtual void verifyCaptchaCode(QString code) = 0;
    virtual void verifyConfirmationPhoneCode(QString code) = 0;
    virtual void verifyConfirmationEmailCode(QString code) = 0;
    // Answered by callbackDisconnectFromServerResult.
    virtual void disconnectFromServer() = 0;
    // Does nothing.
    virtual void requestNewCaptcha() = 0;
    virtual void requestNewPhoneVerificationCode() = 0;
    virtual void requestNewEmailVerificationCode() = 0;
    // Empty once the model is gone.
    virtual std::shared_ptr<CoreApi::AccountModelInternalInterface>
    accountModelInternalInterface() = 0;
    // Signs in with the stored certificate in Ready and NeedSetUserName.
    virtual void processAutologin() = 0;
    virtual void setAccountNamePublished() = 0;
    // External authorisation: (user name, access token, refresh token, session id, the user's
    // contact, this device); true when accepted. The repeated one does nothing.
    virtual bool authorizeFAMUser(QString, QString, QString, QString, qint64,
                                  CoreApi::DeviceIdent) = 0;
    virtual void successfullRepeatFAMAuth(QString, QString, QString) = 0;

    // Key renewal, two-factor authentication, password change, export and import.
    // Answered by callbackRenewKeyPairsResult.
    virtual void requestRenewKeyPairs() = 0;
    virtual int getAutoGenerateNewKeyPairsDaysBefore() { return 10; }
    // Starts a renewal at once, whatever the certificate's age.
    virtual void simulateCertificatesWillExpired() = 0;
    // (secret, link); synchronous.
    virtual QPair<QString, QString> getNew2FASecretKeyAndUrl() = 0;
    // On: (secret, code, empty); off: (empty, any, code of the secret in force).
    virtual void setAccount2FAKey(QString secretKey, QString verificationCode,
                                  QString oldKeyVerificationCode) = 0;
    virtual void submit2FAValidationCode(QString code) = 0;
    virtual void twoFAEnabled() = 0;
    virtual void requestChangeLoginPassword(QString oldPassword, QString newPassword) = 0;
    // Empty when the key cannot be derived.
    virtual QByteArray exportKeysAndChatsHorizonsIntoEncryptedData(QString password) = 0;
    virtual CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray data,
                                                                     QString password) = 0;

signals:
    void callbackSignInResult(CoreApi::SignInResult result);
    void callbackCheckLoginResult(CoreApi::CheckLoginResult result);
    void callbackNewAccountWithPhoneResult(CoreApi::NewAccountResult result, int interval);
    void callbackNewAccountWithLoginResult(CoreApi::NewAccountResult result, QByteArray captcha,
                                           int interval);
    void callbackNewAccountWithEmailResult(CoreApi::NewAccountResult result, int interval);
    void callbackNewAccountWithLoginWithoutCaptchaResult(CoreApi::NewAccountResult result);
    void callbackCaptchaVerificationResult(CoreApi::CodeVerificationResult result,
                                           QByteArray newCaptcha, int interval);
    void callbackPhoneCodeVerificationResultV2(CoreApi::CodeVerificationResult result,
                                               QByteArray existentVCardData);
    void callbackEmailCodeVerificationResultV2(CoreApi::CodeVerificationResult result,
                                               QByteArray existentVCardData);
    void callbackDisconnectFromServerResult(CoreApi::OpResult result);
    void callbackNewCaptcha(CoreApi::OpResult result, QByteArray captcha, int interval);
    void callbackNewEmailCode(CoreApi::OpResult result, int interval);
    void callbackNewSMSCode(CoreApi::OpResult result, int interval);
    void callbackCertificatesUpdated();
    void callbackCurrentAccountStateChanged(CoreApi::AccountStateResult state);
    // False once an attempt to reach the service has failed, true again once a session is up.
    void callbackServiceReachableChanged(bool reachable);

    void callbackRenewKeyPairsResult(CoreApi::RenewKeyPairsResult result);
    void callbackChangeLoginPasswordResult(CoreApi::ChangeLoginPasswordResult result);
    void callbackAccountSet2FAKeyResultReceived(CoreApi::Set2FAKeyResult result);
    void callbackSubmit2FAValidationCodeResultReceived(
        CoreApi::TwoFAValidationCodeCheckResult result);
    void callbackTwoFAEnabledResultReceived(CoreApi::TwoFAEnabledResult result);
};
