#include <QHash>
#include <QLoggingCategory>

#include "chatscontroller.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/models/chatsmodelinterface.h"

const QLoggingCategory& ChatsController();

namespace CoreApi {

namespace {

// MIME type for each message kind, by kind value.
const QList<QByteArray>& mimeTypeOfKind() {
    static const QList<QByteArray> table{
        MIMETYPE_TEXT,       MIMETYPE_VOICE,   QByteArray(),
        MIMETYPE_NUVARO,     MIMETYPE_IMAGE,   MIMETYPE_STICKER,
        MIMETYPE_BACKUP,     MIMETYPE_CONTACT, MIMETYPE_TEXT_WITH_PREVIEW,
        MIMETYPE_MINIBUBBLE, MIMETYPE_REMOVED, QByteArray()};
    return table;
}

// Service MIME type to kind: a group event has its group kind and its channel kind.
const QMultiHash<QByteArray, ServiceMessageType>& serviceKinds() {
    static const QMultiHash<QByteArray, ServiceMessageType> table = [] {
        using S = ServiceMessageType;
        struct Row {
            const char* mime;
            S group;
            S channel;
        };
        const Row rows[] = {
            {MIMETYPE_SERVICE_CALL, S::Call, S::Call},
            {MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN, S::SingleChatCreated, S::SingleChatCreated},
            {MIMETYPE_SERVICE_GROUPCHAT_CREATED, S::GroupCreated, S::ChannelCreated},
            {MIMETYPE_SERVICE_GROUPCHAT_USERADDED, S::GroupUserAdded, S::ChannelUserAdded},
            {MIMETYPE_SERVICE_GROUPCHAT_USERADDED_V2, S::GroupUserAdded, S::ChannelUserAdded},
            {MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED, S::GroupUserExcluded, S::ChannelUserExcluded},
            {MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED_V2, S::GroupUserExcluded,
             S::ChannelUserExcluded},
            {MIMETYPE_SERVICE_GROUPCHAT_YOUAREEXCLUDED, S::GroupYouAreExcluded,
             S::ChannelYouAreExcluded},
            {MIMETYPE_SERVICE_GROUPCHAT_YOUAREEXCLUDED_V2, S::GroupYouAreExcluded,
             S::ChannelYouAreExcluded},
            {MIMETYPE_SERVICE_GROUPCHAT_USEREXIT, S::GroupUserExit, S::ChannelUserExit},
            {MIMETYPE_SERVICE_GROUPCHAT_USEREXIT_V2, S::GroupUserExit, S::ChannelUserExit},
            {MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED, S::GroupNameChanged, S::ChannelNameChanged},
            {MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED_V2, S::GroupNameChanged, S::ChannelNameChanged},
            {MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED, S::GroupAvatarChanged,
             S::ChannelAvatarChanged},
            {MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED_V2, S::GroupAvatarChanged,
             S::ChannelAvatarChanged},
            {MIMETYPE_SERVICE_GROUPCHAT_ACCEPTED, S::GroupAccepted, S::ChannelAccepted},
            {MIMETYPE_SERVICE_GROUPCHAT_CLOSED, S::GroupClosed, S::ChannelClosed},
            {MIMETYPE_SERVICE_GROUPCHAT_CLOSED_V2, S::GroupClosed, S::ChannelClosed},
            {MIMETYPE_SERVICE_CONFERENCE_CALL_STARTED, S::ConferenceCallStarted,
             S::ConferenceCallStarted},
            {MIMETYPE_SERVICE_GROUPCHAT_CALL_ENDED, S::ConferenceCallEnded, S::ConferenceCallEnded},
            {MIMETYPE_SERVICE_MESSAGESDELETED, S::MessagesDeleted, S::MessagesDeleted},
            {MIMETYPE_SERVICE_GROUPCHAT_ADMIN_ASSIGNED, S::GroupAdminAssigned,
             S::ChannelAdminAssigned},
            {MIMETYPE_SERVICE_GROUPCHAT_ADMIN_UNASSIGNED, S::GroupAdminUnassigned,
             S::ChannelAdminUnassigned},
            {MIMETYPE_SERVICE_USER_JOINED_MESSENGER, S::UserJoinedMessenger,
             S::UserJoinedMessenger},
            {MIMETYPE_SERVICE_SCREENSHOT_TAKEN, S::ScreenshotTaken, S::ScreenshotTaken},
            {MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED, S::NewDeviceAuthorized,
             S::NewDeviceAuthorized},
        };
        QMultiHash<QByteArray, ServiceMessageType> hash;
        for (const Row& row : rows) {
            hash.insert(row.mime, row.group);
            if (row.channel != row.group) {
                hash.insert(row.mime, row.channel);
            }
        }
        return hash;
    }();
    return table;
}

bool isChannel(ChatsModelInterface& chats, qint64 chatId, bool& channel) {
    ChatType type = ChatType::Single;
    ChatTypeProperties properties;
    if (chats.getChatType(chatId, type, properties) != 0) {
        return false;
    }
    channel = type == ChatType::Channel;
    return true;
}

}  // namespace

MessageMimeType ChatsController::getMessageMimeType(const QByteArray& mime) {
    if (mime == MIMETYPE_TEXT) {
        return MessageMimeType::Text;
    }
    if (mime == MIMETYPE_TEXT_WITH_PREVIEW) {
        return MessageMimeType::TextWithPreview;
    }
    if (mime == MIMETYPE_VOICE) {
        return MessageMimeType::Voice;
    }
    if (mime.startsWith(MIMETYPE_SERVICE)) {
        return MessageMimeType::Service;
    }
    if (mime == MIMETYPE_IMAGE) {
        return MessageMimeType::Image;
    }
    if (mime == MIMETYPE_STICKER) {
        return MessageMimeType::Sticker;
    }
    if (mime == MIMETYPE_BACKUP) {
        return MessageMimeType::Backup;
    }
    if (mime == MIMETYPE_CONTACT) {
        return MessageMimeType::Contact;
    }
    if (mime == MIMETYPE_REMOVED) {
        return MessageMimeType::Removed;
    }
    if (mime == MIMETYPE_MINIBUBBLE) {
        return MessageMimeType::MiniBubble;
    }
    if (mime.startsWith(MIMETYPE_NUVARO)) {
        return MessageMimeType::OtherOwn;
    }
    return MessageMimeType::File;
}

QByteArray ChatsController::getMessageMimeType(MessageMimeType kind) {
    const int index = static_cast<int>(kind);
    const QList<QByteArray>& table = mimeTypeOfKind();
    if (index < 0 || index >= table.size()) {
        return QByteArray();
    }
    return table.at(index);
}

ServiceMessageType ChatsController::getServiceMessageType(const QByteArray& mime, bool isChannel) {
    const QList<ServiceMessageType> kinds = serviceKinds().values(mime);
    if (kinds.size() == 1) {
        return kinds.first();
    }
    if (kinds.size() != 2) {
        return ServiceMessageType::Unknown;
    }
    // The hash hands back the later insertion first; pick by the kind's own value.
    const ServiceMessageType group = std::min(kinds.at(0), kinds.at(1));
    const ServiceMessageType channel = std::max(kinds.at(0), kinds.at(1));
    return isChannel ? channel : group;
}

int ChatsController::messagesResultToApiResult(UserMessagesModelInterface::MessagesResult result) {
    if (result == UserMessagesModelInterface::Success) {
        return 0;
    }
    if (result != UserMessagesModelInterface::MessageNotFound) {
        qCWarning(::ChatsController()) << "unhandled result type" << static_cast<int>(result);
    }
    return 1;
}

namespace {

// Runs one getter of the messages model into a result record; the value is left at the
// record's default on failure.
template <typename Record, typename Value, typename Getter>
Record query(Getter getter, Value& value) {
    Record record;
    record.result = ChatsController::messagesResultToApiResult(getter(value));
    if (record.result == 0) {
        record.value = value;
    }
    return record;
}

}  // namespace

#define NUVARO_MESSAGE_GETTER(Record, Value, name)                                          \
    Record ChatsController::name(qint64 messageId) {                                        \
        Value value{};                                                                      \
        return query<Record>(                                                               \
            [this, messageId](Value& out) { return messagesModel_->name(messageId, out); }, \
            value);                                                                         \
    }

NUVARO_MESSAGE_GETTER(StringResult, QString, getMessageText)
NUVARO_MESSAGE_GETTER(ByteArrayResult, QByteArray, getMessageTextEntities)
NUVARO_MESSAGE_GETTER(DateTimeResult, QDateTime, getMessageDateTime)
NUVARO_MESSAGE_GETTER(DateTimeResult, QDateTime, getMessageDestructionDateTime)
NUVARO_MESSAGE_GETTER(DateTimeResult, QDateTime, getMessageEditedDateTime)
NUVARO_MESSAGE_GETTER(StringResult, QString, getMessageContentFileName)
NUVARO_MESSAGE_GETTER(ByteArrayResult, QByteArray, getMessageMimeType)
NUVARO_MESSAGE_GETTER(Int64Result, qint64, getMessageChatId)
NUVARO_MESSAGE_GETTER(Int64Result, qint64, getMessageContactId)
NUVARO_MESSAGE_GETTER(MessageTypeResult, MessageType, getMessageType)
NUVARO_MESSAGE_GETTER(MessageDeliveryStatusResult, MessageDeliveryStatus, getMessageDeliveryStatus)
NUVARO_MESSAGE_GETTER(MessageContentStateResult, MessageContentState, getMessageContentState)
NUVARO_MESSAGE_GETTER(BoolResult, bool, getMessageEditedFlag)
NUVARO_MESSAGE_GETTER(BoolResult, bool, getMessageForwardedFlag)
NUVARO_MESSAGE_GETTER(Int64Result, qint64, getContactMessageContactId)
NUVARO_MESSAGE_GETTER(ByteArrayResult, QByteArray, getMessageThumbnail)
NUVARO_MESSAGE_GETTER(ImageMessageResizesResult, QList<ResizeInfo>, getImageMessageResizes)
NUVARO_MESSAGE_GETTER(MessageNewDeviceInfoResult, MessageNewDeviceInfo, getMessageNewDeviceInfo)

#undef NUVARO_MESSAGE_GETTER

StringResult ChatsController::getMessageData(qint64 messageId) {
    return getMessageText(messageId);
}

Int64Result ChatsController::getMessageContentFileSize(qint64 messageId) {
    quint64 size = 0;
    Int64Result record;
    record.result =
        messagesResultToApiResult(messagesModel_->getMessageContentFileSize(messageId, size));
    if (record.result == 0) {
        record.value = static_cast<qint64>(size);
    }
    return record;
}

Int64Result ChatsController::getMessageFileProgress(qint64 messageId) {
    qint32 progress = 0;
    Int64Result record;
    record.result =
        messagesResultToApiResult(messagesModel_->getMessageFileProgress(messageId, progress));
    if (record.result == 0) {
        record.value = progress;
    }
    return record;
}

Int64Result ChatsController::getMessageReplyId(qint64 messageId) {
    qint64 replyId = 0;
    Int64Result record;
    switch (messagesModel_->getMessageReplyId(messageId, replyId)) {
        case UserMessagesModelInterface::Success:
            record.result = 0;
            record.value = replyId;
            break;
        case UserMessagesModelInterface::RepliedMessageNotKnown:
            record.result = 0;
            record.value = -1;
            break;
        default:
            record.result = 1;
            record.value = 0;
            break;
    }
    return record;
}

MessagePreviewInfoResult ChatsController::getMessagePreviewInfo(qint64 messageId) {
    MessagePreviewInfoResult record;
    MessagePreviewInfo info;
    const bool found = messagesModel_->getMessagePreviewInfo(messageId, info) ==
                       UserMessagesModelInterface::Success;
    record.result = found ? 0 : 1;
    if (found) {
        record.value = info;
    }
    return record;
}

MessageMimeTypeResult ChatsController::getMessageMimeTypeEnum(qint64 messageId) {
    MessageMimeTypeResult record;
    QByteArray mime;
    record.result = messagesResultToApiResult(messagesModel_->getMessageMimeType(messageId, mime));
    record.value = record.result == 0 ? getMessageMimeType(mime) : MessageMimeType::Text;
    return record;
}

ServiceMessageTypeResult ChatsController::getServiceMessageTypeEnum(qint64 messageId) {
    ServiceMessageTypeResult record;
    QByteArray mime;
    qint64 chatId = 0;
    bool channel = false;
    if (messagesResultToApiResult(messagesModel_->getMessageMimeType(messageId, mime)) != 0 ||
        messagesResultToApiResult(messagesModel_->getMessageChatId(messageId, chatId)) != 0 ||
        !isChannel(*chatsModel_, chatId, channel)) {
        return record;
    }
    record.result = 0;
    record.value = getServiceMessageType(mime, channel);
    return record;
}

MessageInfoResult ChatsController::getMessageInfo(qint64 messageId) {
    MessageInfoResult record;
    MessageInfo info;
    QByteArray mime;
    bool channel = false;
    if (messagesResultToApiResult(messagesModel_->getMessageInfo(messageId, info, mime)) != 0 ||
        !isChannel(*chatsModel_, info.chatId, channel)) {
        return record;
    }
    // The record's two spare numbers carry the kinds.
    info.reserved1 = static_cast<qint32>(getMessageMimeType(mime));
    info.reserved2 = static_cast<qint32>(getServiceMessageType(mime, channel));
    record.result = 0;
    record.value = info;
    return record;
}

}  // namespace CoreApi
