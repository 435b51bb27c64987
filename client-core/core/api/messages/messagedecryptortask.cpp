/*
 * Runs incoming messages one by one through header parsing and, where there is a body, joining,
 * then reports the outcome in a signal. A message enters by the slot onProcessAllMessage, goes
 * through jobs_ and is handled in process, which gives a FilesJoiner the keys, paths and storages
 * it works with. Failures of the joiner are logged, recorded and answered in fail; a destroyed
 * container is answered in process itself. Replacement keys take the same queue as the messages.
 */
#include "messagedecryptortask.h"

#include <QLoggingCategory>

#include "core/api/messages/filesjoiner.h"
#include "core/cryptocontainer/filesysteminterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcDecryptorTask, "c.mesgs.ap")

namespace CoreApi {
namespace ApiV2 {

MessageDecryptorTask::MessageDecryptorTask(
    const std::shared_ptr<CoreThread>& thread, std::weak_ptr<FileSystemInterface> fileSystem,
    const QString& /*path*/, const QString& downloadsPath, const QString& containerDownloadsPath,
    std::weak_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage, QObject* parent)
    : QObject(parent),
      downloadsPath(downloadsPath),
      containerDownloadsPath(containerDownloadsPath),
      fileSystem(std::move(fileSystem)),
      certificatesStorage(std::move(certificatesStorage)),
      stopped(1),
      jobs_(this) {
    // The result signal is received on another thread, and Qt can copy arguments into a queued
    // event only when their types are registered under the names the signal uses.
    qRegisterMetaType<ParseResult>("ParseResult");
    qRegisterMetaType<MessageDownloadAttributes>("MessageDownloadAttributes");
    qRegisterMetaType<std::shared_ptr<FileForDeviceExInternal2>>(
        "std::shared_ptr<FileForDeviceExInternal2>");
    qCDebug(lcDecryptorTask) << objectName() << "MessageDecryptorTask" << this;
    // Qt refuses to move an object that has a parent, so a thread and a parent do not go together.
    // Without a thread the task stays on the one that created it.
    if (thread) {
        moveToThread(thread.get());
    }
}

MessageDecryptorTask::~MessageDecryptorTask() {
    qCDebug(lcDecryptorTask) << objectName() << "~MessageDecryptorTask" << this;
}

void MessageDecryptorTask::setECKeys(const ECKeys& keys) {
    postCall(this, [this, keys]() { jobs_.run([this, keys]() { ownECKeys = keys; }); });
}

void MessageDecryptorTask::setStopped(bool value) {
    stopped.storeRelaxed(value ? 1 : 0);
}

void MessageDecryptorTask::onProcessAllMessage(std::shared_ptr<FileForDeviceExInternal2> msg) {
    jobs_.run([this, msg]() { process(msg); });
}

void MessageDecryptorTask::fail(const std::shared_ptr<FileForDeviceExInternal2>& msg,
                                ParseResult result, const char* label, const QString& text,
                                const QByteArray& details) {
    qCCritical(lcDecryptorTask) << objectName() << "onProcessAllMessage" << label << result;
    // Stored before the signal goes out, so a receiver that reads them on the answer finds the
    // matching text. A result whose number is 3 gives "Parse headers failed with result: 3".
    lastErrorText_ = text + QString::number(int(result));
    lastErrorDetails_ = details;
    emit callbackProcessAllMessageResult(msg, result, MessageDownloadAttributes(), QString());
}

void MessageDecryptorTask::process(const std::shared_ptr<FileForDeviceExInternal2>& msg) {
    qCDebug(lcDecryptorTask) << objectName() << "onProcessAllMessage";
    lastErrorDetails_.clear();
    lastErrorText_.clear();

    // The task holds both storages weakly so as not to prolong their life; these locals keep them
    // alive until this message is answered.
    const std::shared_ptr<FileSystemInterface> files = fileSystem.lock();
    const std::shared_ptr<LocalCachedCertificatesStorageInterface> storage =
        certificatesStorage.lock();
    if (!files || !storage) {
        // The owner's download queue waits for an answer to every message.
        qCCritical(lcDecryptorTask) << "MessageDecryptorTask: Container was destroyed";
        lastErrorText_ = QStringLiteral("Container was destroyed");
        emit callbackProcessAllMessageResult(msg, ResultIOFailed, MessageDownloadAttributes(),
                                             QString());
        return;
    }

    // One joiner serves both steps, because the attributes, the error details and the output path
    // are read from it afterwards.
    FilesJoiner joiner(files, msg, ownECKeys, downloadsPath, containerDownloadsPath, storage);
    ParseResult result = joiner.parseHeaders();
    if (result != ResultSuccess) {
        fail(msg, result, "Parse headers failed with result:",
             QStringLiteral("Parse headers failed with result: "), joiner.errorDetails);
        return;
    }
    // A message without a body is complete once its headers are parsed, and goes straight to the
    // success answer.
    if (msg->hasBody) {
        result = joiner.parseFileBody(stopped);
        if (result != ResultSuccess) {
            fail(msg, result, "Parse file body failed result:",
                 QStringLiteral("Parse file body failed result: "), joiner.errorDetails);
            return;
        }
    }
    // Not the path: it carries the name the sender gave the file.
    qCDebug(lcDecryptorTask) << objectName() << "onProcessAllMessage" << ResultSuccess;
    emit callbackProcessAllMessageResult(msg, ResultSuccess, joiner.attributes,
                                         joiner.outputFilePath);
}

}  // namespace ApiV2
}  // namespace CoreApi
