/*
 * Gives the account tasks their shared steps: hashing a login, acting on the connection's state,
 * pacing connects and telling the awaited answer from others. A task starts through one of the two
 * actOnState methods; after a drop to state 0, handleStateForCheckOrRegistration() hands the
 * settings over again and goes through connectAgainPaced(). The connects made here pass through
 * postConnectToServer(), which also restarts the stopwatch that the pacing reads. State and
 * settings are accessed directly, while connecting and disconnecting are posted.
 */
#include "accounttask.h"

#include <QCryptographicHash>
#include <QLoggingCategory>

#include "core/network/connectionhelper.h"

namespace {
// Hex digits of the login's hash that the logs show.
constexpr int kShortHashHexDigits = 8;
// As the connection reconnects in the foreground.
constexpr qint64 kConnectPaceMs = 1000;
}  // namespace

AccountTask::AccountTask(const std::shared_ptr<FrontendConnectionInterface>& connection)
    : connection_(connection), pacedConnect_(this) {
    pacedConnect_.setSingleShot(true);
    // The function is taken out before it runs, so that one stored meanwhile is not lost when the
    // member is cleared; a moved-from std::function has unspecified content, hence the explicit
    // null.
    connect(&pacedConnect_, &QTimer::timeout, this, [this] {
        const std::function<void()> prepare = std::move(pacedPrepare_);
        pacedPrepare_ = nullptr;
        // During the wait something else may have connected; this connect and its preparation are
        // then dropped.
        if (connection_->getConnectionState() != FrontendConnectionInterface::Disconnected) {
            return;
        }
        if (prepare) {
            prepare();
        }
        postConnectToServer();
    });
}

QByteArray AccountTask::loginHash(const QString& login) {
    return QCryptographicHash::hash(login.toLower().toUtf8(), QCryptographicHash::Sha256);
}

// The 8 hex digits are the first 4 of the hash's 32 bytes.
QByteArray AccountTask::shortLoginHash(const QString& login) {
    return loginHash(login).toHex().left(kShortHashHexDigits);
}

bool AccountTask::isNetworkFailure(quint64 resultCode) {
    return resultCode == kResultCancelled || resultCode == kResultTimeout ||
           resultCode == kResultNotOnline;
}

bool AccountTask::checkConnectionInitialized(const QLoggingCategory& category, const char* line) {
    if (connection_ && connection_->isInitialized()) {
        return true;
    }
    qCCritical(category).noquote() << line;
    return false;
}

void AccountTask::setDeviceIdent(qint64 deviceHash, const QString& deviceName,
                                 const QByteArray& deviceUniqueHash, const QString& osVersion) {
    deviceHash_ = deviceHash;
    deviceName_ = deviceName;
    deviceUniqueHash_ = deviceUniqueHash;
    osVersion_ = osVersion;
}

void AccountTask::actOnStateForCheckOrRegistration(const std::function<void()>& sendFirst) {
    switch (int(connection_->getConnectionState())) {
        case 0:
            postConnectToServer();
            break;
        case 2:
        case 3:
            sendFirst();
            break;
        case 4:
        case 5:
            // A logged-in session cannot carry the request: close it and start over from 0.
            postDisconnectAndStopTrying();
            break;
        default:
            // Connecting: the next state change drives the task.
            break;
    }
}

// prepareLogin runs before the connect is posted, so what it sets is in place when the connection
// starts.
void AccountTask::actOnStateForSignIn(const std::function<void()>& prepareLogin) {
    switch (int(connection_->getConnectionState())) {
        case 0:
            prepareLogin();
            postConnectToServer();
            break;
        case 2:
        case 3:
        case 4:
        case 5:
            postDisconnectAndStopTrying();
            break;
        default:
            break;
    }
}

bool AccountTask::handleStateForCheckOrRegistration(ConnectionState state, bool withOsVersion,
                                                    bool acceptThree) {
    switch (int(state)) {
        case 0:
            // The settings have to be in place before connectAgainPaced(), which may post the
            // connect at once.
            connection_->setDeviceHash(quint64(deviceHash_));
            connection_->setDevName(deviceName_.toUtf8());
            connection_->setDevUniqueHash(deviceUniqueHash_);
            if (withOsVersion) {
                connection_->setOSVersionString(osVersion_.toUtf8());
            }
            connection_->setCommandAfterConnect(FrontendConnectionInterface::NoLoginAfterConnect);
            connectAgainPaced();
            return false;
        case 2:
            return true;
        case 3:
            return acceptThree;
        default:
            return false;
    }
}

void AccountTask::postConnectToServer() {
    postToConnection(&FrontendConnectionInterface::connectToServer);
    lastConnect_.start();
}

void AccountTask::connectAgainPaced(std::function<void()> prepare) {
    // A wait already running keeps its end time and only takes over the newest prepare, so
    // repeated drops neither postpone the connect nor add another.
    if (pacedConnect_.isActive()) {
        pacedPrepare_ = std::move(prepare);
        return;
    }
    // With no connect made yet the full pace counts as elapsed. A drop 300 ms after the last
    // connect waits 700 ms; one after 1200 ms connects at once.
    const qint64 since = lastConnect_.isValid() ? lastConnect_.elapsed() : kConnectPaceMs;
    if (since >= kConnectPaceMs) {
        if (prepare) {
            prepare();
        }
        postConnectToServer();
        return;
    }
    pacedPrepare_ = std::move(prepare);
    pacedConnect_.start(int(kConnectPaceMs - since));
}

void AccountTask::postDisconnectAndStopTrying() {
    postToConnection(&FrontendConnectionInterface::disconnectAndStopTrying);
}

quint64 AccountTask::takeRequestOpaque() {
    // Overwrites the id of an earlier request, whose late answer then no longer matches.
    awaitedOpaque_ = connection_->getUniqueOpaque();
    return awaitedOpaque_;
}

bool AccountTask::isAwaitedAnswer(quint64 opaque) const {
    // 0 stands for no request in flight, so an answer carrying 0 must not match it.
    return awaitedOpaque_ != 0 && opaque == awaitedOpaque_;
}

void AccountTask::disconnectFromConnection() {
    QObject::disconnect(connection_.get(), nullptr, this, nullptr);
    // Done with the connection: no connect is left waiting either.
    pacedConnect_.stop();
    pacedPrepare_ = nullptr;
}
