#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/parseresult.h"
#include "core/network/getchatmessagesrawresult.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "core/network/http/messageserviceclientinterface.h"
#include "serialization/chatuserinfodata.h"

#include <experimental/optional>

class CoreThread;
class ErrorsReportsApiInterface;
class FrontendConnectionInterface;
class LocalCachedRequestsStorageInterface;
class QTimer;
class ServiceInfoApiInterface;
struct x509_st;

namespace CoreApi {
class AccountModelInternalInterface;
class CoreStateGeneratedInterface;
class FileSystemInterface;
class LocalCachedCertificatesStorageInterface;
class PlatformInterface;
class StateDispatcherInterface;

namespace ApiV2 {

class MessageDecryptorTask;
class MessageEncryptorTask;
class QueueManager;
struct FileForDeviceExInternal2;
struct PendingUpload;

// The message transfer layer: queues, encrypts, uploads, downloads and decrypts messages and
// keeps read pointers, deletions and chat changes in step with the servers. Lives on
// CoreExecutionThread; its handlers are plain member functions connected by function pointer.
class MessageSendReceiveHttpApi : public MessageSendReceiverApiInterface {
public:
    using X509Ptr = std::shared_ptr<x509_st>;

    MessageSendReceiveHttpApi(
        const std::shared_ptr<CoreThread>& coreExecutionThread,
        const std::shared_ptr<CoreThread>& cryptoServiceThread,
        const std::shared_ptr<CoreThread>& messageServiceClientThread,
        const std::shared_ptr<CoreApi::PlatformInterface>& platform,
        const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
        const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
        const std::shared_ptr<LocalCachedRequestsStorageInterface>& requestsStorage,
        const std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface>&
            certificatesStorage,
        const std::shared_ptr<CoreApi::FileSystemInterface>& fileSystem,
        const std::shared_ptr<ServiceInfoApiInterface>& serviceInfoApi,
        const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
        const std::shared_ptr<CoreApi::ApiV2::MessageServiceClientInterface>& messageServiceClient,
        const QHash<QByteArray, QByteArray>& initialEcKeys,
        const std::shared_ptr<ErrorsReportsApiInterface>& errorsReportsApi);
    ~MessageSendReceiveHttpApi() override;

    // The interval of the last retry hold in milliseconds; -1 without a retry timer.
    int retryHoldInterval() const;
    // The shortest retry hold (2500 ms); a hold lasts up to twice as long. Tests shorten it.
    void setRetryHoldBase(int milliseconds);
    // How long the message service may stay unreachable while the front end is online before
    // the client asks for fresh settings (30000 ms). Tests shorten it.
    void setServiceUnreachableLimit(int milliseconds);

    // The URL up to and including its last "/", then name read as UTF-8; empty without "/".
    static QString getHeaderUrl(const QString& url, const QByteArray& name);

    // Operations, in the order of the interface.
    void setInternalComponentsNames(const QString& encryptorName,
                                    const QString& decryptorName) override;
    quint64 getUniqueOpaque() override;
    void requestStopUploadOperation(quint64 senderMessageId) override;
    void requestStopDownloadOperation(quint64 messageId, qint8 resizeNumber,
                                      quint64 unused) override;
    void requestSendMessage(const MessageUploadAttributes& attributes,
                            const MessageDestinationInfo& destination, bool inOrder) override;
    void requestSendFileMessage(const MessageUploadAttributes& attributes,
                                const MessageDestinationInfo& destination,
                                const QString& filePath, bool inOrder) override;
    void requestSendImageMessage(const MessageUploadAttributes& attributes,
                                 const MessageDestinationInfo& destination,
                                 const QStringList& filePaths, const QString& fileName,
                                 qint64 totalSize) override;
    void requestReceiveFullMessage(const MessageMetaInfo& metaInfo) override;
    void requestPreviewForUrl(quint64 requestId, const QByteArray& url, quint32 timeout) override;
    void requestIV(quint64 requestId, const QByteArray& url,
                   const QByteArray& normalizedUrl) override;
    quint64 requestMiniBubbleInfo(const QByteArray& url) override;
    qint64 getTimeDelta() override;
    bool isReady() override;
    void removeAllScheduledMessagesByChatId(qint64 chatId) override;
    bool withdrawUpload(qint64 senderMessageId) override;
    void removeDownloadBlocks(const MessageMetaInfo& metaInfo) override;
    void setECKeys(const QHash<QByteArray, QByteArray>& keys) override;
    void cancelAllChatMessagesRequests() override;
    void cancelChatMessagesRequest(quint64 requestId) override;
    void getChatMessages(std::shared_ptr<GetChatMessagesRequestParams>& params) override;
    void getChatUnreadMessageCount(qint64 chatId) override;
    void updateChatLastReadPtr(quint64 chatId, qint64 lastReadMessageId) override;
    void getModifiedChatsInfoV2(const QDateTime& time) override;
    void setModifiedChatsInfoTimestamp(const QDateTime& time) override;
    void updateModifiedChatsInfoTimestamp(const QDateTime& time) override;
    std::shared_ptr<CoreApi::FileSystemInterface> fileSystem() override;
    void requestServiceMessages(const QList<ChatServiceMessagesQueryParam>& queries) override;
    void updateServiceMessageReadPointers(
        const QHash<qint64, QByteArray>& serviceMessageReadPointers) override;
    void processMessageEditedRawData(qint64 chatId, const QByteArray& rawData,
                                     const QByteArray& senderHash) override;
    bool processPushMessage(const QByteArray& payload, PushMessageDecrypted& out) override;
    void requestDeleteMessages(const QList<DeletedMessage>& messages,
                               bool deleteEverywhere) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    // --- frame ---
    void initPaths();
    void onCoreStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    void onRetryTimeout();
    void onMessageServiceClientReady();
    void onSmapiAccessTokenRecieved(const QByteArray& token);
    void onSMAPIRenewTokenResult(qulonglong opaqueData, qulonglong result, const QByteArray& token);
    void onNewSessionTicket(const QByteArray& ticket, int lifetimeHint);
    void onClientSettingsResult(const QMap<QString, QString>& clientSettings, uchar contourInfo,
                                qulonglong clientSettingsHash, bool changed);
    // Asks the front-end connection for a new service access token.
    void renewSmapiToken();

    // --- recipient certificates ---
    void chooseUploadCertificates(const std::shared_ptr<PendingUpload>& upload);
    void getUploadEncryptionCerts(const std::shared_ptr<PendingUpload>& upload);
    void onCallbackEncryptionCertsV4Result(qulonglong opaqueData, qulonglong result,
                                           const QList<QByteArray>& certificates, int findResult);
    void onCallbackGetGroupEncryptionCertsV4Result(qulonglong opaqueData, qulonglong result,
                                                   qlonglong groupId,
                                                   const QList<QByteArray>& certificates,
                                                   int findResult);
    void processCerts(const std::vector<qint64>& ids, qulonglong result, int findResult,
                      const QList<QByteArray>& certificates);
    // Applies a certificate answer to one waiting upload: it is encrypted or fails.
    void applyCerts(qint64 id, qulonglong result, int findResult,
                    const QList<QByteArray>& certificates);
    void onCallbackOwnEncryptionCertsV4Result(qulonglong opaqueData, qulonglong result,
                                              const QList<QByteArray>& ownEncryptionCerts,
                                              bool hashMatches);
    bool loadCertForSpecificOwnDevice(const std::shared_ptr<PendingUpload>& upload);
    static X509Ptr getX509certificateByDeviceId(const QList<X509Ptr>& certificates,
                                                quint64 deviceId);
    static Result getResultFromCertResult(quint64 code);
    // Files of one message share the certificate state of the first file split.
    void shareCertificatesWithinMessage(const std::shared_ptr<PendingUpload>& upload);
    void writeBackCertificates(const std::shared_ptr<PendingUpload>& upload);
    // A send refused for outdated certificates: asks the service client for the current ones.
    void processCertsMismatch(const std::shared_ptr<PendingUpload>& upload);
    void onNewCertsTaken(qint64 senderMessageId, bool taken, const QList<QByteArray>& certificates);
    // The queue holding the upload (message queue first), or null.
    QueueManager* queueOf(const std::shared_ptr<PendingUpload>& upload) const;

    // --- upload pipeline ---
    void fetchUploads();
    // saveRow false: the row keeps its stored form (a text between its blocks and its post).
    void fetchUpload(const std::shared_ptr<PendingUpload>& upload, bool saveRow = true);
    void startUploadEncryption(const std::shared_ptr<PendingUpload>& upload);
    void encryptUpload(const std::shared_ptr<PendingUpload>& upload);
    // The authority the devices given the upload's key must be certified by.
    void setCertificateTrust(PendingUpload& upload);
    void onSplitFileResult(Result result, std::shared_ptr<PendingUpload> upload);
    void onReencryptFinished(Result result, std::shared_ptr<PendingUpload> upload);
    void send(const std::shared_ptr<PendingUpload>& upload);
    void onPrepareFileUploadDataResult(qlonglong senderMessageId,
                                       CoreApi::MessageServiceRequestResult result,
                                       const CoreApi::PrepareFileUploadData& data);
    void onUploadProgress(qlonglong senderMessageId, qlonglong bytesSent, qlonglong bytesTotal);
    void onSendFileResult(qlonglong senderMessageId, CoreApi::MessageServiceRequestResult result);
    void onSendMessageResult(qlonglong senderMessageId, CoreApi::MessageServiceRequestResult result,
                             qlonglong serverMessageId, const QDateTime& created);
    void handleSendMessageResult(qlonglong senderMessageId,
                                 CoreApi::MessageServiceRequestResult result,
                                 qlonglong serverMessageId, const QDateTime& created);
    // The answers that came while the thread was busy are handled together, in one commit.
    struct SendAnswer {
        qlonglong senderMessageId = 0;
        CoreApi::MessageServiceRequestResult result{};
        qlonglong serverMessageId = 0;
        QDateTime created;
    };
    QList<SendAnswer> sendAnswers_;
    bool sendAnswersPosted_ = false;
    void handleSendAnswers();
    void createInlineMessage(const std::shared_ptr<PendingUpload>& upload);
    void sendChatNonSecretMessage(const std::shared_ptr<PendingUpload>& upload);
    void sendPreviewAsEdit(const std::shared_ptr<PendingUpload>& upload);
    bool uploadError(qint64 senderMessageId, Result result);
    void removeUpload(qint64 senderMessageId);
    void holdQueuesAndStartRetryTimer();
    // Arms the retry timer with a new randomized interval; its timeout releases both queues.
    void startRetryTimer();
    void noteServiceOutcome(CoreApi::MessageServiceRequestResult result);
    // A history record's change time when it is an edit; otherwise none.
    static QDateTime editTimeOf(const CoreApi::GetMessagesResultData& r);
    QString getAnalyticsChatType(const std::shared_ptr<PendingUpload>& upload) const;
    // The upload of a sender message id, message queue first.
    std::shared_ptr<PendingUpload> findUpload(qint64 senderMessageId) const;
    // The PEM certificates of the own devices kept in the certificate cache.
    QList<QByteArray> cachedOwnCertificates() const;

    // --- receiving and history ---
    void onChatMessageNotification(qlonglong chatId,
                                   const GetChatMessagesRawResult::MessageData& message);
    void onHeaderDownloadResult(qulonglong downloadKey, CoreApi::MessageServiceRequestResult result,
                                const QByteArray& header);
    void onMessageDownloadResult(qulonglong downloadKey, signed char resizeNumber,
                                 CoreApi::MessageServiceRequestResult result);
    void onDownloadProgress(qulonglong downloadKey, signed char resizeNumber, qlonglong received,
                            qlonglong total);
    void onProcessDownloadedMessageResult(std::shared_ptr<FileForDeviceExInternal2> download,
                                          ParseResult result,
                                          const MessageDownloadAttributes& attributes,
                                          const QString& contentPath);
    void fetchDownloads();
    QHash<QByteArray, QByteArray> getECKeys();
    void fetchGetChatMessages();
    void onGetChatMessagesTimeout();
    void onGetChatMessagesResult(
        qlonglong opaque, CoreApi::MessageServiceRequestResult result,
        const QList<std::shared_ptr<CoreApi::GetMessagesResultData>>& resultData);
    void onGetServiceMessagesResult(
        CoreApi::MessageServiceRequestResult result,
        const QList<std::shared_ptr<CoreApi::GetMessagesResultData>>& resultData,
        const QHash<qint64, QByteArray>& serviceMessageLastReadPointers);

    // --- read pointers, chat changes and auxiliary requests ---
    void fetchReadPointersFromCache();
    void fetchServiceMessagesReadPointersFromCache();
    void sheduleSendDeleteMessages();
    void onGetChatUnreadMessageCountResult(qulonglong opaqueData, qulonglong resultCode,
                                           qlonglong unreadMessageCountForChat);
    void onUpdateChatLastReadPtrResult(qulonglong opaqueData, qulonglong resultCode);
    void onGetModifiedChatsInfoV4Result(
        qulonglong opaqueData, qulonglong resultCode,
        const std::experimental::optional<QList<Messenger::ChatUserInfoData>>& chatsData);
    void onGetModifiedChatsInfoV6Result(qulonglong opaqueData, qulonglong resultCode,
                                        const QList<ModifiedChatsInfoV6Item>& chatsData);
    void onCallbackGetChatsWithUnreadServiceMessageForDeviceResult(qulonglong opaqueData,
                                                                  qulonglong resultCode,
                                                                  const QList<qint64>& chatIds);
    void onCallbacketSetChatsLastReadServiceMessageForDevice(qulonglong opaqueData,
                                                            qulonglong resultCode);
    void onCallbackRequestPreviewForUrlResult(qulonglong opaqueData, qulonglong result,
                                              const QByteArray& previewData);
    void onCallbackRequestIVResult(qulonglong opaqueData, qulonglong result, int type,
                                   const QByteArray& url);
    void onCallbackGetChatInfoByChatUrlResult(qulonglong opaqueData, qulonglong result,
                                              const QByteArray& url, const QByteArray& title,
                                              const QByteArray& avatar);
    void on_requestDeleteMessagesResult(qulonglong opaqueData, qulonglong result);
    void onGetContentCertResult(qulonglong opaqueData, qulonglong resultCode,
                                const QByteArray& cert);
    static ChatMessagesApiResult chatMessagesResult(quint64 code);
    void sendReadPointer(qint64 rowId, quint64 chatId, qint64 lastReadMessageId);
    void sendServiceReadPointers(qint64 rowId, const QList<QPair<qint64, QByteArray>>& pointers);
    void sendDeletion(qint64 rowId, const QList<DeletedMessage>& messages, bool deleteEverywhere);
    // A plain last message of a modified chat; false when it is skipped as a service message.
    bool reportPlainLastMessage(qint64 chatId, qint64 messageId, const QByteArray& senderId,
                                const QDateTime& created, const QByteArray& message);
    // An encrypted last message of a modified chat, saved and queued for download.
    void queueLastMessageDownload(const char* handler, quint64 key, qint64 chatId,
                                  qint64 messageId, const QByteArray& senderId,
                                  qint64 senderMessageId, const QByteArray& message,
                                  const QList<QPair<QByteArray, qint64>>& files);
    // Takes the stored last messages of modified chats that cannot be taken up again out of the
    // store and has the first ask for the changes go back to before the oldest of them.
    void askChatChangesAgainFor(const QList<std::shared_ptr<FileForDeviceExInternal2>>& unrestored);

    // --- frame members ---
    std::shared_ptr<CoreThread> cryptoThread_;
    std::shared_ptr<CoreThread> serviceClientThread_;
    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel_;
    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<LocalCachedRequestsStorageInterface> requestsStorage_;
    std::shared_ptr<CoreApi::LocalCachedCertificatesStorageInterface> certificatesStorage_;
    std::shared_ptr<CoreApi::FileSystemInterface> fileSystem_;
    std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<CoreApi::ApiV2::MessageServiceClientInterface> messageServiceClient_;
    std::shared_ptr<ErrorsReportsApiInterface> errorsReportsApi_;
    QHash<QByteArray, QByteArray> initialEcKeys_;
    QHash<QByteArray, QByteArray> ecKeys_;
    QString uploadsDirectory_;
    QString downloadsDirectory_;
    QString containerDownloadsPath_;
    std::shared_ptr<MessageEncryptorTask> encryptorTask_;
    std::shared_ptr<MessageDecryptorTask> decryptorTask_;
    std::unique_ptr<QueueManager> messagesQueue_;
    std::unique_ptr<QueueManager> filesQueue_;
    QList<qint64> inOrderIds_;
    QList<X509Ptr> ownCertificates_;
    bool online_ = false;
    bool ownCertificatesLoaded_ = false;
    bool serviceClientReady_ = false;
    QString smapiEndpointUrl_;
    std::unique_ptr<QTimer> retryTimer_;
    int retryHoldBaseMs_ = 2500;
    // Since the first of an unbroken run of requests that did not reach the service.
    QElapsedTimer serviceUnreachableSince_;
    int serviceUnreachableLimitMs_ = 30000;
    QTimer* chatMessagesFetchTimer_ = nullptr;
    QTimer* chatMessagesTimeoutTimer_ = nullptr;
    QHash<quint64, std::shared_ptr<PendingUpload>> previewRequests_;
    QHash<quint64, qint64> readPointerRequests_;
    QDateTime modifiedChatsTimestamp_;
    // Where the first ask for the chats' changes after the start goes back to; invalid: nowhere.
    QDateTime chatChangesAgainSince_;

    // --- recipient certificate and upload members ---
    // Pending single-chat requests: request opaque -> the peer's login hash.
    QHash<quint64, QByteArray> certRequestLogins_;
    // Pending group requests: request opaque -> (server chat id, sender message id).
    QHash<quint64, QPair<qint64, qint64>> groupCertRequests_;
    QHash<QByteArray, std::vector<qint64>> singleCertWaiters_;
    // An upload to several logins waits for one answer per login: the answers so far.
    struct GatheredCerts {
        int pending = 0;
        qulonglong result = 0;
        QList<QByteArray> certificates;
    };
    QHash<qint64, GatheredCerts> gatheredCerts_;
    QHash<qint64, std::vector<qint64>> groupCertWaiters_;
    // Uploads encrypted again once because their header block was gone at send time.
    QSet<qint64> reencryptedForMissingBlock_;
    // Sends of a message still queued that change it (an edit, a removal): each goes once the
    // upload before it has left, the edit naming the server id the original got. The queue
    // keeps one upload per sender message id and would drop them.
    // Each is stored as an upload row after the message's own, so that a restart before the
    // message has left keeps it, in its place.
    struct DeferredSend {
        MessageUploadAttributes attributes;
        MessageDestinationInfo destination;
        bool inOrder = false;
        qint64 rowId = 0;
    };
    // Writes the change's current form as a new row in place of its previous one.
    void storeDeferredSend(DeferredSend& send);
    void forgetDeferredSend(const DeferredSend& send);
    // The changes stored behind their messages, back on hold after a restart.
    void restoreDeferredSends(const QList<std::shared_ptr<PendingUpload>>& changes);
    QHash<qint64, QList<DeferredSend>> deferredSends_;
    QHash<qint64, qint64> deferredServerIds_;
    // Hands the first deferred send of each message with nothing queued any more to the queue.
    void releaseDeferredSends();
    bool releasingDeferredSends_ = false;
    // Saves and queues a send that waits for nothing queued before it.
    void queueSend(const MessageUploadAttributes& attributes,
                   const MessageDestinationInfo& destination, bool inOrder);
    // The service API ticket last handed to the account: every reply on a connection carries it
    // again, and storing it each time cost a container write per message.
    QByteArray storedSessionTicket_;
    // Uploads with a step under way (blocks being made, a request to the service): a retry hold
    // puts them back in their queue, and fetching one again must not start that step twice.
    QSet<qint64> inFlight_;
    // Posts of messages to the service whose answers have not come yet.
    int postsInFlight_ = 0;
    // Texts posted whose answers are awaited, in the order posted: they no longer hold the
    // messages queue, so the next texts are made and posted meanwhile (the service client
    // keeps them in order on the wire). At most kMaxPostsAhead.
    QList<std::shared_ptr<PendingUpload>> awaitingAnswer_;
    // A plain encrypted text, whose post may go while earlier ones are awaited.
    bool postsAhead(const std::shared_ptr<PendingUpload>& upload) const;
    // A failed or unsent post and every one after it go back to the head of the queue; the
    // failed one (failedOneInFlight) as the upload in flight.
    void putBackFrom(int index, bool failedOneInFlight);
    // Storage writes that need not commit on their own: they go with the next commit of the
    // sending path (a message stored, an answer to a post), or at once when no message is on
    // its way. Each commit costs the container several syncs.
    QList<std::function<void()>> laterWrites_;
    void writeWithNextCommit(std::function<void()> write);
    void runLaterWrites();

    // --- receiving and history ---
    // Who queued a download.
    enum DownloadOrigin : qint32 {
        OriginContentRequest = 0,
        OriginNotification = 1,
        OriginHistory = 2,
        OriginModifiedChats = 3,
        OriginEdit = 4,
    };
    struct PendingChatMessagesRequest {
        std::shared_ptr<GetChatMessagesRequestParams> params;
        quint64 callerOpaque = 0;
        QDeadlineTimer deadline;
    };

public:
    // How long each history request may stay unanswered (60000 ms unless changed).
    void setChatMessagesDeadline(int milliseconds);

private:
    QString downloadBlockDirectory(quint64 downloadKey, quint64 serverChatId,
                                   quint64 serverMessageId) const;
    // senderMatches is false when the stream names a sender other than the server's.
    DownloadedMessage createDownloadedMessageFromMessageData(
        const GetChatMessagesRawResult::MessageData& data, bool* senderMatches = nullptr);
    // Writes a notification's header that the disk refused before; false when it refuses it
    // again, with the download queued anew for the retry.
    bool headerOnDisk(const std::shared_ptr<FileForDeviceExInternal2>& download);
    // Writes a message's encrypted header into its block directory; a header the disk refuses
    // is kept with the download for the next try, and false comes back.
    bool writeHeaderBlock(const std::shared_ptr<FileForDeviceExInternal2>& download,
                          const QByteArray& header);
    // The header block is on disk: decrypt with the cached public header, or fetch that first.
    void decryptMessage(const std::shared_ptr<FileForDeviceExInternal2>& download);
    void requestHeader(const std::shared_ptr<FileForDeviceExInternal2>& download);
    std::shared_ptr<FileForDeviceExInternal2> headerDownloadOf(quint64 downloadKey) const;
    std::shared_ptr<FileForDeviceExInternal2> fileDownloadOf(quint64 downloadKey,
                                                             qint8 resizeNumber) const;
    void finishStoppedDownload(const std::shared_ptr<FileForDeviceExInternal2>& download);
    void processMessageDownloadResult(const std::shared_ptr<FileForDeviceExInternal2>& download,
                                      CoreApi::MessageServiceRequestResult result);
    static MessageMetaInfo metaInfoOf(const FileForDeviceExInternal2& download);
    bool isOnlineNow() const;
    static CoreApi::GetChatMessagesRequestData requestDataOf(
        const GetChatMessagesRequestParams& params);
    void sendChatMessagesRequest(const GetChatMessagesRequestParams& params);
    void armChatMessagesDeadline();
    void finishChatMessagesRequest(quint64 opaque, ChatMessagesApiResult result);
    void processGetChatMessagesResultMessage(
        const std::shared_ptr<FileForDeviceExInternal2>& download, const DownloadedMessage& record,
        bool ok);
    static GetChatMessagesRawResult::MessageData messageDataOf(
        const CoreApi::GetMessagesResultData& r);
    std::shared_ptr<DownloadedMessage> getDownloadedMessageFromGetMessagesResultData(
        const std::shared_ptr<CoreApi::GetMessagesResultData>& r);
    // The record only: its blocks are written once the queue takes it, since a refused one
    // shares its folder with the queued download of the same message.
    std::shared_ptr<FileForDeviceExInternal2> getPendingDownloadFromGetMessagesResultData(
        const std::shared_ptr<CoreApi::GetMessagesResultData>& r);
    // The message bytes as the download's encrypted header block.
    void writeHeaderBlock(const FileForDeviceExInternal2& download, const QByteArray& message);

    QHash<quint64, PendingChatMessagesRequest> hashGetChatMessagesRequests_;
    int chatMessagesDeadlineMs_ = 60000;

    // --- read pointers, chat changes and auxiliary requests ---
    // Requests sent under the connection's opaques: the stored row each one sends, by opaque.
    QHash<quint64, qint64> readPointerRows_;
    QHash<quint64, qint64> serviceReadPointerRows_;
    QHash<quint64, qint64> deletionRows_;
    // Unread-count requests: opaque -> chat id.
    QHash<quint64, qint64> unreadCountRequests_;
    // Instant-view requests: opaque -> the caller's request id.
    QHash<quint64, quint64> ivRequests_;
};

}  // namespace ApiV2
}  // namespace CoreApi
