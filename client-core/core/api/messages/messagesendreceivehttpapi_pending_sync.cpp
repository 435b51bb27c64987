// Empty bodies of the read-pointer, chat-change and auxiliary-request side, so that the class
// links meanwhile.
#include "core/api/messages/messagesendreceivehttpapi.h"

namespace CoreApi {
namespace ApiV2 {

// Holds definitions for read pointers, chat changes, previews and deletions that return without
// sending, storing or emitting anything. The calls and the handlers of their results are both
// here, so no opaque number is handed out and none is looked up. No member is read or changed,
// which makes the order of calls irrelevant. The one method with a result returns a constant.
void MessageSendReceiveHttpApi::requestPreviewForUrl(quint64, const QByteArray&, quint32) {}
void MessageSendReceiveHttpApi::requestIV(quint64, const QByteArray&, const QByteArray&) {}
// The result is 0 for any argument, and no request is started, so no answer will arrive under that
// number.
quint64 MessageSendReceiveHttpApi::requestMiniBubbleInfo(const QByteArray&) {
    return 0;
}
void MessageSendReceiveHttpApi::getChatUnreadMessageCount(qint64) {}
void MessageSendReceiveHttpApi::updateChatLastReadPtr(quint64, qint64) {}
void MessageSendReceiveHttpApi::getModifiedChatsInfoV2(const QDateTime&) {}
void MessageSendReceiveHttpApi::setModifiedChatsInfoTimestamp(const QDateTime&) {}
void MessageSendReceiveHttpApi::updateModifiedChatsInfoTimestamp(const QDateTime&) {}
void MessageSendReceiveHttpApi::updateServiceMessageReadPointers(const QHash<qint64, QByteArray>&) {}
// Neither the list nor the flag is kept, so sheduleSendDeleteMessages has nothing to pick up from
// this call.
void MessageSendReceiveHttpApi::requestDeleteMessages(const QList<DeletedMessage>&, bool) {}

void MessageSendReceiveHttpApi::fetchReadPointersFromCache() {}
void MessageSendReceiveHttpApi::fetchServiceMessagesReadPointersFromCache() {}
void MessageSendReceiveHttpApi::sheduleSendDeleteMessages() {}
void MessageSendReceiveHttpApi::onGetChatUnreadMessageCountResult(qulonglong, qulonglong,
                                                                  qlonglong) {}
void MessageSendReceiveHttpApi::onUpdateChatLastReadPtrResult(qulonglong, qulonglong) {}
// The list is optional so that an answer without data can be told from an answer with an empty
// list; here both are dropped.
void MessageSendReceiveHttpApi::onGetModifiedChatsInfoV4Result(
    qulonglong, qulonglong,
    const std::experimental::optional<QList<Messenger::ChatUserInfoData>>&) {}
void MessageSendReceiveHttpApi::onGetModifiedChatsInfoV6Result(
    qulonglong, qulonglong, const QList<ModifiedChatsInfoV6Item>&) {}
// The chat ids are taken by const reference and not copied, so nothing of them outlives the call.
void MessageSendReceiveHttpApi::onCallbackGetChatsWithUnreadServiceMessageForDeviceResult(
    qulonglong, qulonglong, const QList<qint64>&) {}
void MessageSendReceiveHttpApi::onCallbacketSetChatsLastReadServiceMessageForDevice(qulonglong,
                                                                                   qulonglong) {}
void MessageSendReceiveHttpApi::onCallbackRequestPreviewForUrlResult(qulonglong, qulonglong,
                                                                     const QByteArray&) {}
void MessageSendReceiveHttpApi::onCallbackRequestIVResult(qulonglong, qulonglong, int,
                                                          const QByteArray&) {}
void MessageSendReceiveHttpApi::onCallbackGetChatInfoByChatUrlResult(qulonglong, qulonglong,
                                                                     const QByteArray&,
                                                                     const QByteArray&,
                                                                     const QByteArray&) {}
void MessageSendReceiveHttpApi::on_requestDeleteMessagesResult(qulonglong, qulonglong) {}
void MessageSendReceiveHttpApi::onGetContentCertResult(qulonglong, qulonglong,
                                                       const QByteArray&) {}

}  // namespace ApiV2
}  // namespace CoreApi
