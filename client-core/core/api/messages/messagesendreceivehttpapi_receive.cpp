// Receiving: message notifications, header and content downloads, decryption results, edits,
// push payloads and the own EC keys.

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>

#include "core/api/accountmodelinternalinterface.h"
#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messagedecryptortask.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/pushpayload.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/messages/types/cachedpublicheaderinfo.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/types/errorsreportsapiinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/cryptocontainer/filesysteminterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/postcall.h"

// Takes incoming messages and content requests from arrival to a decrypted record or an error
// callback. Each secret message or content request becomes a shared download record with its own
// block folder, waits in the message or the file queue, and is started by fetchDownloads. Header
// and file results meet in processMessageDownloadResult, which retries, gives up or hands the
// download to the decryptor task. The decryptor's outcome comes back to
// onProcessDownloadedMessageResult, which emits the callback, clears files and queues and calls
// fetchDownloads again. The flags headerRequested, bodyDecrypted and stopRequested on the record
// tell a later step what has already happened, so the order in which they are set matters.
Q_DECLARE_LOGGING_CATEGORY(lcMessagesApi)

namespace CoreApi {
namespace ApiV2 {

namespace {

using Request = MessageServiceRequestResult;

// The three names are files inside one download's folder: "0" holds the public header fetched from
// the server, "1" the encrypted header that came with the message, "2" the body written by the
// file transfer. The first 32 bytes of "1" serve as the header hash.
const QString kPublicHeaderBlock = QStringLiteral("0");
const QString kEncryptedHeaderBlock = QStringLiteral("1");
const QString kContentBlock = QStringLiteral("2");
// The counter is raised before it is compared with a greater-than, so counted failures 1 to 4 put
// the download back in its queue and the fifth gives it up. Network and authorization errors are
// not counted.
constexpr int kMaxDownloadAttempts = 4;

// Messages sent in one millisecond share the download key: the chat and the server's message
// id keep their block files apart.
QString blockDirectoryName(quint64 downloadKey, quint64 serverChatId, quint64 serverMessageId) {
    // Key 1700000000123000 in chat 7 with server message 42 gives "1700000000123000_7_42". Chained
    // arg calls work here because the inserted values are plain digits and cannot bring in a new
    // placeholder.
    return QStringLiteral("%1_%2_%3").arg(downloadKey).arg(serverChatId).arg(serverMessageId);
}

// False covers a folder that cannot be written to, a short write and a failed flush. A partial
// file may stay behind after a failure; Truncate makes the next attempt start from an empty one.
bool writeBlockFile(const QString& directory, const QString& name, const QByteArray& bytes) {
    QFile file(directory + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // The bytes are buffered: a full disk only shows when they are flushed.
    return file.write(bytes) == bytes.size() && file.flush();
}

// Takes the hash from the front of the stored encrypted header, the same 32 bytes that
// onChatMessageNotification cuts from the payload. An absent file gives an empty array and a short
// file a shorter one, so callers must not count on 32 bytes.
QByteArray readHeaderHash(const QString& directory) {
    QFile file(directory + QLatin1Char('/') + kEncryptedHeaderBlock);
    if (!file.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    return file.read(32);
}

}  // namespace

// Creation and removal both derive the path here, so removeDownloadBlocks finds the folder again
// from the same key, chat and message id.
QString MessageSendReceiveHttpApi::downloadBlockDirectory(quint64 downloadKey,
                                                          quint64 serverChatId,
                                                          quint64 serverMessageId) const {
    return downloadsDirectory_ + QLatin1Char('/') +
           blockDirectoryName(downloadKey, serverChatId, serverMessageId);
}

// A plain message is decoded and announced at once, while a secret one is written to disk and
// queued for decryption, so its callback comes later from onProcessDownloadedMessageResult.
void MessageSendReceiveHttpApi::onChatMessageNotification(
    qlonglong chatId, const GetChatMessagesRawResult::MessageData& data) {
    if (!messagesQueue_) {
        return;
    }
    // With no bytes there is neither a record to decode nor a header to store, so the notification
    // ends here and just its ids and timestamp go into the report.
    if (data.serializedMessageData.isEmpty()) {
        qCCritical(lcMessagesApi) << objectName() << "onChatMessageNotification"
                                  << "messageData.serializedMessageData.isEmpty";
        if (errorsReportsApi_) {
            const QString text =
                QStringLiteral("onChatMessageNotification messageData.serializedMessageData."
                               "isEmpty, secret chat message: %1 sent timestamp: %2 server "
                               "message id: %3")
                    .arg(data.isSecret ? 1 : 0)
                    .arg(data.timestamp.toUTC().toString())
                    .arg(data.messageId);
            errorsReportsApi_->reportDownloadError(text, data.senderHash,
                                                   qulonglong(data.senderMessageId), QByteArray(),
                                                   chatId, 0, 0);
        }
        return;
    }
    // The stream of a plain message already holds the whole record, so it needs no queue, block
    // folder or decryptor.
    if (!data.isSecret) {
        bool senderMatches = true;
        DownloadedMessage record = createDownloadedMessageFromMessageData(data, &senderMatches);
        if (!senderMatches) {
            qCWarning(lcMessagesApi) << objectName() << "onChatMessageNotification"
                                     << "sender differs from the server's, message dropped";
            return;
        }
        // The chat id comes from the notification and replaces whatever the stream held. It is
        // kept in two places, and both must agree, because a later content request reads the one
        // in metaInfo.
        record.chatIdOnServer = chatId;
        record.metaInfo.chatIdOnServer = chatId;
        record.serviceMessageId = QString::fromUtf8(data.serviceMessageId);
        qCDebug(lcMessagesApi) << objectName() << "onChatMessageNotification"
                               << "chatId:" << chatId;
        // The last argument is where the queued path passes haveMore; a plain message does not
        // come out of the queue, so it is false.
        emit callbackMessageReceivedNotify(qulonglong(record.serverMessageId), record, false);
        return;
    }

    auto download = std::make_shared<FileForDeviceExInternal2>();
    // The download key is the send time in milliseconds times 1000: 1700000000123 becomes
    // 1700000000123000. createDownloadedMessageFromMessageData uses the same formula, and the two
    // must stay equal for keys to match.
    download->downloadId = quint64(data.timestamp.toMSecsSinceEpoch()) * 1000;
    download->serverMessageId = quint64(data.messageId);
    download->serverChatId = quint64(chatId);
    download->senderHash = data.senderHash;
    download->senderMessageId = quint64(data.senderMessageId);
    // This hash is what decryptMessage looks up in the certificate storage to learn whether the
    // public header is already known.
    download->headerHash = data.serializedMessageData.left(32);
    download->downloadMode = OriginNotification;
    // The path is built from the key, chat id and message id, so those three have to be assigned
    // before this line, and the folder has to be set up before the header is written into it.
    download->blockDir = downloadBlockDirectory(download->downloadId, download->serverChatId,
                                                download->serverMessageId);
    download->initBlocksDir();
    if (!data.files.isEmpty()) {
        // Just the last entry supplies the address and size, while the whole list is kept so that
        // metaInfoOf can pass it on with the finished record.
        download->downloadUrl = QString::fromUtf8(data.files.last().url);
        download->fileSize = quint64(data.files.last().size);
        download->fileList = data.files;
    }
    // The notification is the only copy of the message: it waits until the disk takes it.
    if (!writeHeaderBlock(download, data.serializedMessageData)) {
        // A failed write does not stop the queueing below: writeHeaderBlock has kept the bytes in
        // unwrittenHeader, and headerOnDisk tries them again before decryption.
        qCCritical(lcMessagesApi) << objectName() << "onChatMessageNotification"
                                  << "unable to write block file" << download->blockDir;
    }
    messagesQueue_->enqueue(download);
    fetchDownloads();
}

DownloadedMessage MessageSendReceiveHttpApi::createDownloadedMessageFromMessageData(
    const GetChatMessagesRawResult::MessageData& data, bool* senderMatches) {
    DownloadedMessage record;
    QDataStream in(data.serializedMessageData);
    // The version fixes how Qt types are laid out in the stream. Without it the default of the Qt
    // in use would apply, and records written with another layout could be misread.
    in.setVersion(QDataStream::Qt_5_4);
    in >> record;
    // The server vouches for who sent a message; the stream only repeats it.
    const bool matches =
        record.metaInfo.senderHash.isEmpty() || record.metaInfo.senderHash == data.senderHash;
    // A stream that names no sender counts as a match, since it contradicts nothing. The record is
    // returned on a mismatch too, so it is up to the caller to read the flag and drop it; the
    // pointer may be null.
    if (senderMatches) {
        *senderMatches = matches;
    }
    record.metaInfo.senderHash = data.senderHash;
    record.serverMessageId = data.messageId;
    record.metaInfo.serverMessageId = data.messageId;
    record.metaInfo.downloadKey = quint64(data.timestamp.toMSecsSinceEpoch()) * 1000;
    record.plain = true;
    return record;
}

void MessageSendReceiveHttpApi::requestReceiveFullMessage(const MessageMetaInfo& meta) {
    if (!filesQueue_) {
        return;
    }
    // A repeated request for the same key, size variant, chat and message is ignored while the
    // first is still queued. Another resizeNumber of the same message counts as a separate
    // download.
    if (filesQueue_->getDownload(meta.downloadKey, meta.resizeNumber,
                                 quint64(meta.chatIdOnServer), quint64(meta.serverMessageId))) {
        return;
    }
    auto download = std::make_shared<FileForDeviceExInternal2>();
    download->serverMessageId = quint64(meta.serverMessageId);
    download->serverChatId = quint64(meta.chatIdOnServer);
    download->downloadId = meta.downloadKey;
    download->fileSize = quint64(meta.encryptedSize);
    download->storageDeviceId = quint64(meta.storageDeviceId);
    download->senderMessageId = quint64(meta.senderMessageId);
    download->senderDeviceHash = quint64(meta.senderDeviceHash);
    download->senderHash = meta.senderHash;
    download->storageAddress = meta.storageAddress;
    download->chatId = meta.chatId;
    download->downloadUrl = meta.downloadUrl;
    download->chatSubdirectory = meta.text1;
    download->targetFileName = meta.text2;
    download->resizeNumber = meta.resizeNumber;
    download->announcedBlockCount = meta.blocksCount;
    download->dataBlockCount = 1;
    // hasBody is what later steers this download to the file queue on a retry, lets a stop finish
    // it and makes the decryptor result count as a decrypted body.
    download->hasBody = true;
    download->downloadMode = OriginContentRequest;
    download->blockDir =
        downloadBlockDirectory(meta.downloadKey, download->serverChatId, download->serverMessageId);
    // Last messages of modified chats were once kept under "key-chat-message": their headers
    // are still there.
    const QString synced = downloadsDirectory_ + QLatin1Char('/') +
                           QStringLiteral("%1-%2-%3")
                               .arg(meta.downloadKey)
                               .arg(download->serverChatId)
                               .arg(download->serverMessageId);
    // The current name wins when both folders exist, and it is also kept when neither does.
    // removeDownloadBlocks has to know both names for the same reason.
    if (!QFileInfo::exists(download->blockDir) && QFileInfo::exists(synced)) {
        download->blockDir = synced;
    }
    download->initBlocksDir();
    // The hash is recovered from the header already on disk, so blockDir must be final by now. It
    // stays empty if that file is absent, and is read once more if the decryptor asks for the
    // public header.
    download->headerHash = readHeaderHash(download->blockDir);
    filesQueue_->enqueue(download);
    fetchDownloads();
}

// Starts whatever the two queues allow at the moment. Messages and content are gated separately,
// so a long file transfer does not keep a message from being decrypted.
void MessageSendReceiveHttpApi::fetchDownloads() {
    if (!messagesQueue_ || !filesQueue_) {
        return;
    }
    if (stateDispatcher_) {
        // Reported before anything is started below, so these are the states the queues had on
        // entry.
        stateDispatcher_->setReceivingMessagesState(messagesQueue_->isFetchingDownload());
        stateDispatcher_->setReceivingFilesState(filesQueue_->isFetchingDownload());
    }
    // This can be entered again from inside: with a cached header, decryptMessage reaches
    // processMessageDownloadResult, which calls fetchDownloads before the file queue below is
    // looked at. That is why the file queue is asked afresh afterwards and its answer is not taken
    // up front.
    if (messagesQueue_->canFetchDownloads()) {
        const auto download = messagesQueue_->fetchDownload();
        qCDebug(lcMessagesApi) << objectName() << "fetchDownloads" << "fetching download";
        // On false the download has already been put back in the queue, so it must not be touched
        // further in this pass.
        if (headerOnDisk(download)) {
            decryptMessage(download);
        }
    }
    if (filesQueue_->canFetchDownloads()) {
        const auto download = filesQueue_->fetchDownload();
        // The HTTP client writes the body straight to block "2". Key and resize number go along
        // because the result and progress handlers find the download again by that pair.
        const QString path = download->blockDir + QLatin1Char('/') + kContentBlock;
        postMemCall(messageServiceClient_.get(), &MessageServiceClientInterface::downloadFile,
                    download->downloadId, download->resizeNumber, download->downloadUrl, path);
    }
}

bool MessageSendReceiveHttpApi::headerOnDisk(
    const std::shared_ptr<FileForDeviceExInternal2>& download) {
    // A header already written needs nothing more. With no retry timer there is no way to schedule
    // another try, so the download goes on even if its header is still only in memory.
    if (download->unwrittenHeader.isEmpty() || !retryTimer_) {
        return true;
    }
    if (writeBlockFile(download->blockDir, kEncryptedHeaderBlock, download->unwrittenHeader)) {
        // Emptying the buffer marks the header as written, so later passes skip the write, and it
        // frees the copy.
        download->unwrittenHeader.clear();
        return true;
    }
    qCWarning(lcMessagesApi) << objectName() << "fetchDownloads"
                             << "unable to write block file" << download->blockDir;
    // Waits behind the others for the retry, which finds the disk with room again or not.
    messagesQueue_->dequeue(download);
    messagesQueue_->enqueue(download);
    // A timer already running is left alone, so several failed writes share one retry.
    if (!retryTimer_->isActive()) {
        startRetryTimer();
    }
    return false;
}

bool MessageSendReceiveHttpApi::writeHeaderBlock(
    const std::shared_ptr<FileForDeviceExInternal2>& download, const QByteArray& header) {
    if (writeBlockFile(download->blockDir, kEncryptedHeaderBlock, header)) {
        return true;
    }
    download->unwrittenHeader = header;
    return false;
}

// When the header info is cached, success is passed on as though the public header had just been
// fetched, which leads to the decryptor without a server round trip.
void MessageSendReceiveHttpApi::decryptMessage(
    const std::shared_ptr<FileForDeviceExInternal2>& download) {
    CachedPublicHeaderInfo cached;
    if (certificatesStorage_) {
        cached = certificatesStorage_->getPublicHeaderInfoByHeaderHash(download->headerHash);
    }
    if (cached.isUsable()) {
        qCDebug(lcMessagesApi) << objectName() << "fetchDownloads" << "using cached header info";
        processMessageDownloadResult(download, Request::Success);
    } else {
        qCDebug(lcMessagesApi) << objectName() << "fetchDownloads" << "need to download header";
        requestHeader(download);
    }
}

void MessageSendReceiveHttpApi::requestHeader(
    const std::shared_ptr<FileForDeviceExInternal2>& download) {
    // Set before the request goes out: headerDownloadOf recognises the asking download by it, and
    // onProcessDownloadedMessageResult uses it to ask no more than once.
    download->headerRequested = true;
    GetHeaderRequestData request;
    request.chatId = qint64(download->serverChatId);
    // The download key goes into this field, not the server's message id, and the answer is
    // likewise matched by key in onHeaderDownloadResult.
    request.serverMessageId = download->downloadId;
    request.hash = download->headerHash;
    postMemCall(messageServiceClient_.get(), &MessageServiceClientInterface::downloadHeader,
                request);
}

// A content download may ask for a public header too, when the decryptor finds none cached, so the
// current download of both queues is checked first. The search by key alone in the message queue
// is the fallback, and a null result means nobody waits for the header.
std::shared_ptr<FileForDeviceExInternal2> MessageSendReceiveHttpApi::headerDownloadOf(
    quint64 downloadKey) const {
    // The one in flight asked for it; another of the same millisecond may wait behind it.
    for (QueueManager* queue : {messagesQueue_.get(), filesQueue_.get()}) {
        const auto current = queue->currentDownload();
        if (current && current->downloadId == downloadKey && current->headerRequested) {
            return current;
        }
    }
    return messagesQueue_->getDownload(downloadKey);
}

void MessageSendReceiveHttpApi::onHeaderDownloadResult(qulonglong downloadKey,
                                                       MessageServiceRequestResult result,
                                                       const QByteArray& header) {
    if (!messagesQueue_) {
        return;
    }
    const auto download = headerDownloadOf(downloadKey);
    if (!download) {
        qCCritical(lcMessagesApi) << objectName() << "onHeaderDownloadResult" << "no download";
        return;
    }
    if (result == Request::Success) {
        if (!writeBlockFile(download->blockDir, kPublicHeaderBlock, header)) {
            qCCritical(lcMessagesApi) << objectName() << "onHeaderDownloadResult"
                                      << "unable to write block file" << download->blockDir;
        }
    } else if (result == Request::AuthorizationError) {
        // The new token is asked for before the download is handled below, where an authorization
        // error sends it back to wait for the retry without costing an attempt.
        renewSmapiToken();
    } else {
        qCCritical(lcMessagesApi) << objectName() << "onHeaderDownloadResult" << "FAILED!";
    }
    noteServiceOutcome(result);
    processMessageDownloadResult(download, result);
}

// Two contents of the same millisecond can share key and resize number, so the one being
// transferred is preferred over one that waits.
std::shared_ptr<FileForDeviceExInternal2> MessageSendReceiveHttpApi::fileDownloadOf(
    quint64 downloadKey, qint8 resizeNumber) const {
    const auto current = filesQueue_->currentDownload();
    if (current && current->downloadId == downloadKey && current->resizeNumber == resizeNumber) {
        return current;
    }
    return filesQueue_->getDownload(downloadKey, resizeNumber);
}

void MessageSendReceiveHttpApi::onMessageDownloadResult(qulonglong downloadKey,
                                                        signed char resizeNumber,
                                                        MessageServiceRequestResult result) {
    if (!filesQueue_) {
        return;
    }
    // Only content is fetched as a file: a message download of the same key is not this one.
    const auto download = fileDownloadOf(downloadKey, resizeNumber);
    // An answer may arrive after its download has left the queue; it then has no effect.
    if (!download) {
        return;
    }
    noteServiceOutcome(result);
    processMessageDownloadResult(download, result);
    fetchDownloads();
}

void MessageSendReceiveHttpApi::onDownloadProgress(qulonglong downloadKey,
                                                   signed char resizeNumber, qlonglong received,
                                                   qlonglong total) {
    // An unknown or zero total gives no percentage and would divide by zero below.
    if (!filesQueue_ || total <= 0) {
        return;
    }
    const auto download = fileDownloadOf(downloadKey, resizeNumber);
    if (!download) {
        return;
    }
    // Integer division rounds down: 512 of 2048 gives 25, and 999 of 1000 gives 99, so 100 appears
    // only once all bytes are in.
    const qint64 percents = received * 100 / total;
    // More bytes than announced, such as 1100 of 1000, give 110 and are not shown. The range check
    // also makes the narrowing to uchar lossless, and a download being stopped reports no more
    // progress.
    if (percents < 0 || percents > 100 || download->stopRequested) {
        return;
    }
    emit callbackDownloaderProgressChanged(qulonglong(download->senderMessageId), uchar(percents),
                                           download->senderHash, download->resizeNumber);
}

// A stop meets the download in one of three states: waiting in the queue, handed to the decryptor,
// or in transfer. Just the first ends at once; the other two end when the decryptor or the client
// answers.
void MessageSendReceiveHttpApi::requestStopDownloadOperation(quint64 downloadKey,
                                                             qint8 resizeNumber, quint64) {
    if (!filesQueue_) {
        return;
    }
    const auto download = fileDownloadOf(downloadKey, resizeNumber);
    // A second stop for the same download is ignored, so Stopped is not announced twice.
    if (!download || download->stopRequested) {
        return;
    }
    // Set before the cases part, because the result handlers read this flag to tell a wanted stop
    // from a failed transfer.
    download->stopRequested = true;
    if (filesQueue_->currentDownload() != download) {
        // Not transferring: nothing will answer for it, so it ends here.
        finishStoppedDownload(download);
        fetchDownloads();
        return;
    }
    // bodyDecrypted is set when the body is handed to the decryptor, not when it is finished, so
    // here it means that the HTTP client has no more part in this download.
    if (download->bodyDecrypted) {
        // The transfer is over and the join runs: only the task's own flag reaches it.
        decryptorTask_->setStopped(true);
        return;
    }
    // The client's unsuccessful answer then reaches processMessageDownloadResult, which finishes
    // the stop. If the transfer succeeds first, the decryptor still runs and
    // onProcessDownloadedMessageResult ends the download.
    postMemCall(messageServiceClient_.get(), &MessageServiceClientInterface::stopDownload,
                downloadKey, resizeNumber);
}

// Folders of finished downloads go at once, while one still in use is only marked through
// blocksUnwanted. Both folder names are tried, as the meta info does not tell which was used.
void MessageSendReceiveHttpApi::removeDownloadBlocks(const MessageMetaInfo& meta) {
    const QString directory = downloadBlockDirectory(meta.downloadKey, quint64(meta.chatIdOnServer),
                                                     quint64(meta.serverMessageId));
    // The name the last messages of modified chats were once kept under.
    const QString synced = downloadsDirectory_ + QLatin1Char('/') +
                           QStringLiteral("%1-%2-%3")
                               .arg(meta.downloadKey)
                               .arg(meta.chatIdOnServer)
                               .arg(meta.serverMessageId);
    QSet<QString> inUse;
    for (const QueueManager* queue : {messagesQueue_.get(), filesQueue_.get()}) {
        if (!queue) {
            continue;
        }
        QList<std::shared_ptr<FileForDeviceExInternal2>> downloads =
            queue->getDownloads(meta.downloadKey);
        // The current download is added separately and may be null, which is why the loop tests
        // each pointer before using it.
        downloads << queue->currentDownload();
        for (const auto& download : qAsConst(downloads)) {
            // A download still queued, or a stop not yet answered, writes there: the folder
            // goes when it ends.
            if (download && (download->blockDir == directory || download->blockDir == synced)) {
                download->blocksUnwanted = true;
                inUse.insert(download->blockDir);
            }
        }
    }
    for (const QString& dir : {directory, synced}) {
        if (!inUse.contains(dir)) {
            QDir(dir).removeRecursively();
        }
    }
}

void MessageSendReceiveHttpApi::finishStoppedDownload(
    const std::shared_ptr<FileForDeviceExInternal2>& download) {
    // Taken out of both queues, so callers need not know which one held it. They have to call
    // fetchDownloads afterwards, since this method starts nothing itself.
    filesQueue_->dequeue(download);
    messagesQueue_->dequeue(download);
    // The encrypted header stays for a later request of the content.
    filesQueue_->erase(download, QueueManager::KeepEncryptedHeader);
    emit callbackErrorOccurred(Download, qulonglong(download->senderMessageId), Stopped,
                               download->senderHash);
}

void MessageSendReceiveHttpApi::processMessageDownloadResult(
    const std::shared_ptr<FileForDeviceExInternal2>& download,
    MessageServiceRequestResult result) {
    if (result != Request::Success) {
        // Checked before the error kinds: an aborted transfer would otherwise be put back for a
        // retry, and content the user has stopped would be fetched again.
        if (download->stopRequested && download->hasBody) {
            finishStoppedDownload(download);
            fetchDownloads();
            return;
        }
        if (result == Request::NetworkError || result == Request::AuthorizationError) {
            // The service is away or turns it away for now, or the token ran out and a new one
            // is asked for: not the download at fault. Counted, a few refused connects, busy
            // answers or stalls would give the message up for good. It waits for the retry
            // instead, stored once in case the program stops meanwhile; a service that stays
            // away is looked for anew (noteServiceOutcome).
            QueueManager* queue = download->hasBody ? filesQueue_.get() : messagesQueue_.get();
            // A queueId of 0 marks a download not stored yet, so a long outage with many returns
            // does not store it again each time.
            if (download->queueId == 0) {
                queue->save(download);
            }
            queue->returnDownload(download);
            holdQueuesAndStartRetryTimer();
            return;
        }
        ++download->downloadAttempts;
        if (download->downloadAttempts > kMaxDownloadAttempts) {
            // A history window may be waiting for this message and has to be told of the failure,
            // with an empty record, or it would go on waiting. For history that is the sole notice
            // given here; other downloads get the error callback.
            if (download->downloadMode == OriginHistory || download->downloadMode == OriginEdit) {
                processGetChatMessagesResultMessage(download, DownloadedMessage(), false);
            }
            if (download->downloadMode != OriginHistory) {
                emit callbackErrorOccurred(Download, qulonglong(download->senderMessageId),
                                           ProcessingFailed, download->senderHash);
            }
            messagesQueue_->dequeue(download);
            filesQueue_->dequeue(download);
            // A later request of the content needs only the encrypted header; the part of a body
            // that failed to be written (a full disk) would hold its space for good.
            messagesQueue_->erase(download, download->hasBody ? QueueManager::KeepEncryptedHeader
                                                              : QueueManager::KeepFiles);
        } else {
            QueueManager* queue = download->hasBody ? filesQueue_.get() : messagesQueue_.get();
            // Dequeued and enqueued again, the download moves behind the others, so one that keeps
            // failing does not hold up the rest.
            queue->save(download);
            queue->dequeue(download);
            queue->enqueue(download);
            if (result == Request::ServerError) {
                // Tried again at once, a failure of a second would use up every attempt.
                holdQueuesAndStartRetryTimer();
            }
        }
        fetchDownloads();
        return;
    }
    qCDebug(lcMessagesApi) << objectName() << "processMessageDownloadResult"
                           << "preparing Decryptor";
    // The flag belongs to the task, not to a download, so one left over from an earlier stop would
    // end this run too. Clearing it may also undo a stop for a download still under way, which is
    // why stopRequested is checked again when the result arrives.
    decryptorTask_->setStopped(false);
    qCDebug(lcMessagesApi) << objectName() << "processMessageDownloadResult" << "invoke Decryptor";
    download->bodyDecrypted = download->hasBody;
    // Keys are gathered anew for each run, so one added to the account since the last run is used
    // without further notice.
    decryptorTask_->setECKeys(getECKeys());
    MessageDecryptorTask* task = decryptorTask_.get();
    // Queued, so the work runs in the task's own thread after this method has returned. The lambda
    // shares ownership of the download, which therefore outlives its removal from the queues, and
    // Qt drops the call if the task is destroyed first.
    QMetaObject::invokeMethod(
        task, [task, download]() { task->onProcessAllMessage(download); }, Qt::QueuedConnection);
    fetchDownloads();
}

// Mirrors the copying in requestReceiveFullMessage: the meta info put in a finished record can be
// passed back there to ask for the content. That is why text1 carries the chat subdirectory and
// text2 the target file name.
MessageMetaInfo MessageSendReceiveHttpApi::metaInfoOf(const FileForDeviceExInternal2& download) {
    MessageMetaInfo meta;
    meta.serverMessageId = qint64(download.serverMessageId);
    meta.downloadKey = download.downloadId;
    meta.encryptedSize = qint64(download.fileSize);
    meta.storageDeviceId = qint64(download.storageDeviceId);
    meta.senderMessageId = qint64(download.senderMessageId);
    meta.chatIdOnServer = qint64(download.serverChatId);
    meta.senderDeviceHash = qint64(download.senderDeviceHash);
    meta.blocksCount = qint16(download.announcedBlockCount);
    meta.senderHash = download.senderHash;
    meta.storageAddress = download.storageAddress;
    meta.downloadUrl = download.downloadUrl;
    meta.fileList = download.fileList;
    meta.text1 = download.chatSubdirectory;
    meta.text2 = download.targetFileName;
    meta.resizeNumber = download.resizeNumber;
    return meta;
}

void MessageSendReceiveHttpApi::onProcessDownloadedMessageResult(
    std::shared_ptr<FileForDeviceExInternal2> download, ParseResult parseResult,
    const MessageDownloadAttributes& attributes, const QString& contentPath) {
    if (!messagesQueue_ || !download) {
        return;
    }
    if (download->stopRequested && download->bodyDecrypted) {
        // The stop may come after the join has ended, or a message decrypted meanwhile may have
        // cleared the flag: the file it wrote goes too, so that its name stays free.
        if (parseResult == ResultSuccess && !contentPath.isEmpty() && fileSystem_) {
            const std::shared_ptr<FileSystemInterface> files = fileSystem_;
            // The shared pointer is captured so that the file system object still exists when the
            // posted removal runs.
            postCall(files.get(), [files, contentPath]() { files->removeFile(contentPath); });
        }
        finishStoppedDownload(download);
        fetchDownloads();
        return;
    }
    if (parseResult == ResultUnencryptedHeaderNeedLoaded) {
        if (!download->headerRequested) {
            // The key is not cached: fetch the public header and decrypt again.
            qCDebug(lcMessagesApi) << objectName() << "onProcessDownloadedMessageResult"
                                   << "public header needed";
            // A content download created without a header on disk has no hash yet, and the request
            // cannot name the header without one.
            if (download->headerHash.isEmpty()) {
                download->headerHash = readHeaderHash(download->blockDir);
            }
            requestHeader(download);
            // The download is deliberately left in its queue: onHeaderDownloadResult has to find
            // it there, and a successful answer sends it to the decryptor a second time.
            return;
        }
        // The fetched header did not do: no use asking again.
        parseResult = ResultParseFailed;
    }

    // Filled before the outcome is looked at, because a history window or an edit receives this
    // record on failure as well.
    DownloadedMessage record;
    record.fileName = attributes.fileName;
    record.mimeType = attributes.mimeType;
    record.senderDisplayName = attributes.senderDisplayName;
    record.thumbnail = attributes.thumbnail;
    record.data = attributes.data;
    record.receivers = attributes.receivers;
    record.receiversCopy = attributes.receivers;
    record.attributes = attributes.attributes;
    record.chatIdOnServer = attributes.chatIdOnServer;
    record.senderMessageId = qint64(download->senderMessageId);
    record.chatId = attributes.chatId;
    record.previewId = attributes.previewId;
    record.previewData = attributes.previewData;
    record.metaInfo = metaInfoOf(*download);
    record.contentPath = contentPath;
    record.bodyDecrypted = download->bodyDecrypted;
    record.serverMessageId = qint64(download->serverMessageId);

    const bool content = haveContent(QString::fromUtf8(record.mimeType));
    // A message without content needs nothing on disk any more. If content exists but just the
    // header was decrypted, the files stay for a later request; once the body is joined, only the
    // encrypted header is kept and the downloaded body's space is freed.
    const QueueManager::RemoveBlockDir mode =
        !content ? QueueManager::RemoveAll
                 : (download->bodyDecrypted ? QueueManager::KeepEncryptedHeader
                                            : QueueManager::KeepFiles);
    const bool history = download->downloadMode == OriginHistory;
    // Read before this download is taken out of the queues below.
    const bool haveMore = messagesQueue_->canFetchDownloads();
    Result error = Success;
    switch (parseResult) {
        case ResultSuccess:
            record.editTime = download->time;
            record.sentTime = download->created;
            // The mode decides who hears of the message: history fills its window and gives no
            // new-message callback, so old messages are not announced as new.
            if (history) {
                processGetChatMessagesResultMessage(download, record, true);
            } else if (download->downloadMode == OriginModifiedChats) {
                emit callbackLastMessageReceivedNotify(qulonglong(record.serverMessageId), record);
            } else if (download->downloadMode == OriginEdit) {
                // History windows may wait for it in place of their own download.
                processGetChatMessagesResultMessage(download, record, true);
                emit callbackMessageEdited(std::make_shared<DownloadedMessage>(record));
            } else {
                // The transfer may have shown 100 already; this one says that the joined file is
                // ready.
                if (content && download->bodyDecrypted) {
                    emit callbackDownloaderProgressChanged(qulonglong(download->senderMessageId),
                                                           100, download->senderHash,
                                                           download->resizeNumber);
                }
                emit callbackMessageReceivedNotify(qulonglong(record.serverMessageId), record,
                                                   haveMore);
            }
            break;
        case ResultHashFailed:
            error = HashFailed;
            break;
        case ResultIOFailed:
        case ResultBodyNotExist:
            error = ProcessingFailed;
            break;
        default:
            // Catches the remaining results, among them a header that was fetched and still could
            // not be used, which was turned into ResultParseFailed above.
            error = CertificatesFailed;
            break;
    }
    if (error != Success) {
        // Windows waiting for a history message or an edit are released on failure too, in
        // addition to the error callback.
        if (history || download->downloadMode == OriginEdit) {
            processGetChatMessagesResultMessage(download, record, false);
        }
        emit callbackErrorOccurred(Download, qulonglong(download->senderMessageId), error,
                                   download->senderHash);
    }
    messagesQueue_->erase(download, mode);
    messagesQueue_->dequeue(download);
    filesQueue_->dequeue(download);
    qCDebug(lcMessagesApi) << objectName() << "onProcessDownloadedMessageResult"
                           << "messagesQueue->canFetchDownloads:"
                           << (messagesQueue_->canFetchDownloads() ? "true" : "false");
    // Comes last, when the download has left both queues and the next one can take its place.
    fetchDownloads();
}

// An unencrypted edit is announced at once, while an encrypted one takes the same queue and
// decryptor as a new message and is announced from onProcessDownloadedMessageResult.
void MessageSendReceiveHttpApi::processMessageEditedRawData(qint64 chatId,
                                                            const QByteArray& rawData,
                                                            const QByteArray& senderHash) {
    std::shared_ptr<GetMessagesResultData> result;
    if (!messageServiceClient_ ||
        !messageServiceClient_->getMessageDataFromRawData(chatId, rawData, &result) || !result) {
        // The bytes may be a message's content: only their length and digest leave the device.
        if (errorsReportsApi_) {
            const QString text =
                QStringLiteral("processMessageEditedRawData serialize error, chatId: %1 "
                               "messageData length: %2 sha256: %3")
                    .arg(chatId)
                    .arg(rawData.size())
                    .arg(QString::fromLatin1(
                        QCryptographicHash::hash(rawData, QCryptographicHash::Sha256).toHex()));
            errorsReportsApi_->reportDownloadError(text, QByteArray(), 0, QByteArray(), chatId, 0,
                                                   0);
        }
        qCCritical(lcMessagesApi) << objectName() << "processMessageEditedRawData"
                                  << "unable to getMessageDataFromRawData";
        return;
    }
    // The server vouches for who sent the notice; the record inside it could name anybody.
    if (senderHash.isEmpty() || result->senderId != senderHash) {
        // A notice without any sender is refused as well, since there is then nothing to check the
        // record against. This is stricter than for plain messages, where an empty name inside the
        // stream is accepted.
        qCWarning(lcMessagesApi) << objectName() << "processMessageEditedRawData"
                                 << "sender differs from the notice's, edit dropped, chatId:"
                                 << chatId;
        return;
    }
    if (result->encrypted) {
        if (!messagesQueue_) {
            return;
        }
        const auto download = getPendingDownloadFromGetMessagesResultData(result);
        // Set before queueing, because this mode is what later sends the result to
        // callbackMessageEdited and not to the new-message callback.
        download->downloadMode = OriginEdit;
        if (messagesQueue_->enqueue(download)) {
            writeHeaderBlock(*download, result->message);
        }
        fetchDownloads();
        return;
    }
    const auto record = getDownloadedMessageFromGetMessagesResultData(result);
    if (record) {
        emit callbackMessageEdited(record);
    }
}

// Works in one go, without queue, disk or server, so it succeeds only if the public header is
// already cached. On false the message has not been decrypted, and out may still be partly filled.
bool MessageSendReceiveHttpApi::processPushMessage(const QByteArray& payload,
                                                   PushMessageDecrypted& out) {
    PushPayload push;
    if (!readPushPayload(payload, push)) {
        qCWarning(lcMessagesApi) << objectName() << "processPushMessage" << "malformed payload";
        return false;
    }
    // These two fields are taken from the unencrypted part of the payload and are set even when
    // decryption fails further down.
    out.payloadBytes = push.leading;
    out.payloadValue = push.value;
    CachedPublicHeaderInfo cached;
    if (certificatesStorage_) {
        // The encrypted block starts with the same 32-byte header hash as a stored header, so the
        // cache is searched in the same way.
        cached = certificatesStorage_->getPublicHeaderInfoByHeaderHash(push.encryptedBlock.left(32));
    }
    if (!cached.isUsable()) {
        qCWarning(lcMessagesApi) << objectName() << "processPushMessage"
                                 << "public header not found, push message ignored";
        return false;
    }
    qCDebug(lcMessagesApi) << objectName() << "processPushMessage"
                           << "public header found, processing push message";
    MessageDownloadAttributes attributes;
    bool truncated = false;
    if (!HeaderProcessor::decryptPushMessage(push.encryptedBlock, push.flag, cached, attributes,
                                             &truncated)) {
        return false;
    }
    out.mimeType = attributes.mimeType;
    out.thumbnail = attributes.thumbnail;
    out.data = attributes.data;
    out.attributes = attributes.attributes;
    // Despite its name the flag does not mean success: it is true when the decrypted content was
    // cut short, and the return value alone tells whether decryption worked.
    out.decryptionFlag = truncated;
    return true;
}

// Replaces the whole set and merges nothing. A run already handed to the decryptor got its keys
// earlier; the next one picks these up through getECKeys.
void MessageSendReceiveHttpApi::setECKeys(const QHash<QByteArray, QByteArray>& keys) {
    ecKeys_ = keys;
}

// Merges three sources into a copy, leaving ecKeys_ as it was. Later inserts overwrite earlier
// ones: if one key id is present in all three, the account's key replaces the one from setECKeys,
// and the one in initialEcKeys_ replaces both.
QHash<QByteArray, QByteArray> MessageSendReceiveHttpApi::getECKeys() {
    QHash<QByteArray, QByteArray> keys = ecKeys_;
    if (accountModel_) {
        for (const KeyPair& pair : accountModel_->privateKeys()) {
            // Keys are found by their id, so one without an id could not be looked up, and several
            // of them would overwrite each other under the same empty entry.
            if (!pair.subjectKeyId.isEmpty()) {
                keys.insert(pair.subjectKeyId, pair.privateKey);
            }
        }
    }
    for (auto it = initialEcKeys_.constBegin(); it != initialEcKeys_.constEnd(); ++it) {
        keys.insert(it.key(), it.value());
    }
    return keys;
}

}  // namespace ApiV2
}  // namespace CoreApi
