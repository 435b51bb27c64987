#pragma once

#include "accounttask.h"
#include "core/api/types/checkloginresult.h"

class QLoggingCategory;

const QLoggingCategory& lcCheckLoginAvailableTask();

// Asks the server whether a login name is still free, over a session without login. Created once
// by the account model and started for every check.
class CheckLoginAvailableTask : public AccountTask {
    Q_OBJECT
public:
    explicit CheckLoginAvailableTask(
        const std::shared_ptr<FrontendConnectionInterface>& connection);

    // A check started while another runs is answered TooOftenError at once; the running one
    // goes on.
    void start(const QString& login, qint64 deviceHash, const QString& deviceName,
               const QByteArray& deviceUniqueHash);
    bool isRunning() const { return running_; }

signals:
    void finished(CoreApi::CheckLoginResult res);

public slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onCheckLoginResult(qulonglong opaqueData, qulonglong resultCode);

private:
    void sendCheck();

    QByteArray loginHash_;
    bool running_ = false;
};
