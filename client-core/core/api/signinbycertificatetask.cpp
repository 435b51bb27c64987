#include "signinbycertificatetask.h"

#include <QLoggingCategory>

const QLoggingCategory& lcSignInByCertificateTask() {
    static const QLoggingCategory category("c.accnt.md");
    return category;
}

namespace {
// Login errors of the server.
constexpr quint64 kCertificateNotFound = 0x4000000500000015ULL;
constexpr quint64 kServerTemporaryFailure = 0x4000000500000019ULL;
constexpr quint64 kServerBusy = 0x4000000500000031ULL;
}  // namespace

SignInByCertificateTask::SignInByCertificateTask(
    const std::shared_ptr<FrontendConnectionInterface>& connection)
    : AccountTask(connection) {
    qRegisterMetaType<CoreApi::SignInResult>();
    qRegisterMetaType<FrontendConnectionInterface::ConnectionState>();
}

void SignInByCertificateTask::start(const QString& login, const QByteArray& privateKey,
                                    const QByteArray& certificate, qint64 deviceHash,
                                    const QString& deviceName, const QByteArray& deviceUniqueHash,
                                    const QString& osVersion, std::function<void()> onFinalSuccess,
                                    std::function<void()> onFinalFail,
                                    ResultFunction resultFunction) {
    login_ = login.toLower();
    privateKey_ = privateKey;
    certificate_ = certificate;
    setDeviceIdent(deviceHash, deviceName, deviceUniqueHash, osVersion);
    onFinalSuccess_ = std::move(onFinalSuccess);
    onFinalFail_ = std::move(onFinalFail);
    resultFunction_ = std::move(resultFunction);

    // Goes on: the posted calls wait for the connection's thread.
    checkConnectionInitialized(lcSignInByCertificateTask());

    FrontendConnectionInterface* c = connection_.get();
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &SignInByCertificateTask::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackLoginError, this,
            &SignInByCertificateTask::onLoginError, Qt::UniqueConnection);
    // An online connection is closed and opened again with this task's certificate.
    actOnStateForSignIn([this] { postPrepare(); });
}

void SignInByCertificateTask::postPrepare() {
    postToConnection(&FrontendConnectionInterface::prepareForCertLogin, quint64(deviceHash_),
                     deviceName_.toUtf8(), deviceUniqueHash_, osVersion_.toUtf8(), login_.toUtf8(),
                     privateKey_, certificate_);
}

void SignInByCertificateTask::onConnectionStateChanged(
    FrontendConnectionInterface::ConnectionState state) {
    qCDebug(lcSignInByCertificateTask()).noquote()
        << objectName() << "SignInWithCertificateTask::onConnectionStateChanged" << int(state);
    switch (state) {
        case FrontendConnectionInterface::Disconnected:
            if (!stopped_) {
                connectAgainPaced([this] { postPrepare(); });
            }
            break;
        case FrontendConnectionInterface::LoggedInByCertificate: {
            disconnectFromConnection();
            // Copies: the final function may release this task.
            const ResultFunction result = resultFunction_;
            const std::function<void()> onSuccess = onFinalSuccess_;
            if (result) {
                result(CoreApi::SignInResult::Ok);
            }
            if (onSuccess) {
                onSuccess();
            }
            break;
        }
        default:
            break;
    }
}

void SignInByCertificateTask::onLoginError(qulonglong resultCode, QByteArray /*extraData*/) {
    qCDebug(lcSignInByCertificateTask()).noquote()
        << objectName() << "SignInWithCertificateTask::onLoginError" << Qt::hex << resultCode;
    disconnectFromConnection();
    CoreApi::SignInResult result = CoreApi::SignInResult::UnknownError;
    if (resultCode == kCertificateNotFound) {
        result = CoreApi::SignInResult::CertNotFound;
        stopped_ = true;
    } else if (resultCode == kServerTemporaryFailure || resultCode == kServerBusy ||
               isNetworkFailure(resultCode)) {
        result = CoreApi::SignInResult::NetworkError;
    } else {
        stopped_ = true;
    }
    const ResultFunction resultFunction = resultFunction_;
    const std::function<void()> onFail = onFinalFail_;
    if (resultFunction) {
        resultFunction(result);
    }
    if (onFail) {
        onFail();
    }
}
