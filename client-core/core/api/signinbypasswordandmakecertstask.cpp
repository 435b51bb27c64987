#include "signinbypasswordandmakecertstask.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include "core/storages/localaccountstorageinterface.h"
#include "core/utils/x509utils.h"

const QLoggingCategory& lcSignInByPasswordAndMakeCertsTask() {
    static const QLoggingCategory category("c.accnt.md");
    return category;
}

namespace {
// Login errors of the server.
constexpr quint64 kServerTemporaryFailure = 0x4000000500000019ULL;
constexpr quint64 kWrongLogin = 0x400000050000001bULL;
constexpr quint64 kWrongPassword = 0x4000000500000020ULL;
constexpr quint64 kServerBusy = 0x4000000500000031ULL;
constexpr quint64 kTwoFACodeNeeded = 0x400000050000003cULL;
constexpr quint64 kTwoFACodeWrong = 0x400000050000003dULL;
}  // namespace

#define TASK_LOG qCDebug(lcSignInByPasswordAndMakeCertsTask()).noquote() << objectName()

SignInByPasswordAndMakeCertsTask::SignInByPasswordAndMakeCertsTask(
    const std::shared_ptr<FrontendConnectionInterface>& connection,
    const std::shared_ptr<LocalAccountStorageInterface>& accountStorage)
    : AccountTask(connection), accountStorage_(accountStorage) {
    qRegisterMetaType<CoreApi::SignInResult>();
    qRegisterMetaType<FrontendConnectionInterface::ConnectionState>();
    qRegisterMetaType<CertMakeResultParams>();
}

void SignInByPasswordAndMakeCertsTask::start(const QString& login, const QString& password,
                                             qint64 deviceHash, const QString& deviceName,
                                             const QByteArray& deviceUniqueHash,
                                             const QString& osVersion,
                                             std::function<void()> onFinalSuccess,
                                             std::function<void()> onFinalFail,
                                             ResultFunction resultFunction) {
    login_ = login.toLower();
    passwordHash_ = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256);
    setDeviceIdent(deviceHash, deviceName, deviceUniqueHash, osVersion);
    onFinalSuccess_ = std::move(onFinalSuccess);
    onFinalFail_ = std::move(onFinalFail);
    resultFunction_ = std::move(resultFunction);

    if (!checkConnectionInitialized(
            lcSignInByPasswordAndMakeCertsTask(),
            "SignInByPasswordAndMakeCertsTask FrontendConnection is not initialized.")) {
        report(CoreApi::SignInResult::UnknownError);
        return;
    }
    connectToConnection();
    if (int(connection_->getConnectionState()) >= 2) {
        TASK_LOG << "SignInByPasswordAndMakeCertsTask::start sending disconnectAndStopTrying";
    }
    actOnStateForSignIn([this] { postPrepare(); });
}

void SignInByPasswordAndMakeCertsTask::restartWith2FAValidationCode(
    const QString& code, std::function<void()> codeAccepted, std::function<void()> codeWrong) {
    TASK_LOG << "SignInByPasswordAndMakeCertsTask::restartWith2FAValidationCode";
    twoFACode_ = code;
    codeAccepted_ = std::move(codeAccepted);
    codeWrong_ = std::move(codeWrong);
    // The login error that asked for the code stopped the task; this attempt must be able to
    // connect again after the drop to state 0, or it would never end.
    stopped_ = false;
    connectToConnection();
    if (connection_->getConnectionState() == FrontendConnectionInterface::Disconnected) {
        postPrepare();
        postConnectToServer();
    } else {
        TASK_LOG << "SignInByPasswordAndMakeCertsTask::restartWith2FAValidationCode sending "
                    "disconnectAndStopTrying";
        postDisconnectAndStopTrying();
    }
}

void SignInByPasswordAndMakeCertsTask::connectToConnection() {
    FrontendConnectionInterface* c = connection_.get();
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &SignInByPasswordAndMakeCertsTask::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackLoginError, this,
            &SignInByPasswordAndMakeCertsTask::onCallbackLoginError, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCertReq, this,
            &SignInByPasswordAndMakeCertsTask::onCallbackCertReq, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCertMakeResult, this,
            &SignInByPasswordAndMakeCertsTask::onCallbackCertMakeResult, Qt::UniqueConnection);
}

void SignInByPasswordAndMakeCertsTask::postPrepare() {
    postToConnection(&FrontendConnectionInterface::prepareForPasswordLogin, quint64(deviceHash_),
                     deviceName_.toUtf8(), deviceUniqueHash_, osVersion_.toUtf8(), login_.toUtf8(),
                     passwordHash_, twoFACode_.toUtf8());
}

void SignInByPasswordAndMakeCertsTask::onConnectionStateChanged(
    FrontendConnectionInterface::ConnectionState state) {
    TASK_LOG << "SignInByPasswordAndMakeCertsTask::onConnectionStateChanged" << int(state);
    switch (state) {
        case FrontendConnectionInterface::Disconnected:
            if (!stopped_) {
                postPrepare();
                postConnectToServer();
            }
            break;
        case FrontendConnectionInterface::LoggedInByPassword:
            makeKeysAndRequestCertificates();
            break;
        default:
            break;
    }
}

void SignInByPasswordAndMakeCertsTask::makeKeysAndRequestCertificates() {
    const QByteArray deviceName = deviceName_.toUtf8();
    QByteArray loginRequest;
    QByteArray encryptionRequest;
    generateECKeyAndCertReq(quint64(deviceHash_), deviceName.constData(), loginPrivateKey_,
                            loginRequest);
    generateRSAKeyAndCertReq(quint64(deviceHash_), deviceName.constData(), encryptionPrivateKey_,
                             encryptionRequest);
    if (loginPrivateKey_.isEmpty() || loginRequest.isEmpty() || encryptionPrivateKey_.isEmpty() ||
        encryptionRequest.isEmpty()) {
        // Requests without keys would be refused; nothing can be certified or stored.
        qCCritical(lcSignInByPasswordAndMakeCertsTask()).noquote()
            << objectName() << "SignInByPasswordAndMakeCertsTask: key generation failed.";
        loginPrivateKey_.clear();
        encryptionPrivateKey_.clear();
        disconnectFromConnection();
        postDisconnectAndStopTrying();
        report(CoreApi::SignInResult::UnknownError);
        return;
    }
    postToConnection(&FrontendConnectionInterface::sendCertReq, takeRequestOpaque(), loginRequest,
                     encryptionRequest);
    if (!twoFACode_.isEmpty() && codeAccepted_) {
        // Logged in with the code: the server has accepted it.
        const std::function<void()> accepted = codeAccepted_;
        accepted();
    }
}

void SignInByPasswordAndMakeCertsTask::onCallbackCertReq(qulonglong opaqueData, qulonglong result,
                                                         qulonglong reqId) {
    if (!isAwaitedAnswer(opaqueData)) {
        TASK_LOG << "SignInByPasswordTask::onCallbackCertReq ignored for" << opaqueData;
        return;
    }
    TASK_LOG << "SignInByPasswordTask::onCallbackCertReq result:" << Qt::hex << result << Qt::dec
             << "reqId:" << reqId;
    if (result == 0) {
        requestId_ = qint64(reqId);
        postToConnection(&FrontendConnectionInterface::sendCertMake, takeRequestOpaque(),
                         quint64(reqId));
        return;
    }
    forgetRequestOpaque();
    qCCritical(lcSignInByPasswordAndMakeCertsTask()).noquote()
        << objectName() << "SignInByPasswordTask::onCallbackCertReq reqId = 0. Something wrong.";
    disconnectFromConnection();
    report(CoreApi::SignInResult::UnknownError);
}

void SignInByPasswordAndMakeCertsTask::onCallbackCertMakeResult(qulonglong opaqueData,
                                                                qulonglong result,
                                                                CertMakeResultParams params) {
    if (!isAwaitedAnswer(opaqueData)) {
        TASK_LOG << "SignInByPasswordTask::onCallbackCertMakeResult ignored for" << opaqueData;
        return;
    }
    forgetRequestOpaque();
    TASK_LOG << "SignInByPasswordTask::onCallbackCertMakeResult result:" << Qt::hex << result;
    if (result != 0) {
        report(CoreApi::SignInResult::UnknownError);
        return;
    }
    // The password session ends here; the certificate sign-in follows.
    disconnectFromConnection();
    postDisconnectAndStopTrying();
    if (params.encCerts.isEmpty() || params.loginCerts.isEmpty() ||
        params.encCerts.first().isEmpty() || params.loginCerts.first().isEmpty()) {
        qCCritical(lcSignInByPasswordAndMakeCertsTask()).noquote()
            << objectName() << "SignInByPasswordTask::onCallbackCertMakeResult: no certificates.";
        report(CoreApi::SignInResult::UnknownError);
        return;
    }
    encryptionCertificate_ = params.encCerts.first();
    loginCertificate_ = params.loginCerts.first();
    report(storeKeyPairsIntoLocalDataBase() ? CoreApi::SignInResult::Ok
                                            : CoreApi::SignInResult::UnknownError);
}

bool SignInByPasswordAndMakeCertsTask::storeKeyPairsIntoLocalDataBase() {
    TASK_LOG << "SignInByPasswordAndMakeCertsTask::storeAccountIntoLocalDataBase";
    const bool stored =
        accountStorage_ && accountStorage_->updateAccountKeysAndCertificates(
                               loginPrivateKey_, encryptionPrivateKey_, loginCertificate_,
                               encryptionCertificate_, requestId_);
    if (!stored) {
        qCCritical(lcSignInByPasswordAndMakeCertsTask()).noquote()
            << objectName() << "Failed to updateAccountKeysAndCertificates.";
    }
    return stored;
}

void SignInByPasswordAndMakeCertsTask::onCallbackLoginError(qulonglong result,
                                                            QByteArray /*extraData*/) {
    TASK_LOG << "SignInByPasswordAndMakeCertsTask::onCallbackLoginError" << Qt::hex << result;
    disconnectFromConnection();
    postDisconnectAndStopTrying();
    CoreApi::SignInResult signInResult = CoreApi::SignInResult::UnknownError;
    bool stop = true;
    switch (result) {
        case kWrongLogin:
            signInResult = CoreApi::SignInResult::WrongLogin;
            break;
        case kWrongPassword:
            signInResult = CoreApi::SignInResult::WrongPassword;
            break;
        case kTwoFACodeNeeded:
            signInResult = CoreApi::SignInResult::TwoFAValidationCodeNeed;
            break;
        case kTwoFACodeWrong:
            signInResult = CoreApi::SignInResult::TwoFAValidationCodeWrong;
            if (!twoFACode_.isEmpty() && codeWrong_) {
                const std::function<void()> wrong = codeWrong_;
                wrong();
            }
            break;
        case kServerTemporaryFailure:
        case kServerBusy:
            signInResult = CoreApi::SignInResult::NetworkError;
            stop = false;
            break;
        default:
            if (isNetworkFailure(result)) {
                signInResult = CoreApi::SignInResult::NetworkError;
                stop = false;
            }
            break;
    }
    if (stop) {
        stopped_ = true;
    }
    report(signInResult);
}

void SignInByPasswordAndMakeCertsTask::report(CoreApi::SignInResult result) {
    // Copies: the result function may release this task.
    const ResultFunction resultFunction = resultFunction_;
    if (resultFunction) {
        resultFunction(result, std::function<void()>(onFinalSuccess_),
                       std::function<void()>(onFinalFail_));
    }
}
