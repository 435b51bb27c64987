#pragma once

#include <QDateTime>
#include <functional>

#include "accounttask.h"
#include "core/api/types/codeverificationresult.h"
#include "core/api/types/credentialtype.h"
#include "core/api/types/newaccountresult.h"
#include "core/api/types/opresult.h"

class QLoggingCategory;
class LocalAccountStorageInterface;

const QLoggingCategory& lcRegisterUserWithPhoneOrEmailTask();

// Registers an account whose credential is a phone number or an e-mail address: asks the server
// to send a confirmation code under a temporary password it makes up, keeps the register session
// (continued on every reconnect while it lasts), verifies the code and asks for new codes.
class RegisterUserWithPhoneOrEmailTask : public AccountTask {
    Q_OBJECT
public:
    using WaitingFunction = std::function<void(int)>;
    using ResultFunction = std::function<void(
        CoreApi::NewAccountResult, const QString& credential, const QString& password, bool isTemp,
        const QByteArray& existentVCardData, const std::function<void()>&& onFinalSuccess,
        const std::function<void()>&& onFinalFail)>;
    using CodeVerificationFunction =
        std::function<void(CoreApi::CodeVerificationResult, const QByteArray&)>;
    using NewCodeFunction = std::function<void(CoreApi::OpResult, int)>;

    // Seconds after a code was sent before a new one may be asked for.
    static constexpr int kNewCodeIntervalSecs = 37;
    // Lifetime of a code sent again on request.
    static constexpr int kResentCodeValidSecs = 180;

    RegisterUserWithPhoneOrEmailTask(
        const std::shared_ptr<FrontendConnectionInterface>& connection,
        const std::shared_ptr<LocalAccountStorageInterface>& accountStorage);

    // An invalid credential type or an uninitialised connection is answered UnknownError at once.
    void start(const QString& credential, CoreApi::CredentialType type, qint64 deviceHash,
               const QString& deviceName, const QByteArray& deviceUniqueHash,
               const QString& osVersion, std::function<void()> onFinalSuccess,
               std::function<void()> onFinalFail, WaitingFunction waitingFunction,
               ResultFunction resultFunction);
    // Takes up the register session the storage keeps (a restart while the code was pending):
    // session id, temporary password and credential. False when there is none to take up.
    bool takeUpStoredSession(qint64 deviceHash, const QString& deviceName,
                             const QByteArray& deviceUniqueHash, const QString& osVersion,
                             std::function<void()> onFinalSuccess,
                             std::function<void()> onFinalFail, ResultFunction resultFunction);
    void verifyConfirmationCode(const QString& code, CodeVerificationFunction function);
    void requestNewVerificationCode(NewCodeFunction function);

    QString temporaryPassword() const { return temporaryPassword_; }

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onNewUserResult(qulonglong opaqueData, qulonglong result, QByteArray captcha, int ttl,
                         QByteArray sessionId, int sessionTtl);
    void onNewUserVerifyResult(qulonglong opaqueData, qulonglong result, QByteArray newCaptcha,
                               QByteArray existentVCardData);
    void onCodeResent(qulonglong opaque, qlonglong result);
    void onContinueSessionResult(qulonglong opaqueData, qulonglong result, int sessionState);

private:
    enum PendingAction { AskNewCode = 0, VerifyCode = 1 };

    void connectToConnection();
    bool sessionStillOpen() const;
    void sendNewUser();
    void sendVerify();
    void sendRepeatCode();
    // What the user's action does in the connection's current state.
    void actOnStateForAction(const std::function<void()>& send);
    void reportResult(CoreApi::NewAccountResult result, const QByteArray& vCard = QByteArray());
    void reportVerification(CoreApi::CodeVerificationResult result);
    void reportNewCode(CoreApi::OpResult result);

    int pendingAction_ = AskNewCode;
    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    CoreApi::CredentialType credentialType_ = CoreApi::CredentialType::Unknown;
    QString credential_;
    QString temporaryPassword_;
    QByteArray temporaryPasswordHash_;
    std::function<void()> onFinalSuccess_;
    std::function<void()> onFinalFail_;
    WaitingFunction waitingFunction_;
    ResultFunction resultFunction_;
    CodeVerificationFunction codeVerificationFunction_;
    NewCodeFunction newCodeFunction_;
    QByteArray sessionId_;
    QDateTime sessionEnd_;
    QDateTime codeValidTill_;
    QDateTime codeChangePossibleFrom_;
    // A session taken up from the storage: its end is the storage's to judge.
    bool sessionTakenUp_ = false;
    QString code_;
    // Connected to the connection and not yet done.
    bool active_ = false;
};
