#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <functional>
#include <memory>

#include "core/api/messages/types/messageservicetypes.h"
#include "core/components/corecomponent.h"
#include "core/network/http/analyticsinterface.h"

class QIODevice;

namespace CoreApi {

// The answer of every request of the message service client.
enum class MessageServiceRequestResult : qint32 {
    Success = 0,
    // Time-out or network failure.
    NetworkError = 1,
    // Forbidden, unauthorized or authentication time-out.
    AuthorizationError = 2,
    OtherError = 3,
    // An encrypted message was refused for outdated recipient certificates; the current ones
    // are kept for takeNewCertsBySenderMessageId.
    CertsMismatch = 4,
    Cancelled = 5,
    RemoteHostClosed = 6,
    // A header or file the service failed to give (a 5xx status other than those that turn
    // the request away): asked again, but not at once, as the failure may last a moment.
    ServerError = 7,
};

// Makes the client's argument types known for queued signals and queued calls, by their
// qualified names and by the short names the signatures use.
void registerMessageServiceClientTypes();

namespace ApiV2 {

// The message service as the message transfer layer sees it. Lives on
// MessageServiceClientThread: every operation runs there (the holder invokes them as queued
// calls) and every signal is emitted there.
class MessageServiceClientInterface : public CoreComponent, public AnalyticsInterface {
    Q_OBJECT
public:
    explicit MessageServiceClientInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~MessageServiceClientInterface() override = default;

public slots:
    // Each answers one callbackSendMessageResult with the caller's senderMessageId.
    virtual void sendMessage(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                             const QList<CoreApi::ApiV2::FileInfo>& files,
                             const QByteArray& encryptedData, const QByteArray& publicHeader) = 0;
    virtual void sendServiceMessage(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                                    const QByteArray& data) = 0;
    virtual void sendNonSecretMessage(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                                      const QByteArray& data) = 0;
    // Asks where to upload a block file of size bytes whose SHA-256 is hash; answers
    // callbackPrepareFileUploadDataResult, with empty data unless it succeeded.
    virtual void sendPrepareFileUploadData(qint64 senderMessageId, const QByteArray& hash,
                                           qint64 size) = 0;
    // PUTs the whole device to the prepared upload URL with the prepared headers. The device
    // stays the caller's: open and alive until callbackSendFileResult.
    virtual void beginFileUpload(qint64 senderMessageId, const CoreApi::PrepareFileUploadData& data,
                                 QIODevice* device) = 0;
    // The upload's result follows as Cancelled; an upload not running is left alone.
    virtual void stopFileUpload(qint64 senderMessageId) = 0;
    // Hands over, once, the certificates of a CertsMismatch answer; false leaves certificates
    // as it was.
    virtual bool takeNewCertsBySenderMessageId(qint64 senderMessageId,
                                               QList<QByteArray>& certificates) = 0;
    // GETs url into the file at filePath (truncated first). The file stays in every case,
    // complete or partial. (fileId, resizeNumber) names the download.
    virtual void downloadFile(quint64 fileId, qint8 resizeNumber, const QString& url,
                              const QString& filePath) = 0;
    virtual void downloadHeader(const CoreApi::GetHeaderRequestData& request) = 0;
    virtual void getChatMessages(const CoreApi::GetChatMessagesRequestData& request) = 0;
    // The download's result follows as Cancelled; a download not running is left alone.
    virtual void stopDownload(quint64 fileId, qint8 resizeNumber) = 0;
    virtual void setApiEndpointInfo(const CoreApi::ApiEndpointInfo& endpoint) = 0;
    virtual void setSmapiAccessToken(const QByteArray& token) = 0;
    // At most 25 chats per request; one callbackGetServiceMessagesResult per request.
    virtual void requestServiceMessages(
        const QList<CoreApi::ApiV2::ChatServiceMessagesQueryParam>& queries) = 0;
    // Reads a chat message record in its binary form (as delivered for edits). False leaves
    // *out as it was. Safe on any thread.
    virtual bool getMessageDataFromRawData(
        qint64 chatId, const QByteArray& raw,
        std::shared_ptr<CoreApi::GetMessagesResultData>* out) = 0;

signals:
    // serverMessageId is 0 when the answer has none; created is null when it has none.
    void callbackSendMessageResult(qlonglong senderMessageId,
                                   CoreApi::MessageServiceRequestResult result,
                                   qlonglong serverMessageId, QDateTime created);
    void callbackSendFileResult(qlonglong senderMessageId,
                                CoreApi::MessageServiceRequestResult result);
    void callbackHeaderDownloadResult(qulonglong serverMessageId,
                                      CoreApi::MessageServiceRequestResult result,
                                      QByteArray headerData);
    void callbackPrepareFileUploadDataResult(qlonglong senderMessageId,
                                             CoreApi::MessageServiceRequestResult result,
                                             CoreApi::PrepareFileUploadData data);
    void callbackFileDownloadResult(qulonglong fileId, signed char resizeNumber,
                                    CoreApi::MessageServiceRequestResult result);
    void callbackUploadProgress(qlonglong senderMessageId, qlonglong byteSent,
                                qlonglong bytesTotal);
    // bytesTotal is -1 while the size is unknown.
    void callbackDownloadProgress(qulonglong fileId, signed char resizeNumber, qlonglong byteSent,
                                  qlonglong bytesTotal);
    void callbackGetChatMessagesResult(
        qlonglong opaque, CoreApi::MessageServiceRequestResult result,
        QList<std::shared_ptr<CoreApi::GetMessagesResultData>> resultData);
    // The read pointer of a chat is the greatest service message id it reported, or, when it
    // reported none, the last id the query named.
    void callbackGetServiceMessagesResult(
        CoreApi::MessageServiceRequestResult result,
        QList<std::shared_ptr<CoreApi::GetMessagesResultData>> resultData,
        QHash<qint64, QByteArray> serviceMessageLastReadPointers);
    // Both the endpoint and the access token are set.
    void callbackReady();
    void newSessionTicket(QByteArray replySessionTicket, int sessionTicketLifeTimeHint);
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessageServiceRequestResult)
