#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/parseresult.h"
#include "core/api/messages/serialjobqueue.h"
#include "core/api/messages/types/messagedownloadattributes.h"

class CoreThread;

namespace CoreApi {

class FileSystemInterface;
class LocalCachedCertificatesStorageInterface;

namespace ApiV2 {

// Processes fully downloaded incoming messages on CryptoServiceThread, one at a time in the
// order they are queued: parses their headers, joins a body into the container, and answers
// each with one callbackProcessAllMessageResult.
class MessageDecryptorTask : public QObject {
    Q_OBJECT
public:
    // The first path is the owner's; the task does not need it.
    MessageDecryptorTask(const std::shared_ptr<CoreThread>& thread,
                         std::weak_ptr<FileSystemInterface> fileSystem, const QString& path,
                         const QString& downloadsPath, const QString& containerDownloadsPath,
                         std::weak_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage,
                         QObject* parent = nullptr);
    ~MessageDecryptorTask() override;

    // Replaces this device's EC private keys. Callable from any thread: the replacement is
    // queued behind the messages queued before it, so a run never sees keys change.
    void setECKeys(const ECKeys& keys);
    // Asks a running join to stop before its next chunk; callable from any thread.
    void setStopped(bool stopped);

    // The last failure; empty after a success. Read them on the task's thread or after its
    // answer arrived.
    const QString& lastErrorText() const { return lastErrorText_; }
    const QByteArray& lastErrorDetails() const { return lastErrorDetails_; }

signals:
    void callbackProcessAllMessageResult(std::shared_ptr<FileForDeviceExInternal2> msg,
                                         ParseResult result,
                                         MessageDownloadAttributes messageAttributes,
                                         QString filePath);

public slots:
    void onProcessAllMessage(std::shared_ptr<FileForDeviceExInternal2> msg);

private:
    void process(const std::shared_ptr<FileForDeviceExInternal2>& msg);
    void fail(const std::shared_ptr<FileForDeviceExInternal2>& msg, ParseResult result,
              const char* label, const QString& text, const QByteArray& details);

    ECKeys ownECKeys;
    QString downloadsPath;
    QString containerDownloadsPath;
    std::weak_ptr<FileSystemInterface> fileSystem;
    std::weak_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage;
    QByteArray lastErrorDetails_;
    QString lastErrorText_;
    QAtomicInt stopped;
    SerialJobQueue jobs_;
};

}  // namespace ApiV2
}  // namespace CoreApi
