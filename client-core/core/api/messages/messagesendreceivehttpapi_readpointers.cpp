// Read pointers, unread counts and the modified-chats exchange of the transfer layer. Runs on
// CoreExecutionThread.
#include <QDataStream>
#include <QDir>
#include <QLoggingCategory>
#include <algorithm>

#include "core/api/types/errorsreportsapiinterface.h"
#include "core/api/messages/cachedreadpointer.h"
#include "core/api/messages/cachedservicereadpointers.h"
#include "core/api/messages/chatchangesconversion.h"
#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/queuemanager.h"
#include "core/network/connectionhelper.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"
#include "core/utils/postcall.h"
#include "serialization/filedata.h"

// Sends read pointers and unread-count requests through the front-end connection and turns the
// answers into callbacks. Such a request goes out under an opaque number noted in a map, by which
// its handler finds the chat or storage row again. Read pointers are written to the request
// storage first, so that the fetch methods can resend those the server has not seen. Chat changes
// flow inwards: a handler builds one record per chat, reports plain last messages at once, queues
// encrypted ones for download, then emits the records and calls fetchDownloads. Two shared times,
// modifiedChatsTimestamp_ and chatChangesAgainSince_, settle from when changes are wanted.
Q_DECLARE_LOGGING_CATEGORY(lcMessagesApi)

namespace CoreApi {
namespace ApiV2 {

namespace {

using Tags = LocalCachedRequestsStorageInterface::CachedRequestTags;

// The front-end's own codes for a request that never reached the server.
bool didNotGetThrough(quint64 code) {
    // These codes decide whether a stored row survives: with one of them it stays for a later
    // resend, while any other nonzero code counts as a refusal by the server and the row goes.
    return code == kResultCancelled || code == kResultTimeout || code == kResultNotOnline;
}

// Matched against the start of a mime type, so longer types that begin with this text count as
// service messages too.
const char kServiceMimePrefix[] = "com.nuvaro.service";

}  // namespace

// Folds a result code into the three outcomes the callbacks carry: 0 gives ChatMessagesSuccess,
// kResultTimeout gives ChatMessagesNotDelivered, and a nonzero code outside didNotGetThrough gives
// ChatMessagesFailed. The read-pointer handler also relies on this split to decide what happens to
// its row.
MessageSendReceiverApiInterface::ChatMessagesApiResult
MessageSendReceiveHttpApi::chatMessagesResult(quint64 code) {
    if (code == 0) {
        return ChatMessagesSuccess;
    }
    return didNotGetThrough(code) ? ChatMessagesNotDelivered : ChatMessagesFailed;
}

// ---- Chat read pointers ----------------------------------------------------------------------

void MessageSendReceiveHttpApi::updateChatLastReadPtr(quint64 chatId, qint64 lastReadMessageId) {
    // Every call is a row of its own: updates of one chat are not merged.
    const qint64 rowId =
        requestsStorage_
            ? requestsStorage_->addNewRequest(
                  Tags::ChatReadPointer, CachedReadPointer{chatId, lastReadMessageId}.toByteArray())
            : 0;
    // The row is stored before sending, so a stop in between leaves it for
    // fetchReadPointersFromCache. Without storage the pointer still goes out, with 0 in place of a
    // row id.
    sendReadPointer(rowId, chatId, lastReadMessageId);
}

// Shared by new updates and by rows read back from storage. It does not touch the row itself; that
// is left to onUpdateChatLastReadPtrResult, once the outcome is known.
void MessageSendReceiveHttpApi::sendReadPointer(qint64 rowId, quint64 chatId,
                                                qint64 lastReadMessageId) {
    // Nothing is noted in the maps without a connection, because no answer would come to clear the
    // entries. A stored row stays and is sent by a later fetch.
    if (!frontendConnection_) {
        return;
    }
    // The connection's own opaque: a row id could be one another request already waits under.
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    // Both maps need the same key and are filled before the call is posted: the handler recognises
    // its request by readPointerRows_ and then takes the chat from readPointerRequests_, where a
    // missing entry would read as chat 0.
    readPointerRequests_.insert(opaque, qint64(chatId));
    readPointerRows_.insert(opaque, rowId);
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::updateChatLastReadPtr,
                qulonglong(opaque), qulonglong(chatId), qlonglong(lastReadMessageId));
}

// Resends the stored chat pointers, giving each a new opaque, since the number from an earlier
// attempt is not part of the row.
void MessageSendReceiveHttpApi::fetchReadPointersFromCache() {
    if (!requestsStorage_) {
        return;
    }
    // Rows whose pointer the server has seen go first.
    runLaterWrites();
    for (const CachedRequest& row : requestsStorage_->getRequestsByTag(Tags::ChatReadPointer)) {
        const auto pointer = CachedReadPointer::fromByteArray(row.request);
        if (!pointer) {
            qCWarning(lcMessagesApi).noquote() << objectName() << "fetchReadPointersFromCache"
                                               << "unreadable row" << row.id;
            // Bytes that cannot be parsed now would fail at the next fetch as well, so the row is
            // dropped and the loop goes on with the others.
            requestsStorage_->removeRequestById(row.id);
            continue;
        }
        sendReadPointer(row.id, pointer->chatId, pointer->lastReadMessageId);
    }
}

// Settles one pointer request: clears its entries in both maps, removes or keeps the row according
// to the outcome, and emits the report in either case.
void MessageSendReceiveHttpApi::onUpdateChatLastReadPtrResult(qulonglong opaqueData,
                                                              qulonglong resultCode) {
    const auto row = readPointerRows_.find(opaqueData);
    if (row == readPointerRows_.end()) {
        // Another component's request.
        return;
    }
    // The id is copied out before the erase, which invalidates the iterator.
    const qint64 rowId = row.value();
    readPointerRows_.erase(row);
    const qint64 chatId = readPointerRequests_.take(opaqueData);
    // Three ways on from here: code 0 removes the row quietly, a refusal logs a warning and
    // removes it, and kResultNotOnline keeps it without a warning.
    const ChatMessagesApiResult report = chatMessagesResult(resultCode);
    if (report == ChatMessagesFailed) {
        qCWarning(lcMessagesApi).noquote()
            << objectName() << "onUpdateChatLastReadPtrResult"
            << "onUpdateChatLastReadPtrResult error" << QString::number(resultCode, 16);
    }
    // Kept only while the server has not seen it; a refusal would come again at every connect.
    if (report != ChatMessagesNotDelivered && requestsStorage_) {
        // Every sent message moves the pointer: its row goes with the next commit.
        writeWithNextCommit([this, rowId] {
            // Runs after the handler has returned, so the storage pointer is tested anew, and the
            // row id is captured by value because the local is gone by then.
            if (requestsStorage_) {
                requestsStorage_->removeRequestById(rowId);
            }
        });
    }
    // An undelivered pointer is reported too. As its row stays, a later resend can bring a second
    // report for the same chat.
    emit callbackUpdateChatLastReadPtrResult(chatId, report);
}

// ---- Service-message read pointers -----------------------------------------------------------

void MessageSendReceiveHttpApi::updateServiceMessageReadPointers(
    const QHash<qint64, QByteArray>& serviceMessageReadPointers) {
    // The whole hash becomes one row and one request, so its pointers are kept or dropped together
    // by a single answer. The order of the pairs follows the hash and carries no meaning.
    CachedServiceReadPointers set;
    for (auto it = serviceMessageReadPointers.cbegin(); it != serviceMessageReadPointers.cend();
         ++it) {
        set.pointers.append(qMakePair(it.key(), it.value()));
    }
    const qint64 rowId =
        requestsStorage_
            ? requestsStorage_->addNewRequest(Tags::ServiceMessagesReadPointers, set.toByteArray())
            : 0;
    // Sent from the list just stored, so the request and its row hold the same pairs in the same
    // order.
    sendServiceReadPointers(rowId, set.pointers);
}

// Notes just the row under the opaque, not the chats: the handler for this answer emits no signal
// and needs nothing but the row to remove.
void MessageSendReceiveHttpApi::sendServiceReadPointers(
    qint64 rowId, const QList<QPair<qint64, QByteArray>>& pointers) {
    // As with chat pointers, a set that cannot be sent now waits in its row for the next fetch.
    if (!frontendConnection_) {
        return;
    }
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    serviceReadPointerRows_.insert(opaque, rowId);
    postMemCall(frontendConnection_.get(),
                &FrontendConnectionInterface::sendSetChatsLastReadServiceMessageForDevice,
                qulonglong(opaque), pointers);
}

// No put-off writes have to run first, unlike for chat pointers, because the handler of this
// answer removes its row at once.
void MessageSendReceiveHttpApi::fetchServiceMessagesReadPointersFromCache() {
    if (!requestsStorage_) {
        return;
    }
    for (const CachedRequest& row :
         requestsStorage_->getRequestsByTag(Tags::ServiceMessagesReadPointers)) {
        const auto set = CachedServiceReadPointers::fromByteArray(row.request);
        if (!set) {
            qCWarning(lcMessagesApi).noquote()
                << objectName() << "fetchServiceMessagesReadPointersFromCache"
                << "unreadable row" << row.id;
            // Removed so that the same unreadable set is not met again at the next fetch; the
            // remaining rows are still sent.
            requestsStorage_->removeRequestById(row.id);
            continue;
        }
        sendServiceReadPointers(row.id, set->pointers);
    }
}

void MessageSendReceiveHttpApi::onCallbacketSetChatsLastReadServiceMessageForDevice(
    qulonglong opaqueData, qulonglong resultCode) {
    if (!requestsStorage_) {
        return;
    }
    qCDebug(lcMessagesApi).noquote()
        << objectName() << "onCallbacketSetChatsLastReadServiceMessageForDevice"
        << "opaque:" << QStringLiteral("0x%1").arg(opaqueData, 0, 16) << resultCode;
    // An opaque not found here belongs to some other request or was settled before, so no row may
    // be touched for it.
    const auto row = serviceReadPointerRows_.find(opaqueData);
    if (row == serviceReadPointerRows_.end()) {
        return;
    }
    const qint64 rowId = row.value();
    // The entry goes whatever the outcome, since a resend takes a new opaque and inserts an entry
    // of its own.
    serviceReadPointerRows_.erase(row);
    // The row has to outlive such an answer: it is what fetchServiceMessagesReadPointersFromCache
    // sends the next time.
    if (didNotGetThrough(resultCode)) {
        return;
    }
    if (resultCode != 0) {
        qCWarning(lcMessagesApi).noquote()
            << objectName() << "onCallbacketSetChatsLastReadServiceMessageForDevice"
            << "refused, dropped:" << QString::number(resultCode, 16);
    }
    // Reached on success and on refusal alike. A refused set would otherwise be sent again by each
    // later fetch.
    requestsStorage_->removeRequestById(rowId);
}

// ---- Unread counts ---------------------------------------------------------------------------

void MessageSendReceiveHttpApi::getChatUnreadMessageCount(qint64 chatId) {
    // Unread-count requests are not stored, so without a connection the request is dropped and no
    // callback follows.
    if (!frontendConnection_) {
        return;
    }
    // Two requests for one chat may wait at once: each goes under an opaque of its own.
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    // The answer carries an opaque, a code and a count but no chat id, so the chat has to be
    // remembered here for the callback.
    unreadCountRequests_.insert(opaque, chatId);
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::getChatUnreadMessageCount,
                qulonglong(opaque), qulonglong(chatId));
}

void MessageSendReceiveHttpApi::onGetChatUnreadMessageCountResult(
    qulonglong opaqueData, qulonglong resultCode, qlonglong unreadMessageCountForChat) {
    qCDebug(lcMessagesApi).noquote()
        << objectName() << "onGetChatUnreadMessageCountResult" << opaqueData << resultCode;
    // The lookup filters out answers to other requests and, because the entry is erased below, a
    // second answer under the same opaque.
    const auto request = unreadCountRequests_.find(opaqueData);
    if (request == unreadCountRequests_.end()) {
        return;
    }
    const qint64 chatId = request.value();
    unreadCountRequests_.erase(request);
    // Emitted for failures as well, with the count passed on as it came. A receiver has to look at
    // the result before using the number.
    emit callbackChatUnreadMessageCount(chatId, chatMessagesResult(resultCode),
                                        unreadMessageCountForChat);
}

// The opaque is not checked against any map, so an answer is passed on whoever asked for it. The
// chat ids go along unchanged even when the result is a failure.
void MessageSendReceiveHttpApi::onCallbackGetChatsWithUnreadServiceMessageForDeviceResult(
    qulonglong /*opaqueData*/, qulonglong resultCode, const QList<qint64>& chatIds) {
    const ChatMessagesApiResult report = chatMessagesResult(resultCode);
    if (report == ChatMessagesFailed) {
        qCWarning(lcMessagesApi).noquote()
            << objectName()
            << "onCallbackGetChatsWithUnreadServiceMessageForDeviceResult UnknownError";
    }
    emit callbackChatsWithUnreadServiceMessageForDeviceResult(report, chatIds);
}

// ---- Modified chats --------------------------------------------------------------------------

void MessageSendReceiveHttpApi::setModifiedChatsInfoTimestamp(const QDateTime& time) {
    // Works on a copy, since the time used may end up earlier than the one asked for.
    QDateTime since = time;
    // The first time after the start: not past a chat's newest message the last run never stored.
    if (chatChangesAgainSince_.isValid()) {
        // Takes the earlier of the two times: asked for 12:00 with a limit of 11:30, the changes
        // are wanted from 11:30. askChatChangesAgainFor must therefore run before this call for
        // its limit to count.
        since = std::min(since, chatChangesAgainSince_);
        // The limit works once. Left in place, it would pull each later time back to the same
        // moment, and the timestamp could not move past it.
        chatChangesAgainSince_ = QDateTime();
    }
    // Kept even without a connection: updateModifiedChatsInfoTimestamp compares new times with it,
    // and the V6 handler tests it for the very start.
    modifiedChatsTimestamp_ = since;
    if (frontendConnection_) {
        postMemCall(frontendConnection_.get(),
                    &FrontendConnectionInterface::setModifiedChatsInfoTimestamp, since);
    }
}

// The chats' changes name each chat's newest message, and the chat counts as up to date once they
// are taken, before that message is stored. A text's download row has no URL to take it up
// again from, so a run that stopped while one waited (for room on the disk, say) would leave it
// and the messages before it out for good: the changes are asked for again from just before it.
void MessageSendReceiveHttpApi::askChatChangesAgainFor(
    const QList<std::shared_ptr<FileForDeviceExInternal2>>& unrestored) {
    // A limit from an earlier call is forgotten, so the list passed in alone decides the new one.
    // If no download in it qualifies, the limit stays invalid and setModifiedChatsInfoTimestamp
    // uses its argument as it is.
    chatChangesAgainSince_ = QDateTime();
    for (const std::shared_ptr<FileForDeviceExInternal2>& download : unrestored) {
        // Downloads of any other origin neither move the limit nor leave the queue.
        if (download->downloadMode != OriginModifiedChats) {
            continue;
        }
        // Its key is the chat's change time in microseconds.
        const QDateTime before =
            QDateTime::fromMSecsSinceEpoch(qint64(download->downloadId / 1000) - 1, Qt::UTC);
        // Keeps the earliest time over all chats, because one timestamp serves them all: with
        // limits of 11:30 and 11:10 the result is 11:10.
        if (!chatChangesAgainSince_.isValid() || before < chatChangesAgainSince_) {
            chatChangesAgainSince_ = before;
        }
        // The changes bring it again, under a row of their own.
        messagesQueue_->erase(download, QueueManager::KeepFiles);
    }
}

// Moves the timestamp forwards: an equal or earlier time is ignored. A later one goes through the
// setter, so a pending limit can still hold it back.
void MessageSendReceiveHttpApi::updateModifiedChatsInfoTimestamp(const QDateTime& time) {
    if (modifiedChatsTimestamp_ < time) {
        setModifiedChatsInfoTimestamp(time);
    }
}

// Asks for changes since the given time without touching modifiedChatsTimestamp_. The opaque is
// not noted, as the V4 handler does not look at it.
void MessageSendReceiveHttpApi::getModifiedChatsInfoV2(const QDateTime& time) {
    qCDebug(lcMessagesApi).noquote() << objectName() << "getModifiedChatsInfoV2";
    if (frontendConnection_) {
        postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::getModifiedChatsInfoV4,
                    quint64(frontendConnection_->getUniqueOpaque()), time);
    }
}

// Decodes an unencrypted last message and emits it at once, with no download. False means the
// message was withheld, and both callers then keep it from naming the chat's last sender.
bool MessageSendReceiveHttpApi::reportPlainLastMessage(qint64 chatId, qint64 messageId,
                                                       const QByteArray& senderId,
                                                       const QDateTime& created,
                                                       const QByteArray& message) {
    DownloadedMessage downloaded;
    QDataStream in(message);
    // Fixes the byte layout of Qt's own types whatever Qt version is running; under another stream
    // version the same bytes could be read differently.
    in.setVersion(QDataStream::Qt_5_4);
    in >> downloaded;
    // Service messages reach the model through their own fetch.
    if (downloaded.mimeType.startsWith(kServiceMimePrefix)) {
        return false;
    }
    // The server vouches for the sender; a stream naming another one is not believed.
    if (!downloaded.metaInfo.senderHash.isEmpty() && downloaded.metaInfo.senderHash != senderId) {
        qCWarning(lcMessagesApi).noquote()
            << objectName() << "reportPlainLastMessage"
            << "sender differs from the server's, dropped" << messageId;
        return false;
    }
    // From here the ids known from the exchange replace what the stream held, so the receiver sees
    // the server's message, chat and sender ids. A stream that named no sender passes the test
    // above and gets its sender here.
    downloaded.metaInfo.serverMessageId = messageId;
    // Milliseconds are scaled to microseconds, the unit of the download keys: 1700000000123
    // becomes 1700000000123000. The V4 caller passes the creation time, the V6 caller the chat's
    // modification time.
    downloaded.metaInfo.downloadKey = quint64(created.toMSecsSinceEpoch()) * 1000;
    downloaded.metaInfo.senderHash = senderId;
    downloaded.metaInfo.chatIdOnServer = chatId;
    downloaded.chatIdOnServer = chatId;
    downloaded.chatId = chatId;
    downloaded.plain = true;
    emit callbackLastMessageReceivedNotify(qulonglong(messageId), downloaded);
    return true;
}

// Turns an encrypted message that came inside the chat changes into a download: its bytes are
// written as the header block, so the queue can treat it like one announced by a notification.
void MessageSendReceiveHttpApi::queueLastMessageDownload(
    const char* handler, quint64 key, qint64 chatId, qint64 messageId, const QByteArray& senderId,
    qint64 senderMessageId, const QByteArray& message,
    const QList<QPair<QByteArray, qint64>>& files) {
    auto download = std::make_shared<FileForDeviceExInternal2>();
    // The key is a time in microseconds, and askChatChangesAgainFor depends on that when it turns
    // the key back into a date.
    download->downloadId = key;
    // The notification's directory: the content download looks there for the header blocks.
    download->blockDir = downloadBlockDirectory(key, quint64(chatId), quint64(messageId));
    // mkpath creates missing parent directories as well and also succeeds when the directory is
    // already there.
    QDir().mkpath(download->blockDir);
    download->serverMessageId = quint64(messageId);
    download->serverChatId = quint64(chatId);
    // Takes the first 32 bytes; a shorter message gives all its bytes, without padding.
    download->headerHash = message.left(32);
    download->downloadMode = 3;
    download->senderHash = senderId;
    download->senderMessageId = quint64(senderMessageId);
    // The test is needed because first() must not be called on an empty list. Without files the
    // URL and size keep their defaults.
    if (!files.isEmpty()) {
        download->downloadUrl = QString::fromUtf8(files.first().first);
        download->fileSize = quint64(files.first().second);
    }
    // Kept in reverse, as a notification's list comes.
    for (const auto& file : files) {
        // Files a, b, c end up as c, b, a, so the file whose URL and size were taken above is the
        // last entry here.
        download->fileList.prepend(DownloadFileInfo{file.first, file.second});
    }
    if (!writeHeaderBlock(download, message)) {
        qCWarning(lcMessagesApi).noquote() << objectName() << handler << "cannot write block 1";
    }
    if (messagesQueue_) {
        // Saved before it is enqueued, so a stop between the two steps still leaves a row of the
        // download.
        messagesQueue_->save(download);
        messagesQueue_->enqueue(download);
    }
}

void MessageSendReceiveHttpApi::onGetModifiedChatsInfoV4Result(
    qulonglong /*opaqueData*/, qulonglong resultCode,
    const std::experimental::optional<QList<Messenger::ChatUserInfoData>>& chatsData) {
    qCDebug(lcMessagesApi).noquote()
        << objectName() << "onGetModifiedChatsInfoV4Result"
        << "result:" << resultCode << "chatsData.has_value:" << (chatsData ? "true" : "false");
    const ChatMessagesApiResult report = chatMessagesResult(resultCode);
    if (report == ChatMessagesFailed) {
        qCWarning(lcMessagesApi).noquote() << objectName() << "onGetModifiedChatsInfoV4Result"
                                           << "error";
    }
    QList<ChatChangesInfo> chats;
    // An absent list is handled like an empty one: the callback still goes out, with the result
    // code's outcome and no chats.
    if (chatsData) {
        qCDebug(lcMessagesApi).noquote() << objectName() << "onGetModifiedChatsInfoV4Result"
                                         << "chatsData->size:" << chatsData->size();
        for (const Messenger::ChatUserInfoData& c : *chatsData) {
            ChatChangesInfo r = chatChangesFromChatUserInfo(c);
            // The newest of the reported last messages names the chat's last sender; server ids
            // grow within a chat, sender ids belong to each sender.
            qint64 newestMessageId = 0;
            // A flag of its own lets the first accepted message win whatever its id, which a
            // comparison with the starting 0 would not do for an id of 0 or below.
            bool haveNewest = false;
            if (c.lastMessages.value) {
                for (const Messenger::SerializedChatMessageData_v2& m : *c.lastMessages.value) {
                    const qint64 chatId = c.chatId.value;
                    if (m.message.value.isEmpty()) {
                        // The report is optional, but the message is skipped either way: with no
                        // bytes there is nothing to decode or to queue.
                        if (errorsReportsApi_) {
                            errorsReportsApi_->reportDownloadError(
                                QStringLiteral(
                                    "onGetChatMessagesResult messageData->message.isEmpty, "
                                    "secret chat message: ") +
                                    QString::number(m.encrypted.value ? 1 : 0) +
                                    QStringLiteral(" sent timestamp: ") +
                                    QString::number(m.created.value) +
                                    QStringLiteral(" server message id: ") +
                                    QString::number(m.messageId.value),
                                m.senderId.value, qulonglong(m.senderMessageId.value), QByteArray(),
                                chatId, 0, 0);
                        }
                        continue;
                    }
                    if (m.encrypted.value) {
                        // An edited message takes its change time, any other its creation time.
                        // With changed 0 and created 1700000000000 the key becomes
                        // 1700000000000000.
                        const qint64 ms = m.changed.value != 0 ? m.changed.value : m.created.value;
                        QList<QPair<QByteArray, qint64>> files;
                        if (m.fileList.value) {
                            for (const Messenger::FileData_v1& file : *m.fileList.value) {
                                files << qMakePair(file.url.value, qint64(file.size.value));
                            }
                        }
                        // The message is not decoded here, yet it counts as a candidate for the
                        // newest one below, since its ids come in clear with the exchange.
                        queueLastMessageDownload("onGetModifiedChatsInfoV4Result",
                                                 quint64(ms) * 1000, chatId, m.messageId.value,
                                                 m.senderId.value, m.senderMessageId.value,
                                                 m.message.value, files);
                        qCDebug(lcMessagesApi).noquote()
                            << objectName() << "onGetModifiedChatsInfoV4Result"
                            << "changed: " << QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
                    } else if (!reportPlainLastMessage(
                                   chatId, m.messageId.value, m.senderId.value,
                                   QDateTime::fromMSecsSinceEpoch(m.created.value, Qt::UTC),
                                   m.message.value)) {
                        // A withheld message must not reach the comparison below, or a service
                        // message could become the chat's last one.
                        continue;
                    }
                    // The list need not be sorted: ids 7, 9, 8 leave 9 together with its sender.
                    // The id and both sender fields change together, so they always describe one
                    // message.
                    if (!haveNewest || newestMessageId < m.messageId.value) {
                        haveNewest = true;
                        newestMessageId = m.messageId.value;
                        r.lastMessageSenderMessageId = m.senderMessageId.value;
                        r.lastMessageSenderId = m.senderId.value;
                    }
                }
            }
            // Stays 0 when no message was accepted, and then the sender fields keep what the
            // conversion gave them.
            r.lastMessageId = newestMessageId;
            if (r.unreadMessagesCount < 0) {
                if (errorsReportsApi_) {
                    errorsReportsApi_->reportDownloadError(
                        QStringLiteral("Negative unread messages counter, chat id: ") +
                            QString::number(r.chatId) + QStringLiteral(" first message id: ") +
                            QString::number(r.firstMessageId) + QStringLiteral(" counter: ") +
                            QString::number(r.unreadMessagesCount),
                        QByteArray(), 0, QByteArray(), r.chatId, 0, 0);
                }
                // Receivers get 0 in place of a negative count such as -3. The reset comes after
                // the error report, which needs the original number.
                r.unreadMessagesCount = 0;
            }
            chats.append(r);
        }
    }
    // Plain messages were already emitted inside the loop, so a receiver gets them before the
    // record of their chat.
    emit callbackModifiedChatsInfo(report, chats);
    // Comes after the loop has queued the encrypted messages, and is called whatever the result
    // code was.
    fetchDownloads();
}

// Does the work of the V4 handler for a format that has at most one last message per chat, so no
// search for the newest is needed. Both end in the same callback.
void MessageSendReceiveHttpApi::onGetModifiedChatsInfoV6Result(
    qulonglong /*opaqueData*/, qulonglong resultCode,
    const QList<ModifiedChatsInfoV6Item>& chatsData) {
    qCDebug(lcMessagesApi).noquote()
        << objectName() << "onGetModifiedChatsInfoV6Result"
        << "result:" << QString::number(resultCode, 16) << "chats count:" << chatsData.size();
    const ChatMessagesApiResult report = chatMessagesResult(resultCode);
    if (report == ChatMessagesFailed) {
        qCWarning(lcMessagesApi).noquote()
            << objectName() << "onGetModifiedChatsInfoV6Result UnknownError";
    }
    QList<ChatChangesInfo> chats;
    // All three conditions matter: a failed request or an empty answer for a later time gives an
    // empty list, which must not look like a finished first exchange.
    if (chatsData.isEmpty() && resultCode == 0 &&
        modifiedChatsTimestamp_.toMSecsSinceEpoch() == 0) {
        // Nothing changed since the very start: one record tells the model the exchange ran.
        ChatChangesInfo r;
        // 1000 ms is one second after the epoch, so the record's time differs from the zero
        // timestamp that led here.
        r.changed = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
        chats.append(r);
    }
    for (const ModifiedChatsInfoV6Item& i : chatsData) {
        ChatChangesInfo r = chatChangesFromModifiedChatsItem(i);
        // Set before the message is looked at, so the id stays even when the message is withheld;
        // the V4 handler leaves such a message out of its id.
        r.lastMessageId = i.lastMessageId;
        // An id of 0 means the chat has no last message, so there is nothing to report or queue.
        if (i.lastMessageId != 0) {
            // Starts as true because an encrypted message counts as reported once it is queued;
            // the plain branch replaces it with its own result.
            bool reported = true;
            if (i.lastMessageIsSecret) {
                QList<QPair<QByteArray, qint64>> files;
                // Empty bytes mean no files, and the list stays empty without a stream being read.
                if (!i.lastMessageFiles.isEmpty()) {
                    QDataStream in(i.lastMessageFiles);
                    in.setVersion(QDataStream::Qt_5_4);
                    QList<Messenger::FileData_v1> list;
                    in >> list;
                    for (const Messenger::FileData_v1& file : list) {
                        files << qMakePair(file.url.value, qint64(file.size.value));
                    }
                }
                // The key comes from the chat's modification time, scaled to microseconds as in
                // the V4 handler, so askChatChangesAgainFor can read both alike.
                queueLastMessageDownload("onGetModifiedChatsInfoV6Result",
                                         quint64(i.modifiedTimestamp.toMSecsSinceEpoch()) * 1000,
                                         i.chatId, i.lastMessageId, i.lastMessageSenderHash,
                                         i.lastMessageSenderMessageId, i.lastMessageData, files);
                qCDebug(lcMessagesApi).noquote() << objectName() << "onGetModifiedChatsInfoV6Result"
                                                 << "message: " << i.modifiedTimestamp;
            } else {
                reported =
                    reportPlainLastMessage(i.chatId, i.lastMessageId, i.lastMessageSenderHash,
                                           i.modifiedTimestamp, i.lastMessageData);
            }
            // The sender fields are replaced just for a message that was passed on or queued;
            // otherwise they keep the values from the conversion.
            if (reported) {
                r.lastMessageSenderMessageId = i.lastMessageSenderMessageId;
                r.lastMessageSenderId = i.lastMessageSenderHash;
            }
        }
        chats.append(r);
    }
    // Sent for failures and empty answers too, so that the receiver learns the outcome of the
    // exchange.
    emit callbackModifiedChatsInfo(report, chats);
    fetchDownloads();
}

}  // namespace ApiV2
}  // namespace CoreApi
