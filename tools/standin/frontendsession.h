#pragma once

// One client connection of the front-end server: TLS, the nonce, the frames in and out, the
// logins and the requests it answers. Lives on the server's thread.

#include <QList>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

#include "framecodec.h"
#include "frontendchats.h"
#include "frontendserver.h"
#include "multipart.h"


namespace nuvaro {
namespace standin {

class TlsServerSocket;

class FrontendServerState;

class FrontendSession : public QObject {
    Q_OBJECT
public:
    FrontendSession(quint64 id, TlsServerSocket* socket,
                    std::shared_ptr<FrontendServerState> state, QObject* parent);
    ~FrontendSession() override;

    quint64 id() const { return info_.id; }
    const SessionInfo& info() const { return info_; }

    // A frame through the frame plans and the write chunking.
    void sendFrame(quint16 command, const QByteArray& payload);
    // Bytes as they are, through the write chunking only.
    void sendRaw(const QByteArray& bytes);
    // A payload as chunk frames of the command, through the chunk gap and endless knobs.
    void sendChunked(quint16 command, quint64 opaque, const QByteArray& payload);
    // Stopped, the session leaves what the client sends in the socket.
    void setReading(bool reading);
    void abort();
    void close();
    // Ends the connection with a TCP reset in place of the orderly end.
    void reset();
    // A newer session of the same device took over: tell this one, and close it if its client
    // does not go by itself.
    void preempt(const QByteArray& otherDeviceName);

signals:
    void certificateLoginAccepted(quint64 sessionId, bool killPrevious);
    // The account removed one of its devices through this session.
    void deviceRemoved(const QByteArray& loginHash, quint64 deviceHash);
    void finished(quint64 sessionId);

private:
    struct Outgoing {
        QByteArray bytes;
        std::optional<FramePlan::CutAction> cutAfter;
    };
    // A payload sent in chunks that never end.
    struct EndlessPayload {
        quint16 command = 0;
        quint64 opaque = 0;
        QByteArray piece;
        qint8 part = 0;
    };

    void onEncrypted();
    void onReadyRead();
    void onDisconnected();
    void handleFrame(const Frame& frame);
    void handleLogin(const LoginRequest& login);
    quint64 checkLogin(const LoginRequest& login);
    void answerRequest(quint16 command, const QByteArray& payload);
    // Chats answer certificate sessions only.
    void answerChatRequest(quint16 command, const QByteArray& payload);
    void sendChatReply(const std::optional<ChatReply>& reply);
    // A link preview read from the page at url, answered when it is read.
    void answerPreviewFromPage(quint64 opaque, const QByteArray& url);
    // The chat requests the certificate login carries; false when command is none of them.
    bool answerCarriedChatRequest(quint16 command, const QByteArray& payload);
    // A read pointer the account set reaches the other members' sessions and the account's
    // other devices.
    void pushReadPointerToMembers(qint64 chatId, qint64 lastReadMessageId);
    // Answers the account and sign-up requests; false for any other command.
    bool handleAccountRequest(quint16 command, const QByteArray& payload);
    // Push-token requests; true when the command was one.
    bool answerPushTokenRequest(quint16 command, const QByteArray& payload);
    // Answers of the message commands; false when the payload could not be read.
    bool answerMessagingRequest(quint16 command, const QByteArray& payload);
    // Contact requests (frontendcontacts.cpp) and call requests (frontendcalls.cpp); false for
    // any other command.
    bool handleContactRequest(quint16 command, const QByteArray& payload);
    bool answerJoinedContactRequest(quint16 command, quint64 opaque, const QByteArray& joined);
    bool handleCallRequest(quint16 command, const QByteArray& payload);
    // A member who logs in while a group call of its chats runs hears of it as those online
    // at its start did.
    void announceRunningGroupCalls();
    // The certificate sessions of the account, this one included.
    QList<FrontendSession*> onlineSessionsOf(const QByteArray& loginHash) const;
    // Sign-up sessions, certificates, password, devices, two-factor, horizons, service token;
    // false for any other command.
    bool handleAccountSessionRequest(quint16 command, const QByteArray& payload);
    void handleChunk(const Frame& frame);
    void answerJoined(quint16 command, quint64 opaque, const QByteArray& joined);
    void onEndlessTick();
    bool isOnline() const;
    // By certificate or by password.
    bool loggedIn() const;
    void writeFrame(const QByteArray& frame, const std::optional<FramePlan>& plan);
    void enqueue(const QByteArray& bytes, std::optional<FramePlan::CutAction> cutAfter);
    void pump();
    void cut(FramePlan::CutAction action);
    void publish();
    // "session <id> <what>", through the state's log (never straight from this thread).
    void logLine(QtMsgType type, const QString& what) const;

    TlsServerSocket* socket_;
    std::shared_ptr<FrontendServerState> state_;
    SessionInfo info_;
    FrameReader reader_;
    QList<Outgoing> queue_;
    QTimer pumpTimer_;
    // A flush can read and answer a request: the answer waits for the running pump.
    bool pumping_ = false;
    ChunkJoiner joiner_;
    // Counted until a login succeeds.
    qint64 preLoginLogBytes_ = 0;
    int preLoginLogEntries_ = 0;
    bool preLoginLogFull_ = false;
    QList<EndlessPayload> endless_;
    QTimer endlessTimer_;
    bool reading_ = true;
    // Restarted by every byte the client sends.
    QTimer idleTimer_;
    bool opened_ = false;
    bool cut_ = false;
    bool finished_ = false;
    // The register session this connection opened or continued.
    QByteArray registerSessionId_;
};

}  // namespace standin
}  // namespace nuvaro
