// The contact area of the front end as one snapshot: each account's own card and the hashes it
// sent with it, the cards it saved for its contacts, its contact list and its block list.

#include <QDataStream>
#include <QIODevice>

#include "frontendcontacts.h"
#include "statefile.h"
#include "statestream.h"

namespace nuvaro {
namespace standin {

namespace {

const QString kSnapshotName = QStringLiteral("front-end-contacts");
constexpr quint32 kSnapshotVersion = 1;

// A map of lists, each list read without trusting its count.
template <typename Key, typename T>
void writeListMap(QDataStream& out, const QMap<Key, QList<T>>& map) {
    out << quint32(map.size());
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) out << it.key() << it.value();
}

template <typename Key, typename T>
bool readListMap(QDataStream& in, QMap<Key, QList<T>>& map) {
    quint32 count = 0;
    in >> count;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Key key;
        QList<T> list;
        in >> key;
        readBoundedList(in, list);
        map.insert(key, list);
    }
    return in.status() == QDataStream::Ok;
}

}  // namespace

// In this namespace, where the streams of the Qt containers find them.
static QDataStream& operator<<(QDataStream& out, const ContactCard& c) {
    return out << c.vCard << c.avatar;
}
static QDataStream& operator>>(QDataStream& in, ContactCard& c) {
    return in >> c.vCard >> c.avatar;
}
static QDataStream& operator<<(QDataStream& out, const ContactEntry& e) {
    return out << e.loginHash << e.updateTimestamp << e.flags;
}
static QDataStream& operator>>(QDataStream& in, ContactEntry& e) {
    return in >> e.loginHash >> e.updateTimestamp >> e.flags;
}

bool ContactService::attachState(std::shared_ptr<StateFile> file) {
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
        qint64 lastStamp = 0;
        QMap<QByteArray, ContactCard> own;
        QMap<QByteArray, QList<QByteArray>> ownContacts;
        QMap<QPair<QByteArray, QByteArray>, ContactCard> savedCards;
        QMap<QByteArray, QMap<QByteArray, ContactEntry>> lists;
        QMap<QByteArray, QList<QByteArray>> blocked;
        in >> version;
        if (version != kSnapshotVersion) {
            return false;
        }
        in >> lastStamp >> own;
        if (!readListMap(in, ownContacts)) {
            return false;
        }
        in >> savedCards >> lists;
        if (!readListMap(in, blocked) || !in.atEnd()) {
            return false;
        }
        lastStamp_ = lastStamp;
        own_ = own;
        ownContacts_ = ownContacts;
        saved_ = savedCards;
        lists_ = lists;
        blocked_ = blocked;
    }
    stateFile_ = std::move(file);
    return true;
}

void ContactService::persist() {
    std::lock_guard<std::mutex> persisting(persistMutex_);
    QByteArray bytes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stateFile_) {
            return;
        }
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out << kSnapshotVersion << lastStamp_ << own_;
        writeListMap(out, ownContacts_);
        out << saved_ << lists_;
        writeListMap(out, blocked_);
    }
    stateFile_->save(kSnapshotName, bytes);
}

}  // namespace standin
}  // namespace nuvaro
