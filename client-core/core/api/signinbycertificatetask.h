#pragma once

#include <functional>

#include "accounttask.h"
#include "core/api/types/signinresult.h"

class QLoggingCategory;

const QLoggingCategory& lcSignInByCertificateTask();

// Brings the connection online with the device's own login key and certificate. Sends no
// command itself: it prepares the connection's certificate login, lets it connect, and waits for
// state 5 or a login error. One-shot; lives on CoreExecutionThread.
class SignInByCertificateTask : public AccountTask {
    Q_OBJECT
public:
    using ResultFunction = std::function<void(CoreApi::SignInResult)>;

    explicit SignInByCertificateTask(
        const std::shared_ptr<FrontendConnectionInterface>& connection);

    // The result function is called once, then onFinalSuccess or onFinalFail.
    void start(const QString& login, const QByteArray& privateKey, const QByteArray& certificate,
               qint64 deviceHash, const QString& deviceName, const QByteArray& deviceUniqueHash,
               const QString& osVersion, std::function<void()> onFinalSuccess,
               std::function<void()> onFinalFail, ResultFunction resultFunction);

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onLoginError(qulonglong resultCode, QByteArray extraData);

private:
    // Posted before the connect, so the connect runs with this task's login.
    void postPrepare();

    QString login_;
    QByteArray privateKey_;
    QByteArray certificate_;
    // Set by a login error after which the task must not connect again.
    bool stopped_ = false;
    std::function<void()> onFinalSuccess_;
    std::function<void()> onFinalFail_;
    ResultFunction resultFunction_;
};
