#pragma once

#include <QList>
#include <QMap>
#include <memory>

#include "accountsmodelinterface.h"
#include "core/api/accountmodelinternalinterface.h"
#include "core/api/types/accountmodeldata.h"
#include "core/api/types/chatfirstmessagesinfo.h"

class CheckLoginAvailableTask;
class ChatsLocalStorageInterface;
class CoreThread;
class ErrorsReportsApiInterface;
class FrontendConnectionInterface;
class LocalAccountStorageInterface;
class LocalSettingsStorageInterface;
class QLoggingCategory;
class RegisterUserWithLoginTask;
class RegisterUserWithPhoneOrEmailTask;
class RenewCertificatesTask;
class SignInByCertificateTask;
class SignInByPasswordAndMakeCertsTask;

namespace CoreApi {
class CoreStateGeneratedInterface;
class LocalCachedCertificatesStorageInterface;
class PlatformInterface;
class StateDispatcherInterface;
}  // namespace CoreApi

const QLoggingCategory& lcAccountsModel();

// The one account of this installation: its record, its state, its session values and the
// one-shot account tasks. Lives on CoreExecutionThread.
class AccountsModel : public AccountsModelInterface,
                      public CoreApi::AccountModelInternalInterface,
                      public std::enable_shared_from_this<AccountsModel> {
    Q_OBJECT
public:
    AccountsModel(const std::shared_ptr<CoreThread>& thread,
                  const std::shared_ptr<CoreApi::PlatformInterface>& platform,
                  const std::shared_ptr<LocalAccountStorageInterface>& accountStorage,
                  const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
                  const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
                  const std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface>&
                      cachedCertificatesStorage,
                  const std::shared_ptr<ChatsLocalStorageInterface>& chatsStorage,
                  const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                  const std::shared_ptr<ErrorsReportsApiInterface>& errorsReports);
    ~AccountsModel() override;

    // Readers of the stored client settings and cached horizons; nothing (an empty result)
    // for bytes that do not hold one whole value.
    static QMap<QString, QString> decodeClientSettings(const QByteArray& bytes);
    static QList<ChatFirstMessagesInfo> decodeCachedHorizons(const QByteArray& bytes);
    static QByteArray encodeClientSettings(const QMap<QString, QString>& settings);
    static QByteArray encodeCachedHorizons(const QList<ChatFirstMessagesInfo>& horizons);

    // Announces the state unless it is the current one of an initialised model.
    void setAccountState(CoreApi::AccountStateResult state);

public slots:
    CoreApi::AccountStateResult getAccountState() override;
    utility::optional<ConfirmationParams> getConfirmationParams() override;
    void checkLogin(QString login, CoreApi::DeviceIdent deviceIdent) override;
    void requestSignIn(qint64 selfContactId, QString login, QString password,
                       CoreApi::DeviceIdent deviceIdent) override;
    void requestNewAccountWithPhone(qint64 selfContactId, QString phone,
                                    CoreApi::DeviceIdent deviceIdent) override;
    void requestNewAccountWithLogin(qint64 selfContactId, QString login, QString password,
                                    CoreApi::DeviceIdent deviceIdent) override;
    void requestNewAccountWithEmail(qint64 selfContactId, QString email,
                                    CoreApi::DeviceIdent deviceIdent) override;
    void requestNewAccountWithLoginWithoutCaptcha(qint64 selfContactId, QString login,
                                                  QString password,
                                                  CoreApi::DeviceIdent deviceIdent) override;
    void verifyCaptchaCode(QString code) override;
    void verifyConfirmationPhoneCode(QString code) override;
    void verifyConfirmationEmailCode(QString code) override;
    void disconnectFromServer() override;
    void requestNewCaptcha() override;
    void requestNewPhoneVerificationCode() override;
    void requestNewEmailVerificationCode() override;
    void processAutologin() override;
    // Refuses: external authorisation is not offered.
    bool authorizeFAMUser(QString, QString, QString, QString, qint64,
                          CoreApi::DeviceIdent) override;
    void successfullRepeatFAMAuth(QString, QString, QString) override;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModelInternalInterface()
        override;
    void setAccountNamePublished() override;

public:
    // CoreApi::AccountModelInternalInterface
    void loadSessionFromAccount(AccountModelData account) override;
    bool isPresent() override;
    bool isRegistered() override;
    qint64 getSelfContactId() override;
    quint64 getSelfDeviceHash() override;
    QString currentCredOrigin() override;
    CoreApi::DeviceIdent currentDeviceIdent() override;
    QByteArray certificate() override;
    QByteArray privateKey() override;
    QByteArray messageDecryptionKey() override;
    QList<KeyPair> privateKeys() override;
    QList<QByteArray> messageKeySubjectKeyIds() override;
    void setSalt() override;
    qint64 getSalt() override;
    void setTestMark(quint8 mark) override;
    quint8 getTestMark() override;
    void setAccountNamePublishedInternal() override;
    bool isAccountNamePublished() override;
    utility::optional<ConfirmationParams> getConfirmationParamsOpt() override;
    void setCurrentCredTypeAndOrigin(CoreApi::CredentialType type, const QString& origin) override;
    CoreApi::CredentialType currentCredType() override;
    void destroySession() override;
    bool checkCodeStillValid() override;
    void setRegSessionCheckLoginTime() override;
    QDateTime getRegSessionCheckLoginTime() override;
    void startRegisterSession(const QByteArray& sessionId, const QDateTime& sessionEnd,
                              const QDateTime& codeValidTill,
                              const QDateTime& codeChangePossibleFrom) override;
    void setCodeChangePossibleFrom(const QDateTime& time) override;
    QDateTime getCodeChangePossibleFrom() override;
    QByteArray regSessionId() override;
    void setRegSessionTmpPassword(const QString& password) override;
    QString regSessionTmpPassword() override;
    bool hasRegisterSession() override;
    void clearRegisterSession(bool withTemporaryPassword) override;
    void setRepeatAuthorizationInProcess(bool inProcess) override;
    bool repeatAuthorizationInProcess() override;
    bool repeatAuthorizationIncomplete() override;
    void storeSMApiSessionTicket(const QByteArray& ticket, const QDateTime& validTill) override;

    // The first pair in the state; an empty pair when there is none.
    static KeyPair getCurrentKeyPair(const QList<KeyPair>& pairs);
    static KeyPair getNewKeyPair(const QList<KeyPair>& pairs);
    // After a successful sign-in: the New row becomes Current and every Current row after it
    // Expired, all in one transaction.
    void checkAndUpdateCertificatesStatuses();
    // Signs in with the stored certificate; the state stays.
    void certLogin();

public slots:
    virtual void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    void onClientSettingsResult(QMap<QString, QString> clientSettings, uchar contour,
                                qulonglong clientSettingsHash, bool changed);
    void onCallbackNowYouTester();

    // Key renewal, two-factor authentication, password change, TLS tickets, export and import.
public slots:
    void requestRenewKeyPairs() override;
    void simulateCertificatesWillExpired() override;
    QPair<QString, QString> getNew2FASecretKeyAndUrl() override;
    void setAccount2FAKey(QString secretKey, QString verificationCode,
                          QString oldKeyVerificationCode) override;
    void submit2FAValidationCode(QString code) override;
    void twoFAEnabled() override;
    void requestChangeLoginPassword(QString oldPassword, QString newPassword) override;
    QByteArray exportKeysAndChatsHorizonsIntoEncryptedData(QString password) override;
    CoreApi::KeysImportResult importKeyPairsAndChatsHorizons(QByteArray data,
                                                             QString password) override;

    void onFrontendNewSessionTicketReceived();
    void onCallbackSet2FAKeyResultReceived(qulonglong opaque, qulonglong result);
    void onCallbackIs2FAEnabledResultReceived(qulonglong opaque, qulonglong result, bool enabled);
    void onCallbackChangeLoginPasswordResult(qulonglong opaque, qulonglong result);
    void onCallbackMoveChatDeviceHorizonsResultReceived(qulonglong opaque, qulonglong result);

public:
    // After every successful sign-in: renews a login certificate that runs out within
    // getAutoGenerateNewKeyPairsDaysBefore() days.
    void checkForNeedRenewKeyPairs();
    // Reloads the account and signs in again with the new pair.
    void onCertificateSuccessfulRenewed();
    // The front-end ticket as the connection's thread read it, valid for lifetimeHintSecs.
    void storeFrontendSessionTicket(const QByteArray& ticket, int lifetimeHintSecs);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    // The two kinds of registration by code differ only in these.
    struct CodeFlow {
        CoreApi::CredentialType type;
        void (AccountsModelInterface::*newAccountSignal)(CoreApi::NewAccountResult, int);
        void (AccountsModelInterface::*verificationSignal)(CoreApi::CodeVerificationResult,
                                                           QByteArray);
        void (AccountsModelInterface::*newCodeSignal)(CoreApi::OpResult, int);
    };
    static CodeFlow codeFlow(CoreApi::CredentialType type);

    QString osVersion() const;
    void runCertificateSignIn(std::function<void()> onFinalSuccess,
                              std::function<void()> onFinalFail);
    void startPasswordSignIn(
        const QString& login, const QString& password, const CoreApi::DeviceIdent& device,
        std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
        std::function<void(CoreApi::SignInResult, std::function<void()>, std::function<void()>)>
            passwordResult);
    void requestNewAccountWithCode(const CodeFlow& flow, qint64 selfContactId,
                                   const QString& credential,
                                   const CoreApi::DeviceIdent& deviceIdent);
    // The held registration task, or a new one that takes up the stored register session.
    std::shared_ptr<RegisterUserWithPhoneOrEmailTask> codeTaskForUserAction(const CodeFlow& flow);
    // A signed-in account that signs in again confirms itself: the repeat authorization starts
    // and its row stays. False, and nothing changed, for any other state.
    bool startRepeatAuthorizationIfSignedIn();
    std::function<void()> codeFlowFinalSuccess();
    // repeat: the flow confirms the signed-in account again.
    std::function<void()> codeFlowFinalFail(bool repeat);
    void codeRegistrationResult(const CodeFlow& flow, CoreApi::NewAccountResult result,
                                const QString& login, const QString& password,
                                const QByteArray& vCard, std::function<void()> onFinalSuccess,
                                std::function<void()> onFinalFail);
    void dropRegistrationHolds();

    void readCachedSettings();
    void restoreTlsTickets();
    // entry names the caller in the log; reportResult: emit callbackRenewKeyPairsResult.
    void startRenewal(const char* entry, bool reportResult);
    void connectSecuritySignals();

    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    std::shared_ptr<LocalSettingsStorageInterface> settingsStorage_;
    std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface> cachedCertificatesStorage_;
    std::shared_ptr<ChatsLocalStorageInterface> chatsStorage_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    CoreApi::AccountStateResult accountState_ = CoreApi::AccountStateResult::NoAccountPresent;
    // What the server returned for a phone or e-mail that already had an account.
    QByteArray existingVCardData_;
    AccountModelData account_;
    std::shared_ptr<ErrorsReportsApiInterface> errorsReports_;
    // The last seen Online bit of the core state word.
    bool online_ = false;
    // Horizons waiting to be sent to the server.
    QList<ChatFirstMessagesInfo> cachedChatHorizons_;
    QByteArray cachedCertificate_;
    QByteArray cachedPrivateKey_;
    std::shared_ptr<CheckLoginAvailableTask> checkLoginTask_;
    std::shared_ptr<SignInByPasswordAndMakeCertsTask> signInByPasswordTask_;
    std::shared_ptr<SignInByCertificateTask> signInByCertificateTask_;
    std::shared_ptr<RegisterUserWithLoginTask> registerWithLoginTask_;
    std::shared_ptr<RegisterUserWithPhoneOrEmailTask> registerWithPhoneOrEmailTask_;
    std::shared_ptr<RenewCertificatesTask> renewCertificatesTask_;
};
