#include <QDateTime>
#include <algorithm>

#include "core/network/http/messageserviceclient.h"
#include "core/network/http/messageserviceclient_p.h"
#include "serialization/qdatastreamdeserializer.h"
#include "serialization/serializedchatmessagedata.h"
#include "smapi/types/uuid.h"

namespace CoreApi {
namespace ApiV2 {

namespace {

using Messenger::smapi::client::SMAPIClient;

// Service messages are asked for at most this many chats per request.
constexpr int kServiceMessagesBatch = 25;

Messenger::Uuid uuidOf(const QString& text) {
    return Messenger::Uuid(text.toLatin1());
}

}  // namespace

MessageServiceRequestResult MessageServiceClient::fetchFailureOf(const Messenger::Error& error,
                                                                 const QString& operation,
                                                                 const QString& detail) {
    if (isNetworkFailure(error)) {
        return MessageServiceRequestResult::NetworkError;
    }
    if (error == Messenger::HttpError::Forbidden || error == Messenger::HttpError::Unauthorized ||
        error == Messenger::HttpError::AuthenticationTimeout) {
        return MessageServiceRequestResult::AuthorizationError;
    }
    if (error == Messenger::CommonError::SerializeError) {
        reportUploadError(
            operation + QStringLiteral(" serialize error data: ") + unreadableBody(error),
            QByteArray(), 0, 0);
    } else {
        reportUploadError(operation + QStringLiteral(" error string: ") +
                              QString::fromUtf8(error.errorString()) + detail,
                          QByteArray(), 0, 0);
    }
    return MessageServiceRequestResult::OtherError;
}

// ---- Encrypted headers -----------------------------------------------------------------------

void MessageServiceClient::downloadHeader(const GetHeaderRequestData& request) {
    if (!isReady()) {
        qCDebug(lcMessageServiceClient).noquote() << objectName() << "downloadHeader"
                                                  << "not ready";
        emit callbackHeaderDownloadResult(request.serverMessageId,
                                          MessageServiceRequestResult::OtherError, QByteArray());
        return;
    }
    sendBound<Messenger::GetEncryptHeaderResponseData>(
        &SMAPIClient::getEncryptHeaderResponse,
        [this, &request]() { return smapiClient_->getEncryptHeader(request.chatId, request.hash); },
        [this, request](const Messenger::Error& error,
                        const Messenger::GetEncryptHeaderResponseData& reply) {
            qCDebug(lcMessageServiceClient).noquote()
                << objectName() << "downloadHeader getEncryptHeaderResponse" << error.errorString();
            // A header that came is the answer, whatever else the reply says.
            if (reply.encryptHeader.value) {
                emit callbackHeaderDownloadResult(request.serverMessageId,
                                                  MessageServiceRequestResult::Success,
                                                  *reply.encryptHeader.value);
            } else {
                MessageServiceRequestResult result = fetchFailureOf(
                    error, QStringLiteral("downloadHeader"),
                    QStringLiteral("header hash : ") + QString::fromLatin1(request.hash));
                if (result == MessageServiceRequestResult::OtherError &&
                    error.category() == Messenger::Error::HTTPError &&
                    isServerError(error.code())) {
                    result = MessageServiceRequestResult::ServerError;
                }
                emit callbackHeaderDownloadResult(request.serverMessageId, result, QByteArray());
            }
            logToFirebaseWhenError(QStringLiteral("downloadHeader"), error);
        },
        [this, request]() {
            emit callbackHeaderDownloadResult(
                request.serverMessageId, MessageServiceRequestResult::OtherError, QByteArray());
        });
}

// ---- Chat history ----------------------------------------------------------------------------

void MessageServiceClient::getChatMessages(const GetChatMessagesRequestData& request) {
    qCDebug(lcMessageServiceClient).noquote()
        << objectName() << "getChatMessages"
        << "chatId:" << request.chatId << "fromMessageId:" << request.fromMessageId
        << "offset:" << request.offset << "count:" << request.count
        << "firstMessageId:" << request.firstMessageId << "opaque:" << request.opaque;
    if (!isReady()) {
        emit callbackGetChatMessagesResult(request.opaque, MessageServiceRequestResult::OtherError,
                                           {});
        return;
    }
    sendBound<Messenger::GetChatMessagesByOffsetResponseData>(
        &SMAPIClient::getChatMessagesByOffsetResponse,
        [this, &request]() {
            return smapiClient_->getChatMessagesByOffset(
                request.chatId, request.fromMessageId, request.offset,
                static_cast<unsigned>(request.count), qint64(request.firstMessageId));
        },
        [this, request](const Messenger::Error& error,
                        const Messenger::GetChatMessagesByOffsetResponseData& reply) {
            qCDebug(lcMessageServiceClient).noquote()
                << objectName() << "getChatMessages getChatMessagesByOffsetResponse "
                << error.errorString();
            const MessageServiceRequestResult result =
                error == Messenger::CommonError::Success
                    ? MessageServiceRequestResult::Success
                    : fetchFailureOf(error, QStringLiteral("getChatMessages"),
                                     QStringLiteral("chat id: ") + QString::number(request.chatId));
            logToFirebaseWhenError(QStringLiteral("getChatMessages"), error);
            QList<std::shared_ptr<GetMessagesResultData>> messages;
            if (reply.serializedMessages.value) {
                for (const Messenger::SerializedChatMessageData_v2& record :
                     *reply.serializedMessages.value) {
                    messages.append(
                        getMessageDataFromSerializedChatMessageData(record, request.chatId));
                }
            }
            emit callbackGetChatMessagesResult(request.opaque, result, messages);
        },
        [this, request]() {
            emit callbackGetChatMessagesResult(request.opaque,
                                               MessageServiceRequestResult::OtherError, {});
        });
}

std::shared_ptr<GetMessagesResultData>
MessageServiceClient::getMessageDataFromSerializedChatMessageData(
    const Messenger::SerializedChatMessageData_v2& record, qint64 chatId) {
    auto data = std::make_shared<GetMessagesResultData>();
    data->chatId = chatId;
    data->messageId = record.messageId;
    data->senderMessageId = record.senderMessageId;
    data->senderId = record.senderId;
    data->created = QDateTime::fromMSecsSinceEpoch(record.created);
    data->message = record.message;
    data->encrypted = record.encrypted;
    data->changed = QDateTime::fromMSecsSinceEpoch(record.changed);
    if (record.fileList.value && !record.fileList.value->isEmpty()) {
        const QList<Messenger::FileData_v1>& files = *record.fileList.value;
        data->fileUrl = files.first().url;
        data->fileSize = static_cast<qint32>(static_cast<quint32>(files.first().size.value));
        for (const Messenger::FileData_v1& file : files) {
            data->files.append(GetMessagesResultData::File{file.url, file.size});
        }
    }
    return data;
}

bool MessageServiceClient::getMessageDataFromRawData(qint64 chatId, const QByteArray& raw,
                                                     std::shared_ptr<GetMessagesResultData>* out) {
    Messenger::QDataStreamDeserializer reader;
    Messenger::SerializedChatMessageData_v2 record;
    if (!reader.initialize(reinterpret_cast<const unsigned char*>(raw.constData()),
                           static_cast<unsigned long>(raw.size())) ||
        !record.deserialize(&reader, nullptr) || reader.isError()) {
        return false;
    }
    *out = getMessageDataFromSerializedChatMessageData(record, chatId);
    return true;
}

// ---- Service messages ------------------------------------------------------------------------

void MessageServiceClient::requestServiceMessages(
    const QList<ChatServiceMessagesQueryParam>& queries) {
    qCDebug(lcMessageServiceClient).noquote() << objectName() << "requestServiceMessages"
                                              << "serviceMessagesQueryList.size:" << queries.size();
    for (int first = 0; first < queries.size(); first += kServiceMessagesBatch) {
        if (!isReady()) {
            emit callbackGetServiceMessagesResult(MessageServiceRequestResult::OtherError, {}, {});
            continue;
        }
        QList<Messenger::GetChatServiceMessagesItemData_v1> items;
        for (const ChatServiceMessagesQueryParam& query :
             queries.mid(first, kServiceMessagesBatch)) {
            Messenger::GetChatServiceMessagesItemData_v1 item;
            item.chatId = query.chatId;
            item.fromMessageId =
                std::max(uuidOf(query.lastServiceMessageId), uuidOf(query.firstServiceMessageId));
            items.append(item);
        }
        sendBound<Messenger::GetChatServiceMessagesResponseData>(
            &SMAPIClient::getChatServiceMessagesResponse,
            [this, &items]() { return smapiClient_->getChatServiceMessages(items, 0); },
            [this, queries](const Messenger::Error& error,
                            const Messenger::GetChatServiceMessagesResponseData& reply) {
                qCDebug(lcMessageServiceClient).noquote()
                    << objectName() << "requestServiceMessages getChatServiceMessagesResponse:"
                    << error.errorString();
                const MessageServiceRequestResult result =
                    error == Messenger::CommonError::Success
                        ? MessageServiceRequestResult::Success
                        : fetchFailureOf(error, QStringLiteral("requestServiceMessages"),
                                         QString());
                logToFirebaseWhenError(QStringLiteral("requestServiceMessages"), error);

                QList<std::shared_ptr<GetMessagesResultData>> messages;
                QHash<qint64, QByteArray> readPointers;
                if (reply.messagesByChat.value) {
                    const auto& chats = *reply.messagesByChat.value;
                    qCDebug(lcMessageServiceClient).noquote()
                        << objectName()
                        << "requestServiceMessages responce chats: " << chats.size();
                    for (const Messenger::SerializedChatServiceMessagesByChatData_v1& chat :
                         chats) {
                        const qint64 chatId = chat.chatId;
                        qCDebug(lcMessageServiceClient).noquote()
                            << objectName()
                            << "requestServiceMessages responce  chat id: " << chatId
                            << "messages: " << chat.messages->size();
                        if (chat.messages->isEmpty()) {
                            // Nothing new: the chat has read what the query started from.
                            const auto query =
                                std::find_if(queries.begin(), queries.end(),
                                             [chatId](const ChatServiceMessagesQueryParam& q) {
                                                 return q.chatId == chatId;
                                             });
                            if (query == queries.end()) {
                                continue;
                            }
                            if (!query->lastServiceMessageId.isEmpty()) {
                                readPointers.insert(chatId, query->lastServiceMessageId.toLatin1());
                            } else if (!query->firstServiceMessageId.isEmpty()) {
                                readPointers.insert(chatId,
                                                    query->firstServiceMessageId.toLatin1());
                            }
                            continue;
                        }
                        for (const Messenger::SerializedChatServiceMessageData_v1& message :
                             *chat.messages) {
                            auto data = std::make_shared<GetMessagesResultData>();
                            data->chatId = chatId;
                            data->messageId = message.textMessageId;
                            data->senderMessageId = message.senderMessageId;
                            data->senderId = message.senderId;
                            data->created = QDateTime::fromMSecsSinceEpoch(message.created);
                            data->message = message.message;
                            data->serviceMessageId =
                                QString::fromLatin1(message.messageId->toString());
                            data->encrypted = message.encrypted;
                            messages.append(data);
                            const QByteArray id = data->serviceMessageId.toLatin1();
                            const auto held = readPointers.constFind(chatId);
                            if (held == readPointers.constEnd() || id > *held) {
                                readPointers.insert(chatId, id);
                            }
                        }
                    }
                }
                emit callbackGetServiceMessagesResult(result, messages, readPointers);
            },
            [this]() {
                emit callbackGetServiceMessagesResult(MessageServiceRequestResult::OtherError, {},
                                                      {});
            });
    }
}

}  // namespace ApiV2
}  // namespace CoreApi
