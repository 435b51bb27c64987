// Empty bodies of the receiving and history side, so that the class links meanwhile.
#include "core/api/messages/messagesendreceivehttpapi.h"

namespace CoreApi {
namespace ApiV2 {

// Stands in for the incoming side of the class with definitions that return at once. Requests,
// cancellations and result handlers leave their arguments unread, start no transfer and emit no
// signal, so a caller gets no answer through them. State changes in one place, where setECKeys
// fills ecKeys_. The two methods that return a value give a fixed one: false or an empty hash.
void MessageSendReceiveHttpApi::requestStopDownloadOperation(quint64, qint8, quint64) {}
void MessageSendReceiveHttpApi::requestReceiveFullMessage(const MessageMetaInfo&) {}
// Replaces the whole key set instead of merging into it: keys held before and absent from the new
// hash are gone afterwards.
void MessageSendReceiveHttpApi::setECKeys(const QHash<QByteArray, QByteArray>& keys) {
    ecKeys_ = keys;
}
void MessageSendReceiveHttpApi::cancelAllChatMessagesRequests() {}
void MessageSendReceiveHttpApi::cancelChatMessagesRequest(quint64) {}
void MessageSendReceiveHttpApi::getChatMessages(std::shared_ptr<GetChatMessagesRequestParams>&) {}
void MessageSendReceiveHttpApi::requestServiceMessages(
    const QList<ChatServiceMessagesQueryParam>&) {}
void MessageSendReceiveHttpApi::processMessageEditedRawData(qint64, const QByteArray&) {}
// False tells the caller that nothing was decrypted; the output argument keeps whatever it held
// before the call.
bool MessageSendReceiveHttpApi::processPushMessage(const QByteArray&, PushMessageDecrypted&) {
    return false;
}

void MessageSendReceiveHttpApi::onChatMessageNotification(
    qlonglong, const GetChatMessagesRawResult::MessageData&) {}
void MessageSendReceiveHttpApi::onHeaderDownloadResult(qulonglong,
                                                       CoreApi::MessageServiceRequestResult,
                                                       const QByteArray&) {}
void MessageSendReceiveHttpApi::onMessageDownloadResult(qulonglong, signed char,
                                                        CoreApi::MessageServiceRequestResult) {}
void MessageSendReceiveHttpApi::onDownloadProgress(qulonglong, signed char, qlonglong,
                                                   qlonglong) {}
void MessageSendReceiveHttpApi::onProcessDownloadedMessageResult(
    std::shared_ptr<FileForDeviceExInternal2>, ParseResult, const MessageDownloadAttributes&,
    const QString&) {}
// Both modified-chats result handlers call this last, after queueing encrypted last messages and
// emitting callbackModifiedChatsInfo.
void MessageSendReceiveHttpApi::fetchDownloads() {}
// Returns a new empty hash by value, so changing the result does not touch ecKeys_.
QHash<QByteArray, QByteArray> MessageSendReceiveHttpApi::getECKeys() {
    return {};
}
void MessageSendReceiveHttpApi::fetchGetChatMessages() {}
void MessageSendReceiveHttpApi::onGetChatMessagesTimeout() {}
void MessageSendReceiveHttpApi::onGetChatMessagesResult(
    qlonglong, CoreApi::MessageServiceRequestResult,
    const QList<std::shared_ptr<CoreApi::GetMessagesResultData>>&) {}
void MessageSendReceiveHttpApi::onGetServiceMessagesResult(
    CoreApi::MessageServiceRequestResult,
    const QList<std::shared_ptr<CoreApi::GetMessagesResultData>>&,
    const QHash<qint64, QByteArray>&) {}

}  // namespace ApiV2
}  // namespace CoreApi
