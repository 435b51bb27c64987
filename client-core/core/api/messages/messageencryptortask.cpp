/*
 * Prepares outgoing messages for upload by driving a FileSplitter, and rebuilds their headers when
 * certificates change. The two file slots put a job into jobs_; split and reencrypt then carry it
 * out and answer with a signal holding a result and the same upload. Both make the public header
 * first and report its failure as CertificatesFailed, and other failures as ProcessingFailed. The
 * upload object is the shared state: its results are filled in before the success signal.
 * prepareNewPublicHeader bypasses the queue and returns its result directly.
 */
#include "messageencryptortask.h"

#include <QLoggingCategory>

#include "core/api/messages/filesplitter.h"
#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messageencryptor.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/cryptocontainer/filesysteminterface.h"
#include "core/utils/corethreadpool.h"

Q_LOGGING_CATEGORY(lcEncryptorTask, "c.mesgs.ap")

namespace CoreApi {
namespace ApiV2 {

namespace {

using Result = MessageSendReceiverApiInterface::Result;

// Text up to its first zero byte.
QString utf8UpToZero(const QByteArray& bytes) {
    // Ten bytes "image/png" plus a zero give the nine-character text; without the cut the zero
    // would stay in the QString and spoil comparisons. Bytes without a zero are taken whole.
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

void markReady(PendingUpload& upload) {
    // State 2 is kept: an upload that already has it must not be set back to 1 by a finished split
    // or re-encryption.
    if (upload.state != 2) {
        upload.state = 1;
    }
}

}  // namespace

MessageEncryptorTask::MessageEncryptorTask(
    const std::shared_ptr<CoreThread>& thread, std::weak_ptr<FileSystemInterface> fileSystem,
    const QString& /*uploadsPath*/, QObject* parent,
    const std::shared_ptr<ErrorsReportsApiInterface>& /*errorsReports*/)
    : QObject(parent), fileSystem(std::move(fileSystem)), stopped(1), jobs_(this) {
    // Both signals cross from the crypto thread to the owner in queued connections, which need
    // their argument types registered.
    qRegisterMetaType<MessageSendReceiverApiInterface::Result>(
        "MessageSendReceiverApiInterface::Result");
    qRegisterMetaType<std::shared_ptr<PendingUpload>>("std::shared_ptr<PendingUpload>");
    qCDebug(lcEncryptorTask) << objectName() << "MessageEncryptorTask" << this;
    if (thread) {
        moveToThread(thread.get());
    }
}

MessageEncryptorTask::~MessageEncryptorTask() {
    qCDebug(lcEncryptorTask) << objectName() << "~MessageEncryptorTask" << this;
}

void MessageEncryptorTask::setStopped(bool value) {
    stopped.storeRelaxed(value ? 1 : 0);
}

void MessageEncryptorTask::splitFileIntoBlocks(std::shared_ptr<PendingUpload> uploadPtr) {
    // The lambda holds a shared pointer, so the upload outlives the caller's reference while the
    // job waits its turn.
    jobs_.run([this, uploadPtr]() { split(uploadPtr); });
}

void MessageEncryptorTask::reencryptFileBlocks(std::shared_ptr<PendingUpload> uploadPtr) {
    jobs_.run([this, uploadPtr]() { reencrypt(uploadPtr); });
}

void MessageEncryptorTask::split(const std::shared_ptr<PendingUpload>& upload) {
    const std::shared_ptr<FileSystemInterface> files = fileSystem.lock();
    if (!files) {
        // The owner's queue waits for an answer to every split.
        qCCritical(lcEncryptorTask) << "EncryptorTask Container was destroyed";
        emit callbackSplitResult(MessageSendReceiverApiInterface::ProcessingFailed, upload);
        return;
    }
    // A split builds the message from the start and so asks for ClearBlocks; reencrypt passes
    // KeepBlocks, since it has no step that would write the content again.
    FileSplitter splitter(files, upload, FileSplitter::ClearBlocks);
    splitter.setObjectName(objectName() + QStringLiteral("FileSplitter"));
    if (!splitter.makePublicHeader()) {
        emit callbackSplitResult(MessageSendReceiverApiInterface::CertificatesFailed, upload);
        return;
    }
    if (!splitter.makeEncryptedHeader()) {
        emit callbackSplitResult(MessageSendReceiverApiInterface::ProcessingFailed, upload);
        return;
    }
    // The MIME type decides whether there is content to write. The condition stops at haveContent
    // for a message without any, so the file is not touched and its absence is no failure.
    if (haveContent(utf8UpToZero(upload->attributes.mimeType)) &&
        !splitter.makeBlocksFromFile(stopped)) {
        qCWarning(lcEncryptorTask) << objectName() << "ERROR: failed make blocks from file!";
        emit callbackSplitResult(MessageSendReceiverApiInterface::ProcessingFailed, upload);
        return;
    }
    markReady(*upload);
    // The totals, the hash and the accumulated tags are read after the last block step, when the
    // splitter has seen the whole message. They are set before the signal, as the receiver gets
    // this same object.
    upload->size.fileSize = splitter.totalEncryptedBytes();
    upload->size.blocksCount = qint16(splitter.getBlocksCount());
    upload->fileHash = splitter.getFileHash();
    upload->blocksMac = splitter.getTagAccumulator();
    emit callbackSplitResult(MessageSendReceiverApiInterface::Success, upload);
}

void MessageEncryptorTask::reencrypt(const std::shared_ptr<PendingUpload>& upload) {
    const std::shared_ptr<FileSystemInterface> files = fileSystem.lock();
    if (!files) {
        qCCritical(lcEncryptorTask) << "EncryptorTask Container was destroyed";
        emit reencryptFinished(MessageSendReceiverApiInterface::ProcessingFailed, upload);
        return;
    }
    FileSplitter splitter(files, upload, FileSplitter::KeepBlocks);
    splitter.setObjectName(objectName() + QStringLiteral("FileSplitter"));
    if (!splitter.makePublicHeader()) {
        emit reencryptFinished(MessageSendReceiverApiInterface::CertificatesFailed, upload);
        return;
    }
    // Changes the existing encrypted header instead of making a new one. Size, block count, file
    // hash and blocksMac of the upload are left as the split set them.
    if (!splitter.fixupEncryptedHeader()) {
        emit reencryptFinished(MessageSendReceiverApiInterface::ProcessingFailed, upload);
        return;
    }
    markReady(*upload);
    emit reencryptFinished(MessageSendReceiverApiInterface::Success, upload);
}

bool MessageEncryptorTask::prepareNewPublicHeader(std::shared_ptr<PendingUpload> uploadPtr) {
    MessageEncryptor encryptor;
    const CachedCertificatesInfo& info = uploadPtr->certificatesInfo;
    // Reuses the key and AAD kept with the certificates. A fresh encryptor would otherwise hold
    // random ones, and blocks already encrypted could not be opened with the new header. A key
    // that is not 32 bytes or an AAD that is not 16 ends here with false.
    if (!encryptor.setEncryptionParams({info.key, info.aad})) {
        qCCritical(lcEncryptorTask)
            << objectName()
            << "ERROR: Unable to set encryption params to prepare new public header";
        return false;
    }
    // Draws the IV before the encryptor is handed over for the header.
    encryptor.init();
    if (!HeaderProcessor::createPublicHeader(encryptor, *uploadPtr)) {
        qCCritical(lcEncryptorTask) << objectName() << "ERROR: create public header failed";
        return false;
    }
    return true;
}

}  // namespace ApiV2
}  // namespace CoreApi
