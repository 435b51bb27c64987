#include "frontendserver.h"

#include <pthread.h>

#include <QEventLoop>
#include <QThread>
#include <future>
#include <mutex>
#include <thread>

#include "framecodec.h"
#include "frontendcodes.h"
#include "frontendlistener.h"
#include "frontendserverstate.h"
#include "frontendsession.h"
#include "relay/callrelay.h"
#include "standincontrol.h"

namespace nuvaro {
namespace standin {

struct FrontendServer::Private {
    std::shared_ptr<FrontendServerState> state;
    // Not a QThread: its wait() returns before the thread's last work, where OpenSSL and Qt
    // free what they keep for the thread, and a process that exits right after the server
    // frees OpenSSL's part again in its own clean-up. join() waits for all of it.
    std::thread thread;
    QThread* serverThread = nullptr;  // Qt's view of that thread
    QEventLoop* loop = nullptr;
    FrontendListener* listener = nullptr;
    mutable std::mutex mutex;
    quint16 port = 0;
    quint16 relayPort = 0;
    QString error;

    // Runs f on the server's thread and waits for it.
    template <typename F>
    void runBlocking(F f) {
        if (QThread::currentThread() == serverThread)
            f();
        else
            QMetaObject::invokeMethod(listener, f, Qt::BlockingQueuedConnection);
    }
    template <typename F>
    void post(F f) {
        QMetaObject::invokeMethod(listener, f, Qt::QueuedConnection);
    }
    template <typename F>
    void onSession(quint64 sessionId, F f) {
        FrontendListener* l = listener;
        post([l, sessionId, f] {
            if (FrontendSession* session = l->session(sessionId)) f(session);
        });
    }
    int pushMessage(const QByteArray& loginHash, std::optional<quint64> skipDevice,
                    const MessagePush& message, PushForm form);
};

FrontendServer::FrontendServer(std::shared_ptr<StandinControl> control, QObject* parent)
    : QObject(parent), d(new Private) {
    qRegisterMetaType<ReceivedCommand>();
    if (!control) control = std::make_shared<StandinControl>();
    d->state = std::make_shared<FrontendServerState>(std::move(control), this);
    auto started = std::make_shared<std::promise<void>>();
    std::future<void> ready = started->get_future();
    Private* p = d.get();
    d->thread = std::thread([p, started] {
        (void)pthread_setname_np(pthread_self(), "StandinFrontend");
        QThread::currentThread()->setObjectName(QStringLiteral("StandinFrontend"));
        QEventLoop loop;
        p->serverThread = QThread::currentThread();
        p->loop = &loop;
        p->listener = new FrontendListener(p->state);
        started->set_value();
        loop.exec();
    });
    ready.wait();
}

FrontendServer::~FrontendServer() {
    d->state->detachOwner();
    Private* p = d.get();
    d->runBlocking([p] {
        delete p->listener;
        p->loop->quit();
    });
    d->thread.join();
}

bool FrontendServer::listen(const QHostAddress& address, quint16 port) {
    quint16 relayPort = 0;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        relayPort = d->relayPort;
    }
    bool ok = false;
    quint16 chosen = 0;
    QString error;
    if (!d->state->control().isValid()) {
        error = d->state->control().errorString();
    } else {
        FrontendListener* listener = d->listener;
        d->runBlocking([&] {
            if (!listener->isTlsReady()) {
                error = QStringLiteral("no usable TLS certificate or key");
                return;
            }
            ok = listener->listen(address, port);
            chosen = listener->serverPort();
            if (!ok) {
                error = listener->errorString();
                return;
            }
            CallRelay* relay = listener->relay();
            ok = relay->listen(address, relayPort);
            if (!ok) {
                error = QStringLiteral("the call relay could not listen");
                listener->close();
                return;
            }
            d->state->calls().setRelayEndpoint(address.toString(), relay->port());
        });
    }
    std::lock_guard<std::mutex> lock(d->mutex);
    d->port = ok ? chosen : 0;
    d->error = error;
    return ok;
}

void FrontendServer::setRelayPort(quint16 port) {
    std::lock_guard<std::mutex> lock(d->mutex);
    d->relayPort = port;
}

CallRelay& FrontendServer::relay() const {
    return *d->listener->relay();
}

void FrontendServer::setNextCallResult(quint16 command, quint64 result) {
    d->state->setNextCallResult(command, result);
}

void FrontendServer::holdCallStarts(int count) { d->state->holdCallStarts(count); }

void FrontendServer::setKeyRequestCertificate(const QByteArray& pem) {
    d->state->setKeyRequestCertificate(pem);
}

void FrontendServer::setBusyWhenInCall(bool busy) {
    d->state->setBusyWhenInCall(busy);
}

void FrontendServer::close() {
    FrontendListener* listener = d->listener;
    d->runBlocking([listener] { listener->shutdown(); });
    std::lock_guard<std::mutex> lock(d->mutex);
    d->port = 0;
}

quint16 FrontendServer::port() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->port;
}

QString FrontendServer::errorString() const {
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->error;
}

StandinControl& FrontendServer::control() const {
    return d->state->control();
}

ChatService& FrontendServer::chats() const {
    return d->state->chats();
}

CallService& FrontendServer::calls() const {
    return d->state->calls();
}

ContactService& FrontendServer::contacts() const {
    return d->state->contacts();
}

std::shared_ptr<StandinControl> FrontendServer::sharedControl() const {
    return d->state->sharedControl();
}

QByteArray FrontendServer::rootCertificatePem() const {
    return control().rootCertificatePem();
}

void FrontendServer::setSendNonce(bool send) {
    d->state->setSendNonce(send);
}
void FrontendServer::forceLoginResult(quint64 result) {
    d->state->setForcedLoginResult(result);
}
void FrontendServer::clearForcedLoginResult() {
    d->state->setForcedLoginResult(std::nullopt);
}
void FrontendServer::setFramePlan(quint16 command, const FramePlan& plan) {
    d->state->setFramePlan(command, plan);
}
void FrontendServer::clearFramePlans() {
    d->state->clearFramePlans();
}
bool FrontendServer::hasFramePlan(quint16 command) const {
    return d->state->hasFramePlan(command);
}
void FrontendServer::setWriteChunking(int chunkBytes, int intervalMs) {
    d->state->setWriteChunking(chunkBytes, intervalMs);
}
void FrontendServer::setClientSettings(const QMap<QString, QString>& settings, quint64 hash) {
    d->state->setClientSettings(settings, hash);
}
void FrontendServer::setServiceTokenIssuer(
    std::function<QByteArray(const QByteArray& loginHash)> issuer) {
    d->state->setServiceTokenIssuer(std::move(issuer));
}
void FrontendServer::setTextMark(const QByteArray& textMark) {
    d->state->setTextMark(textMark);
}
void FrontendServer::setPreemptedCloseDelay(int ms) {
    d->state->setPreemptedCloseDelay(ms);
}
void FrontendServer::setRequestResult(quint16 command, quint64 result) {
    d->state->setRequestResult(command, result);
}

void FrontendServer::clearRequestResults() {
    d->state->clearRequestResults();
}

void FrontendServer::setReadingStopped(bool stopped) {
    d->state->setReadingStopped(stopped);
    FrontendListener* listener = d->listener;
    d->post([listener, stopped] {
        for (FrontendSession* session : listener->sessions()) session->setReading(!stopped);
    });
}
void FrontendServer::setChunkGap(int ms) {
    d->state->setChunkGap(ms);
}
void FrontendServer::setEndlessChunks(bool endless) {
    d->state->setEndlessChunks(endless);
}

void FrontendServer::setIdleTimeout(int ms) {
    d->state->setIdleTimeout(ms);
}

void FrontendServer::setTicketLifetime(int seconds) {
    d->state->setTicketLifetime(seconds);
}

void FrontendServer::stopListening() {
    FrontendListener* listener = d->listener;
    d->runBlocking([listener] { listener->pause(); });
}

void FrontendServer::setAcceptingPaused(bool paused) {
    FrontendListener* listener = d->listener;
    d->runBlocking([listener, paused] {
        if (paused) {
            listener->pauseAccepting();
        } else {
            listener->resumeAccepting();
        }
    });
}

bool FrontendServer::resumeListening() {
    bool ok = false;
    QString error;
    FrontendListener* listener = d->listener;
    d->runBlocking([&] {
        ok = listener->resume();
        if (!ok) error = listener->errorString();
    });
    std::lock_guard<std::mutex> lock(d->mutex);
    if (!ok) d->error = error;
    return ok;
}

QList<SessionInfo> FrontendServer::sessions() const {
    return d->state->sessions();
}

void FrontendServer::pushFrame(quint64 sessionId, quint16 command, const QByteArray& payload) {
    d->onSession(sessionId,
                 [command, payload](FrontendSession* s) { s->sendFrame(command, payload); });
}

void FrontendServer::sendRaw(quint64 sessionId, const QByteArray& bytes) {
    d->onSession(sessionId, [bytes](FrontendSession* s) { s->sendRaw(bytes); });
}

void FrontendServer::abortSession(quint64 sessionId) {
    d->onSession(sessionId, [](FrontendSession* s) { s->abort(); });
}

void FrontendServer::abortAllSessions() {
    FrontendListener* listener = d->listener;
    d->post([listener] {
        for (FrontendSession* session : listener->sessions()) session->abort();
    });
}

void FrontendServer::closeSession(quint64 sessionId) {
    d->onSession(sessionId, [](FrontendSession* s) { s->close(); });
}

namespace {

// Sessions of the account that logged in by certificate, but those of skipDevice.
QList<FrontendSession*> onlineSessions(const FrontendListener* listener,
                                       const QByteArray& loginHash,
                                       std::optional<quint64> skipDevice = std::nullopt) {
    QList<FrontendSession*> sessions;
    for (FrontendSession* session : listener->sessions()) {
        const SessionInfo& info = session->info();
        if (info.state == SessionInfo::State::LoggedInByCertificate &&
            info.loginHash == loginHash && !info.preempted && info.deviceHash != skipDevice)
            sessions.append(session);
    }
    return sessions;
}

}  // namespace

int FrontendServer::pushMessage(const QString& login, const MessagePush& message,
                                PushForm form) {
    return pushMessageToAccount(StandinControl::loginHash(login), message, form);
}

int FrontendServer::pushMessageToAccount(const QByteArray& hash, const MessagePush& message,
                                         PushForm form) {
    return d->pushMessage(hash, std::nullopt, message, form);
}

int FrontendServer::pushMessageToOtherDevices(const QByteArray& loginHash, quint64 deviceHash,
                                              const MessagePush& message, PushForm form) {
    return d->pushMessage(loginHash, deviceHash, message, form);
}

std::optional<quint64> FrontendServer::deviceOfServiceToken(const QByteArray& token) const {
    return d->state->deviceOfServiceToken(token);
}

int FrontendServer::Private::pushMessage(const QByteArray& hash, std::optional<quint64> skipDevice,
                                         const MessagePush& message, PushForm form) {
    const QByteArray payload = writeMessageNotification(message);
    // A message too long for one frame (a long text) goes in parts, as the service sends it.
    const bool chunked = form == PushForm::Chunked || payload.size() > kMaxFramePayload;
    int reached = 0;
    runBlocking([&] {
        for (FrontendSession* session : onlineSessions(listener, hash, skipDevice)) {
            if (chunked)
                session->sendChunked(cmd::kMessageNotificationV2, state->nextPushOpaque(), payload);
            else
                session->sendFrame(cmd::kMessageNotification, payload);
            ++reached;
        }
    });
    return reached;
}

int FrontendServer::pushReadPointer(const QString& login, qint64 chatId,
                                    const QByteArray& readerLoginHash, qint64 lastReadMessageId) {
    const QByteArray hash = StandinControl::loginHash(login);
    const QByteArray payload =
        writeReadPointerNotification(chatId, readerLoginHash, lastReadMessageId);
    FrontendListener* listener = d->listener;
    int reached = 0;
    d->runBlocking([&] {
        for (FrontendSession* session : onlineSessions(listener, hash)) {
            session->sendFrame(cmd::kChatReadPtrNotification, payload);
            ++reached;
        }
    });
    return reached;
}

void FrontendServer::pushChunked(quint64 sessionId, quint16 command, quint64 opaque,
                                 const QByteArray& payload) {
    d->onSession(sessionId, [command, opaque, payload](FrontendSession* s) {
        s->sendChunked(command, opaque, payload);
    });
}

void FrontendServer::resetSession(quint64 sessionId) {
    d->onSession(sessionId, [](FrontendSession* s) { s->reset(); });
}

QList<ReceivedCommand> FrontendServer::receivedCommands() const {
    return d->state->receivedCommands();
}

QList<ReceivedCommand> FrontendServer::receivedCommands(quint16 command) const {
    QList<ReceivedCommand> matching;
    for (const ReceivedCommand& received : d->state->receivedCommands())
        if (received.command == command) matching.append(received);
    return matching;
}

QList<LoginRequest> FrontendServer::logins() const {
    return d->state->logins();
}

QList<ReceivedCommand> FrontendServer::joinedRequests(quint16 command) const {
    QList<ReceivedCommand> matching;
    for (const ReceivedCommand& joined : d->state->joinedRequests())
        if (joined.command == command) matching.append(joined);
    return matching;
}
void FrontendServer::clearLog() {
    d->state->clearLog();
}

}  // namespace standin
}  // namespace nuvaro
