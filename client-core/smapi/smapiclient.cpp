#include "smapiclient.h"

#include <QMutexLocker>

#include "serialization/jsonstreamserializer.h"
#include "smapi/getchatmessagesbyoffsetdata.h"
#include "smapi/getchatservicemessagesdata.h"
#include "smapi/getencryptheaderdata.h"

namespace Messenger {
namespace smapi {
namespace client {

QMutex SMAPIClient::mutex_;

namespace {

template <class T>
void registerRecord() {
    T record;
}

template <class T>
void registerSignalType(const char* name) {
    qRegisterMetaType<T>(name);
}

}  // namespace

SMAPIClient::SMAPIClient(QNetworkAccessManager* manager, QObject* parent)
    : SMAPIClientBase(manager, parent) {
    {
        QMutexLocker locker(&mutex_);
        registerRecord<PostChatMessageData_v3>();
        registerRecord<PostChatMessageResponseData_v2>();
        registerRecord<PostChatServiceMessageData_v2>();
        registerRecord<PostChatServiceMessageResponseData_v1>();
        registerRecord<PostEncryptedChatMessageData_v3>();
        registerRecord<PostEncryptedChatMessageResponseData_v2>();
        registerRecord<GetEncryptHeaderResponseData_v1>();
        registerRecord<GetChatMessagesByOffsetData_v1>();
        registerRecord<GetChatMessagesByOffsetResponseData_v1>();
        registerRecord<GetChatServiceMessagesItemData_v1>();
        registerRecord<GetChatServiceMessagesData_v1>();
        registerRecord<GetChatServiceMessagesResponseData_v1>();
        registerRecord<PostPrepareFileUploadData_v1>();
        registerRecord<PostPrepareFileUploadResponseData_v1>();
        registerRecord<PostAmplitudeStatisticsEventData_v1>();
        registerRecord<PostAmplitudeStatisticsEventDataResponse_v1>();
        registerRecord<GetEncryptHeaderData_v1>();
        registerRecord<GetEncryptHeaderResponseData_v1>();
    }
    // The signals name the replies by their unversioned names.
    registerSignalType<PostChatMessageResponseData>("Messenger::PostChatMessageResponseData");
    registerSignalType<PostChatServiceMessageResponseData>(
        "Messenger::PostChatServiceMessageResponseData");
    registerSignalType<PostEncryptedChatMessageResponseData>(
        "Messenger::PostEncryptedChatMessageResponseData");
    registerSignalType<GetEncryptHeaderResponseData>("Messenger::GetEncryptHeaderResponseData");
    registerSignalType<GetChatMessagesByOffsetResponseData>(
        "Messenger::GetChatMessagesByOffsetResponseData");
    registerSignalType<GetChatServiceMessagesResponseData>(
        "Messenger::GetChatServiceMessagesResponseData");
    registerSignalType<PostPrepareFileUploadResponseData>(
        "Messenger::PostPrepareFileUploadResponseData");
    registerSignalType<PostAmplitudeStatisticsEventDataResponse>(
        "Messenger::PostAmplitudeStatisticsEventDataResponse");
}

SMAPIClient::~SMAPIClient() = default;

SMAPIClient::RequestId SMAPIClient::postEncryptedChatMessage(
    const PostEncryptedChatMessageData_v3& request) {
    return postCommand("/encrypted_chat_message_v2", request,
                       &SMAPIClient::postEncryptedChatMessageResponse);
}

SMAPIClient::RequestId SMAPIClient::postChatServiceMessage(
    const PostChatServiceMessageData_v2& request) {
    return postCommand("/chat_service_message", request,
                       &SMAPIClient::postChatServiceMessageResponse);
}

SMAPIClient::RequestId SMAPIClient::postChatMessage(const PostChatMessageData_v3& request) {
    return postCommand("/chat_message_v2", request, &SMAPIClient::postChatMessageResponse);
}

SMAPIClient::RequestId SMAPIClient::postPrepareFileUpload(
    const PostPrepareFileUploadData_v1& request) {
    return postCommand("/prepare_file_upload", request,
                       &SMAPIClient::postPrepareFileUploadResponse);
}

SMAPIClient::RequestId SMAPIClient::postAmplitudeStatisticsEvent(
    const PostAmplitudeStatisticsEventData_v1& request) {
    return postCommand("/amplitude_statistics_event", request,
                       &SMAPIClient::postAmplitudeStatisticsEventResponse);
}

SMAPIClient::RequestId SMAPIClient::getEncryptHeader(qint64 chatId, const QByteArray& hash) {
    QByteArray path("/encrypted_header/");
    path += QByteArray::number(chatId);
    path += '/';
    path += hash.toHex();
    return getCommand(path.constData(), &SMAPIClient::getEncryptHeaderResponse);
}

SMAPIClient::RequestId SMAPIClient::getChatMessagesByOffset(const qint64& chatId,
                                                            const qint64& fromMessageId, int offset,
                                                            unsigned count, const qint64& horizon) {
    QByteArray path("/chat_messages_by_offset/");
    path += QByteArray::number(chatId);
    path += '/';
    path += QByteArray::number(fromMessageId);
    path += '/';
    path += QByteArray::number(count);
    path += '/';
    path += QByteArray::number(offset);
    path += '/';
    path += QByteArray::number(horizon);
    return getCommand(path.constData(), &SMAPIClient::getChatMessagesByOffsetResponse);
}

SMAPIClient::RequestId SMAPIClient::getChatServiceMessages(
    const QList<GetChatServiceMessagesItemData_v1>& items, unsigned count) {
    JsonStreamSerializer serializer;
    if (!serializer.initialize() || !serialize_wrapper(&serializer, nullptr, items)) {
        return 0;
    }
    // Left as it is: the engine's URL parsing encodes what a path does not allow.
    QByteArray path("/chat_service_messages/");
    path.append(reinterpret_cast<const char*>(serializer.data()),
                static_cast<int>(serializer.size()));
    path += '/';
    path += QByteArray::number(count);
    return getCommand(path.constData(), &SMAPIClient::getChatServiceMessagesResponse);
}

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
