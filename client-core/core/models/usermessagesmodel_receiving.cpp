// The receiving side of the messages model: the receive queue and its packs, storing received
// messages, their message data, last messages, push replays, received edits and deletions, and
// transfer errors.

#include <QDataStream>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTimer>
#include <algorithm>

#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/api/messages/types/textentityutils.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/usermessagesmodel.h"
#include "core/storages/localmessagesstorageinterface.h"
#include "core/storages/push_messages_storage.h"
#include "core/utils/boundedstream.h"
#include "core/utils/logger.h"
#include "core/utils/stringutils.h"

namespace {
using CoreApi::ApiV2::DownloadedMessage;
using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
using MessageData = LocalMessagesStorageInterface::_MessageData;

// Boundary by which messageTime() tells the two units of a download key apart: a smaller key is
// read as milliseconds, this value and anything above it as microseconds.
constexpr quint64 kMicrosecondsFrom = 4070908800000ULL;

// Cuts the type at its first NUL. The comparisons with the MIMETYPE constants look at every byte,
// so a NUL and whatever follows it would make them fail.
QByteArray mimeOf(const DownloadedMessage& message) {
    const int zero = message.mimeType.indexOf('\0');
    return zero < 0 ? message.mimeType : message.mimeType.left(zero);
}

// The result refers into the message, so it may be used only as long as that message lives.
const QByteArray& senderHashOf(const DownloadedMessage& message) {
    return message.metaInfo.senderHash;
}

// The sender names the file; only its last component is kept, so that it cannot leave the
// chat's directory, and characters a path cannot carry are replaced, as are the direction
// controls that would disguise the name's extension.
QString safeFileName(const QByteArray& name) {
    QString text = QString::fromUtf8(name);
    // Both separators count, whichever comes last: "a/b\c.txt" has them at 1 and 3, so the text
    // from index 4 on, "c.txt", is kept. With neither, the cut is -1 and the whole name stays.
    const int cut = qMax(text.lastIndexOf(QLatin1Char('/')), text.lastIndexOf(QLatin1Char('\\')));
    text = text.mid(cut + 1);
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c == QChar(0) ||
            stringutils::isBidiControl(c)) {
            c = QLatin1Char('_');
        }
    }
    // A name ending in a separator leaves nothing, and the two dot names stand for a directory
    // itself and its parent, so none of them can name a file.
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String("..")) {
        return QStringLiteral("file");
    }
    return text;
}

bool isMimeRemovedHidden(const QByteArray& mime) {
    return mime == CoreApi::MIMETYPE_REMOVED_HIDDEN;
}

// False for the four group service types that are handed to processServiceMessage() even while
// their group is unknown. A message of another type waits in unknownGroupMessages_ until the group
// is known.
bool parkedWhenGroupUnknown(const QByteArray& mime) {
    return mime != CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED &&
           mime != CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED_V4 &&
           mime != CoreApi::MIMETYPE_SERVICE_GROUPCHAT_YOUAREADDED_V3 &&
           mime != CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CLOSED_V2;
}
}  // namespace

// ---- Set-up -----------------------------------------------------------------------------------

void UserMessagesModel::connectReceiving() {
    // Queued connections carry copies of their arguments through the event loop, which Qt can do
    // only for registered types; the registration therefore comes before the connections.
    qRegisterMetaType<CoreApi::ApiV2::DownloadedMessage>("CoreApi::ApiV2::DownloadedMessage");
    qRegisterMetaType<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>>(
        "std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>");
    // Queued, so the handler runs later from this object's event loop and never inside the
    // emitting call. A notice can thus still be waiting when other state has changed, for instance
    // when its message was deleted.
    connections_ << connect(api_.get(), &Api::callbackMessageReceivedNotify, this,
                            &UserMessagesModel::onMessageReceivedNotify, Qt::QueuedConnection);
    connections_ << connect(api_.get(), &Api::callbackLastMessageReceivedNotify, this,
                            &UserMessagesModel::onLastMessageReceivedNotify, Qt::QueuedConnection);
    connections_ << connect(api_.get(), &Api::callbackErrorOccurred, this,
                            &UserMessagesModel::onErrorOccurred);
    connections_ << connect(api_.get(), &Api::callbackMessageEdited, this,
                            &UserMessagesModel::onChatMessageEdited);
    // The existence of this timer is also what onMessageReceivedNotify() checks before it queues
    // anything; clearReceiving() deletes it again.
    packTimer_ = new QTimer(this);
    packTimer_->setSingleShot(true);
    packTimer_->setInterval(kPackTimeoutMs);
    // A timeout says nothing about the end of the delivery, so the pack is processed as not the
    // last one and packProcessing_ stays set.
    connect(packTimer_, &QTimer::timeout, this, [this] { processPack(false); });
}

void UserMessagesModel::clearReceiving() {
    // The pointer is nulled so that a notice still in the event queue is not put into a pack after
    // the clearing, and so that a second call does no harm.
    if (packTimer_) {
        packTimer_->stop();
        delete packTimer_;
        packTimer_ = nullptr;
    }
    // Messages still waiting in the pack are dropped here without being stored.
    packList_.clear();
    packProcessing_ = false;
    pendingVoiceMessages_.clear();
    deletedKeys_.clear();
    deletedOrder_.clear();
    unknownGroupMessages_.clear();
}

bool UserMessagesModel::isPackProcessing() {
    // True from the first message that announces more until just before the closing message is
    // processed, so handlers called for that closing message already see false.
    return packProcessing_;
}

QList<QPair<DownloadedMessage, bool>> UserMessagesModel::takeUnknownGroupMessages(
    qint64 chatIdOnServer) {
    // values() gives the newest first.
    QList<QPair<DownloadedMessage, bool>> parked = unknownGroupMessages_.values(chatIdOnServer);
    // Reversed into the order of arrival, so the caller can replay the messages as they came. The
    // flag in each pair is true for one from the receive queue and false for a chat's last
    // message.
    std::reverse(parked.begin(), parked.end());
    unknownGroupMessages_.remove(chatIdOnServer);
    return parked;
}

// ---- Chats of received messages ---------------------------------------------------------------

bool UserMessagesModel::isSingleChatMessage(const DownloadedMessage& message) {
    // Decided in three steps: no server chat id means a single chat; a chat already known here is
    // asked for its own kind; for an unknown one a filled receiver list marks a single chat. With
    // an unknown server id 70 and one receiver the answer is true, with no receivers it is false.
    if (message.chatIdOnServer == 0) {
        return true;
    }
    ChatInfoInterface* chats = chatInfo_.operator->();
    if (!chats) {
        return !message.receiversCopy.isEmpty();
    }
    const qint64 known = chats->getGroupChatId(message.chatIdOnServer);
    if (known != 0) {
        return chats->isChatSingle(known);
    }
    return !message.receiversCopy.isEmpty();
}

qint64 UserMessagesModel::chatIdOfMessage(const DownloadedMessage& message, bool own) {
    // Gives 0 when no chat can be named, and chatMessageReceived() then leaves the message out. An
    // unknown group is not created here, while a single chat is looked up by the peer's hash.
    ChatInfoInterface* chats = chatInfo_.operator->();
    if (!chats) {
        return 0;
    }
    if (!isSingleChatMessage(message)) {
        return chats->getGroupChatId(message.chatIdOnServer);
    }
    QByteArray peer = senderHashOf(message);
    // The sender of an own message is this account, so the chat is found through the receiver
    // instead. That works only with exactly one receiver; none or several give 0.
    if (own) {
        if (message.receiversCopy.size() != 1) {
            qCWarning(lcUserMessagesModel()).noquote()
                << objectName() << "chatMessageReceived, single chat message, but "
                << "receiverLogins.size()==" << message.receiversCopy.size();
            return 0;
        }
        peer = message.receiversCopy.first();
    }
    bool created = false;
    const qint64 chatId = chats->getSingleChatId(peer, created);
    // A single chat opened here knows no server id; the message names it, and the reply needs it.
    if (chatId != 0 && message.chatIdOnServer != 0 && chats->getChatIdOnServer(chatId) == 0) {
        chats->updateChatIdOnServer(chatId, message.chatIdOnServer);
    }
    return chatId;
}

// ---- Receive queue ----------------------------------------------------------------------------

void UserMessagesModel::onMessageReceivedNotify(qulonglong fileNumber,
                                                const DownloadedMessage& message, bool haveMore) {
    // Order matters here: blocked senders are dropped first, then a voice message without its
    // content is held back, and only what is left enters the pack or is processed at once.
    const QByteArray mime = mimeOf(message);
    qCDebug(lcUserMessagesModel()).noquote() << objectName() << "onMessageReceivedNotify"
                                             << "server chatId:" << message.chatIdOnServer << mime;
    if (isSingleChatMessage(message) && converter_->isContactBlocked(senderHashOf(message))) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName()
            << "onMessageReceivedNotify message from blocked contact received, senderHash="
            << nuvaro::log::loginHashForLog(senderHashOf(message));
        return;
    }
    if (mime == CoreApi::MIMETYPE_VOICE) {
        // A voice message is not stored before its content is here. It waits under its sender
        // message id while the full message is requested; the delivery with the content comes
        // through this method again, a failed download makes onErrorOccurred() store the waiting
        // copy, and a deletion discards it.
        if (!message.bodyDecrypted) {
            qCDebug(lcUserMessagesModel()).noquote()
                << objectName() << "request full voice message " << message.metaInfo.encryptedSize;
            pendingVoiceMessages_.insert(message.senderMessageId, message);
            CoreApi::ApiV2::MessageMetaInfo meta = message.metaInfo;
            ChatInfoInterface* chats = chatInfo_.operator->();
            if (chats) {
                bool created = false;
                meta.chatId = isSingleChatMessage(message)
                                  ? chats->getSingleChatId(senderHashOf(message), created)
                                  : chats->getGroupChatId(message.chatIdOnServer);
            }
            // When no chat info is available, the request goes out with the chat id the message
            // brought.
            api_->requestReceiveFullMessage(meta);
            return;
        }
        // The content has arrived, so the waiting copy goes; otherwise a later error or deletion
        // would still find it and treat the message as not delivered.
        pendingVoiceMessages_.remove(message.senderMessageId);
    }
    if (!packTimer_) {
        return;
    }
    if (haveMore) {
        // Set as soon as more messages are announced, not only when the pack is processed, so that
        // isPackProcessing() also covers the time of collecting.
        packProcessing_ = true;
        packList_.append(message);
        // True as soon as the list holds kPackLimit messages: with a limit of 100, the hundredth
        // gives 100 > 99 and the pack is processed without waiting for the timer.
        if (packList_.size() > kPackLimit - 1) {
            packTimer_->stop();
            processPack(false);
        } else if (!packTimer_->isActive()) {
            // Started only when it is not running, so the wait is counted from the first message
            // of the pack. Restarting it for each message would let a slow, steady stream put off
            // the processing until the pack is full.
            packTimer_->start(kPackTimeoutMs);
        }
        return;
    }
    packTimer_->stop();
    // Nothing is waiting, either because the message came alone or because the timer or the limit
    // has just emptied the pack. It is processed without a pack transaction, and the flag is
    // lowered first so its handlers see the end of the delivery.
    if (packList_.isEmpty()) {
        packProcessing_ = false;
        processMessage(fileNumber, message, false);
        return;
    }
    // The closing message joins the pack behind those already waiting, which keeps the order of
    // arrival.
    packList_.append(message);
    processPack(true);
}

void UserMessagesModel::processPack(bool last) {
    // Held until the whole pack is stored, including every processMessage() call made for it.
    QMutexLocker locker(&packMutex_);
    // Leaves before any transaction is opened, so an empty call has nothing to commit.
    if (packList_.isEmpty()) {
        return;
    }
    // One transaction for the whole pack: the storages' own transactions become savepoints.
    storage_->beginProcessingMessagePack();
    storage_->beginTransaction();
    packProcessing_ = true;
    // The pack is copied and the list emptied before the first message is handled, so a message
    // that is queued meanwhile starts a new pack and cannot change the one being walked through.
    const QList<DownloadedMessage> pack = packList_;
    packList_.clear();
    for (int i = 0; i < pack.size(); ++i) {
        // For a closing pack of three the flag is true during messages 0 and 1 and false during
        // message 2. In a pack that is not the last it stays true throughout.
        if (last && i == pack.size() - 1) {
            packProcessing_ = false;
        }
        processMessage(qulonglong(pack.at(i).metaInfo.serverMessageId), pack.at(i), true);
    }
    // Closed in the reverse order of opening: the commit still happens while the storage is in its
    // pack mode.
    storage_->commitTransaction();
    storage_->endProcessingMessagePack();
}

// ---- Dispatch ---------------------------------------------------------------------------------

void UserMessagesModel::processMessage(qulonglong fileNumber, const DownloadedMessage& message,
                                       bool inPack) {
    // A delivery passes the checks for deleted messages, repeats and unknown groups before it is
    // given to the service handling or to chatMessageReceived(). Each check that applies ends the
    // method, so their order decides what happens to a message that meets several.
    Q_UNUSED(fileNumber);
    const QByteArray& senderHash = senderHashOf(message);
    const QByteArray myHash = converter_->getMyHash();
    // This only logs. If such a message gets as far as chatMessageReceived(), chatIdOfMessage()
    // gives 0 for it and it is not stored.
    if (message.chatIdOnServer == 0 && senderHash == myHash && message.receiversCopy.size() != 1) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "processMessage, single chat message, but receiverLogins.size()=="
            << message.receiversCopy.size();
    }
    // Sender hash and sender message id together are the key; the number alone may be used by
    // several senders.
    const MessagePtr existing = getMessageBySenderMessageId(senderHash, message.senderMessageId);
    if (!existing && dropDeletedDelivery(message)) {
        return;
    }
    // A message stored from a push payload is replaced by the one the server delivers.
    if (existing && !existing->fromPush) {
        // A repeat of a stored message changes nothing but its content: this is how a download
        // finished after the message was stored reaches processFullContent().
        if (message.bodyDecrypted) {
            processFullContent(existing, message);
        }
        return;
    }
    const QByteArray mime = mimeOf(message);
    // A row stored from a push already has its chat, so only messages new to this device are
    // checked for an unknown group.
    if (!existing && !isSingleChatMessage(message) && parkedWhenGroupUnknown(mime)) {
        ChatInfoInterface* chats = chatInfo_.operator->();
        if (!chats || chats->getGroupChatId(message.chatIdOnServer) == 0) {
            // Parked before the signal is emitted, so a handler that runs directly can already
            // fetch it with takeUnknownGroupMessages().
            unknownGroupMessages_.insert(message.chatIdOnServer, qMakePair(message, true));
            emit callbackMessageFromUnknownGroupChat(message.chatIdOnServer);
            return;
        }
    }
    if (mime.startsWith(CoreApi::MIMETYPE_SERVICE)) {
        processServiceMessage(message, inPack, true);
        return;
    }
    chatMessageReceived(message, true, nullptr);
    // Looked up again because chatMessageReceived() also returns true for messages it leaves out;
    // only the lookup shows whether there is one to go on with.
    const MessagePtr stored = getMessageBySenderMessageId(senderHash, message.senderMessageId);
    if (!stored) {
        return;
    }
    ChatInfoInterface* chats = chatInfo_.operator->();
    // An incoming message not yet read goes through setMessageReadStatus(). The other branch
    // matters for an own message that replaced a push row: it kept the old row's status, and in a
    // private chat that becomes Read.
    if (stored->contactId != converter_->getMyId() &&
        stored->deliveryStatus != CoreApi::MessageDeliveryStatus::Read) {
        setMessageReadStatus(stored->id, false);
    } else if (chats && chats->isChatPrivate(stored->chatId)) {
        setDeliveryStatus(stored, CoreApi::MessageDeliveryStatus::Read);
    }
    // The delivery may bring the content along, in which case the freshly stored message gets its
    // file at once.
    if (message.bodyDecrypted) {
        processFullContent(stored, message);
    }
}

void UserMessagesModel::labelContentFile(const MessagePtr& stored, const QString& fileName,
                                         quint64 size) {
    // Name and size are written to the cached message, the storage and the container before the
    // content state changes, so whoever reacts to the state finds them in place.
    stored->contentFileInfo.contentFileSize = size;
    stored->contentFileInfo.contentFileName = fileName;
    storage_->updateFileSize(stored->id, size);
    storage_->updateFileName(stored->id, fileName);
    if (container_) {
        // These attributes lead from a file in the container back to its sender's local id and to
        // its message. They use the message's row id, so the message must be stored before.
        container_->setExtAttributes(fileName, QStringLiteral("sourceID"),
                                     QString::number(converter_->getId(stored->senderHash)));
        container_->setExtAttributes(fileName, QStringLiteral("messageID"),
                                     QString::number(stored->id));
        // The thumbnail was stored together with the message; its id is reused for the file
        // instead of storing the picture once more.
        if (!stored->contentFileInfo.thumbnail.isEmpty()) {
            container_->setThumbnailForFileWithExistingThumbnailId(
                fileName, stored->contentFileInfo.thumbnailId);
        }
    }
    setContentState(stored, CoreApi::MessageContentState::Available);
}

void UserMessagesModel::processFullContent(const MessagePtr& stored,
                                           const DownloadedMessage& message) {
    // A negative number means the message's own file, any other the index of one of its resized
    // images.
    const int resize = message.metaInfo.resizeNumber;
    // Raised to 0 before the cast, because -1 as an unsigned 64-bit value would be
    // 18446744073709551615.
    const quint64 size = quint64(qMax<qint64>(0, message.metaInfo.encryptedSize));
    // Removed while its stop was on the way: nothing shows the file any more.
    const QByteArray& mime = stored->contentFileInfo.fileMimeType;
    if (mime == CoreApi::MIMETYPE_REMOVED || mime == CoreApi::MIMETYPE_REMOVED_HIDDEN) {
        if (container_ && !message.contentPath.isEmpty()) {
            container_->removeFile(message.contentPath);
        }
        return;
    }
    if (resize < 0) {
        labelContentFile(stored, message.contentPath, size);
        return;
    }
    QList<ResizeInfoInternal>& resizes = stored->contentFileInfo.resizes;
    // The number comes with the delivery while the list comes from the message data, so it may
    // point past the end: with two entries, 2 is ignored.
    if (resize >= resizes.size()) {
        return;
    }
    // A reference into the cached message, so the path and state set here are seen by everyone who
    // holds it; the storage is updated separately.
    ResizeInfoInternal& entry = resizes[resize];
    entry.path = message.contentPath;
    entry.state = CoreApi::MessageResizeState::Available;
    storage_->updateResize(stored->id, qint8(resize), entry.state, entry.path);
    // The last entry is the full-size image: with three entries only number 2 goes on to set the
    // message's file, while 0 and 1 just become available.
    if (resize == resizes.size() - 1) {
        // The full-size image also becomes the message's file, linked into the chat's folder.
        QString name;
        if (container_) {
            name = QStringLiteral("/.chats/") + QString::number(stored->chatId) + QLatin1Char('/') +
                   safeFileName(stored->contentFileInfo.contentFileName.toUtf8());
            // Names are tried until one is free, so a second file of the same name in a chat does
            // not collide with the first.
            while (container_->fileExist(name)) {
                name = stringutils::nextSuitableNameForFile(name);
            }
            // If no link can be made, the cleared name makes the message use the path the image
            // was downloaded to, so it still gets a file.
            if (!container_->makeHardLink(message.contentPath, name)) {
                name.clear();
            }
        }
        labelContentFile(stored, name.isEmpty() ? message.contentPath : name, size);
    }
    // Both signals follow the storage update, and for the full-size image also the naming of the
    // file, so a receiver can open the path straight away.
    emit callbackMessageResizeStateChanged(stored->chatId, stored->id, qint8(resize));
    emit resizeDownloadingResult(stored->id, qint8(resize), MessagesResult::Success);
}

// ---- Storing ----------------------------------------------------------------------------------

QDateTime UserMessagesModel::messageTime(quint64 downloadKey) {
    // Examples: 1700000000000 lies below the boundary and is used as it is; 1700000000000000 lies
    // above it and is divided by 1000, which gives the same moment.
    if (downloadKey < kMicrosecondsFrom) {
        return QDateTime::fromMSecsSinceEpoch(qint64(downloadKey));
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(downloadKey / 1000));
}

bool UserMessagesModel::chatMessageReceived(const DownloadedMessage& message, bool notify,
                                            bool* added) {
    // Returns false only when the storage refuses the row. A message left out on purpose, as
    // blocked, repeated or without a chat, returns true, so a caller that must know whether it was
    // stored passes this pointer.
    if (added) {
        *added = false;
    }
    const QByteArray mime = mimeOf(message);
    const QByteArray& senderHash = senderHashOf(message);
    // The receive queue drops these; a chat's history page or its missed messages bring them
    // from the service as well, which keeps what a blocked contact sends.
    if (isSingleChatMessage(message) && converter_->isContactBlocked(senderHash)) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName() << "chatMessageReceived: message from blocked contact left out"
            << nuvaro::log::loginHashForLog(senderHash);
        return true;
    }
    const MessagePtr replaced = getMessageBySenderMessageId(senderHash, message.senderMessageId);
    // Only a row stored from a push may be replaced, and not even that once it carries the
    // hidden-removed type; otherwise the removed message would come back.
    if (replaced &&
        (!replaced->fromPush || isMimeRemovedHidden(replaced->contentFileInfo.fileMimeType))) {
        return true;
    }
    // Removing an own message deletes its row here while the service keeps the removed
    // placeholder in its place; a page or a chat's last message bringing that back must not
    // store it again.
    if (!replaced && mime == CoreApi::MIMETYPE_REMOVED && senderHash == converter_->getMyHash()) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName() << "chatMessageReceived: own removed message left out, senderMessageId:"
            << message.senderMessageId;
        return true;
    }

    MessageData data;
    ContentFileInfo info;
    // Fills the text, reply, entities and resized images; the fields set below come from the
    // delivery itself and do not depend on it.
    processMessageData(message, data, info);
    const CoreApi::ApiV2::MessageMetaInfo& meta = message.metaInfo;
    // An edited message keeps its place: the key of one from the history is its last change.
    data.dateTime = message.sentTime.isValid() ? message.sentTime : messageTime(meta.downloadKey);
    data.contactId = converter_->getId(senderHash);
    data.storageFileId = quint64(meta.serverMessageId);
    data.storageFileName = meta.downloadKey;
    data.encryptedFileSize = quint64(meta.encryptedSize);
    data.storageDevId = quint64(meta.storageDeviceId);
    data.blocksCount = quint16(meta.blocksCount);
    data.senderDevHash = quint64(meta.senderDeviceHash);
    data.storageAddr = meta.storageAddress.isNull() ? QString() : meta.storageAddress.toString();
    data.senderMessageId = quint64(message.senderMessageId);
    data.senderHash = senderHash;
    data.attributes = quint64(message.attributes);
    data.serverMessageId = message.serverMessageId;
    data.receiverHash = converter_->getMyHash();
    data.chatIdOnServer = message.chatIdOnServer;
    data.pushType = message.fromPush ? 1 : 0;
    data.pushTypeOverride = message.pushFlag2;

    ChatInfoInterface* chats = chatInfo_.operator->();
    // An id of 0 never counts as own, so an unknown sender cannot match an account id that is
    // itself still 0.
    const bool own = data.contactId != 0 && data.contactId == converter_->getMyId();
    data.type =
        own ? CoreApi::MessageType::OutgoingFromOtherDevice : CoreApi::MessageType::Incoming;
    // The chat depends on whose message it is, so this follows the check above. A new single chat
    // may be opened by the call.
    data.chatId = chatIdOfMessage(message, own);
    if (data.chatId == 0) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "chatMessageReceived: no chat for the message, serverChatId:"
            << message.chatIdOnServer;
        return true;
    }
    // An own message from another device must fit the chat's encryption: a plain one for an
    // encrypted chat compares false with true and is dropped, and so is an encrypted one for an
    // unencrypted chat.
    if (own && chats && chats->isChatUnencrypted(data.chatId) != message.plain) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName() << "chatMessageReceived"
            << "message secret level not agreed with with chat secret level... Dropping message";
        return true;
    }
    if (!own) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName() << "chatMessageReceived chatId:" << data.chatId
            << "serverChatId:" << message.chatIdOnServer
            << "serverMessageId:" << message.serverMessageId;
    }

    // A replaced push-stored message lends its id, so its row is overwritten, not doubled.
    qint64 id = replaced ? replaced->id : 0;
    const bool predefined = replaced != nullptr;
    bool stored = false;
    // A text has no file, so it is stored without content information; every other type takes the
    // branch that also stores the file details and the thumbnail.
    if (mime == CoreApi::MIMETYPE_TEXT) {
        stored = storage_->addNewMessage(data, id, predefined);
    } else {
        data.downloadUrl = meta.downloadUrl;
        info.fileMimeType = mime;
        // With the content already here the name is the path of the downloaded file. Until then it
        // is the sender's name made fit for a path, from which processFullContent() later builds
        // the name in the chat's folder.
        info.contentFileName =
            message.contentPath.isEmpty() ? safeFileName(message.fileName) : message.contentPath;
        info.contentFileSize = quint64(qMax<qint64>(0, meta.encryptedSize));
        info.thumbnail = message.thumbnail;
        info.thumbnailId = 0;
        qint64 thumbnailId = 0;
        stored = storage_->addNewMessageWithContent(data, info, id, thumbnailId, predefined);
        // The storage gives the thumbnail its id; it is copied back because labelContentFile()
        // needs it once the file arrives.
        info.thumbnailId = thumbnailId;
    }
    if (!stored) {
        // Nothing asks for it again when a later message of the chat is stored (the room back):
        // the chat's changes then name a message this device has.
        const qint64 idOnServer = chats ? chats->getChatIdOnServer(data.chatId) : 0;
        // The messages are asked for again by their server numbers, so both the chat and the
        // message need one.
        if (idOnServer != 0 && message.serverMessageId > 0) {
            RefusedMessages& refused = refusedMessages_[data.chatId];
            // A first of 0 marks a range still empty. Refusals of 17, 12 and 20 make it 17 to 17,
            // then 12 to 17, then 12 to 20. The range may also cover messages that were stored;
            // asking for those again is harmless, as they are skipped as repeats.
            if (refused.first == 0 || message.serverMessageId < refused.first) {
                refused.first = message.serverMessageId;
            }
            refused.last = qMax(refused.last, message.serverMessageId);
            refused.chatIdOnServer = idOnServer;
        }
        return false;
    }
    // Set after the text was stored, so that the cached message carries its type like any other
    // and the checks for removed messages can read it there.
    if (mime == CoreApi::MIMETYPE_TEXT) {
        info.fileMimeType = mime;
    }

    // The cached message is built from the same values that went into the row, so that both agree
    // without reading the row back.
    const MessagePtr result = std::make_shared<_Message>();
    result->id = id;
    result->chatId = data.chatId;
    result->contactId = data.contactId;
    result->text = data.text;
    result->textEntities = data.textEntities;
    result->type = data.type;
    result->dateTime = data.dateTime;
    result->senderHash = senderHash;
    result->attributes = data.attributes;
    result->replyMessageId = data.replyMessageId;
    result->replyMessageSenderHash = data.replyMessageSenderHash;
    result->senderMessageId = message.senderMessageId;
    result->senderDevHash = data.senderDevHash;
    result->serverMessageId = data.serverMessageId;
    result->storageFileId = data.storageFileId;
    result->storageFileName = data.storageFileName;
    result->encryptedFileSize = data.encryptedFileSize;
    result->storageDevId = data.storageDevId;
    result->storageAddr = data.storageAddr;
    result->blocksCount = data.blocksCount;
    result->downloadUrl = data.downloadUrl;
    result->contentFileInfo = info;
    result->fromPush = message.fromPush;
    result->pushType2 = message.pushFlag2;
    result->mentioned = data.mentioned;
    using Status = CoreApi::MessageDeliveryStatus;
    // The first case that fits decides. A replaced push message keeps the status it already had,
    // so one read before its delivery does not turn unread again.
    if (replaced) {
        result->deliveryStatus = replaced->deliveryStatus;
    } else if (chats && chats->isChatPrivate(data.chatId)) {
        result->deliveryStatus = Status::Read;
    } else if (!own && coveredByOwnReadPointer(result)) {
        // Read on another device before it came here (a page of older history): it arrives read,
        // so its reading never lowers the unread count the service gave, which never held it.
        result->deliveryStatus = Status::Read;
    } else {
        result->deliveryStatus = own ? Status::Uploaded : Status::Delivered;
    }
    // Content is only marked as ready for download here, even when the delivery brought it;
    // processFullContent() changes the state once the file has its name.
    result->contentState = CoreApi::haveContent(QString::fromLatin1(mime))
                               ? CoreApi::MessageContentState::AvailableForDownload
                               : CoreApi::MessageContentState::Absent;
    const QDateTime now = QDateTime::currentDateTime();
    // Status and content state were not part of the data given to the insert, so they are written
    // to the row separately.
    storage_->updateDeliveryStatus(message.senderMessageId, senderHash, now,
                                   result->deliveryStatus);
    storage_->updateContentState(message.senderMessageId, senderHash, now, result->contentState);
    // A page brings a message as it is now, with the time of its last change. The sender's
    // client adds a link's card as an edit that keeps the text and a text edit drops the card,
    // so a message that comes with its card was not edited.
    if (message.editTime.isValid() && message.editTime.toMSecsSinceEpoch() != 0 &&
        message.previewData.isEmpty() &&
        storage_->updateEdited(message.senderMessageId, senderHash, message.editTime, true)) {
        result->edited = true;
        result->editedDateTime = message.editTime;
    }
    if (!message.previewData.isEmpty()) {
        processPreview(result, message.previewData);
    }

    // The old object has the same id as the new one and must leave the cache first, or two
    // messages would answer to that id.
    if (replaced) {
        removeMessage(replaced->id);
    }
    appendMessage(result);
    if (added) {
        *added = true;
    }
    if (replaced) {
        // The push message had been read before its delivery, so the delivered copy is taken off
        // the chat's unread count.
        if (replaced->deliveryStatus == Status::Read && chats) {
            chats->changeChatUnreadMessages(result->chatId, -1, 0);
        }
        // The message is already on display, so it is reported as changed, whatever the caller
        // asked for in notify.
        emit callbackMessageChanged(result->chatId, result->id);
    } else if (notify) {
        emit callbackMessageAdded(result->chatId, result->id);
    }
    // These steps come after the message is in the cache. Statuses that arrived ahead of it were
    // kept under its sender key and are replayed now.
    reapplyReadPointer(result);
    const QList<_MessageStatusV2> early =
        takePendingStatuses(SenderKey(senderHash, message.senderMessageId));
    if (!early.isEmpty()) {
        onMessageStatusesReceivedNotify(early);
    }
    // Reached only after a successful insert, which shows that the storage accepts messages of
    // this chat again.
    const auto refused = refusedMessages_.find(result->chatId);
    if (refused != refusedMessages_.end()) {
        // Copied and erased before the request, so the range is asked for once and a new refusal
        // starts a new one.
        const RefusedMessages again = refused.value();
        refusedMessages_.erase(refused);
        // A range from 12 to 20 asks for 20 - 12 + 1 = 9 messages. The limit of 1048576 keeps the
        // number within an int.
        requestMissedMessages(result->chatId, again.chatIdOnServer, again.first,
                              int(qMin<qint64>(again.last - again.first + 1, 1 << 20)));
    }
    return true;
}

// ---- Message data -----------------------------------------------------------------------------

void UserMessagesModel::fixUtf8String(QByteArray& bytes) {
    // Removes a character cut off at the end of the text, by looking at no more than its last
    // three bytes. Input of one or two bytes is left as it is, which also keeps the look three
    // bytes back in range.
    const int n = bytes.size();
    if (n <= 2) {
        return;
    }
    const auto at = [&bytes, n](int back) { return quint8(bytes.at(n - back)); };
    if (at(1) < 0x80) {
        return;
    }
    // Both top bits set mark the first byte of a longer character; as the last byte it has nothing
    // following it and is dropped.
    if (at(1) & 0x40) {
        bytes.chop(1);
        return;
    }
    // The last byte is a continuation. A first byte of a three- or four-byte character right
    // before it means that more should follow: the bytes E2 82, the start of a euro sign, are both
    // removed, while a complete two-byte character does not match and stays.
    if ((at(2) & 0xE0) == 0xE0) {
        bytes.chop(2);
    } else if ((at(3) & 0xF0) == 0xF0) {
        bytes.chop(3);
    }
}

void UserMessagesModel::readMessageData(const QByteArray& data,
                                        const QList<DownloadFileInfo>& files,
                                        MessageDataSections& out) {
    // The data is the text up to the first NUL, then sections that each begin with a tag byte.
    // Sections read completely before an error are kept in the result, and data without a NUL is
    // text alone.
    const int zero = data.indexOf('\0');
    out.text = zero < 0 ? data : data.left(zero);
    fixUtf8String(out.text);
    if (zero < 0) {
        return;
    }
    QDataStream in(data.mid(zero + 1));
    // Version and byte order decide how strings and numbers are laid out, so both are fixed here;
    // with other settings the same bytes would be read differently.
    in.setVersion(QDataStream::Qt_5_15);
    in.setByteOrder(QDataStream::BigEndian);
    while (!in.atEnd()) {
        qint8 tag = 0;
        in >> tag;
        // A zero byte where a tag is expected has no content and is skipped.
        if (tag == 0) {
            continue;
        }
        if (tag == 1) {
            qint64 replyId = 0;
            QByteArray replyHash;
            in >> replyId >> replyHash;
            // Values are read into locals and copied only after this check, so a section cut short
            // leaves the result as it was.
            if (in.status() != QDataStream::Ok) {
                break;
            }
            out.replyMessageId = replyId;
            out.replyMessageSenderHash = replyHash;
        } else if (tag == 2) {
            qint8 version = 0;
            qint8 count = 0;
            QString displayName;
            in >> version >> count >> displayName;
            // Width, height, format and an empty name take 13 bytes at least.
            if (in.status() != QDataStream::Ok || count < 0 ||
                !nuvaro::stream::checkCount(in, quint64(count), 13)) {
                break;
            }
            QList<ResizeInfoInternal> resizes;
            for (int i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
                ResizeInfoInternal resize;
                in >> resize.width >> resize.height >> resize.format >> resize.path;
                // Files belong to the entries by position. An entry without a download URL is left
                // out: with three entries and two files that have URLs, two remain.
                if (i < files.size()) {
                    resize.downloadUrl = files.at(i).url;
                    resize.downloadSize = files.at(i).size;
                }
                if (!resize.downloadUrl.isEmpty()) {
                    resizes.append(resize);
                }
            }
            if (in.status() != QDataStream::Ok) {
                break;
            }
            out.displayName = displayName;
            out.resizes = resizes;
        } else if (tag == 3) {
            QByteArray entities;
            in >> entities;
            if (in.status() != QDataStream::Ok) {
                break;
            }
            out.textEntities = entities;
            // Kept apart from the bytes themselves, so an entity section that is present but empty
            // can be told from one that is absent.
            out.hasEntities = true;
        } else {
            // A section does not state its length, so an unknown one cannot be skipped and the
            // rest is left unread. What was read before it stays valid.
            qCWarning(lcUserMessagesModel()) << "Unknown message service data type:" << tag;
            out.unknownTag = true;
            return;
        }
    }
    out.truncated = in.status() != QDataStream::Ok;
}

void UserMessagesModel::processMessageData(const DownloadedMessage& message, MessageData& data,
                                           ContentFileInfo& info) {
    MessageDataSections sections;
    readMessageData(message.data, message.metaInfo.fileList, sections);
    data.text = QString::fromUtf8(sections.text);
    data.replyMessageId = sections.replyMessageId;
    data.replyMessageSenderHash = sections.replyMessageSenderHash;
    info.displayName = sections.displayName;
    info.resizes = sections.resizes;
    if (sections.hasEntities) {
        data.textEntities = sections.textEntities;
        // Gives the contact's local id and name for a hash; an empty name tells the entity code
        // that there is none to put in.
        const auto resolver = [this](const QByteArray& hash) {
            const std::pair<qint64, QString> contact = converter_->getIdAndName(hash);
            // A placeholder is no name: the one the sender wrote stays in the stored text.
            const bool placeholder =
                contact.second == QLatin1String(ContactIdHashConverterInterface::kNotLoaded);
            return qMakePair(contact.first, placeholder ? QString() : contact.second);
        };
        // Text and entities must both be set by now, as they are worked on together. The returned
        // ids show whether this account is among those mentioned.
        const QList<qint64> mentioned =
            TextEntity::processMentionedContacts(data.textEntities, data.text, resolver);
        data.mentioned = mentioned.contains(converter_->getMyId());
    }
    // Entities are detected only in a plain text that came without any; those the sender supplied
    // are not touched.
    if (mimeOf(message) == CoreApi::MIMETYPE_TEXT && data.textEntities.isEmpty()) {
        data.textEntities = TextEntity::listToJson(
            TextEntityUtils::detectEntities(data.text, QList<TextEntity>()), TextEntity::Compact);
    }
}

// ---- Last messages and push replays -------------------------------------------------------------

void UserMessagesModel::onLastMessageReceivedNotify(qulonglong fileNumber,
                                                    const DownloadedMessage& message) {
    Q_UNUSED(fileNumber);
    qCDebug(lcUserMessagesModel()).noquote() << "UserMessagesModel::onLastMessageReceivedNotify"
                                             << "serverChatId:" << message.chatIdOnServer;
    ChatInfoInterface* chats = chatInfo_.operator->();
    // A single chat's last message has no group to wait for.
    if (isSingleChatMessage(message) ||
        (chats && chats->getGroupChatId(message.chatIdOnServer) != 0)) {
        // Newer than what the chat holds: it came while this device was away, and is announced
        // as a live message would be, with those before it that this device also missed.
        const qint64 chatId = chats ? chats->getGroupChatId(message.chatIdOnServer) : 0;
        const qint64 arrived = message.serverMessageId;
        // The message is older than the first one the chat goes back to, so it is not brought in
        // again.
        if (chatId != 0 && belowHorizon(chatId, arrived)) {
            return;
        }
        const bool stored =
            chatId == 0 || storage_->getChatMessageByServerMessageId(chatId, arrived) != nullptr;
        const qint64 newest = stored ? 0 : newestServerMessageBefore(chatId, arrived);
        const bool missed = newest > 0;
        // False means the storage refused the message. The chat's changes are then held back, so
        // that the time they are taken up to does not pass a message this device lacks.
        if (!chatMessageReceived(message, missed, nullptr)) {
            holdChatChangesBefore(chatId, messageTime(message.metaInfo.downloadKey));
            return;
        }
        // Held back for it before: its changes are taken now.
        if (heldChatChanges_.remove(chatId) > 0 && chats) {
            const QDateTime changed =
                chatChangesTakenUpTo(messageTime(message.metaInfo.downloadKey));
            chats->setChatModifiedTimestamp(chatId, changed);
            api_->updateModifiedChatsInfoTimestamp(changed);
        }
        // Example: with 40 as the newest number here and 45 arriving, the request starts at 41 and
        // asks for 45 - 40 - 1 = 4 messages. If 41 arrives there is no gap and no request.
        if (missed && arrived > newest + 1) {
            requestMissedMessages(chatId, message.chatIdOnServer, newest + 1,
                                  int(qMin<qint64>(arrived - newest - 1, 1 << 20)));
        }
        return;
    }
    // Parked with false, unlike in processMessage(), so that the replay can treat it as a last
    // message and not as a live one.
    unknownGroupMessages_.insert(message.chatIdOnServer, qMakePair(message, false));
    emit callbackMessageFromUnknownGroupChat(message.chatIdOnServer);
}

bool UserMessagesModel::coveredByOwnReadPointer(const MessagePtr& message) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    // Own messages and those without a server number cannot be compared with the pointer.
    if (!chats || message->type != CoreApi::MessageType::Incoming || message->serverMessageId < 1) {
        return false;
    }
    const auto pointer = incomingReadPointers_.constFind(chats->getChatIdOnServer(message->chatId));
    // The pointer covers the message it names and all before it: at 30, messages 12 and 30 count
    // as read and 31 does not.
    return pointer != incomingReadPointers_.constEnd() &&
           pointer.value().lastReadMessageId >= message->serverMessageId;
}

bool UserMessagesModel::belowHorizon(qint64 chatId, qint64 serverMessageId) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    // Strictly smaller, so the first message of the chat itself is still accepted. A message
    // without a server number is never held to be below.
    return chats && serverMessageId != 0 &&
           serverMessageId < chats->getChatFirstMessages(chatId).firstMessageId;
}

// The chat's newest rows may be this device's own texts the server has not numbered yet, or has
// numbered after the others came (sent again at the start): they tell nothing of what was missed.
qint64 UserMessagesModel::newestServerMessageBefore(qint64 chatId, qint64 arrived) {
    constexpr int kPage = 50;
    for (int offset = 0;; offset += kPage) {
        QList<MessagePtr> page;
        // A failed read and the end of the rows both give 0, which the caller takes as nothing
        // missed.
        if (!storage_->getChatMessages(chatId, offset, kPage, page) || page.isEmpty()) {
            return 0;
        }
        qint64 newest = 0;
        for (const MessagePtr& stored : qAsConst(page)) {
            // Rows without a number fail the first test, and the arriving message or a newer one
            // fails the second.
            if (stored->serverMessageId > newest && stored->serverMessageId < arrived) {
                newest = stored->serverMessageId;
            }
        }
        // The first page with a fitting number ends the search. If all 50 rows of a page are
        // unnumbered, the next starts at offset 50; a page with fewer rows is the last, and 0 then
        // means none was found.
        if (newest > 0 || page.size() < kPage) {
            return newest;
        }
    }
}

void UserMessagesModel::processPushMessages() {
    if (!pushStorage_) {
        return;
    }
    // These messages take the same way into the storage as delivered ones, but marked fromPush,
    // which is what lets the server's delivery replace them later.
    const QList<PushMessagesStorageInterface::PushMessageData> rows =
        pushStorage_->getReceivedPushMessages();
    for (const PushMessagesStorageInterface::PushMessageData& row : rows) {
        // A row lacking its chat, number, time or data cannot become a message and is passed over.
        if (row.chatId == 0 || row.messageId == 0 || row.timestamp.isNull() || row.data.isEmpty()) {
            continue;
        }
        Api::PushMessageDecrypted decrypted;
        if (!api_->processPushMessage(QByteArray::fromBase64(row.data), decrypted)) {
            continue;
        }
        // An unverified push only announces the message; it comes in full with the chat's
        // next synchronisation.
        if (decrypted.decryptionFlag) {
            continue;
        }
        DownloadedMessage message;
        message.mimeType =
            decrypted.mimeType.isEmpty() ? QByteArray(CoreApi::MIMETYPE_TEXT) : decrypted.mimeType;
        message.data = decrypted.data;
        message.thumbnail = decrypted.thumbnail;
        message.attributes = decrypted.attributes;
        message.senderMessageId = decrypted.payloadValue;
        message.metaInfo.senderMessageId = decrypted.payloadValue;
        message.metaInfo.senderHash = decrypted.payloadBytes;
        message.chatIdOnServer = row.chatId;
        message.metaInfo.chatIdOnServer = row.chatId;
        message.serverMessageId = row.messageId;
        // Milliseconds times 1000 give the microseconds messageTime() expects of a large key:
        // 1700000000000 becomes 1700000000000000 and is divided back on use.
        message.metaInfo.downloadKey = quint64(row.timestamp.toMSecsSinceEpoch()) * 1000;
        message.fromPush = true;
        message.pushFlag2 = decrypted.decryptionFlag;
        // No resized image is meant; 0 would name the first one.
        message.metaInfo.resizeNumber = -1;
        bool added = false;
        chatMessageReceived(message, true, &added);
        if (added) {
            messagesCacheMode_ = true;
        }
    }
    // All rows go, including those skipped or not decrypted above, so none is tried a second time.
    pushStorage_->removeAll();
}

// ---- Edits and deletions ----------------------------------------------------------------------

void UserMessagesModel::onChatMessageEdited(const std::shared_ptr<DownloadedMessage>& edit) {
    if (!edit) {
        return;
    }
    const MessagePtr message =
        getMessageBySenderMessageId(senderHashOf(*edit), edit->senderMessageId);
    // Without a stored message, a removal can still concern a voice message that waits for its
    // content.
    if (!message && mimeOf(*edit) == CoreApi::MIMETYPE_REMOVED &&
        dropPendingVoiceMessage(senderHashOf(*edit), edit->senderMessageId)) {
        // Taken back while its content was still on the way: as a deletion, it never shows.
        return;
    }
    if (!message) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName()
            << "Received chat message edit event, message not found, senderMessageId="
            << edit->senderMessageId;
        return;
    }
    // A message removed and hidden takes no further changes.
    if (isMimeRemovedHidden(message->contentFileInfo.fileMimeType)) {
        return;
    }
    const QByteArray mime = mimeOf(*edit);
    // Checked before anything is written, because an outdated edit must alter neither the row nor
    // the cached message.
    if (isStaleEdit(*message, *edit, mime)) {
        return;
    }
    if (mime == CoreApi::MIMETYPE_REMOVED && message->senderHash == converter_->getMyHash()) {
        // Removed for everyone on another device of this account, which deleted its own row:
        // the row goes here too, with the chat's last message and the replies to it.
        removeChatMessagesInternal(message->chatId, {message->id}, true);
        return;
    }
    MessageData data;
    ContentFileInfo info;
    processMessageData(*edit, data, info);
    // The sender's client sends a link's preview as an edit of the message that keeps its text:
    // that is no edit by the user, here, after a restart or on the sender's other devices.
    const bool previewOnly = !edit->previewData.isEmpty() && data.text == message->text &&
                             data.textEntities == message->textEntities;
    // All three steps or none: a half-applied edit would show text and type that disagree.
    const bool open = storage_->beginNestableTransaction();
    // The first step that fails skips the rest. The row keeps the mentioned flag it had, and a
    // preview sets no edit time.
    const bool ok =
        storage_->updateText(message->id, data.text, data.textEntities, message->mentioned) &&
        (previewOnly || storage_->updateEdited(message->senderMessageId, message->senderHash,
                                               edit->editTime, true)) &&
        storage_->updateMime(message->id, mime);
    if (open) {
        if (ok) {
            storage_->commitTransaction();
        } else {
            storage_->rollbackTransaction();
        }
    }
    // The cached message follows only when the storage took the edit, so the two do not drift
    // apart.
    if (ok) {
        message->text = data.text;
        message->textEntities = data.textEntities;
        message->contentFileInfo.fileMimeType = mime;
        if (!previewOnly) {
            message->editedDateTime = edit->editTime;
            message->edited = true;
        }
    }
    if (ok && mime == CoreApi::MIMETYPE_REMOVED) {
        // Only the placeholder is shown from now on; a download under way would bring a file back.
        stopFilesTransfer(message);
        removeContentFiles(*message);
    }
    if (!edit->previewData.isEmpty()) {
        processPreview(message, edit->previewData);
    }
    // Only an edit of the text by the user is reported as edited. A removal, a preview or an edit
    // that could not be stored counts as a mere change of display.
    if (mime == CoreApi::MIMETYPE_REMOVED || !ok || previewOnly) {
        emit callbackMessageChanged(message->chatId, message->id);
    } else {
        emit callbackMessageEdited(message->chatId, message->id);
    }
    // Chat lists show the last message, so they need a notice of their own when it is the one that
    // changed.
    if (recordedLastMessageId(message->chatId) == message->id) {
        emit callbackLastMessageChanged(message->chatId, message->id);
    }
    informReplyMessages(message->chatId, message->id);
}

bool UserMessagesModel::isStaleEdit(const _Message& message, const DownloadedMessage& edit,
                                    const QByteArray& mime) {
    // Notices are not bound to come in the order of the changes: an edit held while this
    // device was away, or racing the removal from another device, must not bring back text.
    if (message.contentFileInfo.fileMimeType == CoreApi::MIMETYPE_REMOVED) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName() << "edit of a message removed for everyone ignored, senderMessageId="
            << message.senderMessageId;
        return true;
    }
    // A removal applies whatever its time, and an edit without a valid time cannot be compared, so
    // both are let through.
    if (mime == CoreApi::MIMETYPE_REMOVED || !edit.editTime.isValid() ||
        edit.editTime.toMSecsSinceEpoch() == 0) {
        return false;
    }
    const QDateTime last = storage_->lastEditTime(message.senderMessageId, message.senderHash);
    // With 12:05 as the last edit, one of 12:03 is ignored, while a second one of 12:05 is still
    // applied.
    if (last.isValid() && edit.editTime < last) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName()
            << "edit older than the one shown ignored, senderMessageId=" << message.senderMessageId;
        return true;
    }
    return false;
}

void UserMessagesModel::onChatMessageDeleted(const QByteArray& fromUserHash,
                                             qlonglong senderMessageId, const char* warning) {
    const MessagePtr message = getMessageBySenderMessageId(fromUserHash, senderMessageId);
    // No row exists yet while a voice message waits for its content; dropping the waiting copy
    // completes the deletion.
    if (!message && dropPendingVoiceMessage(fromUserHash, senderMessageId)) {
        return;
    }
    // The row goes first. If that fails, files, cache and chat stay untouched, so they still match
    // the storage.
    if (!message || !storage_->deleteMessage(senderMessageId, fromUserHash)) {
        qCWarning(lcUserMessagesModel()).noquote() << objectName() << warning << senderMessageId;
        return;
    }
    // The shared pointer keeps the message usable after its row is gone; the steps below still
    // read its id and chat.
    removeContentFiles(*message);
    // Deliveries are queued, so one may still be on its way; processMessage() finds this key and
    // does not store the message again.
    rememberDeleted(fromUserHash, senderMessageId);
    // The row is gone: the cache must not answer for it any more.
    removeMessage(message->id);
    // Noted before the record is cleared, since the notice about the new last message depends on
    // it.
    const bool wasLast = recordedLastMessageId(message->chatId) == message->id;
    if (wasLast) {
        forgetLastMessage(message->chatId);
    }
    emit callbackMessagesDeleted(message->chatId, QList<qint64>{message->id}, 0);
    if (wasLast) {
        // The id stays 0 when the chat has no message left, and is announced as such.
        qint64 lastId = 0;
        if (!getLastMessageId(message->chatId, lastId)) {
            lastId = 0;
        }
        emit callbackLastMessageChanged(message->chatId, lastId);
    }
}

void UserMessagesModel::rememberDeleted(const QByteArray& senderHash, qint64 senderMessageId) {
    const SenderKey key(senderHash, senderMessageId);
    // A key must stand in the list only once. Were it added twice, the removal of the older entry
    // would take it out of the set while the newer still stood in the list.
    if (deletedKeys_.contains(key)) {
        return;
    }
    // The set answers lookups and the list knows the age, so both change together. With room for
    // three, after A, B and C the key D pushes out A.
    if (deletedOrder_.size() >= kDeletedKeysCapacity) {
        deletedKeys_.remove(deletedOrder_.takeFirst());
    }
    deletedKeys_.insert(key);
    deletedOrder_.append(key);
}

bool UserMessagesModel::dropDeletedDelivery(const DownloadedMessage& message) {
    if (!deletedKeys_.contains(SenderKey(senderHashOf(message), message.senderMessageId))) {
        return false;
    }
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName()
        << "delivery of a deleted message left out, senderMessageId=" << message.senderMessageId;
    // The delivery may have brought a file with it; no message will refer to it, so it is deleted.
    if (container_ && message.bodyDecrypted && !message.contentPath.isEmpty()) {
        container_->removeFile(message.contentPath);
    }
    return true;
}

bool UserMessagesModel::dropPendingVoiceMessage(const QByteArray& senderHash,
                                                qint64 senderMessageId) {
    const auto pending = pendingVoiceMessages_.find(senderMessageId);
    // The waiting messages are keyed by the sender's number alone, so the hash is compared too;
    // otherwise one sender's deletion could drop another's message.
    if (pending == pendingVoiceMessages_.end() || senderHashOf(pending.value()) != senderHash) {
        return false;
    }
    // Copied before the entry is erased, since the calls below still need the download key and the
    // resize number.
    const CoreApi::ApiV2::MessageMetaInfo meta = pending.value().metaInfo;
    pendingVoiceMessages_.erase(pending);
    // Also covers a delivery of the full message that was already queued when the deletion came.
    rememberDeleted(senderHash, senderMessageId);
    // Its download would store it once done, its stop store what came before.
    api_->requestStopDownloadOperation(meta.downloadKey, meta.resizeNumber,
                                       static_cast<quint64>(senderMessageId));
    api_->removeDownloadBlocks(meta);
    return true;
}

void UserMessagesModel::onSingleChatMessageDeletedInternal(const QByteArray& fromUserHash,
                                                           qlonglong senderMessageId) {
    onChatMessageDeleted(
        fromUserHash, senderMessageId,
        "Received single chat message delete event, message not found, senderMessageId=");
}

void UserMessagesModel::onGroupChatMessageDeletedInternal(qlonglong chatIdOnServer,
                                                          const QByteArray& fromUserHash,
                                                          qlonglong senderMessageId) {
    // The sender's hash and message id are enough to find the message, so the chat is not needed.
    Q_UNUSED(chatIdOnServer);
    onChatMessageDeleted(
        fromUserHash, senderMessageId,
        "Received group chat message delete event, message not found, senderMessageId=");
}

// ---- Errors -----------------------------------------------------------------------------------

void UserMessagesModel::onErrorOccurred(Api::OperationType opcode, qulonglong senderMessageId,
                                        Api::Result errcode, const QByteArray& senderHash) {
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "onErrorOccurred" << senderMessageId << "error:" << int(errcode);
    using State = CoreApi::MessageContentState;
    if (opcode == Api::Upload) {
        // Only own messages are uploaded, so the lookup uses this account's hash and not the one
        // passed in.
        const MessagePtr message =
            getMessageBySenderMessageId(converter_->getMyHash(), qint64(senderMessageId));
        if (!message) {
            qCWarning(lcUserMessagesModel()).noquote()
                << objectName()
                << "onErrorOccurred for unknown senderMessageId=" << senderMessageId;
            return;
        }
        ChatInfoInterface* chats = chatInfo_.operator->();
        // In a private chat this result is no failure: the message counts as read and its content
        // as available. In any other chat it is an error like the rest.
        if (errcode == Api::NoOwnCertificates && chats && chats->isChatPrivate(message->chatId)) {
            setDeliveryStatus(message, CoreApi::MessageDeliveryStatus::Read);
            setContentState(message, State::Available);
        } else {
            setDeliveryStatus(message, CoreApi::MessageDeliveryStatus::Error);
            // The content goes back to waiting for its upload, while the delivery status shows the
            // error.
            setContentState(message, State::AvailableForUpload);
        }
        return;
    }
    if (opcode != Api::Download) {
        return;
    }
    const MessagePtr message = getMessageBySenderMessageId(senderHash, qint64(senderMessageId));
    if (message) {
        // A download that was stopped can be started again as if never begun; any other result is
        // shown as a failed one.
        setContentState(
            message, errcode == Api::Stopped ? State::AvailableForDownload : State::DownloadError);
        return;
    }
    // No stored message was found, so it may be a voice message still waiting for its content. It
    // is stored now without it, so that the user sees it at all.
    const auto pending = pendingVoiceMessages_.find(qint64(senderMessageId));
    if (pending != pendingVoiceMessages_.end()) {
        // Copied first, because erasing the entry destroys the message it holds.
        const DownloadedMessage voice = pending.value();
        pendingVoiceMessages_.erase(pending);
        chatMessageReceived(voice, true, nullptr);
        return;
    }
    qCWarning(lcUserMessagesModel()).noquote()
        << objectName() << "onErrorOccurred for unknown senderMessageId=" << senderMessageId;
}
