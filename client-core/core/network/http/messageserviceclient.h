#pragma once

#include <QHash>
#include <QMap>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>

#include "core/network/http/messageserviceclientinterface.h"

class CoreThread;
class ErrorsReportsApiInterface;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;

namespace Messenger {
class Error;
class SerializedChatMessageData_v2;
namespace smapi {
namespace client {
class SMAPIClient;
}
}  // namespace smapi
}  // namespace Messenger

namespace CoreApi {
namespace ApiV2 {

// The client of the message service: service API requests through one SMAPIClient, turned
// into the interface's results, and block file transfers through a network manager of its own.
// Nothing leaves before both the endpoint and the access token are known; a request that does
// not leave, and every request still in flight when the client stops, is answered OtherError,
// and every transfer still running then is answered Cancelled. Each reply handler takes only
// its own request's reply, so requests of one kind may overlap. Transfers go only to http and
// https URLs. Lives on MessageServiceClientThread.
class MessageServiceClient : public MessageServiceClientInterface {
    Q_OBJECT
public:
    // errorsReportsApi may be null: nothing is reported then.
    MessageServiceClient(const std::shared_ptr<CoreThread>& thread,
                         const std::shared_ptr<ErrorsReportsApiInterface>& errorsReportsApi,
                         const QString& deviceId);
    ~MessageServiceClient() override;

    // Hands failures to the remote error-log hook.
    static void logToFirebase(const QString& function, QNetworkReply* reply);
    static void logToFirebaseWhenError(const QString& function, const Messenger::Error& error);
    static MessageServiceRequestResult resultOf(const Messenger::Error& error);
    // What a report says of a reply body that could not be read: its size and SHA-256, never
    // the bytes, which may carry what the user sent.
    static QString unreadableBody(const Messenger::Error& error);
    // A failure of the way to the service, or the service turning the request away for now,
    // retried once it takes requests again.
    static bool isNetworkFailure(const Messenger::Error& error);
    // An HTTP status by which the service asks to be asked again later (overloaded, rate
    // limited, its gateway without an answer): nothing is wrong with the request itself.
    static bool isTurnedAway(int httpStatus);
    // A 5xx status the service does not turn requests away with: it took the request and
    // failed on it.
    static bool isServerError(int httpStatus);
    // The same for a file transfer's QNetworkReply error; a connection closed mid-upload has a
    // result of its own.
    static bool isTransportFailure(int networkError, bool closedCounts);
    static std::shared_ptr<CoreApi::GetMessagesResultData>
    getMessageDataFromSerializedChatMessageData(
        const Messenger::SerializedChatMessageData_v2& record, qint64 chatId);

    // A transfer that moves no byte for this long ends as a network failure; for transfers
    // started later.
    void setTransferIdleLimit(int milliseconds);

public slots:
    void sendMessage(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                     const QList<CoreApi::ApiV2::FileInfo>& files, const QByteArray& encryptedData,
                     const QByteArray& publicHeader) override;
    void sendServiceMessage(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                            const QByteArray& data) override;
    void sendNonSecretMessage(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                              const QByteArray& data) override;
    void sendPrepareFileUploadData(qint64 senderMessageId, const QByteArray& hash,
                                   qint64 size) override;
    void beginFileUpload(qint64 senderMessageId, const CoreApi::PrepareFileUploadData& data,
                         QIODevice* device) override;
    void stopFileUpload(qint64 senderMessageId) override;
    bool takeNewCertsBySenderMessageId(qint64 senderMessageId,
                                       QList<QByteArray>& certificates) override;
    void downloadFile(quint64 fileId, qint8 resizeNumber, const QString& url,
                      const QString& filePath) override;
    void downloadHeader(const CoreApi::GetHeaderRequestData& request) override;
    void getChatMessages(const CoreApi::GetChatMessagesRequestData& request) override;
    void stopDownload(quint64 fileId, qint8 resizeNumber) override;
    void setApiEndpointInfo(const CoreApi::ApiEndpointInfo& endpoint) override;
    void setSmapiAccessToken(const QByteArray& token) override;
    void requestServiceMessages(
        const QList<CoreApi::ApiV2::ChatServiceMessagesQueryParam>& queries) override;
    bool getMessageDataFromRawData(qint64 chatId, const QByteArray& raw,
                                   std::shared_ptr<CoreApi::GetMessagesResultData>* out) override;
    // Also reached through AnalyticsInterface from any thread.
    void sendEvent(const QByteArray& json, std::function<void()> done) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    struct PendingRequest {
        // Context of the reply handler's connection; deleting it ends the connection.
        QObject* receiver = nullptr;
        // The answer of a request that ends without a reply.
        std::function<void()> abandon;
    };

    // One download and where its bytes go. reply is null once the result is out.
    struct Download {
        QNetworkReply* reply = nullptr;
        QFile* file = nullptr;
        // Empty while every byte reached the file.
        QString fileError;
        qint64 written = 0;
    };
    using DownloadKey = QPair<quint64, qint8>;

    bool isReady() const;
    // Connects handler to replySignal for the one request that send makes, then sends it.
    // When nothing was sent, abandon runs at once.
    template <class Response>
    void sendBound(void (Messenger::smapi::client::SMAPIClient::*replySignal)(qint64,
                                                                              Messenger::Error,
                                                                              const Response&),
                   const std::function<qint64()>& send,
                   std::function<void(const Messenger::Error&, const Response&)> handler,
                   std::function<void()> abandon);
    void answerSendMessageNow(qint64 senderMessageId);
    void postMessageNow(qint64 senderMessageId, const CoreApi::ApiV2::FileInfo& info,
                        const QList<CoreApi::ApiV2::FileInfo>& files,
                        const QByteArray& encryptedData, const QByteArray& publicHeader);
    // The post on the wire ended: the next waiting one goes, or, after a failure, each waiting
    // one is answered Cancelled (never sent), so that none overtakes the failed one.
    void messagePostDone(MessageServiceRequestResult result);
    void configureServiceApiClient();
    void reportUploadError(const QString& text, const QByteArray& senderHash,
                           qulonglong senderMessageId, qint64 chatId);
    // 1 to 3 for an error that is no success of the fetching operations; 3 is reported with
    // the operation's texts and detail.
    MessageServiceRequestResult fetchFailureOf(const Messenger::Error& error,
                                               const QString& operation, const QString& detail);

    // Ends the transfer once no byte moved for the idle limit: neither a server that stopped
    // nor a connection the network dropped without a word ever ends it.
    void watchIdleTransfer(QNetworkReply* reply);
    void handleUploadReplyResult(QNetworkReply* reply, qint64 senderMessageId);
    // reply is null for an upload refused before any request.
    void finishUpload(qint64 senderMessageId, int networkError, QNetworkReply* reply);
    // Logs what needs logging of a finished upload; reply may be null.
    MessageServiceRequestResult uploadResult(int networkError, QNetworkReply* reply);
    void handleDownloadReplyResult(const std::shared_ptr<Download>& download, quint64 fileId,
                                   qint8 resizeNumber);
    void writeDownloaded(Download& download);
    // fileError is empty unless the file could not be opened or written.
    void finishDownload(quint64 fileId, qint8 resizeNumber, int networkError,
                        const QString& fileError);

    QNetworkAccessManager* fileNetworkManager_ = nullptr;
    Messenger::smapi::client::SMAPIClient* smapiClient_ = nullptr;
    QHash<qint64, QList<QByteArray>> newCertsBySenderMessageId_;
    // The core owns it. This client goes later, on its own thread: holding it would take the
    // reports, their request storage and the front-end connection down there, while the core
    // destroys the container under them.
    std::weak_ptr<ErrorsReportsApiInterface> errorsReportsApi_;
    // Kept; no operation reads it.
    QString deviceId_;
    bool endpointInfoSet_ = false;
    bool accessTokenSet_ = false;
    // Posts of messages go one at a time, in the order asked, so that the service numbers them
    // in that order while the caller has several on their way.
    struct WaitingPost {
        qint64 senderMessageId = 0;
        std::function<void()> post;
    };
    QList<WaitingPost> waitingPosts_;
    bool messagePostOut_ = false;
    // Given again to the service API client that each initialisation makes.
    QByteArray endpointUrl_;
    QByteArray accessToken_;
    // By request id, so that a stop answers them in the order they were made.
    QMap<qint64, PendingRequest> requestsInFlight_;
    // Running transfers, until their result is emitted.
    QHash<qint64, QNetworkReply*> uploads_;
    QHash<DownloadKey, std::shared_ptr<Download>> downloads_;
    int transferIdleLimitMs_ = 30000;
};

}  // namespace ApiV2
}  // namespace CoreApi
