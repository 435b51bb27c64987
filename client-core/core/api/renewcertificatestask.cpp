#include "renewcertificatestask.h"

#include <QLoggingCategory>

#include "core/storages/localaccountstorageinterface.h"
#include "core/utils/x509utils.h"

namespace {
const QLoggingCategory& lcRenewTask() {
    static const QLoggingCategory category("c.accnt.md");
    return category;
}
}  // namespace

RenewCertificatesTask::RenewCertificatesTask(
    const std::shared_ptr<FrontendConnectionInterface>& connection,
    const std::shared_ptr<LocalAccountStorageInterface>& accountStorage)
    : AccountTask(connection), accountStorage_(accountStorage) {
    qRegisterMetaType<CertMakeResultParams>();
    qRegisterMetaType<CoreApi::RenewKeyPairsResult>();
}

void RenewCertificatesTask::start(const QString& credentialOrigin, qint64 deviceHash,
                                  const QString& deviceName, const QByteArray& deviceUniqueHash,
                                  const QString& osVersion, Completion completion) {
    credentialOrigin_ = credentialOrigin.toLower();
    setDeviceIdent(deviceHash, deviceName, deviceUniqueHash, osVersion);
    completion_ = std::move(completion);
    loginPrivateKey_.clear();
    encryptionPrivateKey_.clear();
    loginCertificate_.clear();
    encryptionCertificate_.clear();
    requestId_ = 0;

    if (!checkConnectionInitialized(
            lcRenewTask(), "RenewCertificatesTask FrontendConnection is not initialized.")) {
        complete(CoreApi::RenewKeyPairsResult::UnknownError);
        return;
    }
    FrontendConnectionInterface* c = connection_.get();
    connect(c, &FrontendConnectionInterface::callbackCertReq, this,
            &RenewCertificatesTask::onCallbackCertReq, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCertMakeResult, this,
            &RenewCertificatesTask::onCallbackCertMakeResult, Qt::UniqueConnection);
    const ConnectionState state = connection_->getConnectionState();
    if (state != FrontendConnectionInterface::LoggedInByPassword &&
        state != FrontendConnectionInterface::LoggedInByCertificate) {
        qCCritical(lcRenewTask()).noquote()
            << "RenewCertificatesTask FrontendConnection invalid connection state.";
        disconnectFromConnection();
        complete(CoreApi::RenewKeyPairsResult::WrongOnlineState);
        return;
    }
    qCDebug(lcRenewTask()).noquote() << "RenewCertificatesTask::start sending certReq";
    const QByteArray name = deviceName_.toUtf8();
    QByteArray loginRequest;
    QByteArray encryptionRequest;
    generateECKeyAndCertReq(quint64(deviceHash_), name.constData(), loginPrivateKey_, loginRequest);
    generateRSAKeyAndCertReq(quint64(deviceHash_), name.constData(), encryptionPrivateKey_,
                             encryptionRequest);
    if (loginRequest.isEmpty() || encryptionRequest.isEmpty()) {
        qCCritical(lcRenewTask()).noquote() << "RenewCertificatesTask: key generation failed.";
        disconnectFromConnection();
        complete(CoreApi::RenewKeyPairsResult::UnknownError);
        return;
    }
    postToConnection(&FrontendConnectionInterface::sendCertReq, takeRequestOpaque(), loginRequest,
                     encryptionRequest);
}

void RenewCertificatesTask::onCallbackCertReq(qulonglong opaqueData, qulonglong result,
                                              qulonglong reqId) {
    if (!isAwaitedAnswer(opaqueData)) {
        return;
    }
    qCDebug(lcRenewTask()).noquote()
        << "RenewCertificatesTask::onCallbackCertReq result:" << Qt::hex << result << Qt::dec
        << "reqId:" << reqId;
    if (result == 0) {
        requestId_ = qint64(reqId);
        postToConnection(&FrontendConnectionInterface::sendCertMake, takeRequestOpaque(),
                         quint64(reqId));
        return;
    }
    qCCritical(lcRenewTask()).noquote()
        << "RenewCertificatesTask::onCallbackCertReq reqId = 0. Something wrong.";
    forgetRequestOpaque();
    disconnectFromConnection();
    complete(CoreApi::RenewKeyPairsResult::UnknownError);
}

void RenewCertificatesTask::onCallbackCertMakeResult(qulonglong opaqueData, qulonglong result,
                                                     CertMakeResultParams params) {
    if (!isAwaitedAnswer(opaqueData)) {
        return;
    }
    forgetRequestOpaque();
    disconnectFromConnection();
    qCDebug(lcRenewTask()).noquote()
        << "RenewCertificatesTask::onCallbackCertMakeResult result:" << Qt::hex << result;
    if (result != 0) {
        complete(CoreApi::RenewKeyPairsResult::UnknownError);
        return;
    }
    // A pair without both certificates could never log in: nothing is stored.
    if (params.encCerts.isEmpty() || params.loginCerts.isEmpty() ||
        params.encCerts.first().isEmpty() || params.loginCerts.first().isEmpty()) {
        qCCritical(lcRenewTask()).noquote()
            << "RenewCertificatesTask::onCallbackCertMakeResult: no certificates.";
        complete(CoreApi::RenewKeyPairsResult::UnknownError);
        return;
    }
    encryptionCertificate_ = params.encCerts.first();
    loginCertificate_ = params.loginCerts.first();
    complete(storeKeyPairsIntoLocalDataBase() ? CoreApi::RenewKeyPairsResult::Ok
                                              : CoreApi::RenewKeyPairsResult::UnknownError);
}

bool RenewCertificatesTask::storeKeyPairsIntoLocalDataBase() {
    qCDebug(lcRenewTask()).noquote() << "RenewCertificatesTask::storeAccountIntoLocalDataBase";
    const bool stored =
        accountStorage_ && accountStorage_->updateAccountKeysAndCertificates(
                               loginPrivateKey_, encryptionPrivateKey_, loginCertificate_,
                               encryptionCertificate_, requestId_);
    if (!stored) {
        qCCritical(lcRenewTask()).noquote() << "Failed to updateAccountKeysAndCertificates.";
    }
    return stored;
}

void RenewCertificatesTask::complete(CoreApi::RenewKeyPairsResult result) {
    // Taken out first: the completion may release this task or start it again.
    Completion completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) {
        completion(result);
    }
}
