// The chats of the front end as one snapshot: each chat with its members and settings, the last
// messages the modified-chats answers carry, and the next chat id.

#include <QDataStream>
#include <QIODevice>

#include "frontendchats.h"
#include "statefile.h"
#include "statestream.h"

namespace nuvaro {
namespace standin {

namespace {

const QString kSnapshotName = QStringLiteral("front-end-chats");
constexpr quint32 kSnapshotVersion = 1;

}  // namespace

// In this namespace, where the streams of the Qt containers find them.
static QDataStream& operator<<(QDataStream& out, const ChatMember& m) {
    return out << m.description << m.admin << m.accepted << m.muted << m.temporary;
}
static QDataStream& operator>>(QDataStream& in, ChatMember& m) {
    return in >> m.description >> m.admin >> m.accepted >> m.muted >> m.temporary;
}
static QDataStream& operator<<(QDataStream& out, const Chat& c) {
    return out << c.id << c.single << c.propertiesBits << c.name << c.closed << c.screenshotsBy
               << c.members << c.bigAvatar << c.smallAvatar << c.parentUrl << c.referrer
               << c.joinKey << c.shortUrl << c.created << c.changedMs;
}
static QDataStream& operator>>(QDataStream& in, Chat& c) {
    in >> c.id >> c.single >> c.propertiesBits >> c.name >> c.closed;
    readBoundedList(in, c.screenshotsBy);
    return in >> c.members >> c.bigAvatar >> c.smallAvatar >> c.parentUrl >> c.referrer >>
           c.joinKey >> c.shortUrl >> c.created >> c.changedMs;
}
static QDataStream& operator<<(QDataStream& out, const ChatLastMessage& m) {
    return out << m.messageId << m.data << m.sent << m.encrypted << m.senderHash
               << m.senderMessageId << m.files;
}
static QDataStream& operator>>(QDataStream& in, ChatLastMessage& m) {
    return in >> m.messageId >> m.data >> m.sent >> m.encrypted >> m.senderHash >>
           m.senderMessageId >> m.files;
}

bool ChatService::attachState(std::shared_ptr<StateFile> file) {
    if (!file) {
        return false;
    }
    std::lock_guard<std::mutex> persisting(persistMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    const QByteArray saved = file->load(kSnapshotName);
    if (!saved.isEmpty()) {
        QDataStream in(saved);
        in.setVersion(QDataStream::Qt_5_15);
        quint32 version = 0;
        qint64 nextId = 0;
        QMap<qint64, Chat> chats;
        QMap<qint64, QList<ChatLastMessage>> lastMessages;
        in >> version;
        if (version != kSnapshotVersion) {
            return false;
        }
        in >> nextId >> chats;
        quint32 lastMessageChats = 0;
        in >> lastMessageChats;
        for (quint32 i = 0; i < lastMessageChats && in.status() == QDataStream::Ok; ++i) {
            qint64 chatId = 0;
            QList<ChatLastMessage> list;
            in >> chatId;
            readBoundedList(in, list);
            lastMessages.insert(chatId, list);
        }
        if (in.status() != QDataStream::Ok) {
            return false;
        }
        nextId_ = nextId;
        chats_ = chats;
        lastMessages_ = lastMessages;
    }
    stateFile_ = std::move(file);
    return true;
}

void ChatService::persist() {
    std::lock_guard<std::mutex> persisting(persistMutex_);
    QByteArray bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stateFile_) {
            return;
        }
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << kSnapshotVersion << nextId_ << chats_ << lastMessages_;
    }
    stateFile_->save(kSnapshotName, bytes);
}

}  // namespace standin
}  // namespace nuvaro
