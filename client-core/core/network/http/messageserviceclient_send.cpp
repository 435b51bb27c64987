#include <QDateTime>

#include "core/network/http/messageserviceclient.h"
#include "core/network/http/messageserviceclient_p.h"
#include "core/utils/cityhash.h"
#include "core/utils/x509utils.h"

namespace CoreApi {
namespace ApiV2 {

namespace {

using Messenger::smapi::client::SMAPIClient;

QString hex64(quint64 value) {
    return QStringLiteral("0x") + QString::number(value, 16);
}

}  // namespace

void MessageServiceClient::answerSendMessageNow(qint64 senderMessageId) {
    emit callbackSendMessageResult(senderMessageId, MessageServiceRequestResult::OtherError, 0,
                                   QDateTime());
}

void MessageServiceClient::sendMessage(qint64 senderMessageId, const FileInfo& info,
                                       const QList<FileInfo>& files,
                                       const QByteArray& encryptedData,
                                       const QByteArray& publicHeader) {
    qCDebug(lcMessageServiceClient).noquote()
        << objectName() << "sendMessage"
        << "message size:" << encryptedData.size() << "header size:" << publicHeader.size();
    if (!isReady()) {
        qCDebug(lcMessageServiceClient).noquote() << objectName() << "sendMessage"
                                                  << "not ready";
        answerSendMessageNow(senderMessageId);
        return;
    }
    if (messagePostOut_) {
        waitingPosts_.append(WaitingPost{
            senderMessageId, [this, senderMessageId, info, files, encryptedData, publicHeader] {
                postMessageNow(senderMessageId, info, files, encryptedData, publicHeader);
            }});
        return;
    }
    messagePostOut_ = true;
    postMessageNow(senderMessageId, info, files, encryptedData, publicHeader);
}

void MessageServiceClient::messagePostDone(MessageServiceRequestResult result) {
    messagePostOut_ = false;
    if (result != MessageServiceRequestResult::Success) {
        const QList<WaitingPost> waiting = std::exchange(waitingPosts_, {});
        for (const WaitingPost& post : waiting) {
            emit callbackSendMessageResult(post.senderMessageId,
                                           MessageServiceRequestResult::Cancelled, 0, QDateTime());
        }
        return;
    }
    if (!waitingPosts_.isEmpty()) {
        messagePostOut_ = true;
        waitingPosts_.takeFirst().post();
    }
}

void MessageServiceClient::postMessageNow(qint64 senderMessageId, const FileInfo& info,
                                          const QList<FileInfo>& files,
                                          const QByteArray& encryptedData,
                                          const QByteArray& publicHeader) {
    if (!isReady()) {
        answerSendMessageNow(senderMessageId);
        messagePostDone(MessageServiceRequestResult::OtherError);
        return;
    }
    Messenger::PostEncryptedChatMessageData_v3 request;
    request.chatId = info.chatId;
    request.senderMessageId = senderMessageId;
    request.encryptedData = encryptedData;
    if (!files.isEmpty()) {
        QList<Messenger::FileData_v1> fileList;
        for (const FileInfo& file : files) {
            if (file.downloadUrl.isEmpty()) {
                continue;
            }
            Messenger::FileData_v1 entry;
            entry.fileId = file.fileId;
            entry.url = file.downloadUrl;
            entry.size = file.size;
            fileList.append(entry);
        }
        request.fileList = fileList;
    }
    if (!publicHeader.isEmpty()) {
        Messenger::EncryptHeaderData_v1 header;
        header.hash = info.publicHeaderHash;
        header.data = publicHeader;
        request.encryptHeader = header;
    }
    request.certificateListHash = static_cast<long>(info.certificateListHash);
    if (info.editMessageId > 0) {
        request.editMessageId = info.editMessageId;
    }
    request.mentionList = info.mentionList;

    sendBound<Messenger::PostEncryptedChatMessageResponseData>(
        &SMAPIClient::postEncryptedChatMessageResponse,
        [this, &request]() { return smapiClient_->postEncryptedChatMessage(request); },
        [this, senderMessageId, info](
            const Messenger::Error& error,
            const Messenger::PostEncryptedChatMessageResponseData& reply) {
            qCDebug(lcMessageServiceClient).noquote()
                << objectName()
                << "sendMessage postEncryptedChatMessageResponse:" << error.errorString();
            MessageServiceRequestResult result = resultOf(error);
            const auto& certificates = reply.certificates.value;
            // A refusal that names the current certificates is for the caller to mend, not a
            // fault to report.
            if (result == MessageServiceRequestResult::OtherError && !certificates) {
                reportUploadError(QStringLiteral("sendMessage error string: ") +
                                      QString::fromUtf8(error.errorString()),
                                  info.senderHash, qulonglong(info.senderMessageId), info.chatId);
            }
            logToFirebaseWhenError(QStringLiteral("sendMessage"), error);
            if (certificates && !certificates->isEmpty()) {
                quint64 folded = 0;
                for (const QByteArray& certificate : *certificates) {
                    const quint64 hash = city::CityHash64(certificate.constData(),
                                                          static_cast<size_t>(certificate.size()));
                    folded ^= hash;
                    const std::shared_ptr<X509> x509 = makeSharedX509(certificate);
                    qCDebug(lcMessageServiceClient).noquote()
                        << objectName()
                        << "sendMessage postEncryptedChatMessageResponse: zzz new certs serial:"
                        << (x509 ? getX509SerialNumber(x509.get()) : 0) << hex64(hash);
                }
                qCDebug(lcMessageServiceClient).noquote()
                    << objectName() << "sendMessage postEncryptedChatMessageResponse:"
                    << "NEW CERTS HASH:" << hex64(folded);
                newCertsBySenderMessageId_.insert(senderMessageId, *certificates);
                result = MessageServiceRequestResult::CertsMismatch;
            }
            const qint64 serverMessageId = reply.messageId.value ? *reply.messageId.value : 0;
            const QDateTime created = reply.created.value
                                          ? QDateTime::fromMSecsSinceEpoch(*reply.created.value)
                                          : QDateTime();
            emit callbackSendMessageResult(senderMessageId, result, serverMessageId, created);
            messagePostDone(result);
        },
        [this, senderMessageId]() {
            answerSendMessageNow(senderMessageId);
            messagePostDone(MessageServiceRequestResult::OtherError);
        });

    qCDebug(lcMessageServiceClient).noquote()
        << objectName() << "sendMessage"
        << "chatId" << info.chatId << "senderMessageId" << senderMessageId << "certificateListHash"
        << QString::number(info.certificateListHash, 16) << "header hash"
        << info.publicHeaderHash.toHex();
}

void MessageServiceClient::sendServiceMessage(qint64 senderMessageId, const FileInfo& info,
                                              const QByteArray& data) {
    if (!isReady()) {
        qCDebug(lcMessageServiceClient).noquote() << objectName() << "sendServiceMessage"
                                                  << "not ready";
        answerSendMessageNow(senderMessageId);
        return;
    }
    Messenger::PostChatServiceMessageData_v2 request;
    request.chatId = info.chatId;
    // The caller's id stays with the handler: a service message goes out without one.
    request.senderMessageId = 0;
    request.encrypted = false;
    request.message = data;
    request.serviceData = data;
    request.silent = info.noPush;
    request.mentionList = info.mentionList;

    sendBound<Messenger::PostChatServiceMessageResponseData>(
        &SMAPIClient::postChatServiceMessageResponse,
        [this, &request]() { return smapiClient_->postChatServiceMessage(request); },
        [this, senderMessageId, info](const Messenger::Error& error,
                                      const Messenger::PostChatServiceMessageResponseData& reply) {
            qCDebug(lcMessageServiceClient).noquote()
                << objectName()
                << "sendServiceMessage postChatServiceMessageResponse:" << error.errorString();
            const MessageServiceRequestResult result = resultOf(error);
            if (result == MessageServiceRequestResult::OtherError) {
                qCDebug(lcMessageServiceClient).noquote()
                    << objectName()
                    << "sendServiceMessage postChatServiceMessageResponse:" << error.errorString();
                reportUploadError(QStringLiteral("sendServiceMessage error string: ") +
                                      QString::fromUtf8(error.errorString()),
                                  info.senderHash, qulonglong(info.senderMessageId), info.chatId);
            }
            logToFirebaseWhenError(QStringLiteral("sendServiceMessage"), error);
            emit callbackSendMessageResult(senderMessageId, result,
                                           reply.messageId.value ? *reply.messageId.value : 0,
                                           QDateTime());
        },
        [this, senderMessageId]() { answerSendMessageNow(senderMessageId); });
}

void MessageServiceClient::sendNonSecretMessage(qint64 senderMessageId, const FileInfo& info,
                                                const QByteArray& data) {
    if (!isReady()) {
        qCDebug(lcMessageServiceClient).noquote() << objectName() << "sendNonSecretMessage"
                                                  << "not ready";
        answerSendMessageNow(senderMessageId);
        return;
    }
    Messenger::PostChatMessageData_v3 request;
    request.data = data;
    request.chatId = info.chatId;
    request.senderMessageId = senderMessageId;
    request.mentionList = info.mentionList;
    if (info.editMessageId > 0) {
        request.editMessageId = info.editMessageId;
    }

    sendBound<Messenger::PostChatMessageResponseData>(
        &SMAPIClient::postChatMessageResponse,
        [this, &request]() { return smapiClient_->postChatMessage(request); },
        [this, senderMessageId, info](const Messenger::Error& error,
                                      const Messenger::PostChatMessageResponseData& reply) {
            qCDebug(lcMessageServiceClient).noquote()
                << objectName()
                << "sendServiceMessage postChatMessageResponse:" << error.errorString();
            const MessageServiceRequestResult result = resultOf(error);
            if (result == MessageServiceRequestResult::OtherError) {
                if (error == Messenger::CommonError::SerializeError) {
                    reportUploadError(
                        QStringLiteral("sendNonSecretMessage serialize error data: ") +
                            unreadableBody(error),
                        info.senderHash, qulonglong(info.senderMessageId), info.chatId);
                } else {
                    reportUploadError(QStringLiteral("sendNonSecretMessage error string: ") +
                                          QString::fromUtf8(error.errorString()),
                                      QByteArray(), 0, 0);
                }
            }
            logToFirebaseWhenError(QStringLiteral("sendNonSecretMessage"), error);
            emit callbackSendMessageResult(senderMessageId, result,
                                           reply.messageId.value ? *reply.messageId.value : 0,
                                           QDateTime());
        },
        [this, senderMessageId]() { answerSendMessageNow(senderMessageId); });
}

}  // namespace ApiV2
}  // namespace CoreApi
