#include <QDir>
#include <QMutexLocker>

#include "core/cryptocontainer/containerfile.h"
#include "core/cryptocontainer/cryptocontainer.h"

namespace CoreApi {

std::unique_ptr<FileGeneratedInterface> CryptoContainer::getFileDescriptor(const QString& path) {
    checkOpened();
    // weak_from_this rather than getCryptoContainer: a container not owned by a shared pointer
    // gives a stream whose operations fail instead of an exception.
    return std::make_unique<ContainerFile>(QDir::cleanPath(path), weak_from_this().lock(),
                                           stateDispatcher_);
}

QString CryptoContainer::lockKey(const QString& path) {
    // File and directory names compare like SQLite's NOCASE: ASCII letters without case, every
    // other character exactly. A lock must cover every spelling that names the same file.
    QString key = QDir::cleanPath(path);
    for (QChar& c : key) {
        const ushort u = c.unicode();
        if (u >= 'A' && u <= 'Z') {
            c = QChar(u + ('a' - 'A'));
        }
    }
    return key;
}

void CryptoContainer::fileLockRead(const QString& path) {
    checkOpened();
    const QString key = lockKey(path);
    QMutexLocker locker(&mutex_);
    auto it = readLocks_.find(key);
    if (it != readLocks_.end()) {
        it->second.fetch_add(1);
    } else {
        readLocks_.try_emplace(key, 1);
    }
}

void CryptoContainer::fileLockWrite(const QString& path) {
    checkOpened();
    const QString key = lockKey(path);
    QMutexLocker locker(&mutex_);
    writeLocks_.insert(key);
}

void CryptoContainer::fileUnlock(const QString& path) {
    checkOpened();
    const QString key = lockKey(path);
    {
        QMutexLocker locker(&mutex_);
        auto it = readLocks_.find(key);
        if (it != readLocks_.end() && it->second.fetch_sub(1) == 1) {
            readLocks_.erase(it);
        }
        writeLocks_.remove(key);
        if (readLocks_.find(key) != readLocks_.end() || !removeOnceClosed_.remove(key)) {
            return;
        }
    }
    if (!inFileSystemTransaction([&]() { return removeFileInternal(path); })) {
        qCWarning(lcCryptoContainer) << objectName() << "file left for the next open:" << path;
    }
}

bool CryptoContainer::fileIsLockedForRead(const QString& path) {
    checkOpened();
    const QString key = lockKey(path);
    QMutexLocker locker(&mutex_);
    return readLocks_.find(key) != readLocks_.end();
}

bool CryptoContainer::hasFileWriteLocks() {
    QMutexLocker locker(&mutex_);
    return !writeLocks_.isEmpty();
}

bool CryptoContainer::fileIsLockedForWrite(const QString& path) {
    checkOpened();
    const QString key = lockKey(path);
    QMutexLocker locker(&mutex_);
    return writeLocks_.contains(key);
}

}  // namespace CoreApi
