/*
 * Builds outgoing messages, hands them to the message API and applies what the API reports back. A
 * chat message is stored first, then put in the model's cache as "uploading", then passed to
 * requestSendMessage; service messages take just a reserved id and go straight to the API. The
 * upload callbacks find their message again by the user's own hash plus the sender's message id,
 * which for own messages equals the local row id, so that id has to exist before a request is
 * made. Edits reuse the same id and payload format, and change the cached record after the storage
 * has committed. Storage, cached record and uploaded bytes are meant to tell the same story, which
 * explains most of the ordering here.
 */
#include <QDataStream>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/api/messages/types/textentityutils.h"
#include "core/models/chatinfointerface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/usermessagesmodel.h"
#include "core/storages/localmessagesstorageinterface.h"

namespace {
using Result = UserMessagesModelInterface::MessagesResult;

// No mini-bubble host is configured here, so no text reads as a mini bubble.
constexpr char kMiniBubbleHost[] = "";

// Section tags of the message data.
constexpr qint8 kReplyTag = 1;
// Unlike the other two sections, this one gets no length or field layout from makeMessageData: the
// caller's block follows the tag as it is, so the block itself must let a reader find its end.
constexpr qint8 kExtraTag = 2;
constexpr qint8 kEntitiesTag = 3;

// A length-prefixed array, written by hand: Qt writes a null array as 0xFFFFFFFF.
void writeBytes(QDataStream& stream, const QByteArray& bytes) {
    // The length is four bytes in the stream's byte order, so three bytes of data take seven in
    // total. Null and empty arrays both come out as four zero bytes and read back alike.
    stream << quint32(bytes.size());
    stream.writeRawData(bytes.constData(), bytes.size());
}

// Decides how a new message is stored: these types are plain rows, while every other type also
// gets a content record and a thumbnail id in sendChatMessageInternal.
bool isTextLike(const QByteArray& mime) {
    return mime == CoreApi::MIMETYPE_TEXT || mime == CoreApi::MIMETYPE_TEXT_WITH_PREVIEW ||
           mime == CoreApi::MIMETYPE_MINIBUBBLE;
}

// Fallback for callers that pass no entities. New messages and edits share it, so a text gets the
// same entities whether it was sent that way or edited into it.
QByteArray detectedEntities(const QString& text) {
    return TextEntity::listToJson(TextEntityUtils::detectEntities(text, {}), TextEntity::Compact);
}

}  // namespace

// Layout: the UTF-8 text, one zero byte, then the optional sections, each opened by its tag. For
// example "hi" as a reply with a 32-byte hash and no entities takes 2 + 1 for text and terminator,
// then 1 for the tag, 8 for the id, 4 for the length and 32 for the hash: 48 bytes. Without
// sections the data ends at the zero byte.
QByteArray UserMessagesModel::makeMessageData(const QString& text,
                                              const QByteArray& replySenderHash,
                                              qint64 replySenderMessageId,
                                              const QByteArray& textEntities,
                                              const QByteArray& extraBlock,
                                              QList<QByteArray>* mentions) {
    QByteArray sections;
    QDataStream stream(&sections, QIODevice::WriteOnly);
    // Both settings are part of the format that peers read. The version is pinned because
    // QDataStream otherwise follows the Qt library in use, and an upgrade could then change the
    // bytes.
    stream.setVersion(QDataStream::Qt_5_4);
    stream.setByteOrder(QDataStream::BigEndian);
    if (!extraBlock.isEmpty()) {
        stream << kExtraTag;
        stream.writeRawData(extraBlock.constData(), extraBlock.size());
    }
    // Zero means "not a reply". The id is the one the replied message's sender gave it, which
    // identifies a message only together with that sender's hash, so the two are written as a
    // pair.
    if (replySenderMessageId != 0) {
        stream << kReplyTag << replySenderMessageId;
        writeBytes(stream, replySenderHash);
    }
    // Cleared even when there are no entities, so a reused list never carries over mentions from
    // an earlier message.
    if (mentions) {
        mentions->clear();
    }
    if (!textEntities.isEmpty()) {
        // Peers know mentioned people by their hash, never by our local contact ids.
        QByteArray sent = textEntities;
        // Works on the copy: the caller's entities, which are also what is stored locally, keep
        // their contact ids. Without a converter the callback yields an empty hash.
        const QList<qint64> mentioned = TextEntity::replaceMentionedContactIdsToHashes(
            sent, [this](qint64 contactId) {
                return converter_ ? converter_->getHash(contactId) : QByteArray();
            });
        if (mentions && converter_) {
            for (const qint64 contactId : mentioned) {
                const QByteArray hash = converter_->getHash(contactId);
                // A contact whose hash is unknown is left out of the mention list, as an empty
                // hash would address nobody.
                if (!hash.isEmpty()) {
                    mentions->append(hash);
                }
            }
        }
        stream << kEntitiesTag;
        writeBytes(stream, sent);
    }
    QByteArray data = text.toUtf8();
    data.append('\0');
    data.append(sections);
    return data;
}

bool UserMessagesModel::isOwnMessage(const _Message& message) {
    return message.type == CoreApi::MessageType::Outgoing ||
           message.type == CoreApi::MessageType::OutgoingFromOtherDevice;
}

// These service types are sent with noPush set. Edits don't depend on this list, since
// editMessageInternal sets the flag itself for every type.
bool UserMessagesModel::isNoPush(const QByteArray& mimeType) {
    return mimeType == CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED ||
           mimeType == CoreApi::MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED ||
           mimeType == CoreApi::MIMETYPE_SERVICE_MESSAGESDELETED ||
           mimeType == CoreApi::MIMETYPE_SERVICE_CHATDELETED;
}

// Fills in what depends on the chat alone; data, ids and preview are the caller's part. Without
// chat info just the type and the chat id are set. Both service senders overwrite groupChat and
// chatIdOnServer afterwards, because they may pass chat id 0 when no local chat is found.
CoreApi::ApiV2::MessageUploadAttributes UserMessagesModel::chatUpload(qint64 chatId,
                                                                      const QByteArray& mimeType) {
    CoreApi::ApiV2::MessageUploadAttributes attributes;
    attributes.mimeType = mimeType;
    attributes.chatId = chatId;
    if (ChatInfoInterface* chats = chatInfo_.operator->()) {
        attributes.senderDisplayName = chats->getSenderDisplayName(chatId).toUtf8();
        attributes.chatIdOnServer = chats->getChatIdOnServer(chatId);
        // A chat counts as a group when it is neither single nor private, so a private chat takes
        // the explicit receiver list just as a single one does.
        attributes.groupChat = !chats->isChatSingle(chatId) && !chats->isChatPrivate(chatId);
        attributes.encrypted = !chats->isChatUnencrypted(chatId);
    }
    return attributes;
}

QList<QByteArray> UserMessagesModel::singleChatReceivers(qint64 chatId) const {
    ChatInfoInterface* chats = chatInfo_.operator->();
    if (!chats) {
        return {};
    }
    QList<QByteArray> receivers = chats->getMembersHashes(chatId);
    // The user's own hash is dropped from the receivers except in a private chat, where it has to
    // stay for the message to be addressed to the user.
    if (!chats->isChatPrivate(chatId)) {
        receivers.removeAll(converter_->getMyHash());
    }
    return receivers;
}

void UserMessagesModel::connectSending() {
    using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
    // The connections are kept in connections_ so that they can be undone as a set. The first
    // three bring upload results back to the model; the last one turns a profile change into a
    // service message.
    connections_ << connect(api_.get(), &Api::callbackUploadingComplete, this,
                            &UserMessagesModel::onUploadingComplete);
    connections_ << connect(api_.get(), &Api::callbackUploaderProgressChanged, this,
                            &UserMessagesModel::onUploaderProgressChanged);
    connections_ << connect(api_.get(), &Api::callbackServerMessageIdRecieved, this,
                            &UserMessagesModel::onServerMessageIdRecieved);
    connections_ << connect(converter_.get(), &ContactIdHashConverterInterface::callbackMyProfileUpdated,
                            this, &UserMessagesModel::onMyProfileUpdated);
}

// Packs the public options into MessageDataInternal and leaves the work to
// sendChatMessageInternal. Entities given by the caller win entirely; detection runs just when
// none are given and is never merged with them.
Result UserMessagesModel::sendChatMessage(qint64 chatId, const QString& text,
                                          const QString& mimeType,
                                          const CoreApi::SendOptions& options,
                                          qint64* messageId) {
    MessageDataInternal data;
    data.text = text;
    data.textEntities =
        options.textEntities.isEmpty() ? detectedEntities(text) : options.textEntities;
    data.mimeType = mimeType;
    data.replyToMessageId = options.replyToMessageId;
    data.linkPreview = options.linkPreview;
    return sendChatMessageInternal(chatId, data, messageId);
}

// Stores, caches and uploads one message, in that order. The out parameter messageId may be null
// and is written on success alone, so after a failure the caller's variable still holds its old
// value.
Result UserMessagesModel::sendChatMessageInternal(qint64 chatId, const MessageDataInternal& data,
                                                  qint64* messageId) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    const qint64 chatIdOnServer = chats ? chats->getChatIdOnServer(chatId) : 0;
    // Checked before anything is written, so a chat the server doesn't know leaves no row behind.
    // This holds for single chats as well as groups.
    if (chatIdOnServer == 0) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "SendChatMessage, chat has no id on server, chatId=" << chatId;
        return Result::Failure;
    }
    const QByteArray myHash = converter_->getMyHash();
    LocalMessagesStorageInterface::_MessageData row;
    row.chatId = chatId;
    row.contactId = converter_->getMyId();
    row.text = data.text;
    row.textEntities = data.textEntities;
    row.type = CoreApi::MessageType::Outgoing;
    row.dateTime = currentServerDateTime();
    row.senderHash = myHash;
    row.attributes = data.attributes;
    if (data.replyToMessageId != 0) {
        // The reply is recorded by the replied message's sender id and sender hash, not by the
        // local id passed in, as a local id means nothing to the peers. If the message can't be
        // found, the text is still sent, but without these reply fields.
        if (const MessagePtr replied = getMessageById(data.replyToMessageId)) {
            row.replyMessageId = replied->senderMessageId;
            row.replyMessageSenderHash = replied->senderHash;
        } else {
            qCWarning(lcUserMessagesModel()).noquote()
                << objectName()
                << "SendChatMessage, replyToMessageId passed but message not found, "
                   "replyToMessageId="
                << data.replyToMessageId;
        }
    }

    // The row, its states and its upload's row commit once: each write on its own cost the
    // container its syncs.
    const bool framed = storage_->beginNestableTransaction();
    // Runs on every return below, failures included, and commits rather than rolls back. A failing
    // path must therefore remove what it has already written, as the preview branch does. If
    // beginNestableTransaction returned false there is no frame of our own to close, and the
    // commit is skipped.
    const auto commit = qScopeGuard([this, framed] {
        if (framed && !storage_->commitTransaction()) {
            qCWarning(lcUserMessagesModel()).noquote()
                << objectName() << "SendChatMessage, the storage's commit failed";
        }
    });
    const QByteArray mime = data.mimeType.toUtf8();
    qint64 id = 0;
    bool stored = false;
    if (isTextLike(mime)) {
        stored = storage_->addNewMessage(row, id, false);
    } else {
        ContentFileInfo content;
        content.fileMimeType = mime;
        qint64 thumbnailId = 0;
        stored = storage_->addNewMessageWithContent(row, content, id, thumbnailId, false);
    }
    if (!stored) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "SendChatMessage, message not stored, chatId=" << chatId;
        return Result::Failure;
    }

    const MessagePtr& source = data.sourceMessage;
    if (source && source->previewInfo) {
        // The image is optional: a preview without one counts as stored once its info is. The info
        // is written first, and the image is not tried if that fails.
        const bool previewStored =
            storage_->addMessagePreview(id, *source->previewInfo) &&
            (!source->previewImage || storage_->updateMessagePreviewImage(id, *source->previewImage));
        if (!previewStored) {
            // A row left behind would stay "sending" for ever.
            storage_->deleteMessage(id, myHash);
            qCWarning(lcUserMessagesModel()).noquote()
                << objectName() << "SendChatMessage, preview not stored, chatId=" << chatId;
            return Result::Failure;
        }
    }

    // From here on the cached record mirrors the row. Status and content state are set on it first
    // and then written to the storage from its fields, so the two start out equal.
    MessagePtr message = outgoingMessage(id, chatId, row);
    message->deliveryStatus = CoreApi::MessageDeliveryStatus::Uploading;
    message->contentState = CoreApi::MessageContentState::Absent;
    message->contentFileInfo.fileMimeType = mime;
    if (source) {
        message->previewInfo = source->previewInfo;
        message->previewImage = source->previewImage;
    }

    const QDateTime now = QDateTime::currentDateTime();
    storage_->updateDeliveryStatus(id, myHash, now, message->deliveryStatus);
    storage_->updateContentState(id, myHash, now, message->contentState);
    // Done before the upload is requested, so that the callbacks, which look the message up by its
    // sender id, have a cached record to update.
    appendMessage(message);

    CoreApi::ApiV2::MessageUploadAttributes attributes = chatUpload(chatId, mime);
    CoreApi::ApiV2::MessageDestinationInfo destination;
    // Built from the cached message, not from data, so the upload carries the reply ids as they
    // were resolved above. The same call fills destination.mentions.
    attributes.data = makeMessageData(message->text, message->replyMessageSenderHash,
                                      message->replyMessageId, message->textEntities, QByteArray(),
                                      &destination.mentions);
    attributes.attributes = qint64(data.attributes);
    attributes.senderMessageId = id;
    // The preview travels with the upload when it comes from a source message. Its serialized form
    // has a pinned stream version for the same reason as the message data.
    if (mime == CoreApi::MIMETYPE_TEXT_WITH_PREVIEW && source && source->previewInfo) {
        attributes.previewId = source->previewInfo->normalizedUrl.toUtf8();
        QDataStream stream(&attributes.previewData, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_4);
        stream << *source->previewInfo;
    }
    if (data.linkPreview && mime == CoreApi::MIMETYPE_TEXT && isOnlyUrl(data.text)) {
        attributes.previewUrl = data.text.toUtf8();
    }
    destination.senderHash = myHash;
    // For a group the receivers stay empty here and the message is addressed by chatIdOnServer;
    // single and private chats list their receivers by hash.
    if (!attributes.groupChat) {
        destination.receivers = singleChatReceivers(chatId);
    }
    destination.noPush = isNoPush(mime);
    api_->requestSendMessage(attributes, destination, bool(source));

    emit callbackMessageAdded(chatId, id);
    if (messageId) {
        *messageId = id;
    }
    return Result::Success;
}

// Checks that the edit is allowed and keeps the message's current type. A message not found is
// reported apart from a refused or failed edit, which both give Failure.
Result UserMessagesModel::editMessage(qint64 messageId, const QString& text,
                                      const QByteArray& textEntities) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    // Only the user's own words can be changed: an edit goes out under the own hash with the
    // message's sender id, which at the peers names another of the user's messages.
    if ((message->attributes & 1) || !isOwnMessage(*message)) {
        return Result::Failure;
    }
    return editMessageInternal(message, text, textEntities, message->contentFileInfo.fileMimeType)
               ? Result::Success
               : Result::Failure;
}

// Applies the edit to the storage, then to the cached record, then sends it. Also serves removals,
// which arrive as an edit with the removed type. An empty mimeType means plain text.
bool UserMessagesModel::editMessageInternal(const MessagePtr& message, const QString& text,
                                            const QByteArray& textEntities,
                                            const QByteArray& mimeType) {
    if (!message) {
        return false;
    }
    const QDateTime now = currentServerDateTime();
    const QByteArray entities = textEntities.isEmpty() ? detectedEntities(text) : textEntities;
    const QByteArray sentMime = mimeType.isEmpty() ? QByteArray(CoreApi::MIMETYPE_TEXT) : mimeType;
    // A removed message stays out of the chat's list here; the peers get the placeholder.
    const bool removal = sentMime == CoreApi::MIMETYPE_REMOVED;
    const QByteArray storedMime = removal ? QByteArray(CoreApi::MIMETYPE_REMOVED_HIDDEN) : sentMime;

    // All steps or none: a half-applied edit would differ from what the peers get.
    storage_->beginNestableTransaction();
    // The chain stops at the first failure and the commit is its last link, so a failed commit
    // also ends in the rollback. The cached record is touched only after this succeeds; otherwise
    // it would show an edit the storage doesn't have.
    const bool stored =
        storage_->updateText(message->id, text, entities, message->mentioned) &&
        storage_->updateEdited(message->senderMessageId, message->senderHash, now, true) &&
        storage_->updateMime(message->id, storedMime) && storage_->commitTransaction();
    if (!stored) {
        storage_->rollbackTransaction();
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "editMessage: storage failed, messageId:" << message->id;
        return false;
    }

    message->text = text;
    message->textEntities = entities;
    message->edited = true;
    message->contentFileInfo.fileMimeType = storedMime;
    message->editedDateTime = now;

    const qint64 chatId = message->chatId;
    ChatInfoInterface* chats = chatInfo_.operator->();
    CoreApi::ApiV2::MessageUploadAttributes attributes = chatUpload(chatId, sentMime);
    CoreApi::ApiV2::MessageDestinationInfo destination;
    attributes.data = makeMessageData(text, message->replyMessageSenderHash,
                                      message->replyMessageId, entities, QByteArray(),
                                      &destination.mentions);
    // The edit keeps the sender id of the original message instead of taking a new one, and names
    // its target by the server id that onServerMessageIdRecieved recorded.
    attributes.senderMessageId = message->senderMessageId;
    attributes.editMessageId = message->serverMessageId;
    destination.senderHash = converter_->getMyHash();
    // Unlike a new message, an edit lists the group's members explicitly. This list includes
    // whatever getMembersHashes returns, without the own hash being taken out.
    if (attributes.groupChat) {
        destination.receivers = chats ? chats->getMembersHashes(chatId) : QList<QByteArray>();
    } else {
        destination.receivers = singleChatReceivers(chatId);
    }
    destination.noPush = true;
    api_->requestSendMessage(attributes, destination, false);

    // A removal emits none of these signals from here. For other edits the chat's last message is
    // announced again if it is the one edited, since its id is unchanged but its text is not, and
    // messages replying to it are informed.
    if (!removal) {
        emit callbackMessageEdited(chatId, message->id);
        if (recordedLastMessageId(chatId) == message->id) {
            emit callbackLastMessageChanged(chatId, message->id);
        }
        informReplyMessages(chatId, message->id);
    }
    return true;
}

// The group is given by its server id and may have no local chat; chatId is then 0. groupChat and
// chatIdOnServer are set after chatUpload so that they hold in that case too.
void UserMessagesModel::sendGroupServiceMessage(qint64 chatIdOnServer, const QByteArray& data,
                                                const QByteArray& mimeType) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    const qint64 chatId = chatIdOnServer != 0 && chats ? chats->getGroupChatId(chatIdOnServer) : 0;
    CoreApi::ApiV2::MessageUploadAttributes attributes = chatUpload(chatId, mimeType);
    // A single zero byte is what makeMessageData yields for an empty text without sections, so an
    // empty service message still has the usual form.
    attributes.data = data.isEmpty() ? QByteArray(1, '\0') : data;
    attributes.groupChat = true;
    attributes.chatIdOnServer = chatIdOnServer;
    CoreApi::ApiV2::MessageDestinationInfo destination;
    sendService(attributes, destination);
}

// Addresses one hash directly, which may be the user's own. The local chat is looked up only if
// the hash belongs to a known contact, and a missing chat leaves chatId at 0 without stopping the
// message.
void UserMessagesModel::sendSingleServiceMessage(const QByteArray& receiverHash,
                                                 const QByteArray& data,
                                                 const QByteArray& mimeType) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    qint64 chatId = 0;
    ContactIdHashConverterInterface::ContactByHashQuery query;
    query.hash = receiverHash;
    if (chats && converter_->getIdQuery(query)) {
        chatId = chats->getSingleChatIdIfExists(receiverHash);
    }
    CoreApi::ApiV2::MessageUploadAttributes attributes = chatUpload(chatId, mimeType);
    attributes.data = data;
    attributes.groupChat = false;
    attributes.chatIdOnServer = 0;
    CoreApi::ApiV2::MessageDestinationInfo destination;
    destination.receivers = {receiverHash};
    sendService(attributes, destination);
}

void UserMessagesModel::sendGroupChatMuted(qint64 chatIdOnServer, bool muted) {
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_4);
    // Nine bytes: the id as eight bytes, big-endian by QDataStream's default, then one byte for
    // the flag. Chat 258 muted gives 00 00 00 00 00 00 01 02 01.
    stream << chatIdOnServer << muted;
    // The user's other devices follow the mute state.
    sendSingleServiceMessage(converter_->getMyHash(), payload,
                             QByteArray(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_MUTE_CHANGED));
}

// Sent to the user's own hash, with that hash in hexadecimal as the payload, so a 32-byte hash
// becomes 64 characters.
void UserMessagesModel::onMyProfileUpdated() {
    const QByteArray myHash = converter_->getMyHash();
    sendSingleServiceMessage(myHash, myHash.toHex(),
                             QByteArray(CoreApi::MIMETYPE_SERVICE_PROFILEUPDATED_V2));
}

// Last step of both service senders. It sets the sender, the push flag and the id, but not the
// receivers, which the caller must have filled in. The id is reserved in the storage without a
// message row being added here.
void UserMessagesModel::sendService(CoreApi::ApiV2::MessageUploadAttributes& attributes,
                                    CoreApi::ApiV2::MessageDestinationInfo& destination) {
    attributes.senderMessageId = storage_->reserveNextMessageId();
    if (attributes.senderMessageId == 0) {
        // The id keys the whole upload; without one the message cannot be sent.
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "service message not sent, no message id, mimeType:"
            << attributes.mimeType;
        return;
    }
    attributes.attributes = 0;
    destination.senderHash = converter_->getMyHash();
    destination.noPush = isNoPush(attributes.mimeType);
    api_->requestSendMessage(attributes, destination, false);
}

// Answers through the signal even when nothing is being sent or the storage fails; the list is
// then empty.
void UserMessagesModel::requestChatSendingMessages(qint64 chatId) {
    QList<qint64> ids;
    getChatSendingMessages(chatId, ids);
    emit callbackChatSendingMessagesResult(chatId, ids);
}

// Appends to ids without clearing it. When the storage fails, ids stays as it was, so the caller
// can't tell this from a chat with nothing to send.
void UserMessagesModel::getChatSendingMessages(qint64 chatId, QList<qint64>& ids) {
    QList<MessagePtr> sending;
    if (storage_->getChatSendingMessages(chatId, sending)) {
        takeSending(sending, ids);
    }
}

// Same as above, with the candidate ids passed on to the storage query.
void UserMessagesModel::getChatSendingMessages(qint64 chatId, const QList<qint64>& among,
                                               QList<qint64>& ids) {
    QList<MessagePtr> sending;
    if (storage_->getChatSendingMessages(chatId, among, sending)) {
        takeSending(sending, ids);
    }
}

void UserMessagesModel::takeSending(const QList<MessagePtr>& sending, QList<qint64>& ids) {
    for (const MessagePtr& read : sending) {
        // The cached record is the one that later changes go to.
        MessagePtr message = cache_.value(read->id);
        if (!message) {
            message = read;
            appendMessage(message);
        }
        // Tested on the cached record, whose status may be newer than the one just read. Failed
        // messages are left out of the ids but have still been put in the cache.
        if (message->deliveryStatus != CoreApi::MessageDeliveryStatus::Error) {
            ids.append(message->id);
        }
    }
}

bool UserMessagesModel::looksLikeMinibubble(const MessagePtr& message) const {
    if (!message || kMiniBubbleHost[0] == '\0') {
        return false;
    }
    // The host is escaped before it goes into the pattern, so its dots match only dots.
    const QRegularExpression link(
        QStringLiteral("(?:\\b|^)https?://(?:[A-Za-z0-9]+.)?%1/")
            .arg(QRegularExpression::escape(QLatin1String(kMiniBubbleHost))));
    int count = 0;
    for (auto it = link.globalMatch(message->text); it.hasNext(); it.next()) {
        ++count;
    }
    // Exactly one link qualifies; a text with none or with two does not.
    return count == 1;
}

// Progress is set on the record in memory, while the content state changes just on the first
// report, so later percentages cause no further state change.
void UserMessagesModel::onUploaderProgressChanged(qulonglong senderMessageId, uchar percents) {
    const MessagePtr message =
        getMessageBySenderMessageId(converter_->getMyHash(), qint64(senderMessageId));
    if (!message) {
        return;
    }
    message->progress = percents;
    if (message->contentState != CoreApi::MessageContentState::Uploading) {
        setContentState(message, CoreApi::MessageContentState::Uploading);
    }
    emit callbackMessageContentProgressChanged(message->chatId, message->id);
}

// Settles the message's time first, then its place as the chat's newest, and announces the new
// states last. An invalid created time is replaced by the model's own estimate of the server time.
void UserMessagesModel::onUploadingComplete(qulonglong senderMessageId, const QDateTime& created) {
    const MessagePtr message =
        getMessageBySenderMessageId(converter_->getMyHash(), qint64(senderMessageId));
    if (!message) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "onUploadingComplete for unknown senderMessageId=" << senderMessageId;
        return;
    }
    const QDateTime sent = created.isValid() ? created : currentServerDateTime();
    // Stamped before the status is announced: listeners read the time as they hear of it.
    // An edited message keeps the time it was first sent at.
    if (!message->edited && storage_->updateDateTime(message->id, sent)) {
        // Worked out before anything changes, as it compares the recorded time with the confirmed
        // one. Say the message was placed at 12:05 by estimate, another came in at 12:03, and the
        // service reports 12:00. The record is forgotten, getLastMessageId looks again and finds
        // the 12:03 message, and the change is announced. If the times agree, the record stays.
        const bool placedByEstimate = recordedLastMessageId(message->chatId) == message->id &&
                                      lastMessages_.value(message->chatId).second != sent;
        message->dateTime = sent;
        // The chat's newest is kept by time. Placed by its own estimate, which runs ahead of
        // the service once the clock was put forward after the sign-in, the message would
        // hold that place against every message until the estimate's time.
        if (placedByEstimate) {
            forgetLastMessage(message->chatId);
            qint64 lastId = 0;
            if (getLastMessageId(message->chatId, lastId) && lastId != message->id) {
                emit callbackLastMessageChanged(message->chatId, lastId);
            }
        }
    }
    ChatInfoInterface* chats = chatInfo_.operator->();
    const bool privateChat = chats && chats->isChatPrivate(message->chatId);
    // In a private chat the message goes straight to Read; elsewhere it becomes Uploaded.
    setDeliveryStatus(message, privateChat ? CoreApi::MessageDeliveryStatus::Read
                                           : CoreApi::MessageDeliveryStatus::Uploaded);
    setContentState(message, CoreApi::MessageContentState::Available);
}

// Links the own message to its server id, which later edits need. A storage failure is logged, but
// the cached record still takes the id, so the running session can go on using it.
void UserMessagesModel::onServerMessageIdRecieved(qlonglong messageId, qlonglong serverMessageId) {
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "onServerMessageIdRecieved" << "messageId:" << messageId
        << "serverMessageId:" << serverMessageId;
    const MessagePtr message = getMessageBySenderMessageId(converter_->getMyHash(), messageId);
    if (!message) {
        return;
    }
    if (!storage_->addServerMessageId(message->id, serverMessageId)) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "onServerMessageIdRecieved: not stored, messageId:" << messageId;
    }
    message->serverMessageId = serverMessageId;
    // Must follow the assignment above, since the read pointer is expressed in server ids.
    reapplyReadPointer(message);
    ChatInfoInterface* chats = chatInfo_.operator->();
    // The user's own message also moves the chat's read pointer. The server is told only if
    // setChatLastReadMessage returns true, and it gets the chat's server id, not the local one.
    if (chats && chats->setChatLastReadMessage(message->chatId, serverMessageId)) {
        api_->updateChatLastReadPtr(quint64(chats->getChatIdOnServer(message->chatId)),
                                    serverMessageId);
    }
}

// Copies the stored row into a record for the cache. Delivery status, content state, type of
// content and preview are not part of it and are set by sendChatMessageInternal.
UserMessagesModel::MessagePtr UserMessagesModel::outgoingMessage(
    qint64 id, qint64 chatId, const LocalMessagesStorageInterface::_MessageData& row) {
    auto message = std::make_shared<_Message>();
    message->id = id;
    message->chatId = chatId;
    message->contactId = row.contactId;
    message->text = row.text;
    message->textEntities = row.textEntities;
    message->type = row.type;
    message->dateTime = row.dateTime;
    message->senderHash = row.senderHash;
    // Own messages use their local id as the sender's id.
    message->senderMessageId = id;
    message->attributes = row.attributes;
    message->replyMessageId = row.replyMessageId;
    message->replyMessageSenderHash = row.replyMessageSenderHash;
    return message;
}
