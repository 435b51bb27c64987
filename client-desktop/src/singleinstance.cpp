#include "singleinstance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSingleInstance, "app.singleInstance")

namespace {

const QString kActivateMessage = QStringLiteral("request-activate");
const QString kOpenUrlPrefix = QStringLiteral("request-open-url:");
const QString kLockFileName = QStringLiteral(".single-instance.lock");
constexpr int kSendTimeoutMs = 100;
// A connection that does not finish its message in this time is dropped, so that it cannot hold
// back the messages behind it.
constexpr int kReceiveTimeoutMs = 5000;
constexpr qint64 kMaxMessageBytes = 1 << 20;

}  // namespace

struct SingleInstance::Incoming {
    QLocalSocket* socket = nullptr;
    QByteArray bytes;
    bool finished = false;
    bool tooLong = false;
};

SingleInstance::SingleInstance(const QString& instanceId, QObject* parent)
    : QObject(parent), instanceId_(instanceId), channelName_(channelName(instanceId)) {}

SingleInstance::~SingleInstance() {
    if (server_) {
        server_->close();
    }
}

QString SingleInstance::channelName(const QString& instanceId) {
    const QByteArray hash =
        QCryptographicHash::hash(instanceId.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return QStringLiteral("nuvaro-%1-%2").arg(uint(getuid())).arg(QString::fromLatin1(hash));
}

bool SingleInstance::acquire() {
    if (server_) {
        return true;
    }
    if (!lock_) {
        lock_ = std::make_unique<QLockFile>(QDir(instanceId_).filePath(kLockFileName));
        // Stale only when its process is gone, never by age: the primary runs for days.
        lock_->setStaleLockTime(0);
    }
    if (!lock_->tryLock(0)) {
        if (lock_->error() != QLockFile::LockFailedError) {
            qCWarning(lcSingleInstance) << "SingleInstance::acquire: cannot lock" << instanceId_
                                        << "error" << int(lock_->error());
        }
        return false;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    // The lock is ours, so a socket of this name is left over from a primary that crashed.
    QLocalServer::removeServer(channelName_);
    if (!server_->listen(channelName_)) {
        qCWarning(lcSingleInstance) << "SingleInstance::acquire: cannot listen on" << channelName_
                                    << server_->errorString();
    }
    return true;
}

void SingleInstance::requestActivate() {
    sendMessage(kActivateMessage);
}

void SingleInstance::requestOpenUrl(const QString& url) {
    sendMessage(kOpenUrlPrefix + url);
}

void SingleInstance::sendMessage(const QString& message) {
    // One connection per message: the receiver reads up to the end of the stream. Each message
    // is written out before the next connects, so the primary sees them in order.
    QLocalSocket socket;
    socket.connectToServer(channelName_);
    bool sent = socket.waitForConnected(kSendTimeoutMs);
    if (sent) {
        socket.write(message.toUtf8());
        while (sent && socket.bytesToWrite() > 0) {
            sent = socket.waitForBytesWritten(kSendTimeoutMs);
        }
        socket.disconnectFromServer();
        if (socket.state() != QLocalSocket::UnconnectedState) {
            socket.waitForDisconnected(kSendTimeoutMs);
        }
    }
    if (!sent) {
        qCWarning(lcSingleInstance).noquote()
            << "SingleInstance::sendMessage: not delivered:" << message << "-"
            << socket.errorString();
    }
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto entry = std::make_shared<Incoming>();
        entry->socket = socket;
        incoming_.append(entry);
        const std::weak_ptr<Incoming> weak = entry;
        const auto read = [weak] {
            const std::shared_ptr<Incoming> in = weak.lock();
            if (!in || in->finished) {
                return;
            }
            const QByteArray chunk = in->socket->readAll();
            if (in->bytes.size() + chunk.size() > kMaxMessageBytes) {
                in->tooLong = true;
                in->socket->abort();
                return;
            }
            in->bytes.append(chunk);
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, this, [this, weak, read] {
            read();
            if (const std::shared_ptr<Incoming> in = weak.lock()) {
                in->finished = true;
            }
            deliverFinished();
        });
        QTimer::singleShot(kReceiveTimeoutMs, socket, [socket] { socket->abort(); });
        read();
        if (socket->state() == QLocalSocket::UnconnectedState) {
            entry->finished = true;
        }
    }
    deliverFinished();
}

void SingleInstance::deliverFinished() {
    while (!incoming_.isEmpty() && incoming_.first()->finished) {
        const std::shared_ptr<Incoming> in = incoming_.takeFirst();
        in->socket->deleteLater();
        if (in->tooLong) {
            qCWarning(lcSingleInstance)
                << "SingleInstance: a message over" << kMaxMessageBytes << "bytes was dropped";
            continue;
        }
        onMessageReceived(QString::fromUtf8(in->bytes));
    }
}

void SingleInstance::onMessageReceived(const QString& message) {
    qCWarning(lcSingleInstance).noquote() << "SingleInstance::onMessageReceived" << message;
    if (message == kActivateMessage) {
        emit activationRequested();
    } else if (message.startsWith(kOpenUrlPrefix)) {
        emit openUrlRequested(message.mid(kOpenUrlPrefix.size()));
    }
}
