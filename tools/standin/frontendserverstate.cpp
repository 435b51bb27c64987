#include "frontendserverstate.h"

#include <QMetaObject>
#include <QThread>
#include <openssl/rand.h>

namespace nuvaro {
namespace standin {

using Lock = std::lock_guard<std::mutex>;

void FrontendServerState::setSendNonce(bool send) {
    Lock lock(mutex_);
    sendNonce_ = send;
}

bool FrontendServerState::sendNonce() const {
    Lock lock(mutex_);
    return sendNonce_;
}

void FrontendServerState::setForcedLoginResult(std::optional<quint64> result) {
    Lock lock(mutex_);
    forcedLoginResult_ = result;
}

std::optional<quint64> FrontendServerState::forcedLoginResult() const {
    Lock lock(mutex_);
    return forcedLoginResult_;
}

void FrontendServerState::setFramePlan(quint16 command, const FramePlan& plan) {
    Lock lock(mutex_);
    plans_.insert(command, plan);
}

void FrontendServerState::clearFramePlans() {
    Lock lock(mutex_);
    plans_.clear();
}

std::optional<FramePlan> FrontendServerState::takeFramePlan(quint16 command) {
    Lock lock(mutex_);
    auto it = plans_.find(command);
    if (it == plans_.end()) return std::nullopt;
    const FramePlan plan = *it;
    if (it->uses > 0 && --it->uses == 0) plans_.erase(it);
    return plan;
}

bool FrontendServerState::hasFramePlan(quint16 command) const {
    Lock lock(mutex_);
    return plans_.contains(command);
}

void FrontendServerState::setWriteChunking(int chunkBytes, int intervalMs) {
    Lock lock(mutex_);
    chunkBytes_ = qMax(0, chunkBytes);
    chunkIntervalMs_ = qMax(0, intervalMs);
}

int FrontendServerState::chunkBytes() const {
    Lock lock(mutex_);
    return chunkBytes_;
}

int FrontendServerState::chunkIntervalMs() const {
    Lock lock(mutex_);
    return chunkIntervalMs_;
}

void FrontendServerState::setClientSettings(const QMap<QString, QString>& settings, quint64 hash) {
    Lock lock(mutex_);
    clientSettings_ = settings;
    clientSettingsHash_ = hash;
}

void FrontendServerState::setServiceTokenIssuer(
    std::function<QByteArray(const QByteArray&)> issuer) {
    Lock lock(mutex_);
    serviceTokenIssuer_ = std::move(issuer);
}

QByteArray FrontendServerState::issueServiceToken(const QByteArray& loginHash,
                                                  quint64 deviceHash) {
    std::function<QByteArray(const QByteArray&)> issuer;
    {
        Lock lock(mutex_);
        issuer = serviceTokenIssuer_;
    }
    QByteArray token;
    if (issuer) {
        token = issuer(loginHash);
    } else {
        QByteArray bytes(32, '\0');
        if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()) != 1)
            return {};
        token = bytes.toHex();
    }
    if (!token.isEmpty()) {
        Lock lock(mutex_);
        serviceTokenDevices_.insert(token, deviceHash);
    }
    return token;
}

std::optional<quint64> FrontendServerState::deviceOfServiceToken(const QByteArray& token) const {
    Lock lock(mutex_);
    const auto it = serviceTokenDevices_.constFind(token);
    if (it == serviceTokenDevices_.constEnd()) return std::nullopt;
    return *it;
}

QMap<QString, QString> FrontendServerState::clientSettings() const {
    Lock lock(mutex_);
    return clientSettings_;
}

quint64 FrontendServerState::clientSettingsHash() const {
    Lock lock(mutex_);
    return clientSettingsHash_;
}

void FrontendServerState::setTextMark(const QByteArray& textMark) {
    Lock lock(mutex_);
    textMark_ = textMark;
}

QByteArray FrontendServerState::textMark() const {
    Lock lock(mutex_);
    return textMark_;
}

void FrontendServerState::setPreemptedCloseDelay(int ms) {
    Lock lock(mutex_);
    preemptedCloseDelay_ = qMax(0, ms);
}

int FrontendServerState::preemptedCloseDelay() const {
    Lock lock(mutex_);
    return preemptedCloseDelay_;
}

void FrontendServerState::setRequestResult(quint16 command, quint64 result) {
    std::lock_guard<std::mutex> lock(mutex_);
    requestResults_.insert(command, result);
}

void FrontendServerState::clearRequestResults() {
    std::lock_guard<std::mutex> lock(mutex_);
    requestResults_.clear();
}

void FrontendServerState::setNextCallResult(quint16 command, quint64 result) {
    std::lock_guard<std::mutex> lock(mutex_);
    nextCallResults_.insert(command, result);
}

std::optional<quint64> FrontendServerState::takeNextCallResult(quint16 command) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = nextCallResults_.find(command);
    if (it == nextCallResults_.end()) return std::nullopt;
    const quint64 result = *it;
    nextCallResults_.erase(it);
    return result;
}

void FrontendServerState::holdCallStarts(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    callStartsToHold_ = count;
    heldCallStarts_.clear();
}

bool FrontendServerState::holdCallStart(QObject* session, const QByteArray& payload,
                                        QList<HeldCallStart>* released) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (callStartsToHold_ <= 0) return false;
    heldCallStarts_.append({session, payload});
    if (heldCallStarts_.size() >= callStartsToHold_) {
        callStartsToHold_ = 0;
        released->swap(heldCallStarts_);
        heldCallStarts_.clear();
    }
    return true;
}

void FrontendServerState::setKeyRequestCertificate(const QByteArray& pem) {
    std::lock_guard<std::mutex> lock(mutex_);
    keyRequestCertificate_ = pem;
}

QByteArray FrontendServerState::keyRequestCertificate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return keyRequestCertificate_;
}

void FrontendServerState::setBusyWhenInCall(bool busy) {
    std::lock_guard<std::mutex> lock(mutex_);
    busyWhenInCall_ = busy;
}

bool FrontendServerState::busyWhenInCall() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busyWhenInCall_;
}

std::optional<quint64> FrontendServerState::requestResult(quint16 command) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = requestResults_.constFind(command);
    if (it == requestResults_.constEnd()) return std::nullopt;
    return *it;
}

void FrontendServerState::setReadingStopped(bool stopped) {
    Lock lock(mutex_);
    readingStopped_ = stopped;
}

bool FrontendServerState::readingStopped() const {
    Lock lock(mutex_);
    return readingStopped_;
}

void FrontendServerState::setChunkGap(int ms) {
    Lock lock(mutex_);
    chunkGapMs_ = qMax(0, ms);
}

int FrontendServerState::chunkGapMs() const {
    Lock lock(mutex_);
    return chunkGapMs_;
}

void FrontendServerState::setEndlessChunks(bool endless) {
    Lock lock(mutex_);
    endlessChunks_ = endless;
}

bool FrontendServerState::endlessChunks() const {
    Lock lock(mutex_);
    return endlessChunks_;
}

quint64 FrontendServerState::nextPushOpaque() {
    Lock lock(mutex_);
    return ++pushOpaque_;
}

void FrontendServerState::logJoined(const ReceivedCommand& command) {
    Lock lock(mutex_);
    joined_.append(command);
}

QList<ReceivedCommand> FrontendServerState::joinedRequests() const {
    Lock lock(mutex_);
    return joined_;
}

void FrontendServerState::setIdleTimeout(int ms) {
    Lock lock(mutex_);
    idleTimeoutMs_ = qMax(1, ms);
}

int FrontendServerState::idleTimeout() const {
    Lock lock(mutex_);
    return idleTimeoutMs_;
}

void FrontendServerState::setTicketLifetime(int seconds) {
    Lock lock(mutex_);
    ticketLifetimeSecs_ = qMax(0, seconds);
}

int FrontendServerState::ticketLifetime() const {
    Lock lock(mutex_);
    return ticketLifetimeSecs_;
}

void FrontendServerState::logCommand(const ReceivedCommand& command) {
    {
        Lock lock(mutex_);
        commands_.append(command);
    }
    notifyOwner([command](FrontendServer* owner) { emit owner->commandReceived(command); });
}

void FrontendServerState::logLogin(const LoginRequest& login) {
    Lock lock(mutex_);
    logins_.append(login);
}

QList<ReceivedCommand> FrontendServerState::receivedCommands() const {
    Lock lock(mutex_);
    return commands_;
}

QList<LoginRequest> FrontendServerState::logins() const {
    Lock lock(mutex_);
    return logins_;
}

void FrontendServerState::clearLog() {
    Lock lock(mutex_);
    commands_.clear();
    logins_.clear();
    joined_.clear();
}

void FrontendServerState::updateSession(const SessionInfo& info) {
    Lock lock(mutex_);
    sessions_.insert(info.id, info);
}

void FrontendServerState::removeSession(quint64 id) {
    Lock lock(mutex_);
    sessions_.remove(id);
}

QList<SessionInfo> FrontendServerState::sessions() const {
    Lock lock(mutex_);
    return sessions_.values();
}

void FrontendServerState::notifyOwner(std::function<void(FrontendServer*)> f) {
    Lock lock(mutex_);
    if (!owner_) return;
    FrontendServer* owner = owner_;
    QMetaObject::invokeMethod(
        owner, [owner, f]() { f(owner); }, Qt::QueuedConnection);
}

void FrontendServerState::log(QtMsgType type, const QLoggingCategory& category,
                              const QString& line) {
    if (!category.isEnabled(type)) return;
    const QLoggingCategory* where = &category;
    const auto write = [type, where, line] {
        QMessageLogger logger(nullptr, 0, nullptr, where->categoryName());
        switch (type) {
            case QtDebugMsg:
                logger.debug().noquote() << line;
                break;
            case QtInfoMsg:
                logger.info().noquote() << line;
                break;
            default:
                logger.warning().noquote() << line;
                break;
        }
    };
    {
        Lock lock(mutex_);
        if (owner_ && owner_->thread() != QThread::currentThread()) {
            QMetaObject::invokeMethod(owner_, write, Qt::QueuedConnection);
            return;
        }
    }
    write();
}

void FrontendServerState::detachOwner() {
    Lock lock(mutex_);
    owner_ = nullptr;
}

}  // namespace standin
}  // namespace nuvaro
