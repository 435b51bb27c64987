#include "frontendsession.h"

#include "certificateauthority.h"

#include <QScopeGuard>

#include <openssl/rand.h>
#include <sys/socket.h>

#include <QDateTime>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include "tlsserversocket.h"
#include <algorithm>

#include "frontendcodes.h"
#include "frontendmessages.h"
#include "frontendserverstate.h"
#include "messagingpayloads.h"
#include "pagepreviewfetcher.h"
#include "standincontrol.h"

namespace nuvaro {
namespace standin {

Q_LOGGING_CATEGORY(lcSession, "standin.front")

namespace {

constexpr int kNonceBytes = 32;
// Time the peer gets to read the bytes of a cut frame before the connection goes.
constexpr int kCutGraceMs = 100;
// While reading is stopped the socket takes no more than this from the kernel.
constexpr qint64 kStoppedReadBufferBytes = 4096;
// Endless chunks wait while this much is still unsent.
constexpr qint64 kEndlessBacklogBytes = 256 * 1024;
// What a connection that has not logged in may make the server hold: payload bytes in the
// command log, entries there, and bytes of chunked payloads being joined.
constexpr qint64 kPreLoginLogBytes = 1024 * 1024;
constexpr int kPreLoginLogEntries = 4096;
constexpr qint64 kPreLoginJoinBytes = 1024 * 1024;

QByteArray randomBytes(int count) {
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) return {};
    return bytes;
}

QByteArray withOpaque(QByteArray payload, quint64 opaque) {
    if (payload.size() < 8) return payload;
    for (int i = 0; i < 8; ++i) payload[i] = char(opaque >> (56 - 8 * i));
    return payload;
}

}  // namespace

FrontendSession::FrontendSession(quint64 id, TlsServerSocket* socket,
                                 std::shared_ptr<FrontendServerState> state, QObject* parent)
    : QObject(parent), socket_(socket), state_(std::move(state)) {
    info_.id = id;
    socket_->setParent(this);
    pumpTimer_.setSingleShot(true);
    connect(&pumpTimer_, &QTimer::timeout, this, &FrontendSession::pump);
    connect(&endlessTimer_, &QTimer::timeout, this, &FrontendSession::onEndlessTick);
    idleTimer_.setSingleShot(true);
    connect(&idleTimer_, &QTimer::timeout, this, [this] {
        logLine(QtDebugMsg, QStringLiteral("idle, closing"));
        close();
    });
    idleTimer_.start(state_->idleTimeout());
    connect(socket_, &TlsServerSocket::encrypted, this, &FrontendSession::onEncrypted);
    connect(socket_, &TlsServerSocket::readyRead, this, &FrontendSession::onReadyRead);
    connect(socket_, &TlsServerSocket::disconnected, this, &FrontendSession::onDisconnected);
    connect(socket_, &TlsServerSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        logLine(QtDebugMsg, QStringLiteral("socket error: ") + socket_->errorString());
        if (socket_->state() == QAbstractSocket::UnconnectedState) onDisconnected();
    });
    publish();
}

FrontendSession::~FrontendSession() = default;

void FrontendSession::onEncrypted() {
    opened_ = true;
    info_.state = SessionInfo::State::Encrypted;
    info_.resumed = socket_->isSessionReused();
    if (state_->sendNonce()) info_.nonce = randomBytes(kNonceBytes);
    publish();
    if (state_->readingStopped()) setReading(false);
    const quint64 id = info_.id;
    state_->notifyOwner([id](FrontendServer* owner) { emit owner->sessionOpened(id); });
    if (!info_.nonce.isEmpty()) sendFrame(cmd::kNonce, writeNonce(info_.nonce));
}

void FrontendSession::setReading(bool reading) {
    reading_ = reading;
    // A bounded buffer makes the socket leave the rest in the kernel, whose queues then fill.
    socket_->setReadBufferSize(reading ? 0 : kStoppedReadBufferBytes);
    if (reading) onReadyRead();
}

void FrontendSession::onReadyRead() {
    idleTimer_.start();
    if (!reading_) return;
    reader_.append(socket_->readAll());
    Frame frame;
    while (!finished_ && !cut_ && reader_.next(&frame)) handleFrame(frame);
}

void FrontendSession::onDisconnected() {
    if (finished_) return;
    finished_ = true;
    pumpTimer_.stop();
    endlessTimer_.stop();
    idleTimer_.stop();
    state_->removeSession(info_.id);
    if (opened_) {
        const quint64 id = info_.id;
        state_->notifyOwner([id](FrontendServer* owner) { emit owner->sessionClosed(id); });
    }
    emit finished(info_.id);
}

void FrontendSession::handleFrame(const Frame& frame) {
    ReceivedCommand received;
    received.sessionId = info_.id;
    received.command = frame.command;
    received.payload = frame.payload;

    std::optional<LoginRequest> login;
    const bool isLogin =
        frame.command == cmd::kCertificateLogin || frame.command == cmd::kPasswordLogin;
    if (isLogin) {
        login = readLogin(frame.command, frame.payload);
        if (login) {
            received.hasOpaque = true;
            received.opaque = login->opaque;
        }
    } else if (const std::optional<quint64> opaque = leadingOpaque(frame.payload)) {
        received.hasOpaque = true;
        received.opaque = *opaque;
    }
    if (loggedIn() || (preLoginLogEntries_ < kPreLoginLogEntries &&
                       preLoginLogBytes_ + received.payload.size() <= kPreLoginLogBytes)) {
        if (!loggedIn()) {
            ++preLoginLogEntries_;
            preLoginLogBytes_ += received.payload.size();
        }
        state_->logCommand(received);
    } else if (!preLoginLogFull_) {
        preLoginLogFull_ = true;
        logLine(QtDebugMsg, QStringLiteral("no login yet: later commands are not logged"));
    }

    if (isLogin) {
        if (!login) {
            logLine(QtDebugMsg, QStringLiteral("malformed login, closing"));
            abort();
            return;
        }
        login->sessionId = info_.id;
        state_->logLogin(*login);
        for (const auto& carried : login->carriedCommands) {
            ReceivedCommand entry;
            entry.sessionId = info_.id;
            entry.command = carried.first;
            entry.payload = carried.second;
            entry.carried = true;
            if (const std::optional<quint64> opaque = leadingOpaque(carried.second)) {
                entry.hasOpaque = true;
                entry.opaque = *opaque;
            }
            state_->logCommand(entry);
        }
        handleLogin(*login);
        return;
    }
    switch (frame.command) {
        case cmd::kKeepAlive:
            sendFrame(cmd::kKeepAliveAnswer, {});
            break;
        case cmd::kGetContentCert:
        case cmd::kUpdateChatLastReadPtr:
        case cmd::kGetChatUnreadMessageCount:
        case cmd::kGetChatsWithUnreadServiceMessages:
        case cmd::kSetChatsLastReadServiceMessageForDevice:
        case cmd::kDeleteMessages:
        case cmd::kSendNonSecretChatMessage:
            answerRequest(frame.command, frame.payload);
            break;
        default:
            if (std::find(std::begin(cmd::kPartialRequests), std::end(cmd::kPartialRequests),
                          frame.command) != std::end(cmd::kPartialRequests)) {
                handleChunk(frame);
            } else {
                // Logged above; commands the stand-in does not serve get no answer.
                if (!handleAccountRequest(frame.command, frame.payload) &&
                    !answerPushTokenRequest(frame.command, frame.payload) &&
                    !handleContactRequest(frame.command, frame.payload) &&
                    !handleCallRequest(frame.command, frame.payload))
                    answerChatRequest(frame.command, frame.payload);
            }
            break;
    }
}

quint64 FrontendSession::checkLogin(const LoginRequest& login) {
    if (const std::optional<quint64> forced = state_->forcedLoginResult()) return *forced;
    if (login.apiVersion != kApiVersion) return result::kClientVersionNotSupported;
    StandinControl& control = state_->control();
    if (login.form == LoginRequest::Form::Certificate) {
        const CertificateLoginCheck check = control.checkCertificateLogin(
            login.loginHash, login.certificateId, login.deviceHash, info_.nonce, login.signature);
        return check.result;
    }
    if (!control.accountExists(login.loginHash)) return result::kNoSuchUser;
    if (!control.verifyPassword(login.loginHash, login.password)) return result::kBadPassword;
    return control.checkLoginTwoFactor(login.loginHash, login.twoFactorCode);
}

void FrontendSession::handleLogin(const LoginRequest& login) {
    const quint64 code = checkLogin(login);
    const bool certificate = login.form == LoginRequest::Form::Certificate;
    logLine(QtDebugMsg, QLatin1String(certificate ? "certificate" : "password") +
                            QStringLiteral(" login, result ") + QString::number(code, 16));
    if (code != result::kOk) {
        sendFrame(cmd::kLoginResult, writeLoginResult(login.opaque, code, {}, nullptr));
    } else {
        info_.state = certificate ? SessionInfo::State::LoggedInByCertificate
                                  : SessionInfo::State::LoggedInByPassword;
        info_.loginHash = login.loginHash;
        info_.deviceHash = login.deviceHash;
        info_.deviceName = login.deviceName;
        info_.certificateSerial = certificate ? login.certificateId : 0;
        info_.serviceToken = state_->issueServiceToken(login.loginHash, login.deviceHash);
        publish();

        StandinControl& control = state_->control();
        control.noteDeviceLogin(login.loginHash, login.deviceHash,
                                socket_->peerAddress().toString().toLatin1(), login.clientOs);
        LoginSuccess success;
        success.deviceCount = qint8(qMin(control.activeDeviceCount(login.loginHash), 127));
        success.serverTimeMs = control.currentMSecsSinceEpoch();
        success.textMark = state_->textMark();
        // Device certificates chain to the root through it, so peers need it to check them.
        success.untrustedRootCertificate =
            CertificateAuthority::toDer(control.intermediateCertificatePem());
        sendFrame(cmd::kLoginResult,
                  writeLoginResult(login.opaque, code, info_.serviceToken, &success));
        sendFrame(cmd::kContourInfo,
                  writeContourInfo(control.isTester(login.loginHash) ? 1 : 0,
                                   state_->clientSettings(), state_->clientSettingsHash()));
        if (certificate) {
            for (const auto& carried : login.carriedCommands) {
                if (!answerCarriedChatRequest(carried.first, carried.second))
                    answerRequest(carried.first, carried.second);
            }
            emit certificateLoginAccepted(info_.id, (login.flags & 1) != 0);
            announceRunningGroupCalls();
        }
    }
    const quint64 id = info_.id;
    state_->notifyOwner([id, code](FrontendServer* owner) { emit owner->loginAnswered(id, code); });
}

void FrontendSession::answerRequest(quint16 command, const QByteArray& payload) {
    const std::optional<quint64> opaque = leadingOpaque(payload);
    switch (command) {
        case cmd::kGetContentCert: {
            if (!opaque) {
                abort();
                return;
            }
            const bool online = info_.state == SessionInfo::State::LoggedInByCertificate;
            sendFrame(cmd::kGetContentCertResult,
                      writeContentCertResult(
                          *opaque, online ? result::kOk : result::kNotLoggedIn,
                          online ? state_->control().contentCertificatePem() : QByteArray()));
            break;
        }
        default:
            if (!answerMessagingRequest(command, payload)) {
                if (opaque)
                    sendFrame(command | cmd::kAnswerBit,
                              writeResult(*opaque, result::kMalformedRequest));
                else
                    abort();
            }
            break;
    }
}

void FrontendSession::answerChatRequest(quint16 command, const QByteArray& payload) {
    if (info_.state != SessionInfo::State::LoggedInByCertificate) return;
    if (const std::optional<quint64> forced = state_->requestResult(command); forced && *forced) {
        const std::optional<quint64> opaque = leadingOpaque(payload);
        if (const auto refused = state_->chats().refusal(command, opaque.value_or(0),
                                                         payload.mid(8), *forced)) {
            sendChatReply(refused);
            return;
        }
    }
    if (const auto page = state_->chats().pagePreviewToFetch(command, payload)) {
        answerPreviewFromPage(page->first, page->second);
        return;
    }
    if (const auto answer =
            state_->chats().answer(info_.loginHash, command, payload, info_.serviceToken)) {
        sendFrame(answer->first, answer->second);
        return;
    }
    sendChatReply(state_->chats().answerInfo(info_.loginHash, command, payload));
}

void FrontendSession::answerPreviewFromPage(quint64 opaque, const QByteArray& url) {
    // Read off this thread, which serves every session; a session gone by then answers nothing.
    auto* watcher = new QFutureWatcher<ChatReply>(this);
    connect(watcher, &QFutureWatcher<ChatReply>::finished, this, [this, watcher] {
        sendChatReply(watcher->result());
        watcher->deleteLater();
    });
    const std::shared_ptr<FrontendServerState> state = state_;
    watcher->setFuture(QtConcurrent::run([state, opaque, url] {
        return state->chats().pagePreviewAnswer(opaque, url, fetchPagePreview(url));
    }));
}

void FrontendSession::sendChatReply(const std::optional<ChatReply>& reply) {
    if (!reply) return;
    if (reply->chunked)
        sendChunked(reply->command, reply->opaque, reply->payload);
    else
        sendFrame(reply->command, reply->payload);
}

bool FrontendSession::answerCarriedChatRequest(quint16 command, const QByteArray& payload) {
    const auto reply = state_->chats().answerInfo(info_.loginHash, command, payload);
    sendChatReply(reply);
    return reply.has_value();
}

void FrontendSession::pushReadPointerToMembers(qint64 chatId, qint64 lastReadMessageId) {
    const QByteArrayList others = state_->chats().otherMembers(chatId, info_.loginHash);
    if (others.isEmpty()) return;
    const QByteArray payload =
        writeReadPointerNotification(chatId, info_.loginHash, lastReadMessageId);
    QList<quint64> targets;
    for (const SessionInfo& s : state_->sessions()) {
        if (s.state != SessionInfo::State::LoggedInByCertificate) continue;
        // The reader's other devices take it as their own reading.
        const bool ownOtherDevice =
            s.loginHash == info_.loginHash && s.id != info_.id && s.deviceHash != info_.deviceHash;
        if (others.contains(s.loginHash) || ownOtherDevice) targets << s.id;
    }
    state_->notifyOwner([targets, payload](FrontendServer* owner) {
        for (const quint64 id : targets) owner->pushFrame(id, cmd::kChatReadPtrNotification, payload);
    });
}

bool FrontendSession::isOnline() const {
    return info_.state == SessionInfo::State::LoggedInByCertificate;
}

bool FrontendSession::loggedIn() const {
    return info_.state == SessionInfo::State::LoggedInByCertificate ||
           info_.state == SessionInfo::State::LoggedInByPassword;
}

bool FrontendSession::answerMessagingRequest(quint16 command, const QByteArray& payload) {
    StandinControl& control = state_->control();
    const quint16 answer = command | cmd::kAnswerBit;
    quint64 code = isOnline() ? result::kOk : result::kNotLoggedIn;
    // A test's refusal: the request changes nothing.
    if (const std::optional<quint64> forced = state_->requestResult(command); forced && isOnline())
        code = *forced;
    switch (command) {
        case cmd::kUpdateChatLastReadPtr: {
            const auto request = readUpdateReadPointer(payload);
            if (!request) return false;
            if (code == result::kOk)
                control.storeReadPointer(info_.loginHash, request->chatId,
                                         request->lastReadMessageId);
            sendFrame(answer, writeResult(request->opaque, code));
            if (code == result::kOk)
                pushReadPointerToMembers(request->chatId, request->lastReadMessageId);
            return true;
        }
        case cmd::kGetChatUnreadMessageCount: {
            const auto request = readUnreadCountRequest(payload);
            if (!request) return false;
            const qint64 count =
                code == result::kOk ? state_->chats().unreadCount(info_.loginHash, request->chatId)
                                    : 0;
            sendFrame(answer, writeUnreadCountResult(request->opaque, code, count));
            return true;
        }
        case cmd::kGetChatsWithUnreadServiceMessages: {
            const std::optional<quint64> opaque = leadingOpaque(payload);
            if (!opaque) return false;
            const QList<qint64> chats = code == result::kOk
                                            ? control.chatsWithUnreadServiceMessages(info_.loginHash,
                                                                                    info_.deviceHash)
                                            : QList<qint64>();
            sendFrame(answer, writeChatsWithUnreadServiceMessagesResult(*opaque, code, chats));
            return true;
        }
        case cmd::kSetChatsLastReadServiceMessageForDevice: {
            const auto request = readServiceMessagePointers(payload);
            if (!request) return false;
            if (code == result::kOk)
                control.storeServiceMessageReadPointers(info_.loginHash, info_.deviceHash,
                                                        request->pointers);
            sendFrame(answer, writeResult(request->opaque, code));
            return true;
        }
        case cmd::kDeleteMessages: {
            const auto request = readDeleteMessages(payload);
            if (!request) return false;
            if (code == result::kOk) {
                QList<DeletedMessageRecord> records;
                for (const auto& message : request->messages)
                    records.append({message.first, message.second, request->everywhere});
                control.storeDeletedMessages(info_.loginHash, records);
            }
            sendFrame(answer, writeResult(request->opaque, code));
            return true;
        }
        case cmd::kSendNonSecretChatMessage: {
            const auto request = readNonSecretMessage(payload);
            if (!request) return false;
            sendFrame(answer, writeResult(request->opaque, code));
            return true;
        }
        default:
            return true;
    }
}

void FrontendSession::handleChunk(const Frame& frame) {
    const std::optional<Chunk> chunk = readChunk(frame.payload);
    if (!chunk) {
        logLine(QtDebugMsg, QStringLiteral("malformed chunk, closing"));
        abort();
        return;
    }
    if (!loggedIn() && joiner_.pendingBytes() + chunk->bytes.size() > kPreLoginJoinBytes) {
        logLine(QtDebugMsg, QStringLiteral("too much chunked data before a login, closing"));
        abort();
        return;
    }
    QByteArray joined;
    switch (joiner_.add(frame.command, *chunk, &joined)) {
        case ChunkJoiner::Outcome::Incomplete:
            return;
        case ChunkJoiner::Outcome::TooLarge:
            logLine(QtDebugMsg, QStringLiteral("chunked request too large, dropped"));
            return;
        case ChunkJoiner::Outcome::Complete:
            break;
    }
    ReceivedCommand received;
    received.sessionId = info_.id;
    received.command = frame.command;
    received.hasOpaque = true;
    received.opaque = chunk->opaque;
    received.payload = joined;
    state_->logJoined(received);
    answerJoined(frame.command, chunk->opaque, joined);
}

void FrontendSession::answerJoined(quint16 command, quint64 opaque, const QByteArray& joined) {
    if (answerJoinedContactRequest(command, opaque, joined)) return;
    if (command != cmd::kSendMessagingErrorInfo) {
        if (const std::optional<quint64> forced = state_->requestResult(command);
            forced && *forced && isOnline()) {
            if (const auto refused = state_->chats().refusal(command, opaque, joined, *forced)) {
                sendChatReply(refused);
                return;
            }
        }
        if (isOnline()) sendChatReply(state_->chats().answerJoined(info_.loginHash, command, opaque, joined));
        return;
    }
    const std::optional<QByteArray> report = readMessagingErrorReport(joined);
    quint64 code = result::kOk;
    if (!report)
        code = result::kMalformedRequest;
    else if (const std::optional<quint64> forced = state_->requestResult(command))
        code = *forced;
    else if (!isOnline())
        code = result::kNotLoggedIn;
    if (report && code == result::kOk)
        state_->control().storeMessagingErrorReport(info_.loginHash, info_.deviceHash, *report);
    sendFrame(command | cmd::kAnswerBit, writeResult(opaque, code));
}

void FrontendSession::sendChunked(quint16 command, quint64 opaque, const QByteArray& payload) {
    if (state_->endlessChunks()) {
        EndlessPayload endless;
        endless.command = command;
        endless.opaque = opaque;
        // Every piece full, so that a client's limit on a payload is reached soon.
        endless.piece = payload.left(multipart::kChunkBytes);
        endless.piece.append(QByteArray(multipart::kChunkBytes - endless.piece.size(), '\0'));
        endless_.append(endless);
        if (!endlessTimer_.isActive()) endlessTimer_.start(qMax(1, state_->chunkGapMs()));
        return;
    }
    const QList<QByteArray> chunks = splitIntoChunks(opaque, payload);
    if (chunks.isEmpty()) {
        logLine(QtWarningMsg, QStringLiteral("payload too large to send in parts: ") +
                                  QString::number(payload.size()));
        return;
    }
    const int gap = state_->chunkGapMs();
    for (int i = 0; i < chunks.size(); ++i) {
        if (i == 0 || gap == 0) {
            sendFrame(command, chunks.at(i));
        } else {
            const QByteArray chunk = chunks.at(i);
            QTimer::singleShot(gap * i, this, [this, command, chunk] { sendFrame(command, chunk); });
        }
    }
}

void FrontendSession::onEndlessTick() {
    if (!state_->endlessChunks() || finished_ || cut_) {
        endless_.clear();
        endlessTimer_.stop();
        return;
    }
    if (socket_->bytesToWrite() + socket_->encryptedBytesToWrite() > kEndlessBacklogBytes) return;
    for (EndlessPayload& endless : endless_) {
        sendFrame(endless.command, writeChunk({endless.opaque, endless.part, endless.piece}));
        endless.part = endless.part >= 125 ? 0 : qint8(endless.part + 1);
    }
}

void FrontendSession::sendFrame(quint16 command, const QByteArray& payload) {
    const std::optional<FramePlan> plan = state_->takeFramePlan(command);
    const QByteArray body = plan && plan->opaque ? withOpaque(payload, *plan->opaque) : payload;
    const QByteArray frame = encodeFrame(command, body);
    if (frame.isEmpty()) {
        logLine(QtWarningMsg, QStringLiteral("frame %1 too long for one frame: %2")
                                  .arg(command, 0, 16)
                                  .arg(body.size()));
        return;
    }
    if (plan && plan->delayMs > 0) {
        QTimer::singleShot(plan->delayMs, this, [this, frame, plan] { writeFrame(frame, plan); });
    } else {
        writeFrame(frame, plan);
    }
}

void FrontendSession::writeFrame(const QByteArray& frame, const std::optional<FramePlan>& plan) {
    if (!plan) {
        enqueue(frame, std::nullopt);
        return;
    }
    for (int i = 0; i < plan->repeat; ++i) {
        if (plan->cutAfter >= 0) {
            enqueue(frame.left(plan->cutAfter), plan->cutAction);
            return;
        }
        enqueue(frame, std::nullopt);
    }
}

void FrontendSession::sendRaw(const QByteArray& bytes) {
    enqueue(bytes, std::nullopt);
}

void FrontendSession::enqueue(const QByteArray& bytes,
                              std::optional<FramePlan::CutAction> cutAfter) {
    if (cut_ || finished_) return;
    queue_.append({bytes, cutAfter});
    if (!pumpTimer_.isActive()) pump();
}

void FrontendSession::pump() {
    if (pumping_) return;
    pumping_ = true;
    const auto release = qScopeGuard([this] { pumping_ = false; });
    const int chunk = state_->chunkBytes();
    while (!queue_.isEmpty() && !cut_ && !finished_) {
        Outgoing& head = queue_.first();
        const int take = chunk > 0 ? qMin(chunk, head.bytes.size()) : head.bytes.size();
        // The queue is brought up to date before writing: the flush may read what the client
        // sent and answer it, which comes back here.
        const QByteArray piece = head.bytes.left(take);
        head.bytes.remove(0, take);
        const bool done = head.bytes.isEmpty();
        const std::optional<FramePlan::CutAction> action = head.cutAfter;
        if (done) queue_.removeFirst();
        if (take > 0) {
            socket_->write(piece);
            // Each piece leaves as a record of its own.
            socket_->flush();
        }
        if (done && action) {
            cut(*action);
            return;
        }
        if (chunk > 0 && take > 0 && !queue_.isEmpty()) {
            pumpTimer_.start(state_->chunkIntervalMs());
            return;
        }
    }
}

void FrontendSession::cut(FramePlan::CutAction action) {
    cut_ = true;
    queue_.clear();
    QTimer::singleShot(kCutGraceMs, this, [this, action] {
        if (action == FramePlan::CutAction::Abort)
            abort();
        else
            close();
    });
}

void FrontendSession::abort() {
    if (finished_) return;
    socket_->abort();
    onDisconnected();
}

void FrontendSession::close() {
    if (finished_) return;
    socket_->disconnectFromHost();
}

void FrontendSession::reset() {
    if (finished_) return;
    // A zero linger time turns the close into a reset.
    const linger option{1, 0};
    const qintptr descriptor = socket_->socketDescriptor();
    if (descriptor >= 0)
        ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    abort();
}

void FrontendSession::preempt(const QByteArray& otherDeviceName) {
    info_.preempted = true;
    publish();
    sendFrame(cmd::kConnectionPreempted, writeConnectionPreempted(otherDeviceName));
    QTimer::singleShot(state_->preemptedCloseDelay(), this, &FrontendSession::close);
}

void FrontendSession::logLine(QtMsgType type, const QString& what) const {
    state_->log(type, lcSession(), QStringLiteral("session %1 ").arg(info_.id) + what);
}

void FrontendSession::publish() {
    if (!finished_) state_->updateSession(info_);
}

}  // namespace standin
}  // namespace nuvaro
