#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <memory>

#include "core/api/messages/chatchangesinfo.h"
#include "core/api/messages/downloadedmessage.h"
#include "core/api/messages/getchatmessagesrequestparams.h"
#include "core/api/messages/messagemetainfo.h"
#include "core/api/messages/types/messagedestinationinfo.h"
#include "core/api/messages/types/messagedownloadattributes.h"
#include "core/api/messages/types/messageservicetypes.h"
#include "core/api/messages/types/messageuploadattributes.h"
#include "core/components/corecomponent.h"
#include "core/models/types/ivurlinfo.h"
#include "core/models/types/message.h"
#include "core/models/types/messagestatusv2.h"
#include "core/network/deletedmessage.h"
#include "core/network/readpointerdata.h"

namespace CoreApi {
class FileSystemInterface;

namespace ApiV2 {

// The message transfer layer as the messages model sees it. Every operation is called on
// CoreExecutionThread; every answer comes back through a signal.
class MessageSendReceiverApiInterface : public CoreComponent {
    Q_OBJECT
public:
    // Outcome of an upload or download operation; 0 is success.
    enum Result : int {
        Success = 0,
        // The front-end request did not get through, or a file re-upload gave up.
        RequestNotDelivered = 2,
        // Any other front-end error; no certificate could take part in the public header.
        CertificatesFailed = 3,
        // The message cannot be sent (no receivers, certificates outdated for good, sending
        // given up).
        CannotSend = 4,
        // Encrypting or decrypting failed for missing data or I/O, or the container is gone.
        ProcessingFailed = 5,
        // Stopped or cancelled by the user.
        Stopped = 6,
        // The named own device has no certificate.
        OwnDeviceCertificateMissing = 7,
        // A received message failed its hash check.
        HashFailed = 8,
        // No certificate of any own device.
        NoOwnCertificates = 13,
    };
    Q_ENUM(Result)

    enum OperationType : int {
        Upload = 1,
        Download = 2,
    };
    Q_ENUM(OperationType)

    // History, service messages, unread counts, read pointers and modified chats.
    enum ChatMessagesApiResult : int {
        ChatMessagesSuccess = 0,
        ChatMessagesNotDelivered = 1,
        ChatMessagesFailed = 2,
    };
    Q_ENUM(ChatMessagesApiResult)
    using GetChatMessagesResult = ChatMessagesApiResult;

    // Instant view, link preview and chat-behind-a-URL answers: 1 to 5 are the server's refusals.
    enum IVResult : int {
        IVSuccess = 0,
        IVRefused1 = 1,
        IVRefused2 = 2,
        IVRefused3 = 3,
        IVRefused4 = 4,
        IVRefused5 = 5,
        IVNotDelivered = 6,
        IVFailed = 7,
    };
    Q_ENUM(IVResult)
    enum PreviewForUrlResult : int {
        PreviewSuccess = 0,
        PreviewRefused1 = 1,
        PreviewRefused2 = 2,
        PreviewRefused3 = 3,
        PreviewRefused4 = 4,
        PreviewRefused5 = 5,
        PreviewNotDelivered = 6,
        PreviewFailed = 7,
    };
    Q_ENUM(PreviewForUrlResult)
    enum MiniBubbleResult : int {
        MiniBubbleSuccess = 0,
        MiniBubbleRefused1 = 1,
        MiniBubbleRefused2 = 2,
        MiniBubbleRefused3 = 3,
        MiniBubbleRefused4 = 4,
        MiniBubbleRefused5 = 5,
        MiniBubbleNotDelivered = 6,
        MiniBubbleFailed = 7,
    };
    Q_ENUM(MiniBubbleResult)

    // What a stored push payload decrypts to.
    struct PushMessageDecrypted {
        // Copied from the payload.
        QByteArray payloadBytes;
        qint64 payloadValue = 0;
        // From the decrypted attributes.
        QByteArray mimeType;
        QByteArray thumbnail;
        QByteArray data;
        qint64 attributes = 0;
        bool decryptionFlag = false;
    };

    explicit MessageSendReceiverApiInterface(bool dropQueuedCalls)
        : CoreComponent(dropQueuedCalls) {}
    ~MessageSendReceiverApiInterface() override = default;

public slots:
    virtual void setInternalComponentsNames(const QString& encryptorName,
                                            const QString& decryptorName) = 0;
    virtual quint64 getUniqueOpaque() = 0;
    virtual void requestStopUploadOperation(quint64 senderMessageId) = 0;
    virtual void requestStopDownloadOperation(quint64 messageId, qint8 resizeNumber,
                                              quint64 unused) = 0;
    virtual void requestSendMessage(const CoreApi::ApiV2::MessageUploadAttributes& attributes,
                                    const CoreApi::ApiV2::MessageDestinationInfo& destination,
                                    bool inOrder) = 0;
    virtual void requestSendFileMessage(const CoreApi::ApiV2::MessageUploadAttributes& attributes,
                                        const CoreApi::ApiV2::MessageDestinationInfo& destination,
                                        const QString& filePath, bool inOrder) = 0;
    virtual void requestSendImageMessage(const CoreApi::ApiV2::MessageUploadAttributes& attributes,
                                         const CoreApi::ApiV2::MessageDestinationInfo& destination,
                                         const QStringList& filePaths, const QString& fileName,
                                         qint64 totalSize) = 0;
    virtual void requestReceiveFullMessage(const CoreApi::ApiV2::MessageMetaInfo& metaInfo) = 0;
    virtual void requestPreviewForUrl(quint64 requestId, const QByteArray& url,
                                      quint32 timeout) = 0;
    virtual void requestIV(quint64 requestId, const QByteArray& url,
                           const QByteArray& normalizedUrl) = 0;
    virtual quint64 requestMiniBubbleInfo(const QByteArray& url) = 0;
    virtual qint64 getTimeDelta() = 0;
    virtual bool isReady() = 0;
    virtual void removeAllScheduledMessagesByChatId(qint64 chatId) = 0;
    // Takes a message that has not gone out yet out of the queues, with its stored rows, its
    // blocks and the changes waiting for it: false when it is on its way (posted, or a step of
    // it under way), gone already or unknown.
    virtual bool withdrawUpload(qint64 senderMessageId) = 0;
    // Removes the block files kept for a received message that is gone (its headers, kept for a
    // later download of its content). A download of the message queued or under way writes
    // there: they go when it ends, answered or stopped.
    virtual void removeDownloadBlocks(const CoreApi::ApiV2::MessageMetaInfo& metaInfo) = 0;
    virtual void setECKeys(const QHash<QByteArray, QByteArray>& keys) = 0;
    virtual void cancelAllChatMessagesRequests() = 0;
    virtual void cancelChatMessagesRequest(quint64 requestId) = 0;
    virtual void getChatMessages(
        std::shared_ptr<CoreApi::ApiV2::GetChatMessagesRequestParams>& params) = 0;
    virtual void getChatUnreadMessageCount(qint64 chatId) = 0;
    virtual void updateChatLastReadPtr(quint64 chatId, qint64 lastReadMessageId) = 0;
    virtual void getModifiedChatsInfoV2(const QDateTime& time) = 0;
    virtual void setModifiedChatsInfoTimestamp(const QDateTime& time) = 0;
    virtual void updateModifiedChatsInfoTimestamp(const QDateTime& time) = 0;
    virtual std::shared_ptr<CoreApi::FileSystemInterface> fileSystem() = 0;
    virtual void requestServiceMessages(
        const QList<CoreApi::ApiV2::ChatServiceMessagesQueryParam>& queries) = 0;
    virtual void updateServiceMessageReadPointers(
        const QHash<qint64, QByteArray>& serviceMessageReadPointers) = 0;
    // An edit whose message names a sender other than the notice's (senderHash) is dropped.
    virtual void processMessageEditedRawData(qint64 chatId, const QByteArray& rawData,
                                             const QByteArray& senderHash) = 0;
    virtual bool processPushMessage(const QByteArray& payload, PushMessageDecrypted& out) = 0;
    virtual void requestDeleteMessages(const QList<DeletedMessage>& messages,
                                       bool deleteEverywhere) = 0;

signals:
    void callbackUploadingComplete(qulonglong msgId, QDateTime created);
    void callbackMessageReceivedNotify(qulonglong msgId, CoreApi::ApiV2::DownloadedMessage msg,
                                       bool haveMore);
    void callbackLastMessageReceivedNotify(qulonglong msgId,
                                           CoreApi::ApiV2::DownloadedMessage msg);
    void callbackMessageStatusesReceivedNotify(QList<MessageStatusV2> statuses);
    void callbackMessageHeaderReceivedNotify(qulonglong msgId,
                                             CoreApi::ApiV2::MessageDownloadAttributes attrs);
    void callbackStopOperationResult(qulonglong msgId,
                                     CoreApi::ApiV2::MessageSendReceiverApiInterface::Result rescode);
    void callbackErrorOccurred(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType opcode, qulonglong msgId,
        CoreApi::ApiV2::MessageSendReceiverApiInterface::Result errcode, QByteArray senderHash);
    void callbackDeliveryStatusChangedNotify(qulonglong msgId,
                                             CoreApi::MessageDeliveryStatus status);
    void callbackUploaderProgressChanged(qulonglong fileNumber, uchar percents);
    void callbackDownloaderProgressChanged(qulonglong msgId, uchar percents, QByteArray senderHash,
                                           signed char resizeNumber);
    void callbackNeedUpdateSingleChatCertList(QByteArray loginHash,
                                              QByteArrayList newCertificates);
    void callbackNeedUpdateGroupChatCertList(qlonglong idOnServer,
                                             QByteArrayList newCertificates);
    void callbackPreviewForUrlResult(
        qulonglong opaqueData,
        CoreApi::ApiV2::MessageSendReceiverApiInterface::PreviewForUrlResult result,
        QByteArray previewData);
    void callbackIVResult(qulonglong opaqueData,
                          CoreApi::ApiV2::MessageSendReceiverApiInterface::IVResult result,
                          CoreApi::IVUrlInfo info);
    void callbackMiniBubbleInfoResult(
        qulonglong opaqueData,
        CoreApi::ApiV2::MessageSendReceiverApiInterface::MiniBubbleResult result, QString joinUrl,
        QString title, QByteArray avavtar);
    void callbackServerMessageIdRecieved(qlonglong senderMessageId, qlonglong serverMessageId);
    void callbackGetChatMessagesResult(
        qulonglong opaqueData,
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages);
    // A pending history request did not reach the message service; it stays pending and is sent
    // again, so its answer may still come.
    void callbackGetChatMessagesServiceUnreachable(qulonglong opaqueData);
    void callbackGetServiceMessagesResult(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages);
    void callbackChatUnreadMessageCount(
        qlonglong chatId, CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        qlonglong count);
    void callbackUpdateChatLastReadPtrResult(
        qlonglong chatId,
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result);
    void callbackModifiedChatsInfo(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        QList<CoreApi::ApiV2::ChatChangesInfo> chats);
    void callbackChatsWithUnreadServiceMessageForDeviceResult(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        QList<qint64> chatIds);
    void callbackChatReadPtrNotification(ReadPointerData notificationData);
    void callbackMessageEdited(std::shared_ptr<CoreApi::ApiV2::DownloadedMessage> downloadedMsg);
    void ready();
    void callbackContentCertReceived(QByteArray cert);
    void callbackIncomingMessagesListLoaded(qlonglong msg_count);
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageSendReceiverApiInterface::PushMessageDecrypted)
