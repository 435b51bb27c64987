/*
 * Keeps the uploads and downloads of one kind in memory and mirrors them in stored rows, so that
 * init can rebuild the queue after a restart. A hash knows an item from enqueue to dequeue, a list
 * holds it while it waits, and a single slot per direction holds the one in flight. Fetching moves
 * an item from list to slot, and the return methods move it back to the head. Memory and storage
 * are handled apart: save and erase deal with rows and block files, enqueue and dequeue with the
 * hash, list and slot, so finishing an item takes both dequeue and erase.
 */
#include "queuemanager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSet>
#include <algorithm>

#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/logger.h"

namespace CoreApi {
namespace ApiV2 {

namespace {
using Tags = LocalCachedRequestsStorageInterface::CachedRequestTags;

// The empty test matters: QDir with an empty path means the current directory, which exists and
// would be removed with all its contents.
void removeDirIfExists(const QString& path) {
    if (!path.isEmpty() && QDir(path).exists()) {
        QDir(path).removeRecursively();
    }
}
}  // namespace

QueueManager::QueueManager(
    std::shared_ptr<LocalCachedRequestsStorageInterface> requestsStorage,
    std::shared_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage, Type type)
    : requestsStorage_(std::move(requestsStorage)),
      certificatesStorage_(std::move(certificatesStorage)),
      type_(type) {}

QueueManager::~QueueManager() = default;

bool QueueManager::init(QList<qint64>* inOrderIds, QList<std::shared_ptr<PendingUpload>>* changes,
                        QList<std::shared_ptr<FileForDeviceExInternal2>>* unrestored) {
    // Without usable storage nothing is loaded. The queue can still run in memory, as save and
    // erase check for null storage themselves.
    if (!requestsStorage_ || !requestsStorage_->isInitialized()) {
        return false;
    }
    // Both queues read the same rows; each keeps its own kind and leaves the rest stored.
    for (const CachedRequest& row : requestsStorage_->getRequestsByTag(Tags::DownloadQueue)) {
        const auto download = FileForDeviceExInternal2::fromByteArray(row.id, row.request);
        if (download->downloadUrl.isEmpty()) {
            // A download with a body belongs to the Files queue, one without to the Messages
            // queue. The same test sorts the usable rows below, so two queues reading the same
            // rows never both take one.
            if (unrestored && download->hasBody == (type_ == Files)) {
                unrestored->append(download);
            }
            continue;
        }
        if (download->hasBody == (type_ == Files)) {
            enqueue(download);
        }
    }
    QList<std::shared_ptr<PendingUpload>> uploads;
    for (const CachedRequest& row : requestsStorage_->getRequestsByTag(Tags::UploadQueue)) {
        uploads.append(PendingUpload::fromByteArray(row.id, row.request));
    }
    if (type_ == Files) {
        // A file stored again (its prepare failed, say) has a newer row than the files sent after
        // it; the sender message ids keep the order the user sent them in.
        std::stable_sort(
            uploads.begin(), uploads.end(),
            [](const std::shared_ptr<PendingUpload>& a, const std::shared_ptr<PendingUpload>& b) {
                return quint64(a->attributes.senderMessageId) <
                       quint64(b->attributes.senderMessageId);
            });
    }
    // Sender message ids of the upload rows read so far, of either kind.
    QSet<qint64> earlier;
    for (const std::shared_ptr<PendingUpload>& upload : uploads) {
        const qint64 key = upload->attributes.senderMessageId;
        // True from the second row of an id on. With ids 10, 11, 10 only the third row follows
        // another. Rows of the other kind count too, so a text edit stored after its file message
        // is still seen as a change.
        const bool follows = earlier.contains(key);
        earlier.insert(key);
        // Certificates are looked up afresh by chat id, replacing whatever the row held; without a
        // certificates storage they are cleared.
        if (certificatesStorage_) {
            upload->certificatesInfo =
                certificatesStorage_->getCachedCertificatesInfoByChatId(upload->attributes.chatId);
        } else {
            upload->certificatesInfo.reset();
        }
        const bool content = haveContent(QString::fromLatin1(upload->attributes.mimeType));
        if (content == (type_ == Files)) {
            if (changes && follows) {
                changes->append(upload);
                // Skips the in-order list below as well: a held change does not add its sender
                // message id a second time.
                continue;
            }
            enqueue(upload);
        }
        // Outside the kind test, so in-order uploads that belong to the other queue are reported
        // too.
        if (inOrderIds && upload->inOrder) {
            inOrderIds->append(upload->attributes.senderMessageId);
        }
    }
    return true;
}

void QueueManager::save(const std::shared_ptr<PendingUpload>& upload) {
    if (!requestsStorage_) {
        upload->id = QDateTime::currentMSecsSinceEpoch();
        return;
    }
    const qint64 previous = upload->id;
    // The new row is written before the old one goes: an interruption between the two steps leaves
    // two rows rather than none. An id of 0 means the item had no row yet. Since the id changes
    // with each save, no caller may keep an earlier one.
    upload->id = requestsStorage_->addNewRequest(Tags::UploadQueue, upload->toByteArray());
    if (previous != 0) {
        requestsStorage_->removeRequestById(previous);
    }
}

void QueueManager::save(const std::shared_ptr<FileForDeviceExInternal2>& download) {
    if (!requestsStorage_) {
        download->queueId = QDateTime::currentMSecsSinceEpoch();
        return;
    }
    const qint64 previous = download->queueId;
    download->queueId =
        requestsStorage_->addNewRequest(Tags::DownloadQueue, download->toByteArray());
    if (previous != 0) {
        requestsStorage_->removeRequestById(previous);
    }
}

void QueueManager::erase(const std::shared_ptr<PendingUpload>& upload) {
    if (requestsStorage_) {
        requestsStorage_->removeRequestById(upload->id);
    }
    removeDirIfExists(upload->blockDir);
    // The message's own directory holds one block directory per file: it goes with the last.
    if (!upload->blockDir.isEmpty()) {
        // QDir::rmdir refuses a directory that is not empty, so the block directories of the
        // message's other files survive this call.
        QDir().rmdir(QFileInfo(upload->blockDir).path());
    }
}

void QueueManager::erase(const std::shared_ptr<FileForDeviceExInternal2>& download,
                         RemoveBlockDir mode) {
    if (requestsStorage_) {
        requestsStorage_->removeRequestById(download->queueId);
    }
    // The record's own flag overrides the caller's choice: even KeepFiles then removes the whole
    // directory.
    if (download->blocksUnwanted) {
        mode = RemoveAll;
    }
    switch (mode) {
    case KeepFiles:
        break;
    case RemoveAll:
        removeDirIfExists(download->blockDir);
        break;
    case KeepEncryptedHeader: {
        if (download->blockDir.isEmpty()) {
            break;
        }
        // Block "1" holds the encrypted header, which a later content download needs again.
        const QDir dir(download->blockDir);
        // Hidden and system files are listed too, otherwise they would stay behind. Subdirectories
        // are not listed and stay.
        const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : files) {
            if (name == QLatin1String("1")) {
                continue;
            }
            if (!QFile::remove(dir.filePath(name))) {
                NUVARO_DCHECK(false, QStringLiteral("Unable to remove dir path: %1, file: %2")
                                         .arg(dir.absolutePath(), name));
            }
        }
        break;
    }
    }
}

// One message may have several uploads, one per source path, all under the same sender message id.
// An upload that repeats both id and path is dropped silently, so adding the same file of message
// 7 twice queues it once, while a second file of message 7 is queued beside the first.
void QueueManager::enqueue(const std::shared_ptr<PendingUpload>& upload) {
    const qint64 key = upload->attributes.senderMessageId;
    for (auto it = uploads_.constFind(key); it != uploads_.constEnd() && it.key() == key; ++it) {
        if (it.value()->sourcePath == upload->sourcePath) {
            return;
        }
    }
    uploads_.insert(key, upload);
    uploadsQueue_.append(upload);
}

bool QueueManager::enqueue(const std::shared_ptr<FileForDeviceExInternal2>& download) {
    // All four ids must match to count as a duplicate. On false the queue does not hold the given
    // record; the one queued earlier stays in charge.
    if (getDownload(download->downloadId, download->resizeNumber, download->serverChatId,
                    download->serverMessageId)) {
        return false;
    }
    downloads_.insert(download->downloadId, download);
    downloadsQueue_.append(download);
    return true;
}

void QueueManager::dequeue(const std::shared_ptr<PendingUpload>& upload) {
    const qint64 key = upload->attributes.senderMessageId;
    // Removes this one pair of key and value; other uploads under the same id stay known.
    uploads_.remove(key, upload);
    uploadsQueue_.removeAll(upload);
    if (currentUpload_ && currentUpload_->attributes.senderMessageId == key) {
        currentUpload_->uploadFile.reset();
        currentUpload_.reset();
    }
}

void QueueManager::dequeue(const std::shared_ptr<FileForDeviceExInternal2>& download) {
    downloads_.remove(download->downloadId, download);
    downloadsQueue_.removeAll(download);
    // Only the record itself: a message's header and its file's content share the key, and the
    // content's transfer goes on while a history page takes the header.
    if (currentDownload_ == download) {
        currentDownload_.reset();
    }
}

void QueueManager::returnUpload(const std::shared_ptr<PendingUpload>& upload) {
    // Does nothing unless this very record is in flight, so a late call cannot put an item into
    // the waiting list twice.
    if (!upload || currentUpload_ != upload) {
        return;
    }
    uploadsQueue_.prepend(currentUpload_);
    currentUpload_.reset();
}

std::shared_ptr<PendingUpload> QueueManager::fetchUpload() {
    if (currentUpload_ || uploadsQueue_.isEmpty()) {
        return nullptr;
    }
    // Leaves the waiting list but stays in the hash, so lookups by id still find it until dequeue.
    // The retry hold is not tested here; canFetchUploads does that.
    currentUpload_ = uploadsQueue_.takeFirst();
    return currentUpload_;
}

std::shared_ptr<PendingUpload> QueueManager::peekUpload() const {
    return uploadsQueue_.isEmpty() ? nullptr : uploadsQueue_.first();
}

void QueueManager::releaseCurrent(const std::shared_ptr<PendingUpload>& upload) {
    // From here on the hash alone holds the upload, until putBack, a fetch by id or dequeue picks
    // it up.
    if (upload && currentUpload_ == upload) {
        currentUpload_.reset();
    }
}

// Example: A and B were released, C is in flight and D waits. C goes to the front, giving C, D;
// then B and A are put before it, giving A, B, C, D. With A as `current`, A takes the slot and B,
// C, D wait.
void QueueManager::putBack(const QList<std::shared_ptr<PendingUpload>>& uploads,
                           const std::shared_ptr<PendingUpload>& current) {
    if (currentUpload_) {
        uploadsQueue_.prepend(currentUpload_);
        currentUpload_.reset();
    }
    // Runs backwards because each step prepends; a forward loop would reverse the order.
    for (int i = uploads.size() - 1; i >= 0; --i) {
        const auto& upload = uploads.at(i);
        // Uploads dequeued since their release are no longer in the hash and must not come back.
        if (upload == current || !uploads_.contains(upload->attributes.senderMessageId, upload)) {
            continue;
        }
        // Taken out before being prepended, as the former in-flight upload may be in the given
        // list too and would otherwise wait twice.
        uploadsQueue_.removeAll(upload);
        uploadsQueue_.prepend(upload);
    }
    if (current && uploads_.contains(current->attributes.senderMessageId, current)) {
        uploadsQueue_.removeAll(current);
        currentUpload_ = current;
    }
}

std::shared_ptr<PendingUpload> QueueManager::fetchUpload(qint64 senderMessageId) {
    if (currentUpload_) {
        return nullptr;
    }
    // The search covers the whole hash, so an upload released earlier can be taken again as well.
    // Then the removal from the waiting list below simply finds nothing.
    const auto upload = getUpload(senderMessageId);
    if (!upload) {
        return nullptr;
    }
    currentUpload_ = upload;
    uploadsQueue_.removeAll(upload);
    return currentUpload_;
}

std::shared_ptr<FileForDeviceExInternal2> QueueManager::fetchDownload() {
    if (currentDownload_ || downloadsQueue_.isEmpty()) {
        return nullptr;
    }
    currentDownload_ = downloadsQueue_.takeFirst();
    return currentDownload_;
}

std::shared_ptr<PendingUpload> QueueManager::getUpload(qint64 senderMessageId) const {
    // The multi-hash gives the most recent first: the first queued is the last value.
    const auto values = uploads_.values(senderMessageId);
    return values.isEmpty() ? nullptr : values.last();
}

QList<std::shared_ptr<PendingUpload>> QueueManager::getUploads(qint64 senderMessageId) const {
    // Most recently enqueued first, the opposite of the order in which the uploads were added.
    return uploads_.values(senderMessageId);
}

bool QueueManager::containsUpload(qint64 senderMessageId) const {
    return uploads_.contains(senderMessageId);
}

std::shared_ptr<FileForDeviceExInternal2> QueueManager::getDownload(quint64 downloadId) const {
    // Picks the download queued first under this id, whatever its resize number.
    const auto values = downloads_.values(downloadId);
    return values.isEmpty() ? nullptr : values.last();
}

std::shared_ptr<FileForDeviceExInternal2> QueueManager::getDownload(quint64 downloadId,
                                                                    qint8 resizeNumber) const {
    // Entries with equal keys lie next to each other, so the loop can stop at the first other key.
    // The most recent match wins here, unlike in the lookup by id alone.
    for (auto it = downloads_.constFind(downloadId);
         it != downloads_.constEnd() && it.key() == downloadId; ++it) {
        if (it.value()->resizeNumber == resizeNumber) {
            return it.value();
        }
    }
    return nullptr;
}

std::shared_ptr<FileForDeviceExInternal2> QueueManager::getDownload(
    quint64 downloadId, qint8 resizeNumber, quint64 serverChatId, quint64 serverMessageId) const {
    for (auto it = downloads_.constFind(downloadId);
         it != downloads_.constEnd() && it.key() == downloadId; ++it) {
        const FileForDeviceExInternal2& d = *it.value();
        if (d.resizeNumber == resizeNumber && d.serverChatId == serverChatId &&
            d.serverMessageId == serverMessageId) {
            return it.value();
        }
    }
    return nullptr;
}

QList<std::shared_ptr<FileForDeviceExInternal2>> QueueManager::getDownloads(
    quint64 downloadId) const {
    return downloads_.values(downloadId);
}

bool QueueManager::containsDownload(quint64 downloadId) const {
    return downloads_.contains(downloadId);
}

bool QueueManager::containsDownload(quint64 downloadId, qint8 resizeNumber) const {
    return getDownload(downloadId, resizeNumber) != nullptr;
}

bool QueueManager::canFetchUploads() const {
    // Does not look at the waiting list, so fetchUpload may still return null after a true answer.
    // The download counterpart below tests its list as well.
    return !waitingForRetry_ && !currentUpload_;
}

bool QueueManager::canFetchDownloads() const {
    return !waitingForRetry_ && !currentDownload_ && !downloadsQueue_.isEmpty();
}

bool QueueManager::isFetchingUpload() const {
    // True while any upload is known, be it waiting, in flight or released, not just during a
    // transfer.
    return !uploads_.isEmpty();
}

bool QueueManager::isFetchingDownload() const {
    return !downloads_.isEmpty();
}

void QueueManager::setWaitingForRetry(bool waiting) {
    // Lifting the hold starts nothing by itself; it only lets the canFetch methods answer true
    // again.
    waitingForRetry_ = waiting;
    if (!waiting) {
        return;
    }
    if (currentUpload_) {
        uploadsQueue_.prepend(currentUpload_);
        currentUpload_.reset();
    }
    // The download in flight is left to finish: its transfer still runs, and started again it
    // would write the same block file twice. Its answer comes, at the idle limit at the latest.
}

void QueueManager::returnDownload(const std::shared_ptr<FileForDeviceExInternal2>& download) {
    if (!download || currentDownload_ != download) {
        return;
    }
    // Goes to the head, so the next fetchDownload takes the same record again before the others.
    downloadsQueue_.prepend(currentDownload_);
    currentDownload_.reset();
}

void QueueManager::removeAllElementsByChatId(qint64 chatId) {
    // Walks the waiting list only, which never contains the in-flight upload. Erasing yields the
    // next position, so the iterator advances by hand only when an item is kept.
    for (auto it = uploadsQueue_.begin(); it != uploadsQueue_.end();) {
        const auto upload = *it;
        if (upload->attributes.chatId != chatId) {
            ++it;
            continue;
        }
        if (requestsStorage_) {
            requestsStorage_->removeRequestById(upload->id);
        }
        uploads_.remove(upload->attributes.senderMessageId);
        it = uploadsQueue_.erase(it);
    }
}

}  // namespace ApiV2
}  // namespace CoreApi
