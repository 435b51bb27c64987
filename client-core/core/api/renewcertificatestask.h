#pragma once

#include <functional>

#include "accounttask.h"
#include "core/api/types/accountsecurityresults.h"

class LocalAccountStorageInterface;

// Makes the device's next login (EC) and encryption (RSA) key pairs while the connection is
// logged in, has the server certify them and stores them as the account's New pair. Lives on
// CoreExecutionThread; the RSA key is made there and blocks it meanwhile.
class RenewCertificatesTask : public AccountTask {
    Q_OBJECT
public:
    using Completion = std::function<void(CoreApi::RenewKeyPairsResult)>;

    RenewCertificatesTask(const std::shared_ptr<FrontendConnectionInterface>& connection,
                          const std::shared_ptr<LocalAccountStorageInterface>& accountStorage);

    // Every run ends in exactly one call of completion.
    void start(const QString& credentialOrigin, qint64 deviceHash, const QString& deviceName,
               const QByteArray& deviceUniqueHash, const QString& osVersion, Completion completion);
    bool storeKeyPairsIntoLocalDataBase();

public slots:
    void onCallbackCertReq(qulonglong opaqueData, qulonglong result, qulonglong reqId);
    void onCallbackCertMakeResult(qulonglong opaqueData, qulonglong result,
                                  CertMakeResultParams params);

private:
    void complete(CoreApi::RenewKeyPairsResult result);

    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    QString credentialOrigin_;
    QByteArray loginPrivateKey_;
    QByteArray encryptionPrivateKey_;
    qint64 requestId_ = 0;
    QByteArray loginCertificate_;
    QByteArray encryptionCertificate_;
    Completion completion_;
};
