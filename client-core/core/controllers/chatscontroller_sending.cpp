#include <QLoggingCategory>

#include "chatscontroller.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/api/messages/types/textentityutils.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/models/usermessagesmodelinterface.h"

namespace {

const QLoggingCategory& sendingLog() {
    static const QLoggingCategory category("c.chats.cn");
    return category;
}

}  // namespace

namespace CoreApi {

ChatsController::SendRefusal ChatsController::checkSend(qint64 chatId, qint64 replyToMessageId,
                                                        const QString& operation) {
    if (!chatsModel_->isChatExist(chatId)) {
        qCWarning(sendingLog()).noquote()
            << objectName()
            << QStringLiteral("%1 unexist chat, chatId=%2").arg(operation).arg(chatId);
        return SendRefusal::NoChat;
    }
    switch (roleRefusal(chatId)) {
        case SendRefusal::Excluded:
            qCWarning(sendingLog()).noquote()
                << objectName() << operation << "Message not sent: user role == Excluded";
            return SendRefusal::Excluded;
        case SendRefusal::ReadOnly:
            qCWarning(sendingLog()).noquote()
                << objectName() << operation << "Message not sent: only admins write here";
            return SendRefusal::ReadOnly;
        default:
            break;
    }
    if (replyToMessageId != 0) {
        qint64 replyChatId = 0;
        if (messagesModel_->getMessageChatId(replyToMessageId, replyChatId) !=
            UserMessagesModelInterface::Success) {
            qCWarning(sendingLog()).noquote()
                << objectName() << operation << "invalid replyToMessageId" << replyToMessageId;
            return SendRefusal::ReplyUnknown;
        }
        if (replyChatId != chatId) {
            qCWarning(sendingLog()).noquote()
                << objectName() << operation
                << "replyToMessageId does not belong to the target chat" << replyToMessageId;
            return SendRefusal::ReplyElsewhere;
        }
    }
    return SendRefusal::None;
}

ChatsController::SendRefusal ChatsController::roleRefusal(qint64 chatId) {
    CoreApi::ChatType type = CoreApi::ChatType::Single;
    CoreApi::ChatTypeProperties properties;
    if (chatsModel_->getChatType(chatId, type, properties) != 0) {
        return SendRefusal::None;
    }
    // Single and private chats have no roles.
    if (type == CoreApi::ChatType::Single || type == CoreApi::ChatType::Private) {
        return SendRefusal::None;
    }
    CoreApi::ChatMemberRole role = CoreApi::ChatMemberRole::User;
    if (chatsModel_->getChatMemberRoleInChat(chatId, converter_->getMyId(), role) != 0) {
        return SendRefusal::None;
    }
    if (role == CoreApi::ChatMemberRole::Excluded) {
        return SendRefusal::Excluded;
    }
    // An unencrypted channel is written by its admins; its subscribers read it.
    constexpr int kUnencryptedFlag = 5;
    if (type == CoreApi::ChatType::Channel && properties.flags[kUnencryptedFlag] &&
        role != CoreApi::ChatMemberRole::Admin) {
        return SendRefusal::ReadOnly;
    }
    return SendRefusal::None;
}

bool ChatsController::replyTargetChat(qint64 messageId, const QString& operation, qint64& chatId) {
    if (messagesModel_->getMessageChatId(messageId, chatId) ==
        UserMessagesModelInterface::Success) {
        return true;
    }
    qCWarning(sendingLog()).noquote()
        << objectName() << QStringLiteral("%1 unexist messageId=%2").arg(operation).arg(messageId);
    return false;
}

ContentFileInfo ChatsController::containerFileInfo(const QString& fileName) {
    ContentFileInfo info;
    info.contentFileName = fileName;
    info.contentFileSize = quint64(qMax<qint64>(0, cryptoContainer_->getFileSize(fileName).value));
    info.thumbnail = cryptoContainer_->getThumbnail(fileName);
    info.thumbnailId = cryptoContainer_->getThumbnailId(fileName);
    return info;
}

ContentFileInfo ChatsController::fileMessageInfo(const QString& fileName) {
    ContentFileInfo info = containerFileInfo(fileName);
    info.fileMimeType = cryptoContainer_->getFileType(fileName).value.toUtf8();
    return info;
}

ContentFileInfo ChatsController::imageMessageInfo(const QString& fileName) {
    ContentFileInfo info = containerFileInfo(fileName);
    // Without a thumbnail the receiver could not show it as an image.
    info.fileMimeType = info.thumbnail.isEmpty() ? QByteArray(CoreApi::MIMETYPE_DATA)
                                                 : QByteArray(CoreApi::MIMETYPE_IMAGE);
    return info;
}

ContentFileInfo ChatsController::voiceMessageInfo(const QString& fileName) {
    ContentFileInfo info;
    info.contentFileName = fileName;
    info.fileMimeType = CoreApi::MIMETYPE_VOICE;
    return info;
}

void ChatsController::sendContent(qint64 chatId, const QString& text, const ContentFileInfo& info,
                                  qint64 replyToMessageId, const QString& operation) {
    const auto result =
        messagesModel_->sendChatMessageWithContent(chatId, text, info, 0, replyToMessageId);
    if (result != UserMessagesModelInterface::Success) {
        logModelRefusal(operation, chatId, result);
    }
}

void ChatsController::sendSticker(qint64 chatId, const QString& stickerData,
                                  qint64 replyToMessageId, const QString& operation) {
    if (checkSend(chatId, replyToMessageId, operation) != SendRefusal::None) {
        return;
    }
    CoreApi::SendOptions options;
    options.replyToMessageId = replyToMessageId;
    const auto result = messagesModel_->sendChatMessage(
        chatId, stickerData, QString::fromLatin1(CoreApi::MIMETYPE_STICKER), options);
    if (result != UserMessagesModelInterface::Success) {
        logModelRefusal(operation, chatId, result);
    }
}

void ChatsController::logModelRefusal(const QString& operation, qint64 chatId, int result) {
    qCWarning(sendingLog()).noquote()
        << objectName()
        << QStringLiteral("%1 failed, chatId=%2, result=%3").arg(operation).arg(chatId).arg(result);
}

QByteArray ChatsController::findTextEntities(const QString& text) {
    return TextEntity::listToJson(TextEntityUtils::detectEntities(text, {}), TextEntity::Compact);
}

QByteArray ChatsController::findTextEntitiesV2(const QString& text,
                                               const QByteArray& preexistEntities) {
    QList<TextEntity> given = TextEntity::listFromJson(preexistEntities);
    TextEntity::sort(&given);
    return TextEntity::listToJson(TextEntityUtils::detectEntities(text, given),
                                  TextEntity::Compact);
}

int ChatsController::getSendChatAttachCountMax() {
    return 50;
}

qint64 ChatsController::getSendChatAttachSizeMax() {
    return 0xC800000;
}

void ChatsController::sendChatMessage(qint64 chatId, const QString& messageText) {
    sendChatMessageV2(chatId, messageText, QByteArray(), 0);
}

void ChatsController::sendChatMessageV2(qint64 chatId, const QString& messageText,
                                        const QByteArray& textEntities, qint64 replyToMessageId) {
    CoreApi::SendOptions options;
    options.textEntities = textEntities;
    options.replyToMessageId = replyToMessageId;
    options.linkPreview = true;
    sendChatMessageV3(chatId, messageText, options, ChatSendMessageResultDelegate());
}

void ChatsController::sendChatMessageV3(qint64 chatId, const QString& messageText,
                                        const CoreApi::SendOptions& options,
                                        CoreApi::ChatSendMessageResultDelegate delegate) {
    const QString operation = QString::fromLatin1(Q_FUNC_INFO);
    if (!chatsModel_->isChatExist(chatId)) {
        qCDebug(sendingLog()).noquote() << objectName() << operation << "invalid chatId" << chatId;
        delegate.callOnce(SendMessageResult::InvalidChatId, 0);
        return;
    }
    if (specialMessageProcessing(chatId, messageText)) {
        delegate.callOnce(SendMessageResult::Failed, 0);
        return;
    }
    switch (checkSend(chatId, options.replyToMessageId, operation)) {
        case SendRefusal::None:
            break;
        case SendRefusal::NoChat:
            delegate.callOnce(SendMessageResult::InvalidChatId, 0);
            return;
        case SendRefusal::Excluded:
        case SendRefusal::ReadOnly:
            // The user's role keeps him from writing here.
            delegate.callOnce(SendMessageResult::UserExcluded, 0);
            return;
        case SendRefusal::ReplyUnknown:
        case SendRefusal::ReplyElsewhere:
            delegate.callOnce(SendMessageResult::InvalidReplyToMessageId, 0);
            return;
    }
    qint64 messageId = 0;
    const auto result = messagesModel_->sendChatMessage(
        chatId, messageText, QString::fromLatin1(CoreApi::MIMETYPE_TEXT), options, &messageId);
    if (result != UserMessagesModelInterface::Success) {
        logModelRefusal(operation, chatId, result);
        delegate.callOnce(SendMessageResult::Failed, 0);
        return;
    }
    delegate.callOnce(SendMessageResult::Ok, messageId);
}

void ChatsController::replyWithChatMessage(qint64 messageId, const QString& messageText) {
    qint64 chatId = 0;
    if (replyTargetChat(messageId, QStringLiteral("replyWithChatMessage"), chatId)) {
        sendChatMessageV2(chatId, messageText, QByteArray(), messageId);
    }
}

void ChatsController::sendChatMessageWithFile(qint64 chatId, const QString& fileName,
                                              const QString& messageText) {
    const QString operation = QStringLiteral("sendChatMessageWithFile");
    if (checkSend(chatId, 0, operation) == SendRefusal::None) {
        sendContent(chatId, messageText, fileMessageInfo(fileName), 0, operation);
    }
}

void ChatsController::replyWithChatMessageWithFile(qint64 messageId, const QString& fileName,
                                                   const QString& messageText) {
    const QString operation = QStringLiteral("replyWithChatMessageWithFile");
    qint64 chatId = 0;
    if (replyTargetChat(messageId, operation, chatId) &&
        checkSend(chatId, messageId, operation) == SendRefusal::None) {
        sendContent(chatId, messageText, fileMessageInfo(fileName), messageId, operation);
    }
}

void ChatsController::sendChatImageMessage(qint64 chatId, const QString& fileName,
                                           const QString& messageText) {
    const QString operation = QStringLiteral("sendChatImageMessage");
    if (checkSend(chatId, 0, operation) == SendRefusal::None) {
        sendContent(chatId, messageText, imageMessageInfo(fileName), 0, operation);
    }
}

void ChatsController::replyWithChatImageMessage(qint64 messageId, const QString& fileName,
                                                const QString& messageText) {
    const QString operation = QStringLiteral("replyWithChatImageMessage");
    qint64 chatId = 0;
    if (replyTargetChat(messageId, operation, chatId) &&
        checkSend(chatId, messageId, operation) == SendRefusal::None) {
        sendContent(chatId, messageText, imageMessageInfo(fileName), messageId, operation);
    }
}

QList<CoreApi::ResizeInfoForSend> ChatsController::getNeededImageResizes(
    qint64 chatId, const QString& fileName, CoreApi::SendImageFormat format, bool hasAlpha,
    int width, int height, qint64 size, qint8 bits) {
    QList<CoreApi::ResizeInfoForSend> resizes;
    if (!chatsModel_->isChatExist(chatId)) {
        qCWarning(sendingLog()).noquote()
            << objectName()
            << QStringLiteral("getNeededImageResizes unexist chat, chatId=%1").arg(chatId);
        return resizes;
    }
    ContentImageInfo info;
    info.name = fileName;
    info.format = format;
    info.hasAlpha = hasAlpha;
    info.width = width;
    info.height = height;
    info.size = size;
    info.bits = bits;
    messagesModel_->getNeededImageResizes(chatId, info, resizes);
    return resizes;
}

CoreApi::ChatImageMessageV3Result ChatsController::sendChatImageMessageV3(
    qint64 chatId, const QString& fileName, const QString& messageText, qint64 replyToMessageId,
    const QList<CoreApi::ResizeInfoForSend>& resizes) {
    switch (checkSend(chatId, replyToMessageId, QStringLiteral("sendChatImageMessageV3"))) {
        case SendRefusal::None:
            break;
        case SendRefusal::NoChat:
            return ChatImageMessageV3Result::InvalidChatId;
        case SendRefusal::Excluded:
        case SendRefusal::ReadOnly:
        case SendRefusal::ReplyUnknown:
        case SendRefusal::ReplyElsewhere:
            return ChatImageMessageV3Result::Failed;
    }
    switch (messagesModel_->sendChatImageMessage(chatId, messageText, fileName, resizes, 0,
                                                 replyToMessageId)) {
        case UserMessagesModelInterface::Success:
            return ChatImageMessageV3Result::Ok;
        case UserMessagesModelInterface::ImageSendImpossible:
            return ChatImageMessageV3Result::ResizesMissing;
        default:
            return ChatImageMessageV3Result::Failed;
    }
}

void ChatsController::sendChatVoiceMessage(qint64 chatId, const QString& fileName,
                                           const QString& messageText) {
    const QString operation = QStringLiteral("sendChatVoiceMessage");
    if (checkSend(chatId, 0, operation) == SendRefusal::None) {
        sendContent(chatId, messageText, voiceMessageInfo(fileName), 0, operation);
    }
}

void ChatsController::replyWithChatVoiceMessage(qint64 messageId, const QString& fileName,
                                                const QString& messageText) {
    const QString operation = QStringLiteral("replyWithChatVoiceMessage");
    qint64 chatId = 0;
    if (replyTargetChat(messageId, operation, chatId) &&
        checkSend(chatId, messageId, operation) == SendRefusal::None) {
        sendContent(chatId, messageText, voiceMessageInfo(fileName), messageId, operation);
    }
}

void ChatsController::sendChatSticker(qint64 chatId, const QString& stickerData) {
    sendSticker(chatId, stickerData, 0, QStringLiteral("sendChatSticker"));
}

void ChatsController::replyWithChatSticker(qint64 messageId, const QString& stickerData) {
    const QString operation = QStringLiteral("replyWithChatSticker");
    qint64 chatId = 0;
    if (replyTargetChat(messageId, operation, chatId)) {
        sendSticker(chatId, stickerData, messageId, operation);
    }
}

void ChatsController::sendChatContactMessage(qint64 chatId, qint64 contactId) {
    const QString operation = QStringLiteral("sendChatContactMessage");
    if (checkSend(chatId, 0, operation) != SendRefusal::None) {
        return;
    }
    QByteArray hash;
    if (contactsModel_->getContactHash(contactId, hash) != 0 || hash.isEmpty()) {
        qCWarning(sendingLog()).noquote()
            << objectName()
            << QStringLiteral("%1 unexist contact, contactId=%2").arg(operation).arg(contactId);
        return;
    }
    const auto result = messagesModel_->sendChatMessage(
        chatId, QString::fromLatin1(hash.toHex()), QString::fromLatin1(CoreApi::MIMETYPE_CONTACT),
        CoreApi::SendOptions());
    if (result != UserMessagesModelInterface::Success) {
        logModelRefusal(operation, chatId, result);
    }
}

void ChatsController::sendChatScreenshotTaken(qint64 chatId) {
    // No checks of its own: the chats model drops unknown chats and silent ones.
    chatsModel_->sendChatScreenshotTaken(chatId);
}

void ChatsController::editMessage(qint64 messageId, const QString& messageText) {
    editMessageV2(messageId, messageText, QByteArray());
}

void ChatsController::editMessageV2(qint64 messageId, const QString& messageText,
                                    const QByteArray& textEntities) {
    const auto result = messagesModel_->editMessage(messageId, messageText, textEntities);
    if (result != UserMessagesModelInterface::Success) {
        qCWarning(sendingLog()).noquote()
            << objectName()
            << QStringLiteral("editMessage failed, messageId=%1, result=%2")
                   .arg(messageId)
                   .arg(int(result));
    }
}

}  // namespace CoreApi
