/*
 * Runs one login-name check at a time against the server and reports its outcome through
 * finished(). start() stores the request data and hooks up the connection's signals; the check
 * then goes out through sendCheck(), either at once or from a later change of the connection's
 * state. running_ and the request's opaque decide which signals still count. The task can be
 * started again after each result.
 */
#include "checkloginavailabletask.h"

#include <QLoggingCategory>

// The category is built on first use, so it can also be used while other static objects are being
// initialised.
const QLoggingCategory& lcCheckLoginAvailableTask() {
    static const QLoggingCategory category("c.accnt.md");
    return category;
}

namespace {
// The server's answers to a check.
constexpr quint64 kLoginTaken = 1;
constexpr quint64 kLoginFree = 2;
}  // namespace

CheckLoginAvailableTask::CheckLoginAvailableTask(
    const std::shared_ptr<FrontendConnectionInterface>& connection)
    : AccountTask(connection) {
    qRegisterMetaType<CoreApi::CheckLoginResult>();
    qRegisterMetaType<FrontendConnectionInterface::ConnectionState>();
}

void CheckLoginAvailableTask::start(const QString& login, qint64 deviceHash,
                                    const QString& deviceName,
                                    const QByteArray& deviceUniqueHash) {
    // The refusal leaves loginHash_ and the opaque untouched, so the running check still gets its
    // own answer.
    if (running_) {
        qCDebug(lcCheckLoginAvailableTask()).noquote()
            << objectName() << "CheckLoginAvailableTask::start refused: a check is running";
        emit finished(CoreApi::CheckLoginResult::TooOftenError);
        return;
    }
    // Goes on: the posted calls wait for the connection's thread.
    checkConnectionInitialized(lcCheckLoginAvailableTask());

    FrontendConnectionInterface* c = connection_.get();
    // UniqueConnection keeps a signal from being connected twice, which would run the handler
    // twice for each signal.
    connect(c, &FrontendConnectionInterface::callbackConnectionStateChanged, this,
            &CheckLoginAvailableTask::onConnectionStateChanged, Qt::UniqueConnection);
    connect(c, &FrontendConnectionInterface::callbackCheckLoginResult, this,
            &CheckLoginAvailableTask::onCheckLoginResult, Qt::UniqueConnection);
    // The request data and running_ are set before the connection's state is acted on, because the
    // callback may send the check, which reads loginHash_.
    loginHash_ = loginHash(login);
    setDeviceIdent(deviceHash, deviceName, deviceUniqueHash);
    running_ = true;
    qCDebug(lcCheckLoginAvailableTask()).noquote()
        << objectName() << "CheckLoginAvailableTask::start login:" << shortLoginHash(login);
    actOnStateForCheckOrRegistration([this] { sendCheck(); });
}

void CheckLoginAvailableTask::onConnectionStateChanged(
    FrontendConnectionInterface::ConnectionState state) {
    qCDebug(lcCheckLoginAvailableTask()).noquote()
        << objectName() << "CheckLoginAvailableTask::onConnectionStateChanged" << int(state);
    // Without a running check a state change is only logged.
    if (running_ && handleStateForCheckOrRegistration(state, false, true)) {
        sendCheck();
    }
}

void CheckLoginAvailableTask::onCheckLoginResult(qulonglong opaqueData, qulonglong resultCode) {
    // An answer to somebody else's request, or one that comes after the check ended, must not
    // finish this task.
    if (!running_ || !isAwaitedAnswer(opaqueData)) {
        qCDebug(lcCheckLoginAvailableTask()).noquote()
            << objectName() << "CheckLoginAvailableTask::onCheckLoginResult ignored for"
            << opaqueData;
        return;
    }
    qCDebug(lcCheckLoginAvailableTask()).noquote()
        << objectName() << "CheckLoginAvailableTask::onCheckLoginResult" << Qt::hex << resultCode;
    // The result stays UnknownError unless a known code replaces it: 1 gives Taken, 2 gives Free,
    // and a network failure gives NetworkError.
    CoreApi::CheckLoginResult result = CoreApi::CheckLoginResult::UnknownError;
    if (resultCode == kLoginTaken) {
        result = CoreApi::CheckLoginResult::Taken;
    } else if (resultCode == kLoginFree) {
        result = CoreApi::CheckLoginResult::Free;
    } else if (isNetworkFailure(resultCode)) {
        result = CoreApi::CheckLoginResult::NetworkError;
    }
    // Were running_ still set during finished(), a check started from its receiver would be
    // answered TooOftenError.
    running_ = false;
    forgetRequestOpaque();
    // Before the result: whoever receives it may start the next check at once.
    disconnectFromConnection();
    emit finished(result);
}

void CheckLoginAvailableTask::sendCheck() {
    // An opaque is taken for each send, including one repeated after a change of the connection's
    // state.
    const quint64 opaque = takeRequestOpaque();
    postToConnection(&FrontendConnectionInterface::sendCheckLoginV2, opaque, loginHash_);
}
