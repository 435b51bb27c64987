#pragma once

// The front-end server of the stand-in: a TLS 1.3 listener that speaks the binary command frames,
// sends each session a nonce, answers the password and certificate logins and the
// content-certificate request, and keeps a log of every command it receives. Knobs bend its
// behaviour for tests. It runs on a thread of its own; every public function may be called from
// any thread, and the signals are emitted on the thread that made the server.

#include <functional>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <memory>
#include <optional>

#include "messagingpayloads.h"

namespace nuvaro {
namespace standin {

class CallRelay;
class CallService;
class ChatService;
class ContactService;
class StandinControl;

struct ReceivedCommand {
    quint64 sessionId = 0;
    quint16 command = 0;
    // The request's opaque: the login's own field for the logins, otherwise the leading u64 of
    // the payload when there is one.
    bool hasOpaque = false;
    quint64 opaque = 0;
    QByteArray payload;
    bool carried = false;  // carried inside a certificate login
};

// Every field of a login as received; the fields of the other form stay empty.
struct LoginRequest {
    enum class Form { Certificate, Password };
    quint64 sessionId = 0;
    Form form = Form::Password;
    qint32 buildVersion = 0;
    qint8 testMark = 0;
    qint16 apiVersion = 0;
    qint8 clientOs = 0;
    QByteArray osVersion;
    qint8 fixedByte1 = 0;
    qint8 fixedByte2 = 0;
    QByteArray loginHash;
    quint64 deviceHash = 0;
    QByteArray deviceUniqueHash;  // password form
    QByteArray deviceName;
    quint64 opaque = 0;
    quint64 certificateId = 0;     // certificate form
    QByteArray signature;          // certificate form
    qint32 reserved = 0;           // certificate form, always 0 from the client
    QHostAddress internalAddress;  // certificate form
    QByteArray password;           // password form: the password hash as received
    qint32 flags = 0;
    quint64 clientSettingsHash = 0;
    QByteArray locale1;
    QByteArray locale2;
    QByteArray twoFactorCode;                           // password form
    QList<QPair<quint16, QByteArray>> carriedCommands;  // certificate form
};

// How the server sends frames of one command id (answers, pushes and the nonce alike).
struct FramePlan {
    enum class CutAction { Abort, Close };
    int delayMs = 0;                // the frame waits this long; later frames are not held back
    int repeat = 1;                 // copies sent; 0 withholds the frame
    std::optional<quint64> opaque;  // replaces the leading u64 of the payload
    // When >= 0 only this many bytes of the frame leave, then the session is cut: 0 with Abort
    // aborts in place of sending.
    int cutAfter = -1;
    CutAction cutAction = CutAction::Abort;
    int uses = -1;  // frames the plan applies to; -1 until cleared
};

struct SessionInfo {
    enum class State { Handshaking, Encrypted, LoggedInByPassword, LoggedInByCertificate };
    quint64 id = 0;
    State state = State::Handshaking;
    QByteArray nonce;
    QByteArray loginHash;
    quint64 deviceHash = 0;
    QByteArray deviceName;
    quint64 certificateSerial = 0;
    QByteArray serviceToken;
    bool preempted = false;
    bool resumed = false;  // the handshake resumed a session from a ticket
};

class FrontendServer : public QObject {
    Q_OBJECT
public:
    // A null control gives an in-memory one.
    explicit FrontendServer(std::shared_ptr<StandinControl> control = {},
                            QObject* parent = nullptr);
    ~FrontendServer() override;

    // Port 0 lets the system choose; port() tells which. The call relay listens on the same
    // address, at the port set before (by default one the system chooses).
    bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    void setRelayPort(quint16 port);
    // The call relay, its knobs and counters; callable from any thread.
    CallRelay& relay() const;
    void close();
    quint16 port() const;
    QString errorString() const;

    StandinControl& control() const;
    std::shared_ptr<StandinControl> sharedControl() const;
    QByteArray rootCertificatePem() const;
    // The chats and group chats; tests make and inspect them here.
    ChatService& chats() const;
    // The calls the server holds; tests inspect them here.
    CallService& calls() const;
    // Each account's own vCard, saved cards, contact list and block list; tests set and read
    // them here.
    ContactService& contacts() const;

    // Knobs.
    // Withholds (false) or sends (true, the default) the nonce of new sessions.
    void setSendNonce(bool send);
    // Answers every login with this result, without checking it; 0 accepts any login.
    void forceLoginResult(quint64 result);
    void clearForcedLoginResult();
    void setFramePlan(quint16 command, const FramePlan& plan);
    void clearFramePlans();
    // True until a plan with a count of uses has been used up.
    bool hasFramePlan(quint16 command) const;
    // Writes every frame in pieces of chunkBytes, one piece every intervalMs; 0 writes whole.
    void setWriteChunking(int chunkBytes, int intervalMs = 2);
    // The contour info pushed after each login.
    void setClientSettings(const QMap<QString, QString>& settings, quint64 hash);
    // Where the service tokens of logins and renewals come from (a message service's minting,
    // given the login hash); unset, they are random and accepted nowhere.
    void setServiceTokenIssuer(std::function<QByteArray(const QByteArray& loginHash)> issuer);
    void setTextMark(const QByteArray& textMark);
    // Grace before a preempted session is closed by the server, when its client did not go.
    void setPreemptedCloseDelay(int ms);
    // Stops (true) or resumes reading what clients send: unread bytes pile up in the sockets
    // until the clients' own send queues fill.
    void setReadingStopped(bool stopped);
    // Time between the chunk frames of one payload the server sends in parts; 0 sends them at
    // once.
    void setChunkGap(int ms);
    // While on, payloads the server sends in parts never end: chunks keep coming, none the last.
    void setEndlessChunks(bool endless);
    // Sessions that send nothing for this long are closed (25000 ms by default); applies to
    // sessions opened afterwards.
    void setIdleTimeout(int ms);
    // The lifetime of the TLS session tickets of later handshakes (7200 s by default): the hint
    // they carry and how long the server resumes from them.
    void setTicketLifetime(int seconds);
    // The result code the server answers a request id with (error reports 0x0A14, push tokens
    // 0x090F and 0x0B5B, the contact requests, the device list 0x0825); without one it accepts
    // them online and refuses them otherwise. A contact request answered with a set code changes
    // nothing; a chat request given a non-zero code is refused with it, its answer's other
    // fields empty. Read pointers, unread counts, service-message read pointers and deletions
    // answered with a set code change nothing either.
    void setRequestResult(quint16 command, quint64 result);
    void clearRequestResults();
    // The next call start (0x0914), group start (0x0B20), server-keys (0x0B27) or key request
    // (0x0B26) is answered with this result and changes nothing.
    void setNextCallResult(quint16 command, quint64 result);
    // Key holders asked for a group call's key get this certificate in place of the requesting
    // device's; empty gives the requester's own again.
    void setKeyRequestCertificate(const QByteArray& pem);
    // On (the default), a call start to an account already in a call is refused as busy.
    void setBusyWhenInCall(bool busy);
    // The next count call starts (0x0914) wait until all of them have come and then go on in the
    // order they came, so that two users' starts meet at the server whatever their timing.
    void holdCallStarts(int count);

    // Stops taking connections and takes them again on the same address and port; the open
    // sessions go on meanwhile.
    void stopListening();
    bool resumeListening();
    // Leaves new connections in the kernel's queue, as a server that has stopped would: their
    // TCP connects succeed and nothing answers them until accepting goes on.
    void setAcceptingPaused(bool paused);

    // Sessions.
    QList<SessionInfo> sessions() const;
    // Sends a frame (or raw bytes) on a session, through the plans and the chunking.
    void pushFrame(quint64 sessionId, quint16 command, const QByteArray& payload);
    void sendRaw(quint64 sessionId, const QByteArray& bytes);
    void abortSession(quint64 sessionId);
    void abortAllSessions();
    // Graceful: the peer reads a normal end of the stream.
    void closeSession(quint64 sessionId);
    // With a TCP reset: the peer sees the connection reset.
    void resetSession(quint64 sessionId);

    // Messaging. Pushes go to every session of the account logged in by certificate; they
    // return the number of sessions reached.
    enum class PushForm { Single, Chunked };
    int pushMessage(const QString& login, const MessagePush& message,
                    PushForm form = PushForm::Single);
    // The same, for the account of a login hash.
    int pushMessageToAccount(const QByteArray& loginHash, const MessagePush& message,
                             PushForm form = PushForm::Single);
    // The same, leaving out the sessions of one device of the account.
    int pushMessageToOtherDevices(const QByteArray& loginHash, quint64 deviceHash,
                                  const MessagePush& message, PushForm form = PushForm::Single);
    // The device a service token was issued to at its login or renewal; none for a token this
    // server never issued.
    std::optional<quint64> deviceOfServiceToken(const QByteArray& token) const;
    int pushReadPointer(const QString& login, qint64 chatId, const QByteArray& readerLoginHash,
                        qint64 lastReadMessageId);
    // Sends a payload as chunk frames of the command on a session, through the chunk knobs.
    void pushChunked(quint64 sessionId, quint16 command, quint64 opaque,
                     const QByteArray& payload);

    // The log of received commands, oldest first.
    QList<ReceivedCommand> receivedCommands() const;
    QList<ReceivedCommand> receivedCommands(quint16 command) const;
    QList<LoginRequest> logins() const;
    // Requests joined from their chunks, oldest first; the payload is the joined one.
    QList<ReceivedCommand> joinedRequests(quint16 command) const;
    void clearLog();

signals:
    void sessionOpened(quint64 sessionId);  // TLS established
    void sessionClosed(quint64 sessionId);
    void commandReceived(const nuvaro::standin::ReceivedCommand& command);
    void loginAnswered(quint64 sessionId, quint64 result);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace standin
}  // namespace nuvaro

Q_DECLARE_METATYPE(nuvaro::standin::ReceivedCommand)
