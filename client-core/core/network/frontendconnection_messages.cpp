// Message notifications and the message commands.

#include <QDataStream>
#include <experimental/optional>

#include "core/utils/boundedstream.h"
#include "frontendconnection.h"
#include "frontendconnection_p.h"
#include "serialization/filedata.h"

namespace {

QString hex(quint64 value) {
    return QStringLiteral("0x%1").arg(value, 16, 16, QLatin1Char('0'));
}

}  // namespace

void FrontendConnection::registerMessageMetaTypes() {
    // Under the names their declarations give, so that queued signals and calls find them.
    qRegisterMetaType<GetChatMessagesRawResult::MessageData>();
    qRegisterMetaType<ReadPointerData>();
    qRegisterMetaType<MessagingErrorInfo>();
    qRegisterMetaType<NonSecretChatMessage>();
    qRegisterMetaType<QList<DeletedMessage>>();
    qRegisterMetaType<QList<qint64>>();
    qRegisterMetaType<QList<QPair<qint64, QByteArray>>>();
}

// ---- Pushes ----------------------------------------------------------------------------------

void FrontendConnection::processMessageNotification(QDataStream& in) {
    GetChatMessagesRawResult::MessageData message;
    qint64 chatId = 0;
    in >> chatId >> message.messageId >> message.timestamp >> message.serializedMessageData >>
        message.senderHash >> message.senderMessageId >> message.isSecret >>
        message.serviceMessageId;
    // A null, unreadable or damaged list gives the files read before the damage, or none.
    std::experimental::optional<QList<Messenger::FileData_v1>> files;
    Messenger::operator>>(in, files);
    qCDebug(lcFrontend).noquote() << "processMessageNotification"
                                  << "chatid:" << chatId << "messageId:" << message.messageId
                                  << "serviceMessageId:"
                                  << QString::fromLatin1(message.serviceMessageId);
    if (files) {
        for (const Messenger::FileData_v1& file : qAsConst(*files)) {
            message.files.prepend(DownloadFileInfo{file.url.value, qint64(file.size.value)});
        }
    }
    emit callbackChatMessageNotification(chatId, message);
}

void FrontendConnection::processMessageNotificationV2(QDataStream& in) {
    quint64 opaque = 0;
    QByteArray payload;
    if (!parsePartialPacket(frontend::kMessageNotification, in, opaque, payload)) {
        return;
    }
    qCDebug(lcFrontend) << "processMessageNotificationV2";
    QDataStream joined(payload);
    joined.setVersion(frontend::kStreamVersion);
    processMessageNotification(joined);
}

void FrontendConnection::processChatReadPtrNotification(QDataStream& in) {
    ReadPointerData data;
    data.pointerType = ReadPointerData::MemberReading;
    in >> data;
    qCDebug(lcFrontend).noquote() << "processChatReadPtrNotification"
                                  << "chatIdOnServer:" << data.chatIdOnServer
                                  << "lastReadMessageId:" << data.lastReadMessageId
                                  << "messageDateTime:"
                                  << data.messageDateTime.toString(Qt::ISODateWithMs);
    emit callbackChatReadPtrNotification(data);
}

// ---- Requests --------------------------------------------------------------------------------

void FrontendConnection::updateChatLastReadPtr(qulonglong opaqueData, qulonglong chatId,
                                               qlonglong lastReadMessageId) {
    qCDebug(lcFrontend) << "updateChatLastReadPtr"
                        << "chatId:" << chatId << "lastReadMessageId:" << lastReadMessageId;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void "
                           "FrontendConnection::updateChatLastReadPtr("
                           "qulonglong, qulonglong, qlonglong)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbackUpdateChatLastReadPtrResult)) {
        return;
    }
    CommandStream frame(frontend::kUpdateChatLastReadPtr, 24);
    frame << quint64(opaqueData) << qint64(chatId) << qint64(lastReadMessageId);
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackUpdateChatLastReadPtrResult);
}

void FrontendConnection::getChatUnreadMessageCount(qulonglong opaqueData, qulonglong chatId) {
    qCDebug(lcFrontend) << "getChatUnreadMessageCount";
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::getChatUnreadMessageCount(qulonglong, "
                           "qulonglong)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbackGetChatUnreadMessageCountResult, qlonglong(0))) {
        return;
    }
    CommandStream frame(frontend::kGetChatUnreadMessageCount, 16);
    frame << quint64(opaqueData) << qint64(chatId);
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackGetChatUnreadMessageCountResult,
                            qlonglong(0));
}

void FrontendConnection::sendSetChatsLastReadServiceMessageForDevice(
    qulonglong opaqueData, const QList<QPair<qint64, QByteArray>>& serviceMessageLastReadPointers) {
    qCDebug(lcFrontend) << "sendSetChatsLastReadServiceMessageForDevice"
                        << "opaque:" << opaqueData << "readPtrs:" << serviceMessageLastReadPointers;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void "
                           "FrontendConnection::sendSetChatsLastReadServiceMessageForDevice("
                           "qulonglong, const QList<QPair<qint64, QByteArray> >&)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbacketSetChatsLastReadServiceMessageForDevice)) {
        return;
    }
    CommandStream frame(frontend::kSetChatsLastReadServiceMessageForDevice, 0);
    frame << quint64(opaqueData) << qint32(serviceMessageLastReadPointers.size());
    for (const auto& pointer : serviceMessageLastReadPointers) {
        frame << pointer.first << pointer.second;
    }
    sendDefaultRequestFrame(
        opaqueData, frame,
        &FrontendConnectionInterface::callbacketSetChatsLastReadServiceMessageForDevice);
}

void FrontendConnection::sendDeleteMessages(qulonglong opaqueData,
                                            const QList<DeletedMessage>& messages,
                                            bool deleteEverywhere) {
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendDeleteMessages(quint64, const "
                           "QList<DeletedMessage>&, bool)"),
            commandTimeout, nullptr, &FrontendConnectionInterface::callbackDeleteMessagesResult)) {
        return;
    }
    CommandStream frame(frontend::kDeleteMessages, 0);
    frame << quint64(opaqueData) << deleteEverywhere << qint32(messages.size());
    for (const DeletedMessage& message : messages) {
        frame << message;
    }
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackDeleteMessagesResult);
}

void FrontendConnection::sendNonSecretChatMessage(qulonglong opaqueData,
                                                  const NonSecretChatMessage& message) {
    qCDebug(lcFrontend).noquote() << "sendNonSecretChatMessage"
                                  << QString::fromLatin1(message.field2.toHex()) << message.field1;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendNonSecretChatMessage(qulonglong, "
                           "const NonSecretChatMessage&)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbackSendNonSecretChatMessageResult)) {
        return;
    }
    CommandStream frame(frontend::kSendNonSecretChatMessage, 0);
    frame << quint64(opaqueData) << message;
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackSendNonSecretChatMessageResult);
}

void FrontendConnection::sendMessagingErrorInfo(qulonglong opaqueData,
                                                const MessagingErrorInfo& info) {
    qCDebug(lcFrontend).noquote() << "sendMessagingErrorInfo" << info;
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendMessagingErrorInfo(qulonglong, "
                           "const MessagingErrorInfo&)"),
            commandTimeout, nullptr,
            &FrontendConnectionInterface::callbackSendMessagingErrorInfoResult)) {
        return;
    }
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(frontend::kStreamVersion);
        out << info.toJsonData();
    }
    if (!sendPartialPacket(opaqueData, frontend::kSendMessagingErrorInfo, payload)) {
        emit callbackSendMessagingErrorInfoResult(opaqueData, kResultTooLarge);
    }
}

// ---- Answers ---------------------------------------------------------------------------------

void FrontendConnection::processUpdateChatLastReadPtrResult(QDataStream& in) {
    qCDebug(lcFrontend) << "processUpdateChatLastReadPtrResult";
    quint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    stopCommandWatchDog(opaque);
    emit callbackUpdateChatLastReadPtrResult(opaque, result);
}

void FrontendConnection::processGetChatUnreadMessageCountResult(QDataStream& in) {
    qCDebug(lcFrontend) << "processGetChatUnreadMessageCountResult";
    quint64 opaque = 0;
    quint64 result = 0;
    qint64 count = 0;
    in >> opaque >> result >> count;
    stopCommandWatchDog(opaque);
    emit callbackGetChatUnreadMessageCountResult(opaque, result, count);
}

void FrontendConnection::processGetChatsWithUnreadServiceMessageForDeviceResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    QList<qint64> chatIds;
    in >> opaque >> result;
    nuvaro::stream::readList(in, chatIds);
    qCDebug(lcFrontend).noquote() << "processGetChatsWithUnreadServiceMessageForDeviceResult"
                                  << "result:" << hex(result) << "chats:" << chatIds;
    emit callbackGetChatsWithUnreadServiceMessageForDeviceResult(opaque, result, chatIds);
}

void FrontendConnection::processSetChatsLastReadServiceMessageForDeviceResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    qCDebug(lcFrontend).noquote() << "processSetChatsLastReadServiceMessageForDeviceResult"
                                  << "result:" << hex(result);
    stopCommandWatchDog(opaque);
    emit callbacketSetChatsLastReadServiceMessageForDevice(opaque, result);
}

void FrontendConnection::processSendMessagingErrorInfoResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    qCDebug(lcFrontend).noquote() << "processSendMessagingErrorInfoResult" << opaque << hex(result);
    stopCommandWatchDog(opaque);
    emit callbackSendMessagingErrorInfoResult(opaque, result);
}

void FrontendConnection::processSendNonSecretChatMessageResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    qCDebug(lcFrontend).noquote() << "processSendNonSecretChatMessageResult" << opaque
                                  << hex(result);
    stopCommandWatchDog(opaque);
    emit callbackSendNonSecretChatMessageResult(opaque, result);
}

void FrontendConnection::processDeleteMessagesResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    in >> opaque >> result;
    stopCommandWatchDog(opaque);
    emit callbackDeleteMessagesResult(opaque, result);
}
