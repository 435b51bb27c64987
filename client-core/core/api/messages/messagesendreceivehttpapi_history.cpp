// Chat history windows and service messages.

#include <QDataStream>
#include <QLoggingCategory>
#include <QTimer>
#include <QDir>
#include <QFile>

#include "core/api/types/errorsreportsapiinterface.h"
#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/queuemanager.h"
#include "core/api/serviceinfoapiinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "core/utils/postcall.h"

#include <algorithm>
#include <limits>

// Fetches windows of chat history, and service messages, from the message service. getChatMessages
// keeps each request in hashGetChatMessagesRequests_ under a new opaque and sends it when online;
// fetchGetChatMessages sends the kept ones again. In onGetChatMessagesResult plain messages go
// straight into the window, while encrypted ones become downloads that come back through
// processGetChatMessagesResultMessage. A window is reported once none of its downloads is pending,
// or fails at its deadline, for which one timer serves all requests. Service messages are simpler:
// nothing is kept for them here, and each answer is reported at once.
Q_DECLARE_LOGGING_CATEGORY(lcMessagesApi)

namespace CoreApi {
namespace ApiV2 {

namespace {

using Request = MessageServiceRequestResult;

constexpr int kJoinChannelEvent = 13;

}  // namespace

// A missing dispatcher or state counts as offline, so requests are then kept and not sent.
bool MessageSendReceiveHttpApi::isOnlineNow() const {
    if (!stateDispatcher_) {
        return false;
    }
    const auto state = stateDispatcher_->getCurrentState();
    return state && state->isOnlineState();
}

// The opaque travels as a signed number and is cast back in onGetChatMessagesResult, which
// restores the same 64 bits. The horizon goes out as firstMessageId.
GetChatMessagesRequestData MessageSendReceiveHttpApi::requestDataOf(
    const GetChatMessagesRequestParams& params) {
    GetChatMessagesRequestData data;
    data.opaque = qint64(params.opaqueData);
    data.chatId = params.chatIdOnServer;
    data.fromMessageId = params.fromMessageId;
    data.offset = params.offset;
    data.count = params.count;
    data.firstMessageId = params.horizon;
    return data;
}

// Applies to requests made from now on; those already kept hold the deadline they started with.
void MessageSendReceiveHttpApi::setChatMessagesDeadline(int milliseconds) {
    chatMessagesDeadlineMs_ = milliseconds;
}

// Registers the request and, when online, sends it. Offline it stays in the table until
// fetchGetChatMessages sends it or its deadline passes. Without params or a connection it returns
// with no callback at all.
void MessageSendReceiveHttpApi::getChatMessages(
    std::shared_ptr<GetChatMessagesRequestParams>& params) {
    if (!params || !frontendConnection_) {
        return;
    }
    // Works on a copy, so the caller's object keeps its own opaqueData. The new opaque is the key
    // here and at the service, while callerOpaque is what the result signals carry back.
    auto copy = std::make_shared<GetChatMessagesRequestParams>(*params);
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    copy->opaqueData = opaque;
    PendingChatMessagesRequest pending;
    pending.params = copy;
    pending.callerOpaque = params->opaqueData;
    pending.deadline = QDeadlineTimer(chatMessagesDeadlineMs_);
    // Entered before anything is sent, because an answer whose opaque is not in the table is
    // ignored.
    hashGetChatMessagesRequests_.insert(opaque, pending);
    armChatMessagesDeadline();
    if (isOnlineNow()) {
        if (stateDispatcher_) {
            stateDispatcher_->setReceivingMessagesState(true);
        }
        sendChatMessagesRequest(*copy);
    }
    if (params->freeToJoinChannel && serviceInfoApi_) {
        serviceInfoApi_->addAnalyticsEvent(
            AnalyticsEventType(kJoinChannelEvent),
            QStringLiteral("{\"Channel Name\": \"%1\"}").arg(params->channelName), QString());
    }
}

void MessageSendReceiveHttpApi::sendChatMessagesRequest(const GetChatMessagesRequestParams& params) {
    const GetChatMessagesRequestData data = requestDataOf(params);
    postMemCall(messageServiceClient_.get(), &MessageServiceClientInterface::getChatMessages, data);
}

void MessageSendReceiveHttpApi::cancelChatMessagesRequest(quint64) {}

// Drops the requests silently: no result is emitted for them. An answer that still arrives finds
// no entry and is ignored, and a download already queued for a window ends with nobody waiting for
// it.
void MessageSendReceiveHttpApi::cancelAllChatMessagesRequests() {
    const QList<quint64> opaques = hashGetChatMessagesRequests_.keys();
    if (!opaques.isEmpty() && frontendConnection_) {
        postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::cancelRequests,
                    opaques);
    }
    hashGetChatMessagesRequests_.clear();
    if (chatMessagesTimeoutTimer_) {
        chatMessagesTimeoutTimer_->stop();
    }
}

void MessageSendReceiveHttpApi::fetchGetChatMessages() {
    // Requests kept over a restart of the component get their deadline back.
    armChatMessagesDeadline();
    if (!frontendConnection_) {
        return;
    }
    // The kept requests go out under their old opaques, so their answers still find the entries.
    // The state is checked before each one, as the connection may drop in between.
    for (const PendingChatMessagesRequest& pending : hashGetChatMessagesRequests_) {
        if (!isOnlineNow()) {
            return;
        }
        sendChatMessagesRequest(*pending.params);
    }
}

// Sets the single timer to the earliest deadline and must run after each change to the table. With
// 3000 ms and 12000 ms left it starts at 3000; the later request gets its turn when the timer is
// set again.
void MessageSendReceiveHttpApi::armChatMessagesDeadline() {
    if (!chatMessagesTimeoutTimer_) {
        return;
    }
    if (hashGetChatMessagesRequests_.isEmpty()) {
        chatMessagesTimeoutTimer_->stop();
        return;
    }
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const PendingChatMessagesRequest& pending : hashGetChatMessagesRequests_) {
        earliest = std::min(earliest, pending.deadline.remainingTime());
    }
    // A deadline that has already passed gives 0, so the timer fires as soon as the event loop
    // runs.
    chatMessagesTimeoutTimer_->start(int(std::max<qint64>(0, earliest)));
}

void MessageSendReceiveHttpApi::onGetChatMessagesTimeout() {
    // Each request has its own deadline: only those that ran out fail.
    QList<quint64> expired;
    for (auto it = hashGetChatMessagesRequests_.constBegin();
         it != hashGetChatMessagesRequests_.constEnd(); ++it) {
        if (it->deadline.hasExpired()) {
            expired.append(it.key());
        }
    }
    // The expired keys were gathered first because take() changes the table, which must not happen
    // while it is being iterated. Each entry is removed before its signal, so a receiver that asks
    // again at once meets no old request.
    for (quint64 opaque : expired) {
        const PendingChatMessagesRequest pending = hashGetChatMessagesRequests_.take(opaque);
        emit callbackGetChatMessagesResult(pending.callerOpaque,
                                           ChatMessagesNotDelivered,
                                           QList<std::shared_ptr<DownloadedMessage>>());
    }
    if (!expired.isEmpty() && frontendConnection_) {
        postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::cancelRequests,
                    expired);
    }
    // Sets the timer for the remaining requests: with deadlines at 5 s and 8 s, the first run
    // fails one request and starts the timer again for about 3 s.
    armChatMessagesDeadline();
}

// Ends a request with its one final signal. The opaque must still be in the table, since on
// success the window is read from the entry taken out here. Any other result carries an empty
// list, even if some messages had already been gathered.
void MessageSendReceiveHttpApi::finishChatMessagesRequest(quint64 opaque,
                                                          ChatMessagesApiResult result) {
    const PendingChatMessagesRequest pending = hashGetChatMessagesRequests_.take(opaque);
    armChatMessagesDeadline();
    emit callbackGetChatMessagesResult(pending.callerOpaque, result,
                                       result == ChatMessagesSuccess
                                           ? pending.params->messages
                                           : QList<std::shared_ptr<DownloadedMessage>>());
}

// A network or authorization error keeps the request for another try, any other error ends it, and
// success fills the window. An answer to a request that has expired or been cancelled is dropped
// at the start.
void MessageSendReceiveHttpApi::onGetChatMessagesResult(
    qlonglong requestId, MessageServiceRequestResult result,
    const QList<std::shared_ptr<GetMessagesResultData>>& list) {
    const quint64 opaque = quint64(requestId);
    const auto it = hashGetChatMessagesRequests_.find(opaque);
    if (it == hashGetChatMessagesRequests_.end() || !messagesQueue_) {
        return;
    }
    noteServiceOutcome(result);
    if (result == Request::NetworkError) {
        if (chatMessagesFetchTimer_) {
            chatMessagesFetchTimer_->start();
        }
        // The caller may answer from what it holds meanwhile.
        emit callbackGetChatMessagesServiceUnreachable(it->callerOpaque);
        return;
    }
    if (result == Request::AuthorizationError) {
        // The request stays and goes again shortly, by then with the new token; nothing else
        // would send it before its deadline.
        renewSmapiToken();
        if (chatMessagesFetchTimer_) {
            chatMessagesFetchTimer_->start();
        }
        return;
    }
    if (result != Request::Success) {
        if (chatMessagesFetchTimer_) {
            chatMessagesFetchTimer_->stop();
        }
        finishChatMessagesRequest(opaque, ChatMessagesNotDelivered);
        return;
    }
    // Holds the window by shared pointer, independent of the table entry that
    // finishChatMessagesRequest removes.
    const std::shared_ptr<GetChatMessagesRequestParams> params = it->params;
    for (const std::shared_ptr<GetMessagesResultData>& r : list) {
        if (!r) {
            continue;
        }
        // A record without content is reported and left out; it does not fail the window.
        if (r->message.isEmpty()) {
            if (errorsReportsApi_) {
                const QString text =
                    QStringLiteral("onGetChatMessagesResult messageData->message.isEmpty, secret "
                                   "chat message: %1 sent timestamp: %2 server message id: %3")
                        .arg(r->encrypted ? 1 : 0)
                        .arg(r->created.toUTC().toString())
                        .arg(r->messageId);
                errorsReportsApi_->reportDownloadError(text, r->senderId,
                                                       qulonglong(r->senderMessageId),
                                                       QByteArray(), r->chatId, 0, 0);
            }
            continue;
        }
        if (r->encrypted) {
            const auto download = getPendingDownloadFromGetMessagesResultData(r);
            download->getChatMessagesAptiCallOpaueData = opaque;
            // The header block is written only for a download that was newly queued, so the files
            // of one already being decrypted are not overwritten.
            if (messagesQueue_->enqueue(download)) {
                writeHeaderBlock(*download, r->message);
                params->pendingRawMessages.insert(quint64(r->messageId), download);
            } else if (const auto queued = messagesQueue_->getDownload(
                           download->downloadId, download->resizeNumber, download->serverChatId,
                           download->serverMessageId);
                       queued && (queued->downloadMode == OriginHistory ||
                                  queued->downloadMode == OriginEdit)) {
                // Another window of the chat, or an edit of the message (whose record is the
                // message as it is now), is decrypting it: this one waits for it as well. The
                // edit alone would find no message to change when the message is not stored.
                params->pendingRawMessages.insert(quint64(r->messageId), queued);
            }
        } else if (const auto record = getDownloadedMessageFromGetMessagesResultData(r)) {
            // Plain messages are complete at once, whereas decrypted ones are appended later as
            // they finish. The list is therefore not in message order: plain 5 and 7 with
            // encrypted 6 end up as 5, 7, 6.
            params->messages.append(record);
        }
    }
    // Also true for an empty answer, which ends as a success with no messages. Otherwise
    // processGetChatMessagesResultMessage reports the window when its last download is done.
    if (params->pendingRawMessages.isEmpty()) {
        finishChatMessagesRequest(opaque, ChatMessagesSuccess);
    }
    // Comes after the loop, when the header blocks of the new downloads have been written.
    fetchDownloads();
}

// Takes the outcome of one decrypted download into the windows waiting for it. With ok false the
// message is left out, but it no longer holds its windows back, and they still end as a success.
void MessageSendReceiveHttpApi::processGetChatMessagesResultMessage(
    const std::shared_ptr<FileForDeviceExInternal2>& download, const DownloadedMessage& record,
    bool ok) {
    // Every window that holds the message waits for this one download of it.
    QList<quint64> waiting;
    for (auto it = hashGetChatMessagesRequests_.constBegin();
         it != hashGetChatMessagesRequests_.constEnd(); ++it) {
        // Compares the download object itself, not the opaque noted in it: that one names only the
        // window that queued the download, while others may have joined since.
        if (it->params &&
            it->params->pendingRawMessages.value(download->serverMessageId) == download) {
            waiting.append(it.key());
        }
    }
    if (waiting.isEmpty()) {
        // An edit normally has no window waiting, so this case is not worth a log line.
        if (download->downloadMode == OriginEdit) {
            return;
        }
        qCDebug(lcMessagesApi) << objectName() << "processGetChatMessagesResultMessage"
                               << "!hashGetChatMessagesRequests_.contains(msg->"
                                  "getChatMessagesAptiCallOpaueData) (request canceled)";
        return;
    }
    for (const quint64 opaque : qAsConst(waiting)) {
        // Looked up anew each time, because finishing one window emits a signal whose receiver may
        // cancel or add requests.
        const auto it = hashGetChatMessagesRequests_.find(opaque);
        if (it == hashGetChatMessagesRequests_.end()) {
            continue;
        }
        const std::shared_ptr<GetChatMessagesRequestParams> params = it->params;
        if (ok) {
            params->messages.append(std::make_shared<DownloadedMessage>(record));
        }
        params->pendingRawMessages.remove(download->serverMessageId);
        qCDebug(lcMessagesApi) << objectName() << "processGetChatMessagesResultMessage"
                               << "pendingRawMessages.count:"
                               << params->pendingRawMessages.count()
                               << "messagesQueue->canFetchDownloads:"
                               << (messagesQueue_->canFetchDownloads() ? "true" : "false");
        if (params->pendingRawMessages.isEmpty()) {
            finishChatMessagesRequest(opaque, ChatMessagesSuccess);
        }
    }
}

// Used for content that can be read as it is, hence isSecret is false; encrypted history records
// go through a download instead.
GetChatMessagesRawResult::MessageData MessageSendReceiveHttpApi::messageDataOf(
    const GetMessagesResultData& r) {
    GetChatMessagesRawResult::MessageData data;
    data.messageId = r.messageId;
    data.senderHash = r.senderId;
    data.timestamp = r.created;
    data.senderMessageId = r.senderMessageId;
    data.serializedMessageData = r.message;
    data.isSecret = false;
    return data;
}

QDateTime MessageSendReceiveHttpApi::editTimeOf(const GetMessagesResultData& r) {
    // A service gives an unedited message its creation time as its change time: only a later
    // change is an edit.
    if (!r.changed.isValid() || r.changed <= r.created) {
        // Created at 10:00 and changed at 10:00 gives an invalid time, that is "not edited";
        // changed at 10:05 gives 10:05.
        return QDateTime();
    }
    return r.changed;
}

// Returns null when the sender named inside the message does not match the one the server gave, so
// callers must leave such a record out. The chat id is set in both the record and its metaInfo.
std::shared_ptr<DownloadedMessage> MessageSendReceiveHttpApi::getDownloadedMessageFromGetMessagesResultData(
    const std::shared_ptr<GetMessagesResultData>& r) {
    bool senderMatches = true;
    auto record = std::make_shared<DownloadedMessage>(
        createDownloadedMessageFromMessageData(messageDataOf(*r), &senderMatches));
    if (!senderMatches) {
        qCWarning(lcMessagesApi) << objectName() << "getDownloadedMessageFromGetMessagesResultData"
                                 << "sender differs from the server's, message dropped";
        return nullptr;
    }
    record->chatIdOnServer = r->chatId;
    record->metaInfo.chatIdOnServer = r->chatId;
    record->serviceMessageId = r->serviceMessageId;
    record->editTime = editTimeOf(*r);
    return record;
}

std::shared_ptr<FileForDeviceExInternal2>
MessageSendReceiveHttpApi::getPendingDownloadFromGetMessagesResultData(
    const std::shared_ptr<GetMessagesResultData>& r) {
    auto download = std::make_shared<FileForDeviceExInternal2>();
    // The change time is preferred, so an edited message gets another downloadId, and with it
    // another block directory, than its earlier text. A missing or zero change time falls back to
    // the creation time.
    const QDateTime keyTime =
        r->changed.isValid() && r->changed.toMSecsSinceEpoch() != 0 ? r->changed : r->created;
    // Milliseconds times 1000: 1700000000000 becomes 1700000000000000. The same version of a
    // message always gives the same id, which lets a second window find the download already
    // queued.
    download->downloadId = quint64(keyTime.toMSecsSinceEpoch()) * 1000;
    download->serverMessageId = quint64(r->messageId);
    download->serverChatId = quint64(r->chatId);
    // Needs the three ids set just above, as the directory is derived from them.
    download->blockDir = downloadBlockDirectory(download->downloadId, download->serverChatId,
                                                download->serverMessageId);
    // The first 32 bytes of the message; left() gives fewer if the message is shorter.
    download->headerHash = r->message.left(32);
    download->downloadMode = OriginHistory;
    download->senderHash = r->senderId;
    download->senderMessageId = quint64(r->senderMessageId);
    download->downloadUrl = QString::fromUtf8(r->fileUrl);
    download->fileSize = quint64(qint64(r->fileSize));
    for (const GetMessagesResultData::File& file : r->files) {
        // Prepending turns the order round: files a, b, c from the service end up as c, b, a.
        download->fileList.prepend(DownloadFileInfo{file.url, file.size});
    }
    download->time = editTimeOf(*r);
    if (r->created.isValid() && r->created.toMSecsSinceEpoch() > 0) {
        download->created = r->created;
    }
    return download;
}

// Puts the received message on disk as block "1" of the download. A failure is only logged and not
// returned, so the caller goes on as if the block were there.
void MessageSendReceiveHttpApi::writeHeaderBlock(const FileForDeviceExInternal2& download,
                                                 const QByteArray& message) {
    download.initBlocksDir();
    QFile block(download.blockDir + QStringLiteral("/1"));
    // Truncate removes what an earlier, longer file would leave behind the new content. A short
    // write counts as a failure too.
    if (!block.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        block.write(message) != message.size()) {
        qCCritical(lcMessagesApi) << objectName() << "writeHeaderBlock"
                                  << "unable to write block file" << download.blockDir;
    }
}

void MessageSendReceiveHttpApi::requestServiceMessages(
    const QList<ChatServiceMessagesQueryParam>& queries) {
    postMemCall(messageServiceClient_.get(), &MessageServiceClientInterface::requestServiceMessages,
                queries);
}

// Every answer leads to exactly one callbackGetServiceMessagesResult, and nothing is tried again
// here. An authorization error renews the token but is still reported as ChatMessagesFailed, so
// asking again is up to the receiver.
void MessageSendReceiveHttpApi::onGetServiceMessagesResult(
    MessageServiceRequestResult result, const QList<std::shared_ptr<GetMessagesResultData>>& list,
    const QHash<qint64, QByteArray>& serviceMsgReadPtrs) {
    qCDebug(lcMessagesApi) << objectName() << "onGetServiceMessagesResult"
                           << "result: " << int(result) << "resultData.size: " << list.size()
                           << "serviceMsgReadPtrs:" << serviceMsgReadPtrs;
    ChatMessagesApiResult outcome = ChatMessagesFailed;
    QList<std::shared_ptr<DownloadedMessage>> messages;
    if (result == Request::NetworkError) {
        outcome = ChatMessagesNotDelivered;
    } else if (result == Request::AuthorizationError) {
        renewSmapiToken();
    } else if (result == Request::Success) {
        for (const std::shared_ptr<GetMessagesResultData>& r : list) {
            if (!r) {
                continue;
            }
            bool senderMatches = true;
            auto record = std::make_shared<DownloadedMessage>(
                createDownloadedMessageFromMessageData(messageDataOf(*r), &senderMatches));
            if (!senderMatches) {
                qCWarning(lcMessagesApi) << objectName() << "onGetServiceMessagesResult"
                                         << "sender differs from the server's, message dropped";
                // Only this message is dropped; the rest of the answer is still delivered as a
                // success.
                continue;
            }
            record->serviceMessageId = r->serviceMessageId;
            record->chatIdOnServer = r->chatId;
            record->metaInfo.chatIdOnServer = r->chatId;
            messages.append(record);
        }
        outcome = ChatMessagesSuccess;
    }
    // Runs whatever the result was, and before the signal, so the read pointers are passed on even
    // when the messages failed.
    updateServiceMessageReadPointers(serviceMsgReadPtrs);
    emit callbackGetServiceMessagesResult(outcome, messages);
}

}  // namespace ApiV2
}  // namespace CoreApi
