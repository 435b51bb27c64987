#pragma once

#include <QList>
#include <QMutex>

#include "smapi/getchatmessagesbyoffsetresponsedata.h"
#include "smapi/getchatservicemessagesitemdata.h"
#include "smapi/getchatservicemessagesresponsedata.h"
#include "smapi/getencryptheaderresponsedata.h"
#include "smapi/postamplitudestatisticseventdata.h"
#include "smapi/postamplitudestatisticseventdataresponse.h"
#include "smapi/postchatmessagedata.h"
#include "smapi/postchatmessageresponsedata.h"
#include "smapi/postchatservicemessagedata.h"
#include "smapi/postchatservicemessageresponsedata.h"
#include "smapi/postencryptedchatmessagedata.h"
#include "smapi/postencryptedchatmessageresponsedata.h"
#include "smapi/postpreparefileuploaddata.h"
#include "smapi/postpreparefileuploadresponsedata.h"
#include "smapi/smapiclientbase.h"

namespace Messenger {
namespace smapi {
namespace client {

// The typed service API client: one operation per endpoint of the message service, each
// returning its request id at once (0: nothing was sent and no signal follows), and one
// signal per reply type carrying the same id.
class SMAPIClient : public SMAPIClientBase {
    Q_OBJECT
public:
    explicit SMAPIClient(QNetworkAccessManager* manager = nullptr, QObject* parent = nullptr);
    ~SMAPIClient() override;

    RequestId postEncryptedChatMessage(const Messenger::PostEncryptedChatMessageData_v3& request);
    RequestId postChatServiceMessage(const Messenger::PostChatServiceMessageData_v2& request);
    RequestId postChatMessage(const Messenger::PostChatMessageData_v3& request);
    RequestId postPrepareFileUpload(const Messenger::PostPrepareFileUploadData_v1& request);
    RequestId postAmplitudeStatisticsEvent(
        const Messenger::PostAmplitudeStatisticsEventData_v1& request);
    // The hash goes into the path in lower-case hexadecimal.
    RequestId getEncryptHeader(qint64 chatId, const QByteArray& hash);
    // Count precedes offset in the path.
    RequestId getChatMessagesByOffset(const qint64& chatId, const qint64& fromMessageId, int offset,
                                      unsigned count, const qint64& horizon);
    // The items go into the path as JSON stream text, whatever the serializer type.
    RequestId getChatServiceMessages(
        const QList<Messenger::GetChatServiceMessagesItemData_v1>& items, unsigned count);

signals:
    void postChatMessageResponse(RequestId requestId, Messenger::Error error,
                                 const Messenger::PostChatMessageResponseData& response);
    void postChatServiceMessageResponse(
        RequestId requestId, Messenger::Error error,
        const Messenger::PostChatServiceMessageResponseData& response);
    void postEncryptedChatMessageResponse(
        RequestId requestId, Messenger::Error error,
        const Messenger::PostEncryptedChatMessageResponseData& response);
    void getEncryptHeaderResponse(RequestId requestId, Messenger::Error error,
                                  const Messenger::GetEncryptHeaderResponseData& response);
    void getChatMessagesByOffsetResponse(
        RequestId requestId, Messenger::Error error,
        const Messenger::GetChatMessagesByOffsetResponseData& response);
    void getChatServiceMessagesResponse(
        RequestId requestId, Messenger::Error error,
        const Messenger::GetChatServiceMessagesResponseData& response);
    void postPrepareFileUploadResponse(
        RequestId requestId, Messenger::Error error,
        const Messenger::PostPrepareFileUploadResponseData& response);
    void postAmplitudeStatisticsEventResponse(
        RequestId requestId, Messenger::Error error,
        const Messenger::PostAmplitudeStatisticsEventDataResponse& response);

private:
    // Held while the constructor registers the records' field tables; nothing else takes it.
    static QMutex mutex_;
};

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
