#pragma once

#include <QByteArray>
#include <QDataStream>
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

// True for a result the connection gave itself: the server never saw the request.
inline constexpr bool isConnectionResult(quint64 result) {
    return (result >> 32) == 0x40000010u;
}

struct BaseCommandResponseWatchdog {
    quint64 opaque = 0;
    // The chunks of a multi-part answer received so far.
    QByteArray data;
    // Single-shot, without parent; whoever ends the watchdog releases it.
    QTimer* timer = nullptr;
    // Runs once when the watchdog ends by timeout (true) or by erasure with notification (false).
    std::function<void(bool timedOut, quint64 opaque)> callback;
    // Only for log lines.
    QString name;
};

// One multi-part payload being received that no watchdog tracks.
struct PartialCommandsData {
    // Single-shot, without parent: the wait for the next chunk.
    QTimer* timer = nullptr;
    QByteArray data;
};

// Hands out request opaques and keeps one watchdog per request that waits for an answer, so
// that a missing answer or a lost session reaches the requester as a local result. Also joins
// the chunks of multi-part answers and pushes. Lives on the owner's thread; only nextOpaque may be
// called from other threads.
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

    // Multi-part payloads travel in chunks of at most this many bytes.
    static constexpr int kPartialChunkSize = 65000;
    // The largest payload that goes in one chunk frame of its own (part -1).
    static constexpr int kMaxSinglePartPayload = kPartialChunkSize - 1;
    // 127 chunks at most: parts 0 to 125, then 127.
    static constexpr int kMaxPartialPayload = 127 * kPartialChunkSize - 1;
    // A payload being received waits this long for its next chunk. Process-wide; tests shorten it.
    static inline int nextChunkTimeoutMs = 10000;

    ConnectionHelper() = default;
    ~ConnectionHelper() {
        // No callback runs once the owner is going away.
        for (const CommandResponseWatchdog& watchdog : qAsConst(watchdogs_)) {
            watchdog.timer->deleteLater();
        }
        for (const auto& inner : qAsConst(partialCommands_)) {
            for (const PartialCommandsData& partial : inner) {
                partial.timer->deleteLater();
            }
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

    // Reads one chunk frame of an answer to a watched request: the chunks join in the watchdog,
    // each further one due within nextChunkTimeoutMs, and the joined payload goes to the
    // request's parser. A chunk nobody waits for is dropped.
    void parsePartialPacketCommandResponse(QDataStream& in) {
        qint64 opaqueValue = 0;
        qint8 part = 0;
        in >> opaqueValue >> part;
        const int length = readChunkLength(in);
        const quint64 opaque = quint64(opaqueValue);
        const auto it = watchdogs_.find(opaque);
        if (it == watchdogs_.end()) {
            return;
        }
        if (qint64(it->data.size()) + length > kMaxPartialPayload) {
            qWarning().noquote() << QStringLiteral(
                                        "FrontendConnection::parsePartialPacketCommandResponse(): "
                                        "answer too large, dropped: ") +
                                        it->name;
            // No answer can come of it any more: the request ends now rather than later.
            const CommandResponseWatchdog watchdog = *it;
            watchdogs_.erase(it);
            watchdog.timer->stop();
            watchdog.timer->deleteLater();
            if (watchdog.callback) {
                watchdog.callback(true, opaque);
            }
            return;
        }
        appendChunk(in, length, it->data);
        if ((part & 0x7F) == 0x7F) {
            const QByteArray joined = it->data;
            const Parser parser = it->parser;
            stopCommandWatchDog(opaque);
            if (parser != nullptr) {
                (static_cast<Owner*>(this)->*parser)(opaque, joined);
            }
            return;
        }
        it->timer->start(nextChunkTimeoutMs);
    }

    // Reads one chunk frame of a push or an answer that no watchdog tracks; key tells the
    // payloads of different commands apart. True when the payload is complete: opaque and
    // payload are then filled. A payload whose next chunk does not come in time is forgotten.
    bool parsePartialPacket(quint64 key, QDataStream& in, quint64& opaque, QByteArray& payload) {
        qint64 opaqueValue = 0;
        qint8 part = 0;
        in >> opaqueValue >> part;
        const int length = readChunkLength(in);
        opaque = quint64(opaqueValue);
        QHash<quint64, PartialCommandsData>& inner = partialCommands_[key];
        auto it = inner.find(opaque);
        if (it == inner.end()) {
            auto* timer = new QTimer();
            timer->setSingleShot(true);
            const quint64 id = opaque;
            QObject::connect(
                timer, &QTimer::timeout, timer, [this, key, id]() { discardPartialPacket(key, id); },
                Qt::DirectConnection);
            it = inner.insert(opaque, PartialCommandsData{timer, QByteArray()});
        }
        if (qint64(it->data.size()) + length > kMaxPartialPayload) {
            qWarning().noquote() << QStringLiteral(
                                        "FrontendConnection::parsePartialPacket(): payload too "
                                        "large, dropped: key 0x%1")
                                        .arg(key, 0, 16);
            it->timer->stop();
            it->timer->deleteLater();
            inner.erase(it);
            return false;
        }
        appendChunk(in, length, it->data);
        if ((part & 0x7F) == 0x7F) {
            it->timer->stop();
            it->timer->deleteLater();
            payload = it->data;
            inner.erase(it);
            return true;
        }
        it->timer->start(nextChunkTimeoutMs);
        return false;
    }

    bool hasPartialPacket(quint64 key, quint64 opaque) const {
        return partialCommands_.value(key).contains(opaque);
    }

    // Forgets every payload being received without a watchdog.
    void discardPartialPackets() {
        for (auto& inner : partialCommands_) {
            for (const PartialCommandsData& partial : qAsConst(inner)) {
                partial.timer->stop();
                partial.timer->deleteLater();
            }
            inner.clear();
        }
    }

private:
    // The length of the chunk that follows in the frame; 0 for a null chunk and for one the
    // frame cannot hold (as a byte array read from it would be empty).
    static int readChunkLength(QDataStream& in) {
        quint32 length = 0;
        in >> length;
        if (in.status() != QDataStream::Ok || length == 0xFFFFFFFFu || in.device() == nullptr ||
            qint64(length) > in.device()->bytesAvailable()) {
            return 0;
        }
        return int(length);
    }
    // Reads the chunk's bytes straight behind what the payload holds, without a copy between.
    static void appendChunk(QDataStream& in, int length, QByteArray& data) {
        if (length == 0) {
            return;
        }
        const int before = data.size();
        data.resize(before + length);
        if (in.readRawData(data.data() + before, length) != length) {
            data.resize(before);
        }
    }

    void discardPartialPacket(quint64 key, quint64 opaque) {
        const auto outer = partialCommands_.find(key);
        if (outer == partialCommands_.end()) {
            return;
        }
        const auto it = outer->find(opaque);
        if (it == outer->end()) {
            return;
        }
        it->timer->deleteLater();
        outer->erase(it);
    }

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
    // By key, then by opaque.
    QHash<quint64, QHash<quint64, PartialCommandsData>> partialCommands_;
    std::atomic<quint64> opaqueCounter_{kFirstCounterValue};
};
