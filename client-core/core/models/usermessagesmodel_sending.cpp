#include <QDataStream>
#include <QLoggingCategory>

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/api/messages/types/textentityutils.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/usermessagesmodel.h"
#include "core/storages/localmessagesstorageinterface.h"

namespace {
using Result = UserMessagesModelInterface::MessagesResult;

// Section tags of the message data.
constexpr qint8 kReplyTag = 1;
constexpr qint8 kExtraTag = 2;
constexpr qint8 kEntitiesTag = 3;

// A length-prefixed array, written by hand: Qt writes a null array as 0xFFFFFFFF.
void writeBytes(QDataStream& stream, const QByteArray& bytes) {
    stream << quint32(bytes.size());
    stream.writeRawData(bytes.constData(), bytes.size());
}
}  // namespace

QByteArray UserMessagesModel::makeMessageData(const QString& text,
                                              const QByteArray& replySenderHash,
                                              qint64 replySenderMessageId,
                                              const QByteArray& textEntities,
                                              const QByteArray& extraBlock,
                                              QList<QByteArray>* mentions) {
    QByteArray sections;
    QDataStream stream(&sections, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_4);
    stream.setByteOrder(QDataStream::BigEndian);
    if (!extraBlock.isEmpty()) {
        stream << kExtraTag;
        stream.writeRawData(extraBlock.constData(), extraBlock.size());
    }
    if (replySenderMessageId != 0) {
        stream << kReplyTag << replySenderMessageId;
        writeBytes(stream, replySenderHash);
    }
    if (mentions) {
        mentions->clear();
    }
    if (!textEntities.isEmpty()) {
        // Peers know mentioned people by their hash, never by our local contact ids.
        QByteArray sent = textEntities;
        const QList<qint64> mentioned = TextEntity::replaceMentionedContactIdsToHashes(
            sent, [this](qint64 contactId) {
                return converter_ ? converter_->getHash(contactId) : QByteArray();
            });
        if (mentions && converter_) {
            for (const qint64 contactId : mentioned) {
                const QByteArray hash = converter_->getHash(contactId);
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

bool UserMessagesModel::isNoPush(const QByteArray& mimeType) {
    return mimeType == CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED ||
           mimeType == CoreApi::MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED ||
           mimeType == CoreApi::MIMETYPE_SERVICE_MESSAGESDELETED ||
           mimeType == CoreApi::MIMETYPE_SERVICE_CHATDELETED;
}

// ---- Frame: completed below ------------------------------------------------------------------

void UserMessagesModel::connectSending() {}

Result UserMessagesModel::sendChatMessage(qint64, const QString&, const QString&,
                                          const CoreApi::SendOptions&, qint64*) {
    return Result::Failure;
}

Result UserMessagesModel::sendChatMessageInternal(qint64, const MessageDataInternal&, qint64*) {
    return Result::Failure;
}

Result UserMessagesModel::editMessage(qint64, const QString&, const QByteArray&) {
    return Result::Failure;
}

bool UserMessagesModel::editMessageInternal(const MessagePtr&, const QString&, const QByteArray&,
                                            const QByteArray&) {
    return false;
}

void UserMessagesModel::sendGroupServiceMessage(qint64, const QByteArray&, const QByteArray&) {}
void UserMessagesModel::sendSingleServiceMessage(const QByteArray&, const QByteArray&,
                                                 const QByteArray&) {}
void UserMessagesModel::sendGroupChatMuted(qint64, bool) {}
void UserMessagesModel::requestChatSendingMessages(qint64) {}
void UserMessagesModel::getChatSendingMessages(qint64, QList<qint64>&) {}
bool UserMessagesModel::looksLikeMinibubble(const MessagePtr&) const {
    return false;
}
void UserMessagesModel::onUploadingComplete(qulonglong, const QDateTime&) {}
void UserMessagesModel::onUploaderProgressChanged(qulonglong, uchar) {}
void UserMessagesModel::onServerMessageIdRecieved(qlonglong, qlonglong) {}
void UserMessagesModel::onMyProfileUpdated() {}
