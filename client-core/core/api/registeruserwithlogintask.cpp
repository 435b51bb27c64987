#include "registeruserwithlogintask.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include "core/api/types/credentialtype.h"
#include "core/storages/localaccountstorageinterface.h"

const QLoggingCategory& lcRegisterUserWithLoginTask() {
    static const QLoggingCategory category("c.accnt.md");
    return category;
}

#define TASK_LOG qCDebug(lcRegisterUserWithLoginTask()).noquote() << objectName()

RegisterUserWithLoginTask::RegisterUserWithLoginTask(
    const std::shared_ptr<FrontendConnectionInterface>& connection,
    const std::shared_ptr<LocalAccountStorageInterface>& accountStorage)
    : AccountTask(connection), accountStorage_(accountStorage) {
    qRegisterMetaType<FrontendConnectionInterface::ConnectionState>();
}

void RegisterUserWithLoginTask::start(const QString& login, const QString& password,
                                      qint64 deviceHash, const QString& deviceName,
                                      const QByteArray& deviceUniqueHash, const QString& osVersion,
                                      std::function<void()> onFinalSuccess,
                                      std::function<void()> onFinalFail,
                                      ResultFunction resultFunction) {
    // One form of the login everywhere: sent, stored and handed back.
    login_ = login.toLower();
    password_ = password;
    passwordHash_ = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    setDeviceIdent(deviceHash, deviceName, deviceUniqueHash, osVersion);
    onFinalSuccess_ = std::move(onFinalSuccess);
    onFinalFail_ = std::move(onFinalFail);
    resultFunction_ = std::move(resultFunction);
    registered_ = false;

    if (!checkConnectionInitialized(lcRegisterUserWithLoginTask())) {
        // Nothing would ever answer this start.
        report(CoreApi::NewAccountResult::UnknownError);
        return;
    }
    accountStorage_->setCurrentCredTypeAndOrigin(int(CoreApi::CredentialType::Username), login_);
    FrontendConnectionInterface* c = connection_.get();
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &RegisterUserWithLoginTask::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult, this,
            &RegisterUserWithLoginTask::onNewUserWithoutCaptchaResult, Qt::UniqueConnection);
    running_ = true;
    TASK_LOG << "RegisterUserWithLoginTask::start login:" << shortLoginHash(login_);
    actOnStateForCheckOrRegistration([this] { sendNewUser(); });
}

void RegisterUserWithLoginTask::onConnectionStateChanged(
    FrontendConnectionInterface::ConnectionState state) {
    TASK_LOG << "RegisterUserWithLoginTask::onConnectionStateChanged" << int(state);
    if (!running_) {
        return;
    }
    if (handleStateForCheckOrRegistration(state, true, false) && !registered_) {
        sendNewUser();
    }
}

void RegisterUserWithLoginTask::onNewUserWithoutCaptchaResult(qulonglong opaqueData,
                                                              qulonglong result) {
    if (!running_ || !isAwaitedAnswer(opaqueData)) {
        TASK_LOG << "RegisterUserWithLoginTask::onNewUserWithoutCaptchaResult ignored for"
                 << opaqueData;
        return;
    }
    TASK_LOG << "RegisterUserWithLoginTask::onNewUserWithoutCaptchaResult result:" << Qt::hex
             << result;
    forgetRequestOpaque();
    disconnectFromConnection();
    if (result == 0) {
        registered_ = true;
        report(CoreApi::NewAccountResult::Ok);
        postDisconnectAndStopTrying();
    } else if (isNetworkFailure(result)) {
        report(CoreApi::NewAccountResult::NetworkError);
    } else {
        report(CoreApi::NewAccountResult::UnknownError);
    }
}

void RegisterUserWithLoginTask::sendNewUser() {
    const quint64 opaque = takeRequestOpaque();
    postToConnection(&FrontendConnectionInterface::sendNewUserLoginWithoutCaptcha, opaque,
                     login_.toUtf8(), passwordHash_);
}

void RegisterUserWithLoginTask::report(CoreApi::NewAccountResult result) {
    running_ = false;
    if (resultFunction_) {
        resultFunction_(result, login_, password_, false, std::function<void()>(onFinalSuccess_),
                        std::function<void()>(onFinalFail_));
    }
}
