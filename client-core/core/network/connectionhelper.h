#pragma once

#include <QDebug>
#include <QHash>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>

// Results the connection produces itself; every other non-zero result is the server's.
// Nothing was sent: the opaque brought by the requester already waits for an answer.
inline constexpr quint64 kResultNotStarted = 0x4000001000000001ULL;
// The session ended while the request waited.
inline constexpr quint64 kResultCancelled = 0x4000001000000004ULL;
// No answer arrived before the request's watchdog fired.
inline constexpr quint64 kResultTimeout = 0x4000001000000007ULL;
// The client state did not allow the request; nothing was sent.
inline constexpr quint64 kResultNotOnline = 0x4000001000000011ULL;
// The request does not fit in what the protocol can carry; nothing was sent.
inline constexpr quint64 kResultTooLarge = 0x4000001000000013ULL;

struct BaseCommandResponseWatchdog {
    quint64 opaque = 0;
    // Single-shot, without parent; whoever ends the watchdog releases it.
    QTimer* timer = nullptr;
    // Runs once when the watchdog ends by timeout (true) or by erasure with notification (false).
    std::function<void(bool timedOut, quint64 opaque)> callback;
    // Only for log lines.
    QString name;
};

// Hands out request opaques and keeps one watchdog per request that waits for an answer, so
// that a missing answer or a lost session reaches the requester as a local result. Lives on the
// owner's thread; only nextOpaque may be called from other threads.
template <typename Owner>
class ConnectionHelper {
public:
    // Reads a joined multi-part answer.
    using Parser = void (Owner::*)(quint64 opaque, const QByteArray& data);

    struct CommandResponseWatchdog : BaseCommandResponseWatchdog {
        Parser parser = nullptr;
    };

    enum TimeoutOption { kNotify = 0, kSilent = 1 };

    static constexpr quint64 kFirstCounterValue = 0x8000000000000000ULL;

    ConnectionHelper() = default;
    ~ConnectionHelper() {
        // No callback runs once the owner is going away.
        for (const CommandResponseWatchdog& watchdog : qAsConst(watchdogs_)) {
            watchdog.timer->deleteLater();
        }
    }
    ConnectionHelper(const ConnectionHelper&) = delete;
    ConnectionHelper& operator=(const ConnectionHelper&) = delete;

    quint64 nextOpaque() { return ++opaqueCounter_; }
    void resetOpaqueCounter() { opaqueCounter_.store(kFirstCounterValue); }

    bool isWaiting(quint64 opaque) const { return watchdogs_.contains(opaque); }

    // False, and nothing changes, when a non-zero opaque already waits. An opaque of 0 is
    // replaced by the next counter value.
    bool startLongCommandWatchDog(quint64* opaque,
                                  std::function<void(bool timedOut, quint64 opaque)> callback,
                                  Parser parser, const QString& name, int timeoutMs) {
        if (*opaque != 0 && watchdogs_.contains(*opaque)) {
            return false;
        }
        if (*opaque == 0) {
            *opaque = nextOpaque();
        }
        auto* timer = new QTimer();
        timer->setSingleShot(true);
        const quint64 key = *opaque;
        // The timer is the context: once released it can no longer reach the handler.
        QObject::connect(
            timer, &QTimer::timeout, timer, [this, name, key]() { onCommandTimeout(name, key); },
            Qt::DirectConnection);
        timer->start(timeoutMs);

        CommandResponseWatchdog watchdog;
        watchdog.opaque = key;
        watchdog.timer = timer;
        watchdog.callback = std::move(callback);
        watchdog.name = name;
        watchdog.parser = parser;
        watchdogs_.insert(key, watchdog);
        return true;
    }

    bool startCommandWatchDog(quint64* opaque,
                              std::function<void(bool timedOut, quint64 opaque)> callback,
                              const QString& name, int timeoutMs) {
        return startLongCommandWatchDog(opaque, std::move(callback), nullptr, name, timeoutMs);
    }

    // Ends the opaque's watchdog without its callback.
    void stopCommandWatchDog(quint64 opaque) {
        const auto it = watchdogs_.constFind(opaque);
        if (it == watchdogs_.cend()) {
            return;
        }
        it->timer->stop();
        it->timer->deleteLater();
        watchdogs_.remove(opaque);
    }

    void eraseWatchDogs(TimeoutOption option) {
        // A callback may start a new request: it goes into a fresh table.
        QHash<quint64, CommandResponseWatchdog> erased;
        erased.swap(watchdogs_);
        for (const CommandResponseWatchdog& watchdog : qAsConst(erased)) {
            qDebug().noquote() << QStringLiteral("FrontendConnection::eraseWatchDogs(): ") +
                                      watchdog.name + QStringLiteral("()");
            watchdog.timer->stop();
            watchdog.timer->deleteLater();
            if (option == kNotify && watchdog.callback) {
                watchdog.callback(false, watchdog.opaque);
            }
        }
    }

private:
    void onCommandTimeout(const QString& name, quint64 opaque) {
        qDebug().noquote() << QStringLiteral("FrontendConnection::[onCommandTimeout lambda](): ") +
                                  name + QStringLiteral("()");
        const auto it = watchdogs_.constFind(opaque);
        if (it == watchdogs_.cend()) {
            return;
        }
        const CommandResponseWatchdog watchdog = *it;
        watchdogs_.remove(opaque);
        if (watchdog.callback) {
            watchdog.callback(true, opaque);
        }
        watchdog.timer->deleteLater();
    }

    QHash<quint64, CommandResponseWatchdog> watchdogs_;
    std::atomic<quint64> opaqueCounter_{kFirstCounterValue};
};
