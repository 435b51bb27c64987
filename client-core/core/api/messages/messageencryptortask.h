#pragma once

#include <QAtomicInt>
#include <QObject>
#include <QString>
#include <memory>

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/serialjobqueue.h"
#include "core/api/messages/types/pendingupload.h"

class CoreThread;
class ErrorsReportsApiInterface;

namespace CoreApi {

class FileSystemInterface;

namespace ApiV2 {

// Turns outgoing messages into their block files on CryptoServiceThread, one job at a time,
// and rebuilds the headers of uploads whose recipients' certificates changed.
class MessageEncryptorTask : public QObject {
    Q_OBJECT
public:
    // The uploads path and the errors-report interface are the owner's; the task needs neither.
    MessageEncryptorTask(const std::shared_ptr<CoreThread>& thread,
                         std::weak_ptr<FileSystemInterface> fileSystem, const QString& uploadsPath,
                         QObject* parent = nullptr,
                         const std::shared_ptr<ErrorsReportsApiInterface>& errorsReports = nullptr);
    ~MessageEncryptorTask() override;

    // Asks a running split to stop at its next chunk; callable from any thread.
    void setStopped(bool stopped);

signals:
    void callbackSplitResult(MessageSendReceiverApiInterface::Result result,
                             std::shared_ptr<PendingUpload> uploadPtr);
    void reencryptFinished(MessageSendReceiverApiInterface::Result result,
                           std::shared_ptr<PendingUpload> uploadPtr);

public slots:
    // Writes blocks "0", "1" and, for content, "2"; answers with callbackSplitResult.
    void splitFileIntoBlocks(std::shared_ptr<PendingUpload> uploadPtr);
    // Rewrites block "0" and the hash at the start of block "1"; answers with
    // reencryptFinished.
    void reencryptFileBlocks(std::shared_ptr<PendingUpload> uploadPtr);
    // A new public header in the upload for its current certificates, under its key; runs on
    // the caller's thread.
    bool prepareNewPublicHeader(std::shared_ptr<PendingUpload> uploadPtr);

private:
    void split(const std::shared_ptr<PendingUpload>& upload);
    void reencrypt(const std::shared_ptr<PendingUpload>& upload);

    std::weak_ptr<FileSystemInterface> fileSystem;
    QAtomicInt stopped;
    SerialJobQueue jobs_;
};

}  // namespace ApiV2
}  // namespace CoreApi
