// Keeping a session up: the keep-alive, the reconnect timer in the foreground and the
// background, the reactions to the network manager, and the connecting control state.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QRandomGenerator>
#include <QSslSocket>
#include <QTimer>

#include "core/utils/core_config.h"
#include "frontendconnection.h"
#include "frontendconnection_p.h"
#include "networkmanagerinterface.h"

// ---- Keep-alive ------------------------------------------------------------------------------

void FrontendConnection::onKeepAliveTimerTimeout() {
    // The timer may tick once more around a state change; nothing is sent unless the socket is
    // connected.
    if (socket_ == nullptr || socket_->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    // A frame begun and not finished is a stall whatever the server does; plain silence counts
    // only once the server has shown that it answers keep-alives.
    const bool partial = pendingLength_ != 0 || socket_->bytesAvailable() > 0;
    if ((partial || keepAliveAnswered_) && sinceLastFrame_.isValid() &&
        sinceLastFrame_.elapsed() > silenceLimitMs) {
        qCWarning(lcFrontend) << "no frame from the server for" << sinceLastFrame_.elapsed()
                              << "ms: dropping the session";
        // Keeps the limit from tripping again for the same session; the next TCP connect starts
        // the clock anew.
        sinceLastFrame_.invalidate();
        // abort drops unsent data and closes at once, where a normal close would first wait for a
        // peer that no longer answers. The state change it causes handles the lost session and
        // resumes reconnecting.
        socket_->abort();
        return;
    }
    CommandStream frame(frontend::kKeepAlive, 0);
    writeFrame(frame);
}

// Has the kernel drop the connection once sent data stays unacknowledged for this many
// milliseconds. It needs a real descriptor, so it runs after the connect. A failure is logged and
// the session goes on with the system's own limits.
void FrontendConnection::applyTcpUserTimeout() {
    if (socket_ == nullptr) {
        return;
    }
    const qintptr descriptor = socket_->socketDescriptor();
    const unsigned int timeout = unsigned(tcpUserTimeoutMs);
    if (descriptor < 0 || ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout,
                                       sizeof(timeout)) != 0) {
        qCWarning(lcFrontend) << "unable to limit the time unacknowledged data may wait";
    }
}

// ---- Reconnect timer -------------------------------------------------------------------------

int FrontendConnection::randomizedPeriod(int period, quint32 r) {
    // Scales the 32-bit random r to the range from half the period up to just below it. For 60000,
    // r = 0 gives 30000, r = 2^31 gives 45000 and the largest r gives 59999. The 64-bit product
    // keeps the multiplication from overflowing.
    const int half = period / 2;
    return half + int((quint64(r) * quint64(period - half)) >> 32);
}

// Restarts a running timer with the new period, so repeated calls do not add up. Does nothing
// before the timer exists.
void FrontendConnection::startReconnectTimer(int period, bool addRandomness) {
    if (reconnectTimer_ == nullptr) {
        return;
    }
    if (reconnectTimer_->isActive()) {
        reconnectTimer_->stop();
    }
    if (addRandomness) {
        period = randomizedPeriod(period, QRandomGenerator::global()->generate());
        qCDebug(lcFrontend).noquote() << "void FrontendConnection::startReconnectTimer(int, bool)"
                                      << " with randomized period = " << period;
    } else {
        qCDebug(lcFrontend).noquote() << "void FrontendConnection::startReconnectTimer(int, bool)"
                                      << " with period = " << period;
    }
    // Drawn once per start: the timer repeats this period.
    reconnectTimer_->start(period);
}

void FrontendConnection::startReconnectTimer(int period) {
    startReconnectTimer(period, false);
}

// The restart after a lost session or a connect that timed out. It respects stopTrying_, and the
// random period in the background keeps many clients from returning at the same moment.
void FrontendConnection::resumeReconnecting() {
    if (!Config::reconnectEnabled() || stopTrying_) {
        return;
    }
    if (foreground_) {
        startReconnectTimer(foregroundReconnectPeriodMs, false);
    } else {
        startReconnectTimer(backgroundReconnectPeriodMs, true);
    }
}

// Leaves stopTrying_ alone, so a later lost session can start the timer again.
void FrontendConnection::stopReconnectTimer() {
    if (reconnectTimer_ != nullptr) {
        reconnectTimer_->stop();
    }
}

void FrontendConnection::onReconnectTimerTimeout() {
    qCDebug(lcFrontend) << "void FrontendConnection::onReconnectTimerTimeout()";
    const int state = clientState_.load();
    // The timer repeats, so ticks also come while an attempt is under way; those are skipped. The
    // control state covers the time before the socket itself shows that it is connecting.
    if ((state != ClientDisconnected && state != ClientSocketError) ||
        connectingControlState_ != ControlIdle || socket_ == nullptr ||
        socket_->state() == QAbstractSocket::ConnectingState) {
        return;
    }
    qCDebug(lcFrontend) << "RECONNECTING...";
    // Set before the connect; it falls back to idle after controlStateRevertMs, so a stuck attempt
    // cannot block later ticks for good.
    setConnectingControlState(ControlReconnecting);
    connectToServer();
}

// ---- Foreground and background -----------------------------------------------------------------

void FrontendConnection::backgroundReconnectiongMode() {
    qCDebug(lcFrontend) << "backgroundReconnectiongMode";
    foreground_ = false;
    // Swaps the period of a running timer and starts none otherwise, since a live session needs no
    // reconnecting. The next lost session picks up the background period through foreground_.
    if (Config::reconnectEnabled() && reconnectTimer_ != nullptr && reconnectTimer_->isActive()) {
        stopReconnectTimer();
        startReconnectTimer(backgroundReconnectPeriodMs, true);
    }
}

void FrontendConnection::connectAndStartReconnectingIfNeed() {
    qCDebug(lcFrontend) << "connectAndStartReconnectingIfNeed";
    foreground_ = true;
    if (networkManager_) {
        networkManager_->reload();
    }
    // The connect itself comes with the timer's first tick, one foreground period later. Clearing
    // stopTrying_ lets reconnecting go on after an earlier disconnectAndStopTrying.
    if (Config::reconnectEnabled() && clientState_.load() == ClientDisconnected) {
        stopTrying_ = false;
        stopReconnectTimer();
        startReconnectTimer(foregroundReconnectPeriodMs, false);
    }
}

// ---- Network changes -------------------------------------------------------------------------

void FrontendConnection::onNetworkDown() {
    if (socket_ == nullptr) {
        return;
    }
    qCDebug(lcFrontend) << "onNetworkDown: the network is gone, aborting the session";
    // The resulting state change ends the waiting requests and starts the reconnect timer where
    // that is allowed.
    socket_->abort();
}

void FrontendConnection::onNeedReconnect() {
    qCDebug(lcFrontend) << "onNeedReconnect";
    // Applies to certificate sessions; a password login is not repeated by itself. A change
    // already in progress is left to finish.
    if (commandAfterConnect_ != CertificateLogin || connectingControlState_ != ControlIdle ||
        socket_ == nullptr || socket_->state() == QAbstractSocket::ConnectingState) {
        return;
    }
    setConnectingControlState(ControlNeedReconnect);
    if (clientState_.load() > 3) {
        // Connects once the old session is gone, and only on the first disconnect: the reconnect
        // timer handles any later one. The connect is posted: begun inside the signal, it would
        // keep the blocking wait of disconnectFromHost waiting on the new connection.
        auto action = std::make_shared<QMetaObject::Connection>();
        // The handles exist only once connect returns, so the lambda reaches them through shared
        // pointers. Slots run in the order they were connected: the first posts the connect, the
        // second then removes both.
        auto cleanup = std::make_shared<QMetaObject::Connection>();
        *action = connect(socket_, &QAbstractSocket::disconnected, this, [this]() {
            QMetaObject::invokeMethod(
                this, [this]() { connectToServer(); }, Qt::QueuedConnection);
        });
        *cleanup = connect(
            socket_, &QAbstractSocket::disconnected, this,
            [action, cleanup]() {
                QObject::disconnect(*action);
                QObject::disconnect(*cleanup);
            },
            Qt::DirectConnection);
        // Called after both slots are connected, because the disconnected signal can arrive inside
        // this call.
        disconnectFromHost();
    } else {
        connectToServer();
    }
}

// ---- Connecting control state ----------------------------------------------------------------

void FrontendConnection::setConnectingControlState(ConnectingControlState state) {
    connectingControlState_ = state;
    const quint64 change = ++controlStateChangeCounter_;
    QTimer::singleShot(controlStateRevertMs, Qt::CoarseTimer, this, [this, state, change]() {
        // The counter tells apart two changes to the same state. If change 1 set
        // ControlReconnecting, was reset to idle, and change 2 set it again, the timer of change 1
        // finds the counter at 2 and leaves the newer state alone.
        if (connectingControlState_ == state && controlStateChangeCounter_ == change) {
            connectingControlState_ = ControlIdle;
        }
    });
}
