#include "singleinstance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QTimer>
#include <cerrno>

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

// A folder that is this user's alone: a real directory (no link), owned by this user, that
// nobody else may enter or write.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime)) {
        return runtime;
    }
    const QString own =
        QDir(QDir::tempPath()).filePath(QStringLiteral("nuvaro-%1").arg(uint(::getuid())));
    // Made here with 0700; one that stands already must be this user's and closed to others.
    if (::mkdir(QFile::encodeName(own).constData(), S_IRWXU) != 0 && errno != EEXIST) {
        return QString();
    }
    return isPrivateFolder(own) ? own : QString();
}

enum class SocketFile { Missing, Ours, Foreign };

SocketFile socketFile(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return SocketFile::Missing;
    }
    return S_ISSOCK(info.st_mode) && info.st_uid == ::getuid() ? SocketFile::Ours
                                                               : SocketFile::Foreign;
}

// The user of the process at the other end of a connected local socket; -1 when unknown.
qint64 peerUser(const QLocalSocket& socket) {
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (socket.socketDescriptor() < 0 || ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET,
                                                      SO_PEERCRED, &credentials, &size) != 0) {
        return -1;
    }
    return qint64(credentials.uid);
}

bool isOwnUser(const QLocalSocket& socket) {
    return peerUser(socket) == qint64(::getuid());
}

// What a message is, without what it carries (a URL or a path is not logged above debug).
QString kindOf(const QString& message) {
    return message.startsWith(kOpenUrlPrefix) ? kOpenUrlPrefix.left(kOpenUrlPrefix.size() - 1)
                                              : message.left(32);
}

}  // namespace

struct SingleInstance::Incoming {
    QLocalSocket* socket = nullptr;
    QByteArray bytes;
    bool finished = false;
    bool tooLong = false;
};

SingleInstance::SingleInstance(const QString& instanceId, QObject* parent)
    : QObject(parent), instanceId_(instanceId) {}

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

QString SingleInstance::channelPath(const QString& instanceId) {
    const QString folder = privateFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(channelName(instanceId));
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
        if (lock_->error() == QLockFile::LockFailedError) {
            return false;
        }
        qCWarning(lcSingleInstance) << "SingleInstance::acquire: cannot lock" << instanceId_
                                    << "error" << int(lock_->error());
        // Nobody holds the lock, it cannot be written (a full disk): the channel tells
        // whether a primary runs.
        const QString path = channelPath(instanceId_);
        QLocalSocket probe;
        if (!path.isEmpty() && socketFile(path) == SocketFile::Ours) {
            probe.connectToServer(path);
        }
        if (probe.waitForConnected(kSendTimeoutMs)) {
            probe.abort();
            return false;
        }
        qCWarning(lcSingleInstance) << "SingleInstance::acquire: running without the lock";
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
    const QString path = channelPath(instanceId_);
    if (path.isEmpty()) {
        qCWarning(lcSingleInstance)
            << "SingleInstance::acquire: no folder of this user's only for the channel";
        return true;
    }
    switch (socketFile(path)) {
        case SocketFile::Missing:
            break;
        case SocketFile::Foreign:
            // Not this user's: neither used nor removed.
            qCWarning(lcSingleInstance)
                << "SingleInstance::acquire: the channel's path holds a file not of this user;"
                   " running without the channel";
            return true;
        case SocketFile::Ours: {
            // The lock is ours, so it is left over from a primary that crashed, unless
            // something answers on it.
            QLocalSocket probe;
            probe.connectToServer(path);
            if (probe.waitForConnected(kSendTimeoutMs)) {
                probe.abort();
                qCWarning(lcSingleInstance)
                    << "SingleInstance::acquire: the channel answers already; not replaced";
                return true;
            }
            QLocalServer::removeServer(path);
            break;
        }
    }
    if (!server_->listen(path)) {
        qCWarning(lcSingleInstance)
            << "SingleInstance::acquire: cannot listen on" << path << server_->errorString();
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
    const QString path = channelPath(instanceId_);
    QLocalSocket socket;
    QString why;
    bool sent = false;
    if (path.isEmpty() || socketFile(path) != SocketFile::Ours) {
        why = QStringLiteral("no channel of this user");
    } else {
        socket.connectToServer(path);
        sent = socket.waitForConnected(kSendTimeoutMs);
        if (sent && !isOwnUser(socket)) {
            socket.abort();
            sent = false;
            why = QStringLiteral("the channel is not this user's");
        }
    }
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
            << "SingleInstance::sendMessage: not delivered:" << kindOf(message) << "-"
            << (why.isEmpty() ? socket.errorString() : why);
        qCDebug(lcSingleInstance).noquote() << "SingleInstance::sendMessage: lost:" << message;
    }
}

void SingleInstance::onNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!isOwnUser(*socket)) {
            qCWarning(lcSingleInstance)
                << "SingleInstance: a connection of another user refused, user"
                << peerUser(*socket);
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
    // The message may carry a URL or a path: not for the log above debug.
    qCDebug(lcSingleInstance).noquote() << "SingleInstance::onMessageReceived" << message;
    if (message == kActivateMessage) {
        emit activationRequested();
    } else if (message.startsWith(kOpenUrlPrefix)) {
        emit openUrlRequested(message.mid(kOpenUrlPrefix.size()));
    }
}
