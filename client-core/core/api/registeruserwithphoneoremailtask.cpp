#include "registeruserwithphoneoremailtask.h"

#include <openssl/rand.h>

#include <QCryptographicHash>
#include <QLoggingCategory>

#include "core/storages/localaccountstorageinterface.h"

const QLoggingCategory& lcRegisterUserWithPhoneOrEmailTask() {
    static const QLoggingCategory category("c.accnt.md");
    return category;
}

namespace {
// Answers of the server to a code or a session.
constexpr quint64 kWrongCode = 0x4000000600000025ULL;
constexpr quint64 kCodeExpired = 0x400000060000002cULL;
constexpr quint64 kSessionExpired = 0x400000060000002bULL;
// Random bytes of a temporary password.
constexpr int kTemporaryPasswordBytes = 16;

CoreApi::CodeVerificationResult verificationResultOf(quint64 result) {
    switch (result) {
        case 0:
            return CoreApi::CodeVerificationResult::Ok;
        case kWrongCode:
            return CoreApi::CodeVerificationResult::WrongCode;
        case kCodeExpired:
            return CoreApi::CodeVerificationResult::TimeoutExpired;
        case kSessionExpired:
            return CoreApi::CodeVerificationResult::TimeoutSessionExpired;
        default:
            return AccountTask::isNetworkFailure(result)
                       ? CoreApi::CodeVerificationResult::NetworkError
                       : CoreApi::CodeVerificationResult::UnknownError;
    }
}

CoreApi::OpResult newCodeResultOf(quint64 result) {
    if (result == 0) {
        return CoreApi::OpResult::Ok;
    }
    if (result == kSessionExpired || result == kCodeExpired) {
        return CoreApi::OpResult::Expired;
    }
    return CoreApi::OpResult::Fail;
}
}  // namespace

#define TASK_LOG qCDebug(lcRegisterUserWithPhoneOrEmailTask()).noquote() << objectName()

RegisterUserWithPhoneOrEmailTask::RegisterUserWithPhoneOrEmailTask(
    const std::shared_ptr<FrontendConnectionInterface>& connection,
    const std::shared_ptr<LocalAccountStorageInterface>& accountStorage)
    : AccountTask(connection), accountStorage_(accountStorage) {
    qRegisterMetaType<FrontendConnectionInterface::ConnectionState>();
}

void RegisterUserWithPhoneOrEmailTask::start(
    const QString& credential, CoreApi::CredentialType type, qint64 deviceHash,
    const QString& deviceName, const QByteArray& deviceUniqueHash, const QString& osVersion,
    std::function<void()> onFinalSuccess, std::function<void()> onFinalFail,
    WaitingFunction waitingFunction, ResultFunction resultFunction) {
    const auto refuse = [&](const char* line) {
        qCCritical(lcRegisterUserWithPhoneOrEmailTask()).noquote() << line;
        // Every start answers: the caller's flow ends instead of waiting for ever.
        if (resultFunction) {
            resultFunction(CoreApi::NewAccountResult::UnknownError, credential.toLower(), QString(),
                           false, QByteArray(), std::function<void()>(onFinalSuccess),
                           std::function<void()>(onFinalFail));
        }
    };
    if (!connection_ || !connection_->isInitialized()) {
        refuse("FrontendConnection is not initialized.");
        return;
    }
    if (type != CoreApi::CredentialType::Phone && type != CoreApi::CredentialType::Email) {
        refuse("RegisterUserWithPhoneOrEmailTask::start Invalid newCredentialType.");
        return;
    }
    QByteArray random(kTemporaryPasswordBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), random.size()) != 1) {
        refuse("RegisterUserWithPhoneOrEmailTask::start no random bytes for the password.");
        return;
    }
    credential_ = credential.toLower();
    credentialType_ = type;
    temporaryPassword_ = QString::fromLatin1(random.toBase64());
    temporaryPasswordHash_ =
        QCryptographicHash::hash(temporaryPassword_.toUtf8(), QCryptographicHash::Sha256);
    setDeviceIdent(deviceHash, deviceName, deviceUniqueHash, osVersion);
    onFinalSuccess_ = std::move(onFinalSuccess);
    onFinalFail_ = std::move(onFinalFail);
    waitingFunction_ = std::move(waitingFunction);
    resultFunction_ = std::move(resultFunction);
    // A new start is a new registration: nothing of an earlier run is continued.
    sessionId_.clear();
    sessionEnd_ = codeValidTill_ = codeChangePossibleFrom_ = QDateTime();
    sessionTakenUp_ = false;
    pendingAction_ = AskNewCode;
    code_.clear();

    accountStorage_->setCurrentCredTypeAndOrigin(int(type), credential_);
    connectToConnection();
    TASK_LOG << "RegisterUserWithPhoneOrEmailTask::start credential:" << shortLoginHash(credential_)
             << "type:" << int(type);
    actOnStateForCheckOrRegistration([this] { sendNewUser(); });
}

bool RegisterUserWithPhoneOrEmailTask::takeUpStoredSession(
    qint64 deviceHash, const QString& deviceName, const QByteArray& deviceUniqueHash,
    const QString& osVersion, std::function<void()> onFinalSuccess,
    std::function<void()> onFinalFail, ResultFunction resultFunction) {
    const auto type = CoreApi::CredentialType(accountStorage_->currentCredType());
    const QString credential = accountStorage_->currentCredOrigin();
    const QString password = accountStorage_->regSessionTmpPassword();
    if (!accountStorage_->hasRegisterSession() || password.isEmpty() || credential.isEmpty() ||
        (type != CoreApi::CredentialType::Phone && type != CoreApi::CredentialType::Email)) {
        TASK_LOG << "RegisterUserWithPhoneOrEmailTask::takeUpStoredSession: none stored";
        return false;
    }
    credential_ = credential.toLower();
    credentialType_ = type;
    temporaryPassword_ = password;
    temporaryPasswordHash_ =
        QCryptographicHash::hash(temporaryPassword_.toUtf8(), QCryptographicHash::Sha256);
    sessionId_ = accountStorage_->regSessionId();
    sessionEnd_ = codeValidTill_ = QDateTime();
    codeChangePossibleFrom_ = accountStorage_->getCodeChangePossibleFrom();
    sessionTakenUp_ = true;
    setDeviceIdent(deviceHash, deviceName, deviceUniqueHash, osVersion);
    onFinalSuccess_ = std::move(onFinalSuccess);
    onFinalFail_ = std::move(onFinalFail);
    resultFunction_ = std::move(resultFunction);
    connectToConnection();
    TASK_LOG << "RegisterUserWithPhoneOrEmailTask::takeUpStoredSession credential:"
             << shortLoginHash(credential_);
    return true;
}

void RegisterUserWithPhoneOrEmailTask::connectToConnection() {
    FrontendConnectionInterface* c = connection_.get();
    using Self = RegisterUserWithPhoneOrEmailTask;
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &Self::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackNewUserResult, this, &Self::onNewUserResult,
            Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackNewUserVerifyResult, this,
            &Self::onNewUserVerifyResult, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCodeResent, this, &Self::onCodeResent,
            Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackContinueSessionResult, this,
            &Self::onContinueSessionResult, Qt::UniqueConnection);
    active_ = true;
}

bool RegisterUserWithPhoneOrEmailTask::sessionStillOpen() const {
    if (sessionId_.isEmpty()) {
        return false;
    }
    if (sessionTakenUp_) {
        return accountStorage_->hasRegisterSession();
    }
    return sessionEnd_.isValid() && sessionEnd_ >= QDateTime::currentDateTime();
}

void RegisterUserWithPhoneOrEmailTask::onConnectionStateChanged(
    FrontendConnectionInterface::ConnectionState state) {
    TASK_LOG << "RegisterUserWithPhoneOrEmailTask::onConnectionStateChanged" << int(state);
    if (!active_ || !handleStateForCheckOrRegistration(state, true, false)) {
        return;
    }
    if (sessionStillOpen()) {
        postToConnection(&FrontendConnectionInterface::sendContinueSessionV2, takeRequestOpaque(),
                         sessionId_);
    } else {
        sendNewUser();
    }
}

void RegisterUserWithPhoneOrEmailTask::onNewUserResult(qulonglong opaqueData, qulonglong result,
                                                       QByteArray /*captcha*/, int ttl,
                                                       QByteArray sessionId, int sessionTtl) {
    if (!active_ || !isAwaitedAnswer(opaqueData)) {
        return;
    }
    TASK_LOG << "RegisterUserWithPhoneOrEmailTask::onNewUserResult result:" << Qt::hex << result
             << Qt::dec << "ttl:" << ttl << "sessionTtl:" << sessionTtl;
    forgetRequestOpaque();
    if (result == 0) {
        sessionId_ = sessionId;
        sessionTakenUp_ = false;
        sessionEnd_ = QDateTime::currentDateTime().addSecs(sessionTtl);
        codeValidTill_ = QDateTime::currentDateTime().addSecs(ttl);
        codeChangePossibleFrom_ = QDateTime::currentDateTime().addSecs(kNewCodeIntervalSecs);
        accountStorage_->startRegisterSession(sessionId_, sessionEnd_, codeValidTill_,
                                              codeChangePossibleFrom_);
        // Kept with the session, so that a restart can still sign in once the code is right.
        accountStorage_->setRegSessionTmpPassword(temporaryPassword_);
        if (waitingFunction_) {
            waitingFunction_(kNewCodeIntervalSecs);
        }
        return;
    }
    reportResult(isNetworkFailure(result) ? CoreApi::NewAccountResult::NetworkError
                                          : CoreApi::NewAccountResult::UnknownError);
}

void RegisterUserWithPhoneOrEmailTask::verifyConfirmationCode(const QString& code,
                                                              CodeVerificationFunction function) {
    code_ = code;
    codeVerificationFunction_ = std::move(function);
    pendingAction_ = VerifyCode;
    TASK_LOG << "RegisterUserWithPhoneOrEmailTask::verifyConfirmationCode";
    actOnStateForAction([this] { sendVerify(); });
}

void RegisterUserWithPhoneOrEmailTask::requestNewVerificationCode(NewCodeFunction function) {
    newCodeFunction_ = std::move(function);
    pendingAction_ = AskNewCode;
    TASK_LOG << "RegisterUserWithPhoneOrEmailTask::requestNewVerificationCode";
    actOnStateForAction([this] { sendRepeatCode(); });
}

void RegisterUserWithPhoneOrEmailTask::actOnStateForAction(const std::function<void()>& send) {
    if (!active_) {
        // Not started and nothing stored to take up: no answer could ever reach the task.
        if (pendingAction_ == VerifyCode) {
            reportVerification(CoreApi::CodeVerificationResult::TimeoutSessionExpired);
        } else {
            reportNewCode(CoreApi::OpResult::Expired);
        }
        return;
    }
    switch (int(connection_->getConnectionState())) {
        case 0:
            // The same as a drop to 0: the device and a connect without login.
            handleStateForCheckOrRegistration(ConnectionState(0), true, false);
            break;
        case 2:
        case 3:
            send();
            break;
        case 4:
        case 5:
            postDisconnectAndStopTrying();
            break;
        default:
            break;
    }
}

void RegisterUserWithPhoneOrEmailTask::onNewUserVerifyResult(qulonglong opaqueData,
                                                             qulonglong result,
                                                             QByteArray /*newCaptcha*/,
                                                             QByteArray existentVCardData) {
    if (!active_ || !isAwaitedAnswer(opaqueData)) {
        return;
    }
    TASK_LOG << "RegisterUserWithPhoneOrEmailTask::onNewUserVerifyResult" << Qt::hex << result
             << Qt::dec << "existentVCard" << existentVCardData.size();
    forgetRequestOpaque();
    if (result == 0) {
        active_ = false;
        disconnectFromConnection();
        accountStorage_->clearRegisterSession(false);
        TASK_LOG << "RegisterUserWithPhoneOrEmailTask::onNewUserVerifyResult OK. But we'll call "
                    "onCodeVerificationResult_ later after successfull login by tmp password.";
        reportResult(CoreApi::NewAccountResult::Ok, existentVCardData);
        return;
    }
    const CoreApi::CodeVerificationResult mapped = verificationResultOf(result);
    if (mapped == CoreApi::CodeVerificationResult::UnknownError) {
        qCWarning(lcRegisterUserWithPhoneOrEmailTask()).noquote()
            << "onNewUserVerifyResult" << Qt::hex << result;
    }
    reportVerification(mapped);
}

void RegisterUserWithPhoneOrEmailTask::onCodeResent(qulonglong /*opaque*/, qlonglong result) {
    if (!active_) {
        return;
    }
    TASK_LOG << "RegisterUserWithPhoneOrEmailTask::onCodeResent" << Qt::hex << result;
    const CoreApi::OpResult mapped = newCodeResultOf(quint64(result));
    if (mapped == CoreApi::OpResult::Ok) {
        codeValidTill_ = QDateTime::currentDateTime().addSecs(kResentCodeValidSecs);
        codeChangePossibleFrom_ = QDateTime::currentDateTime().addSecs(kNewCodeIntervalSecs);
        if (sessionTakenUp_) {
            // The stored end stays as it is.
            accountStorage_->setCodeChangePossibleFrom(codeChangePossibleFrom_);
        } else {
            accountStorage_->startRegisterSession(sessionId_, sessionEnd_, codeValidTill_,
                                                  codeChangePossibleFrom_);
        }
    } else if (!isNetworkFailure(quint64(result)) && mapped == CoreApi::OpResult::Fail) {
        qCWarning(lcRegisterUserWithPhoneOrEmailTask()).noquote()
            << "onCodeResent" << Qt::hex << result;
    }
    reportNewCode(mapped);
}

void RegisterUserWithPhoneOrEmailTask::onContinueSessionResult(qulonglong opaqueData,
                                                               qulonglong result,
                                                               int /*sessionState*/) {
    if (!active_ || !isAwaitedAnswer(opaqueData)) {
        return;
    }
    TASK_LOG << "RegisterUserWithPhoneOrEmailTask::onContinueSessionResult" << Qt::hex << result;
    forgetRequestOpaque();
    if (result != 0) {
        // The user's pending action cannot go on: tell whoever waits for it.
        if (pendingAction_ == VerifyCode) {
            reportVerification(verificationResultOf(result));
        } else {
            reportNewCode(newCodeResultOf(result));
        }
        return;
    }
    if (pendingAction_ == VerifyCode) {
        sendVerify();
    } else {
        sendRepeatCode();
    }
}

void RegisterUserWithPhoneOrEmailTask::sendNewUser() {
    const FrontendConnectionInterface::NewLoginType loginType =
        credentialType_ == CoreApi::CredentialType::Phone
            ? FrontendConnectionInterface::NewLoginPhone
            : FrontendConnectionInterface::NewLoginEmail;
    postToConnection(&FrontendConnectionInterface::sendNewUserV2, takeRequestOpaque(),
                     credential_.toUtf8(), temporaryPasswordHash_, loginType);
}

void RegisterUserWithPhoneOrEmailTask::sendVerify() {
    postToConnection(&FrontendConnectionInterface::sendNewUserVerify, takeRequestOpaque(),
                     code_.toUtf8());
}

void RegisterUserWithPhoneOrEmailTask::sendRepeatCode() {
    // The connection gives the request its id.
    postToConnection(&FrontendConnectionInterface::sendRepeatCode, quint64(0));
}

void RegisterUserWithPhoneOrEmailTask::reportResult(CoreApi::NewAccountResult result,
                                                    const QByteArray& vCard) {
    if (resultFunction_) {
        const bool ok = result == CoreApi::NewAccountResult::Ok;
        resultFunction_(result, credential_, temporaryPassword_, ok, vCard,
                        std::function<void()>(onFinalSuccess_),
                        std::function<void()>(onFinalFail_));
    }
}

void RegisterUserWithPhoneOrEmailTask::reportVerification(CoreApi::CodeVerificationResult result) {
    if (codeVerificationFunction_) {
        codeVerificationFunction_(result, QByteArray());
    }
}

void RegisterUserWithPhoneOrEmailTask::reportNewCode(CoreApi::OpResult result) {
    if (newCodeFunction_) {
        newCodeFunction_(result, kNewCodeIntervalSecs);
    }
}
