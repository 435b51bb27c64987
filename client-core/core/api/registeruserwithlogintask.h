#pragma once

#include <functional>

#include "accounttask.h"
#include "core/api/types/newaccountresult.h"

class QLoggingCategory;
class LocalAccountStorageInterface;

const QLoggingCategory& lcRegisterUserWithLoginTask();

// Creates an account from a login name and a password, without captcha or confirmation code,
// over a session without login. Hands the login and password back for the password sign-in.
class RegisterUserWithLoginTask : public AccountTask {
    Q_OBJECT
public:
    using ResultFunction = std::function<void(
        CoreApi::NewAccountResult, const QString& login, const QString& password, bool isTemp,
        const std::function<void()>&& onFinalSuccess, const std::function<void()>&& onFinalFail)>;

    RegisterUserWithLoginTask(const std::shared_ptr<FrontendConnectionInterface>& connection,
                              const std::shared_ptr<LocalAccountStorageInterface>& accountStorage);

    // The result function is called exactly once per start.
    void start(const QString& login, const QString& password, qint64 deviceHash,
               const QString& deviceName, const QByteArray& deviceUniqueHash,
               const QString& osVersion, std::function<void()> onFinalSuccess,
               std::function<void()> onFinalFail, ResultFunction resultFunction);

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onNewUserWithoutCaptchaResult(qulonglong opaqueData, qulonglong result);

private:
    void sendNewUser();
    void report(CoreApi::NewAccountResult result);

    std::shared_ptr<LocalAccountStorageInterface> accountStorage_;
    QString login_;
    QString password_;
    QByteArray passwordHash_;
    std::function<void()> onFinalSuccess_;
    std::function<void()> onFinalFail_;
    ResultFunction resultFunction_;
    bool registered_ = false;
    bool running_ = false;
};
