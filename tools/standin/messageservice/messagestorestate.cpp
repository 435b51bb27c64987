// The message store's state as one snapshot: tokens, chats with their members and service
// messages, encrypted headers and the prepared files (their bytes stay in the blob folder); the
// chats' messages as records, one for each message as it came or as an edit left it.

#include <QDataStream>
#include <QIODevice>

#include "standin/messageservice/messagestore.h"
#include "standin/statefile.h"
#include "standin/statestream.h"

namespace nuvaro {
namespace standin {

namespace {

const QString kSnapshotName = QStringLiteral("message-service");
// Not dropped when the snapshot is saved: the snapshot never holds the messages.
const QString kMessagesName = QStringLiteral("message-service-messages");
constexpr quint32 kSnapshotVersion = 1;

}  // namespace

// In this namespace, where the streams of the Qt containers find them.

static QDataStream& operator<<(QDataStream& out, const MessageStore::MetaItem& m) {
    return out << m.key << m.mimeType << m.value;
}
static QDataStream& operator>>(QDataStream& in, MessageStore::MetaItem& m) {
    return in >> m.key >> m.mimeType >> m.value;
}
static QDataStream& operator<<(QDataStream& out, const MessageStore::File& f) {
    return out << f.fileId << f.url << f.size << f.metaData;
}
static QDataStream& operator>>(QDataStream& in, MessageStore::File& f) {
    in >> f.fileId >> f.url >> f.size;
    return readBoundedList(in, f.metaData);
}
static QDataStream& operator<<(QDataStream& out, const MessageStore::ChatMessage& m) {
    return out << m.messageId << m.senderMessageId << m.senderId << m.created << m.changed
               << m.message << m.encrypted << m.hasFiles << m.files << m.mentions;
}
static QDataStream& operator>>(QDataStream& in, MessageStore::ChatMessage& m) {
    in >> m.messageId >> m.senderMessageId >> m.senderId >> m.created >> m.changed >> m.message >>
        m.encrypted >> m.hasFiles;
    readBoundedList(in, m.files);
    return readBoundedList(in, m.mentions);
}
static QDataStream& operator<<(QDataStream& out, const MessageStore::ServiceMessageId& id) {
    return out << id.t << id.c;
}
static QDataStream& operator>>(QDataStream& in, MessageStore::ServiceMessageId& id) {
    return in >> id.t >> id.c;
}
static QDataStream& operator<<(QDataStream& out, const MessageStore::ServiceMessage& m) {
    return out << m.id << m.senderId << m.senderMessageId << m.created << m.message
               << m.serviceData << m.encrypted << m.silent << m.hasFiles << m.files << m.mentions
               << m.recipients;
}
static QDataStream& operator>>(QDataStream& in, MessageStore::ServiceMessage& m) {
    in >> m.id >> m.senderId >> m.senderMessageId >> m.created >> m.message >> m.serviceData >>
        m.encrypted >> m.silent >> m.hasFiles;
    readBoundedList(in, m.files);
    readBoundedList(in, m.mentions);
    return readBoundedList(in, m.recipients);
}
static QDataStream& operator<<(QDataStream& out, const MessageStore::PreparedFile& f) {
    return out << f.hash << f.hashType << f.contentType << f.size << f.uploaded;
}
static QDataStream& operator>>(QDataStream& in, MessageStore::PreparedFile& f) {
    return in >> f.hash >> f.hashType >> f.contentType >> f.size >> f.uploaded;
}

bool MessageStore::attachState(std::shared_ptr<StateFile> file) {
    if (!file) {
        return false;
    }
    std::lock_guard<std::mutex> persisting(persistMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    const QByteArray saved = file->load(kSnapshotName);
    if (!saved.isEmpty() && !restoreLocked(saved)) {
        return false;
    }
    QList<QByteArray> records;
    if (!file->records(kMessagesName, records)) {
        return false;
    }
    QHash<qint64, Chat> chats = chats_;
    for (const QByteArray& record : records) {
        if (!applyMessageRecord(record, chats)) {
            return false;
        }
    }
    // A snapshot of an earlier version held the messages itself: they become records, and the
    // snapshot goes without them at once, so that it is never read over later records again.
    bool held = false;
    for (auto it = chats_.cbegin(); it != chats_.cend(); ++it) {
        for (const ChatMessage& message : it->messages) {
            held = true;
            QByteArray record;
            QDataStream out(&record, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_15);
            out << it.key() << message;
            if (!file->append(kMessagesName, record)) {
                return false;
            }
        }
    }
    chats_ = chats;
    if (held && !file->save(kSnapshotName, snapshotLocked())) {
        return false;
    }
    stateFile_ = std::move(file);
    return true;
}

void MessageStore::recordMessageLocked(qint64 chatId, const ChatMessage& message) {
    if (!stateFile_) {
        return;
    }
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << chatId << message;
    // Under the store's lock: the records of one chat reach the file in the order made.
    stateFile_->append(kMessagesName, record);
}

bool MessageStore::applyMessageRecord(const QByteArray& record, QHash<qint64, Chat>& chats) {
    QDataStream in(record);
    in.setVersion(QDataStream::Qt_5_15);
    qint64 chatId = 0;
    ChatMessage message;
    in >> chatId >> message;
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        return false;
    }
    // Message ids count from 1 in each chat: an edit replaces, a new message comes next.
    QList<ChatMessage>& messages = chats[chatId].messages;
    const qint64 index = message.messageId - 1;
    if (index < 0 || index > messages.size()) {
        return false;
    }
    if (index == messages.size()) {
        messages.append(message);
    } else {
        messages[static_cast<int>(index)] = message;
    }
    return true;
}

void MessageStore::persist() {
    std::lock_guard<std::mutex> persisting(persistMutex_);
    QByteArray bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stateFile_) {
            return;
        }
        bytes = snapshotLocked();
    }
    stateFile_->save(kSnapshotName, bytes);
}

QByteArray MessageStore::snapshotLocked() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << kSnapshotVersion << tokens_ << quint32(chats_.size());
    for (auto it = chats_.cbegin(); it != chats_.cend(); ++it) {
        out << it.key() << it->members << QList<ChatMessage>() << it->serviceMessages;
    }
    out << headers_ << files_ << serviceMessageSequence_ << lastSentTime_;
    // Last, so that a snapshot without it still reads.
    QMap<ServiceMessageId, quint64> madeOn;
    for (const Chat& chat : chats_) {
        for (const ServiceMessage& message : chat.serviceMessages) {
            if (message.madeOnDevice) madeOn.insert(message.id, *message.madeOnDevice);
        }
    }
    out << madeOn;
    return bytes;
}

bool MessageStore::restoreLocked(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 version = 0;
    quint32 chatCount = 0;
    QHash<QByteArray, QByteArray> tokens;
    in >> version;
    if (version != kSnapshotVersion) {
        return false;
    }
    in >> tokens >> chatCount;
    QHash<qint64, Chat> chats;
    for (quint32 i = 0; i < chatCount && in.status() == QDataStream::Ok; ++i) {
        qint64 id = 0;
        Chat chat;
        in >> id >> chat.members;
        readBoundedList(in, chat.messages);
        in >> chat.serviceMessages;
        chats.insert(id, chat);
    }
    QHash<QPair<qint64, QByteArray>, QByteArray> headers;
    QHash<QByteArray, PreparedFile> files;
    quint64 sequence = 0;
    qint64 lastSent = 0;
    in >> headers >> files >> sequence >> lastSent;
    QMap<ServiceMessageId, quint64> madeOn;
    if (!in.atEnd()) {
        in >> madeOn;
    }
    if (in.status() != QDataStream::Ok) {
        return false;
    }
    for (Chat& chat : chats) {
        for (auto it = chat.serviceMessages.begin(); it != chat.serviceMessages.end(); ++it) {
            const auto device = madeOn.constFind(it.key());
            if (device != madeOn.constEnd()) it->madeOnDevice = *device;
        }
    }
    tokens_ = tokens;
    chats_ = chats;
    headers_ = headers;
    files_ = files;
    serviceMessageSequence_ = sequence;
    lastSentTime_ = lastSent;
    return true;
}

}  // namespace standin
}  // namespace nuvaro
