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

// The key under which attachState() loads the snapshot and its records and persist() saves them;
// snapshotName() hands out the same string.
const QString kSnapshotName = QStringLiteral("front-end-chats");
// Written first in the snapshot. The stream has no field names, so a change to the fields or their
// order in the operators below needs a new number, or old bytes would be read into the wrong
// fields.
constexpr quint32 kSnapshotVersion = 1;
// The records after the snapshot: a last message added to a chat, or one of them edited.
constexpr quint8 kAddedRecord = 1;
constexpr quint8 kEditedRecord = 2;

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
    // This must consume just what << wrote for the whole list, a count and then the items, or the
    // fields after it shift.
    readBoundedList(in, c.screenshotsBy);
    in >> c.members >> c.bigAvatar >> c.smallAvatar >> c.parentUrl >> c.referrer >> c.joinKey >>
        c.shortUrl;
    return readDateTime(in, c.created) >> c.changedMs;
}
static QDataStream& operator<<(QDataStream& out, const ChatLastMessage& m) {
    return out << m.messageId << m.data << m.sent << m.encrypted << m.senderHash
               << m.senderMessageId << m.files;
}
static QDataStream& operator>>(QDataStream& in, ChatLastMessage& m) {
    in >> m.messageId >> m.data;
    return readDateTime(in, m.sent) >> m.encrypted >> m.senderHash >> m.senderMessageId >> m.files;
}

// Reads into local copies and assigns the members only once the snapshot and every record were
// read, so a false return leaves the service as it was. The two mutexes are taken in the same
// order as in persist(); the reverse order could deadlock.
bool ChatService::attachState(std::shared_ptr<StateFile> file) {
    if (!file) {
        return false;
    }
    std::lock_guard<std::mutex> persisting(persistMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    const QByteArray saved = file->load(kSnapshotName);
    // The present values are the starting point: with no snapshot saved yet, the records are
    // applied over them.
    qint64 nextId = nextId_;
    QMap<qint64, Chat> chats = chats_;
    QMap<qint64, QList<ChatLastMessage>> lastMessages = lastMessages_;
    if (!saved.isEmpty()) {
        QDataStream in(saved);
        in.setVersion(QDataStream::Qt_5_15);
        quint32 version = 0;
        in >> version;
        if (version != kSnapshotVersion) {
            return false;
        }
        chats.clear();
        lastMessages.clear();
        in >> nextId >> chats;
        // persist() writes this map in one go, as a count and then key and value pairs. It is read
        // by hand here so that each list passes through readBoundedList(). The status test in the
        // loop ends it at the first failed read, whatever the count says.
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
    }
    // What came after the snapshot, in order.
    QList<QByteArray> records;
    if (!file->records(kSnapshotName, records)) {
        return false;
    }
    // Order matters, since an edit may concern a message that an earlier record added.
    for (const QByteArray& record : records) {
        if (!applyRecord(record, chats, lastMessages)) {
            return false;
        }
    }
    nextId_ = nextId;
    chats_ = chats;
    lastMessages_ = lastMessages;
    stateFile_ = std::move(file);
    return true;
}

const QString& ChatService::snapshotName() {
    return kSnapshotName;
}

QByteArray ChatService::addedRecord(qint64 chatId, const ChatLastMessage& message) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << kAddedRecord << chatId << message;
    return bytes;
}

QByteArray ChatService::editedRecord(qint64 chatId, qint64 messageId, const QByteArray& data,
                                     bool encrypted) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << kEditedRecord << chatId << messageId << data << encrypted;
    return bytes;
}

// Works on the maps it is given and not on the members, which lets attachState() try records on
// its copies. An empty record leaves the kind at 0 and is refused like an unknown kind.
bool ChatService::applyRecord(const QByteArray& record, QMap<qint64, Chat>& chats,
                              QMap<qint64, QList<ChatLastMessage>>& lastMessages) {
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_15);
    quint8 kind = 0;
    qint64 chatId = 0;
    in >> kind >> chatId;
    if (kind == kAddedRecord) {
        ChatLastMessage message;
        in >> message;
        if (in.status() != QDataStream::Ok || !in.atEnd()) return false;
        addLastMessageTo(chats, lastMessages, chatId, message);
        return true;
    }
    if (kind == kEditedRecord) {
        qint64 messageId = 0;
        QByteArray data;
        bool encrypted = false;
        in >> messageId >> data >> encrypted;
        // The record must be read without error and used up exactly. An edit with 5 bytes of data
        // takes 1 + 8 + 8 + 4 + 5 + 1 = 27 bytes.
        if (in.status() != QDataStream::Ok || !in.atEnd()) return false;
        editLastMessageIn(lastMessages, chatId, messageId, data, encrypted);
        return true;
    }
    return false;
}

// persistMutex_ is held from the copy to the save, so two calls cannot write an older snapshot
// over a newer one. mutex_ is held only while the bytes are made, so the chats stay usable during
// the write. A caller must not hold mutex_, which is not recursive.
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
