#pragma once

// What the front-end server's thread shares with the thread that controls it: the knobs, the log
// of received commands, the session summaries and the way back to the FrontendServer's signals.
// Everything here is guarded by one mutex.

#include <QHash>
#include <QLoggingCategory>
#include <QMap>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "frontendcalls.h"
#include "frontendchats.h"
#include "frontendcontacts.h"
#include "frontendserver.h"

namespace nuvaro {
namespace standin {

class StandinControl;
class CallRelay;

class FrontendServerState {
public:
    FrontendServerState(std::shared_ptr<StandinControl> control, FrontendServer* owner)
        : control_(std::move(control)), owner_(owner), chats_(*control_) {}

    StandinControl& control() const { return *control_; }
    const std::shared_ptr<StandinControl>& sharedControl() const { return control_; }
    // Guarded by its own lock.
    ChatService& chats() { return chats_; }
    ContactService& contacts() { return contacts_; }
    CallService& calls() { return calls_; }
    // The call relay; used on the server's thread only.
    CallRelay* relay() const { return relay_; }
    void setRelay(CallRelay* relay) { relay_ = relay; }

    // Knobs.
    void setSendNonce(bool send);
    bool sendNonce() const;
    void setForcedLoginResult(std::optional<quint64> result);
    std::optional<quint64> forcedLoginResult() const;
    void setFramePlan(quint16 command, const FramePlan& plan);
    void clearFramePlans();
    // The plan for the next frame of the command, counting its use.
    std::optional<FramePlan> takeFramePlan(quint16 command);
    bool hasFramePlan(quint16 command) const;
    void setWriteChunking(int chunkBytes, int intervalMs);
    int chunkBytes() const;
    int chunkIntervalMs() const;
    void setClientSettings(const QMap<QString, QString>& settings, quint64 hash);
    // Service tokens: from the issuer when one is set, otherwise random ones no service knows.
    void setServiceTokenIssuer(std::function<QByteArray(const QByteArray&)> issuer);
    // Remembers which device each token went to.
    QByteArray issueServiceToken(const QByteArray& loginHash, quint64 deviceHash);
    std::optional<quint64> deviceOfServiceToken(const QByteArray& token) const;
    QMap<QString, QString> clientSettings() const;
    quint64 clientSettingsHash() const;
    void setTextMark(const QByteArray& textMark);
    QByteArray textMark() const;
    void setPreemptedCloseDelay(int ms);
    int preemptedCloseDelay() const;
    void setReadingStopped(bool stopped);
    bool readingStopped() const;
    void setChunkGap(int ms);
    int chunkGapMs() const;
    void setEndlessChunks(bool endless);
    bool endlessChunks() const;
    // Opaques of the payloads the server sends in chunks.
    quint64 nextPushOpaque();
    void setIdleTimeout(int ms);
    int idleTimeout() const;
    // 0: the TLS context's default.
    void setTicketLifetime(int seconds);
    int ticketLifetime() const;
    void setRequestResult(quint16 command, quint64 result);
    void clearRequestResults();
    std::optional<quint64> requestResult(quint16 command) const;
    // The next call start, group start, server-keys or key request is answered with this.
    void setNextCallResult(quint16 command, quint64 result);
    std::optional<quint64> takeNextCallResult(quint16 command);
    // The certificate key holders get in a key request in place of the requester's; empty: the
    // requester's own.
    void setKeyRequestCertificate(const QByteArray& pem);
    QByteArray keyRequestCertificate() const;
    // A start to an account already in a call is refused as busy (the default).
    void setBusyWhenInCall(bool busy);
    bool busyWhenInCall() const;
    // The next count call starts wait until all of them have come.
    struct HeldCallStart {
        QPointer<QObject> session;
        QByteArray payload;
    };
    void holdCallStarts(int count);
    // True when the start is held; the start that completes the set hands them all back.
    bool holdCallStart(QObject* session, const QByteArray& payload,
                       QList<HeldCallStart>* released);

    // Log; each addition is told to the owner on its thread.
    void logCommand(const ReceivedCommand& command);
    void logLogin(const LoginRequest& login);
    // A request joined from its chunks.
    void logJoined(const ReceivedCommand& command);
    QList<ReceivedCommand> joinedRequests() const;
    QList<ReceivedCommand> receivedCommands() const;
    QList<LoginRequest> logins() const;
    void clearLog();

    // Session summaries.
    void updateSession(const SessionInfo& info);
    void removeSession(quint64 id);
    QList<SessionInfo> sessions() const;

    // Runs f with the owner on the owner's thread, unless the owner is being torn down.
    void notifyOwner(std::function<void(FrontendServer*)> f);
    // Log lines of the server's thread are written on the owner's thread, in order: a test
    // harness tears its logging down there while this thread may still run, and a line written
    // meanwhile from here lands in freed loggers. While the owner is being torn down (its thread
    // waits for this one) they are written in place.
    void log(QtMsgType type, const QLoggingCategory& category, const QString& line);
    void detachOwner();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<StandinControl> control_;
    FrontendServer* owner_;
    bool sendNonce_ = true;
    std::optional<quint64> forcedLoginResult_;
    QHash<quint16, FramePlan> plans_;
    int chunkBytes_ = 0;
    int chunkIntervalMs_ = 2;
    QMap<QString, QString> clientSettings_;
    std::function<QByteArray(const QByteArray&)> serviceTokenIssuer_;
    QHash<QByteArray, quint64> serviceTokenDevices_;
    quint64 clientSettingsHash_ = 0;
    QByteArray textMark_;
    int preemptedCloseDelay_ = 3000;
    bool readingStopped_ = false;
    int chunkGapMs_ = 0;
    bool endlessChunks_ = false;
    quint64 pushOpaque_ = 0x5000000000000000ull;
    QList<ReceivedCommand> joined_;
    // A session that sends nothing for this long is closed, as the service does.
    int idleTimeoutMs_ = 25000;
    int ticketLifetimeSecs_ = 0;
    QList<ReceivedCommand> commands_;
    QList<LoginRequest> logins_;
    QMap<quint64, SessionInfo> sessions_;
    ChatService chats_;
    QHash<quint16, quint64> requestResults_;
    ContactService contacts_;
    CallService calls_;
    CallRelay* relay_ = nullptr;
    QHash<quint16, quint64> nextCallResults_;
    bool busyWhenInCall_ = true;
    int callStartsToHold_ = 0;
    QList<HeldCallStart> heldCallStarts_;
    QByteArray keyRequestCertificate_;
};

}  // namespace standin
}  // namespace nuvaro
