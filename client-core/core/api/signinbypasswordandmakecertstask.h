#pragma once

#include <functional>

#include "accounttask.h"
#include "core/api/types/signinresult.h"

class QLoggingCategory;
class LocalAccountStorageInterface;

const QLoggingCategory& lcSignInByPasswordAndMakeCertsTask();

// Signs in with a login and a password (a two-factor code when the account asks for one), and
// while logged in by password makes this device's login (EC) and encryption (RSA) key pairs, has
// the server certify them and stores them. Lives on CoreExecutionThread; the RSA key is made
// there and blocks it meanwhile.
class SignInByPasswordAndMakeCertsTask : public AccountTask {
    Q_OBJECT
public:
    // The task hands the final functions back with every result; it never calls them itself.
    using ResultFunction =
        std::function<void(CoreApi::SignInResult, const std::function<void()>&& onFinalSuccess,
                           const std::function<void()>&& onFinalFail)>;

    SignInByPasswordAndMakeCertsTask(
        const std::shared_ptr<FrontendConnectionInterface>& connection,
        const std::shared_ptr<LocalAccountStorageInterface>& accountStorage);

    void start(const QString& login, const QString& password, qint64 deviceHash,
               const QString& deviceName, const QByteArray& deviceUniqueHash,
               const QString& osVersion, std::function<void()> onFinalSuccess,
               std::function<void()> onFinalFail, ResultFunction resultFunction);
    // The next attempt after TwoFAValidationCodeNeed or TwoFAValidationCodeWrong.
    void restartWith2FAValidationCode(const QString& code, std::function<void()> codeAccepted,
                                      std::function<void()> codeWrong);
    bool storeKeyPairsIntoLocalDataBase();

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onCallbackLoginError(qulonglong result, QByteArray extraData);
    void onCallbackCertReq(qulonglong opaqueData, qulonglong result, qulonglong reqId);
    void onCallbackCertMakeResult(qulonglong opaqueData, qulonglong result,
                                  CertMakeResultParams params);

private:
    void connectToConnection();
    void postPrepare();
    void makeKeysAndRequestCertificates();
    // Ends the run with a result, the final functions handed along.
    void report(CoreApi::SignInResult result);

    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    QString login_;
    // SHA-256 of the password; the password itself is not kept.
    QByteArray passwordHash_;
    QString twoFACode_;
    QByteArray loginPrivateKey_;
    QByteArray encryptionPrivateKey_;
    qint64 requestId_ = 0;
    QByteArray encryptionCertificate_;
    QByteArray loginCertificate_;
    // Set by a login error after which the task must not connect again.
    bool stopped_ = false;
    std::function<void()> onFinalSuccess_;
    std::function<void()> onFinalFail_;
    ResultFunction resultFunction_;
    std::function<void()> codeAccepted_;
    std::function<void()> codeWrong_;
};
