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
    void disconnectFromServer() override;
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

public slots:
    virtual void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    void onClientSettingsResult(QMap<QString, QString> clientSettings, uchar contour,
                                qulonglong clientSettingsHash, bool changed);
    void onCallbackNowYouTester();

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    void readCachedSettings();
    void restoreTlsTickets();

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
};
