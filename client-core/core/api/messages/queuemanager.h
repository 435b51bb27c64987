#pragma once

#include <QList>
#include <QMultiHash>
#include <memory>

class LocalCachedRequestsStorageInterface;
namespace CoreApi {
class LocalCachedCertificatesStorageInterface;
}  // namespace CoreApi

namespace CoreApi {
namespace ApiV2 {

struct FileForDeviceExInternal2;
struct PendingUpload;

// The uploads and downloads of one kind (messages or files) in order, persisted in the
// cached-requests storage; at most one of each direction is in flight. Used only on the
// transfer layer's thread.
class QueueManager {
public:
    enum Type : int { Files = 0, Messages = 1 };
    // What erasing a download does with its block directory.
    enum RemoveBlockDir : int { KeepFiles = 0, RemoveAll = 1, KeepEncryptedHeader = 2 };

    QueueManager(std::shared_ptr<LocalCachedRequestsStorageInterface> requestsStorage,
                 std::shared_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage,
                 Type type);
    ~QueueManager();
    QueueManager(const QueueManager&) = delete;
    QueueManager& operator=(const QueueManager&) = delete;

    // Loads the stored items of this queue's kind; appends the sender message ids of stored
    // in-order uploads (of either kind) to inOrderIds when given. With changes given, an upload
    // of this kind stored after another of its sender message id (an edit or a removal held
    // until the message has left) goes there in row order, not into the queue. With unrestored
    // given, a download of this kind whose row cannot be taken up (it has no download URL) goes
    // there; its row stays.
    bool init(QList<qint64>* inOrderIds, QList<std::shared_ptr<PendingUpload>>* changes = nullptr,
              QList<std::shared_ptr<FileForDeviceExInternal2>>* unrestored = nullptr);

    // Stores the item's current form as a new row and drops its previous row.
    void save(const std::shared_ptr<PendingUpload>& upload);
    void save(const std::shared_ptr<FileForDeviceExInternal2>& download);
    // Drops the stored row and the whole block directory.
    void erase(const std::shared_ptr<PendingUpload>& upload);
    void erase(const std::shared_ptr<FileForDeviceExInternal2>& download, RemoveBlockDir mode);

    void enqueue(const std::shared_ptr<PendingUpload>& upload);
    bool enqueue(const std::shared_ptr<FileForDeviceExInternal2>& download);
    // Forgets the item; its row and files stay.
    void dequeue(const std::shared_ptr<PendingUpload>& upload);
    // The in-flight upload goes back to the head of the waiting list.
    void returnUpload(const std::shared_ptr<PendingUpload>& upload);
    void dequeue(const std::shared_ptr<FileForDeviceExInternal2>& download);
    // The in-flight download goes back to the head of the waiting list.
    void returnDownload(const std::shared_ptr<FileForDeviceExInternal2>& download);

    std::shared_ptr<PendingUpload> fetchUpload();
    std::shared_ptr<PendingUpload> fetchUpload(qint64 senderMessageId);
    // The upload the next fetchUpload() would take; null when none waits.
    std::shared_ptr<PendingUpload> peekUpload() const;
    bool isCurrent(const std::shared_ptr<PendingUpload>& upload) const {
        return upload && currentUpload_ == upload;
    }
    // The in-flight upload stays known (and stored) but no longer holds the queue: the next one
    // may be fetched while its answer is awaited.
    void releaseCurrent(const std::shared_ptr<PendingUpload>& upload);
    // Released uploads come back, in their order, ahead of everything waiting, the in-flight
    // one first among those; `current` (one of them or null) becomes the in-flight one.
    void putBack(const QList<std::shared_ptr<PendingUpload>>& uploads,
                 const std::shared_ptr<PendingUpload>& current);
    std::shared_ptr<FileForDeviceExInternal2> fetchDownload();

    std::shared_ptr<PendingUpload> getUpload(qint64 senderMessageId) const;
    QList<std::shared_ptr<PendingUpload>> getUploads(qint64 senderMessageId) const;
    bool containsUpload(qint64 senderMessageId) const;
    std::shared_ptr<FileForDeviceExInternal2> getDownload(quint64 downloadId) const;
    std::shared_ptr<FileForDeviceExInternal2> getDownload(quint64 downloadId,
                                                          qint8 resizeNumber) const;
    QList<std::shared_ptr<FileForDeviceExInternal2>> getDownloads(quint64 downloadId) const;
    bool containsDownload(quint64 downloadId) const;
    bool containsDownload(quint64 downloadId, qint8 resizeNumber) const;
    // Two messages may share a download id (their sent millisecond): the server's chat and
    // message ids tell them apart.
    std::shared_ptr<FileForDeviceExInternal2> getDownload(quint64 downloadId, qint8 resizeNumber,
                                                          quint64 serverChatId,
                                                          quint64 serverMessageId) const;
    // The download in flight; null when none.
    std::shared_ptr<FileForDeviceExInternal2> currentDownload() const { return currentDownload_; }

    bool canFetchUploads() const;
    bool canFetchDownloads() const;
    bool isFetchingUpload() const;
    bool isFetchingDownload() const;

    // Holds both directions; the in-flight upload goes back to the head of its list, the
    // in-flight download stays until its answer.
    void setWaitingForRetry(bool waiting);
    // Drops the waiting uploads of a chat with their rows; the in-flight one stays.
    void removeAllElementsByChatId(qint64 chatId);

    Type type() const { return type_; }

private:
    std::shared_ptr<LocalCachedRequestsStorageInterface> requestsStorage_;
    std::shared_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage_;
    Type type_;
    QMultiHash<qint64, std::shared_ptr<PendingUpload>> uploads_;
    QList<std::shared_ptr<PendingUpload>> uploadsQueue_;
    std::shared_ptr<PendingUpload> currentUpload_;
    QMultiHash<quint64, std::shared_ptr<FileForDeviceExInternal2>> downloads_;
    QList<std::shared_ptr<FileForDeviceExInternal2>> downloadsQueue_;
    std::shared_ptr<FileForDeviceExInternal2> currentDownload_;
    bool waitingForRetry_ = false;
};

}  // namespace ApiV2
}  // namespace CoreApi
