// The chat information the stand-in answers: chat info blocks, what changed against the client's
// known hashes, links and previews, avatars, chats made from parts, modified chats and the
// encryption certificates of users, chats, groups and the own devices.

#include <QDataStream>
#include <QIODevice>
#include <QTimeZone>

#include "cityhash64.h"
#include "frontendchats.h"
#include "standincontrol.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {
namespace {

namespace infocmd {
constexpr quint16 kUpdateGroupAvatarV2 = 0x0B0B;
constexpr quint16 kGetGroupAvatarV2 = 0x0B0D;
constexpr quint16 kNewGroupChatV4 = 0x0B1A;
constexpr quint16 kGetGroupChatV4 = 0x0B1B;
constexpr quint16 kJoinToChat = 0x0B2A;
constexpr quint16 kGetChatInfoByChatId = 0x0B2B;
constexpr quint16 kGetShortUrlToChat = 0x0B2C;
constexpr quint16 kGetLinkedChatInfoByUrl = 0x0B2D;
constexpr quint16 kGetChatCommentsInfoByUrl = 0x0B2F;
constexpr quint16 kCreateOrJoinNewGroupChat = 0x0B32;
constexpr quint16 kCheckAndGetChatInfoIfChanged = 0x0B33;
constexpr quint16 kGetOwnEncryptionCertsV4 = 0x0B4B;
constexpr quint16 kGetEncryptionCertsV4 = 0x0B50;
constexpr quint16 kGetGroupEncryptionCertsV4 = 0x0B51;
constexpr quint16 kGetPreviewForUrl = 0x0B52;
constexpr quint16 kWhichUrl = 0x0B53;
constexpr quint16 kGetChatInfoByChatUrl = 0x0B57;
constexpr quint16 kGetModifiedChatsInfoV4 = 0x0863;
constexpr quint16 kGetModifiedChatsInfoV6 = 0x0868;
constexpr quint16 kGetChatMembersInfoV2 = 0x0A20;
}  // namespace infocmd

// Find results of the certificate answers.
constexpr qint8 kCertsListed = 0;
constexpr qint8 kCertsUnchanged = 1;
constexpr qint8 kCertsNoSuchUser = 2;

// Presence bits of the change answer.
constexpr quint8 kSmallAvatarChanged = 0x01;
constexpr quint8 kNameChanged = 0x02;
constexpr quint8 kMembersChanged = 0x04;
constexpr quint8 kClosedForUser = 0x08;

// The kind of URL the "which URL" answer gives for a link into the service.
constexpr qint32 kInternalUrl = 2;

// The chat-info answer's code for an account that is not in the chat (or a chat that is gone).
constexpr quint64 kUserNotInChat = 0x400000020000001Bull;

class Writer {
public:
    explicit Writer(QDataStream::Version version = QDataStream::Qt_5_4)
        : stream_(&bytes_, QIODevice::WriteOnly) {
        stream_.setVersion(version);
    }
    template <typename T>
    Writer& operator<<(const T& v) {
        stream_ << v;
        return *this;
    }
    void raw(const QByteArray& bytes) { stream_.writeRawData(bytes.constData(), bytes.size()); }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    QDataStream stream_;
};

// Date, time, time spec and (for an offset or a zone) what follows; nothing for a null time.
QDateTime readDateTime(WireReader& in) {
    const qint64 julianDay = in.i64();
    const quint32 msecs = in.u32();
    const qint8 timeSpec = in.i8();
    QDateTime value;
    const QDate date = QDate::fromJulianDay(julianDay);
    const QTime time = msecs == 0xFFFFFFFFu ? QTime() : QTime::fromMSecsSinceStartOfDay(int(msecs));
    switch (timeSpec) {
        case Qt::OffsetFromUTC:
            value = QDateTime(date, time, Qt::OffsetFromUTC, in.i32());
            break;
        case Qt::TimeZone: {
            const QString zone = in.string();
            value = QDateTime(date, time, QTimeZone(zone.toUtf8()));
            break;
        }
        case Qt::UTC:
            value = QDateTime(date, time, Qt::UTC);
            break;
        default:
            value = QDateTime(date, time, Qt::LocalTime);
            break;
    }
    return in.ok() ? value : QDateTime();
}

void writeMembers(Writer& out, const QMap<QByteArray, ChatMember>& members) {
    out << qint32(members.size());
    for (auto it = members.constBegin(); it != members.constEnd(); ++it) {
        qint8 flags = 0;
        if (it->admin) flags |= 0x01;
        if (it->accepted) flags |= 0x02;
        if (it->muted) flags |= 0x04;
        out << it.key() << flags << it->description;
    }
}

quint64 firstWordLittleEndian(const QByteArray& bytes) {
    quint64 value = 0;
    for (int i = 0; i < 8 && i < bytes.size(); ++i) value |= quint64(quint8(bytes.at(i))) << (8 * i);
    return value;
}

ChatReply frame(quint16 command, quint64 opaque, const QByteArray& payload) {
    ChatReply r;
    r.command = quint16(command | 0x8000);
    r.opaque = opaque;
    r.payload = payload;
    return r;
}

ChatReply chunked(quint16 command, quint64 opaque, const QByteArray& payload) {
    ChatReply r = frame(command, opaque, payload);
    r.chunked = true;
    return r;
}

QList<QPair<QByteArray, QByteArray>> readPairs(WireReader& in) {
    QList<QPair<QByteArray, QByteArray>> pairs;
    const quint32 count = in.u32();
    for (quint32 i = 0; in.ok() && i < count; ++i) {
        const QByteArray first = in.bytes();
        pairs.append({first, in.bytes()});
    }
    return pairs;
}

}  // namespace

quint64 ChatService::membersHash(const QList<QByteArray>& loginHashes) {
    quint64 sum = 0;
    for (const QByteArray& hash : loginHashes) sum ^= firstWordLittleEndian(hash);
    return sum;
}

quint64 ChatService::bytesHash(const QByteArray& bytes) {
    return cityHash64(bytes);
}

quint64 ChatService::certificatesHash(const QList<QByteArray>& certificates) {
    quint64 sum = 0;
    for (const QByteArray& cert : certificates) sum ^= bytesHash(cert);
    return sum;
}

void ChatService::setUrlInfo(const QByteArray& url, const UrlInfo& info) {
    std::lock_guard<std::mutex> lock(mutex_);
    urls_.insert(url, info);
}

std::optional<QPair<QByteArray, qint64>> ChatService::chatLink(qint64 chatId) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = chats_.find(chatId);
    if (it == chats_.end() || it->single) return std::nullopt;
    if (it->parentUrl.isEmpty()) it->parentUrl = "https://chat.nuvaro.test/g/" + QByteArray::number(chatId);
    if (it->joinKey == 0) it->joinKey = 0x5EED0000 + chatId;
    return QPair<QByteArray, qint64>(it->parentUrl, it->joinKey);
}

QByteArrayList ChatService::otherMembers(qint64 chatId, const QByteArray& loginHash) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = chats_.constFind(chatId);
    if (it == chats_.constEnd() || !it->members.contains(loginHash)) return {};
    QByteArrayList others = it->members.keys();
    others.removeAll(loginHash);
    return others;
}

qint64 ChatService::unreadCount(const QByteArray& loginHash, qint64 chatId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return unreadCountLocked(loginHash, chatId);
}

qint64 ChatService::unreadCountLocked(const QByteArray& loginHash, qint64 chatId) const {
    if (const std::optional<qint64> set = control_.unreadCount(loginHash, chatId)) return *set;
    const qint64 read = control_.readPointerOf(loginHash, chatId).value_or(0);
    qint64 count = 0;
    for (const ChatLastMessage& m : lastMessages_.value(chatId)) {
        if (m.messageId > read && m.senderHash != loginHash) ++count;
    }
    return count;
}

std::optional<qint64> ChatService::chatOfUrl(const QByteArray& url) const {
    if (url.isEmpty()) return std::nullopt;
    for (const Chat& c : chats_) {
        if (c.parentUrl == url || c.shortUrl == url) return c.id;
    }
    return std::nullopt;
}

std::optional<ChatReply> ChatService::answerInfo(const QByteArray& loginHash, quint16 command,
                                                 const QByteArray& payload) {
    using namespace infocmd;
    WireReader in(payload);
    const quint64 opaque = in.u64();
    switch (command) {
        case kGetOwnEncryptionCertsV4:
        case kGetEncryptionCertsV4:
        case kGetGroupEncryptionCertsV4:
        case kGetChatMembersInfoV2:
            return answerCertificates(loginHash, command, opaque, payload.mid(8));
        case kGetGroupAvatarV2:
        case kGetGroupChatV4:
        case kJoinToChat:
        case kGetChatInfoByChatId:
        case kGetShortUrlToChat:
        case kGetLinkedChatInfoByUrl:
        case kGetChatCommentsInfoByUrl:
        case kCheckAndGetChatInfoIfChanged:
        case kGetPreviewForUrl:
        case kWhichUrl:
        case kGetChatInfoByChatUrl:
        case kGetModifiedChatsInfoV4:
        case kGetModifiedChatsInfoV6:
            break;
        default:
            return std::nullopt;
    }

    MembersAnnouncer announcer{*this};
    std::lock_guard<std::mutex> lock(mutex_);
    // The chat a request names, and the refusal when the account may not see it.
    const auto access = [this, &loginHash](std::optional<qint64> id) -> QPair<Chat*, quint64> {
        if (!id) return {nullptr, chatresult::kNoSuchChat};
        auto it = chats_.find(*id);
        if (it == chats_.end()) return {nullptr, chatresult::kNoSuchChat};
        if (!it->members.contains(loginHash)) return {&*it, chatresult::kNotAMember};
        return {&*it, 0};
    };
    const auto chatInfo = [](Writer& out, const Chat* c) {
        // The image is the small avatar: the big one may not fit in one frame.
        out << QString::fromUtf8(c ? c->name : QByteArray()) << (c ? c->smallAvatar : QByteArray());
        if (c) {
            writeMembers(out, c->members);
        } else {
            out << qint32(0);
        }
        out << (c ? c->created : QDateTime()) << (c ? c->propertiesBits : qint64(0))
            << (c ? c->parentUrl : QByteArray()) << (c ? c->referrer : QByteArray());
    };

    switch (command) {
        case kGetGroupAvatarV2: {
            const qint64 id = in.i64();
            const auto a = access(in.ok() ? std::optional<qint64>(id) : std::nullopt);
            Writer out;
            out << qint64(a.second) << id << (a.second == 0 ? a.first->bigAvatar : QByteArray());
            return chunked(command, opaque, out.bytes());
        }
        case kGetGroupChatV4: {
            const qint64 id = in.i64();
            const auto a = access(in.ok() ? std::optional<qint64>(id) : std::nullopt);
            const Chat* c = a.second == 0 ? a.first : nullptr;
            Writer out;
            out << quint64(c ? 0 : kUserNotInChat) << id << (c ? c->name : QByteArray())
                << (c ? c->smallAvatar : QByteArray());
            if (c) {
                writeMembers(out, c->members);
            } else {
                out << qint32(0);
            }
            out << (c ? c->created : QDateTime()) << (c ? c->propertiesBits : qint64(0));
            Writer framed;
            framed << opaque;
            framed.raw(out.bytes());
            return frame(command, opaque, framed.bytes());
        }
        case kGetChatInfoByChatId:
        case kGetLinkedChatInfoByUrl: {
            std::optional<qint64> id;
            if (command == kGetChatInfoByChatId) {
                const qint64 v = in.i64();
                if (in.ok()) id = v;
            } else {
                const QByteArray url = in.bytes();
                if (in.ok()) id = chatOfUrl(url);
            }
            auto a = access(id);
            // A chat reached by its link may be seen before joining it.
            if (command == kGetLinkedChatInfoByUrl && a.second == chatresult::kNotAMember)
                a.second = 0;
            Writer out;
            out << opaque << quint64(a.second) << (id ? *id : qint64(0));
            chatInfo(out, a.second == 0 ? a.first : nullptr);
            return frame(command, opaque, out.bytes());
        }
        case kCheckAndGetChatInfoIfChanged: {
            const qint64 id = in.i64();
            const quint64 knownMembers = in.u64();
            const quint64 knownAvatar = in.u64();
            const quint64 knownName = in.u64();
            auto a = access(in.ok() ? std::optional<qint64>(id) : std::nullopt);
            Writer out;
            if (a.first == nullptr) {
                out << opaque << quint64(a.second) << quint8(0);
                return frame(command, opaque, out.bytes());
            }
            const Chat& c = *a.first;
            // Excluded or closed: that is all the user learns.
            if (a.second != 0 || c.closed) {
                out << opaque << quint64(0) << kClosedForUser;
                return frame(command, opaque, out.bytes());
            }
            quint8 presence = 0;
            if (bytesHash(c.smallAvatar) != knownAvatar) presence |= kSmallAvatarChanged;
            if (bytesHash(c.name) != knownName) presence |= kNameChanged;
            if (membersHash(c.members.keys()) != knownMembers) presence |= kMembersChanged;
            out << opaque << quint64(0) << presence;
            if (presence & kSmallAvatarChanged) out << c.smallAvatar;
            if (presence & kNameChanged) out << c.name;
            if (presence & kMembersChanged) writeMembers(out, c.members);
            return frame(command, opaque, out.bytes());
        }
        case kGetChatCommentsInfoByUrl: {
            const QByteArray url = in.bytes();
            const std::optional<qint64> id = in.ok() ? chatOfUrl(url) : std::nullopt;
            const UrlInfo info = urls_.value(url);
            Writer out;
            out << qint64(id ? 0 : chatresult::kNoSuchChat) << (id ? *id : qint64(0))
                << info.commentsCount << info.lastComments;
            return chunked(command, opaque, out.bytes());
        }
        case kGetChatInfoByChatUrl: {
            const QByteArray url = in.bytes();
            const std::optional<qint64> id = in.ok() ? chatOfUrl(url) : std::nullopt;
            const Chat* c = id ? &chats_[*id] : nullptr;
            Writer out;
            out << opaque << quint64(c ? 0 : chatresult::kNoSuchChat) << (c ? c->id : qint64(0))
                << url << (c ? c->name : QByteArray()) << (c ? c->smallAvatar : QByteArray())
                << qint64(c ? c->members.size() : 0) << (c ? c->created : QDateTime());
            return frame(command, opaque, out.bytes());
        }
        case kWhichUrl: {
            const QByteArray url = in.bytes();
            const QByteArray normalized = in.bytes();
            Writer out;
            if (!in.ok()) {
                out << opaque << chatresult::kMalformed << qint32(0) << QByteArray();
            } else {
                const UrlInfo info = urls_.value(normalized.isEmpty() ? url : normalized,
                                                 urls_.value(url));
                // A chat's short link stands for the internal link that joins it.
                const std::optional<qint64> linked = urls_.contains(url) ? std::nullopt : chatOfUrl(url);
                if (linked && chats_[*linked].shortUrl == url) {
                    const Chat& c = chats_[*linked];
                    out << opaque << quint64(0) << kInternalUrl
                        << "nuvaro://opench?chid=" + QByteArray::number(c.id) +
                               "&key=" + QByteArray::number(c.joinKey);
                    return frame(command, opaque, out.bytes());
                }
                out << opaque << quint64(0) << info.type << (normalized.isEmpty() ? url : normalized);
            }
            return frame(command, opaque, out.bytes());
        }
        case kGetShortUrlToChat: {
            const qint64 id = in.i64();
            auto a = access(in.ok() ? std::optional<qint64>(id) : std::nullopt);
            Writer out;
            if (a.second != 0) {
                out << opaque << quint64(a.second) << id << QByteArray();
            } else {
                Chat& c = *a.first;
                if (c.joinKey == 0) c.joinKey = 0x5EED0000 + c.id;
                if (c.shortUrl.isEmpty())
                    c.shortUrl = "https://nuvaro.test/c/" + QByteArray::number(c.id, 36) + "." +
                                 QByteArray::number(c.joinKey, 36);
                out << opaque << quint64(0) << c.id << c.shortUrl;
            }
            return frame(command, opaque, out.bytes());
        }
        case kGetPreviewForUrl: {
            const QByteArray url = in.bytes();
            in.u32();  // the time the server may take; the stand-in answers at once
            Writer out;
            const QByteArray preview = urls_.value(url).preview;
            // Reading pages, the stand-in has none for a link it may not fetch.
            if (in.ok() && pagePreviews_ && preview.isEmpty()) {
                out << opaque << chatresult::kNoPreview;
                return frame(command, opaque, out.bytes());
            }
            out << opaque << quint64(in.ok() ? 0 : chatresult::kMalformed);
            if (in.ok()) out.raw(preview);
            return frame(command, opaque, out.bytes());
        }
        case kJoinToChat: {
            const qint64 id = in.i64();
            const qint64 key = in.i64();
            const QByteArray referrer = in.bytes();
            const bool temporary = in.u8() != 0;
            quint64 code = in.ok() ? 0 : chatresult::kMalformed;
            auto it = chats_.find(id);
            if (code == 0 && (it == chats_.end() || it->single || it->closed)) code = chatresult::kNoSuchChat;
            if (code == 0 && (it->joinKey == 0 || it->joinKey != key)) code = chatresult::kNotAdmin;
            if (code == 0) {
                const QList<QByteArray> before = it->members.keys();
                const auto present = it->members.find(loginHash);
                bool lastingNow = false;
                if (present == it->members.end()) {
                    ChatMember member;
                    member.accepted = true;
                    member.temporary = temporary;
                    it->members.insert(loginHash, member);
                    if (it->referrer.isEmpty()) it->referrer = referrer;
                    it->changedMs = QDateTime::currentMSecsSinceEpoch();
                    lastingNow = !temporary;
                } else if (present->temporary && !temporary) {
                    present->temporary = false;
                    it->changedMs = QDateTime::currentMSecsSinceEpoch();
                    lastingNow = true;
                }
                // The joiner's devices wait for the chat: they hear of every join that
                // succeeded; the others of a lasting member new to them, as of an accepted
                // invitation.
                noteChange(GroupChange::Kind::Joined, *it, loginHash, loginHash, before,
                           it->members.value(loginHash).temporary);
                if (lastingNow)
                    noteChange(GroupChange::Kind::InviteAccepted, *it, loginHash, loginHash,
                               before);
            }
            Writer out;
            out << opaque << code;
            return frame(command, opaque, out.bytes());
        }
        case kGetModifiedChatsInfoV4:
        case kGetModifiedChatsInfoV6: {
            const QDateTime since = readDateTime(in);
            in.i32();
            Writer out;
            if (!in.ok()) {
                out << qint64(chatresult::kMalformed);
            } else if (command == kGetModifiedChatsInfoV6) {
                out << qint64(0);
                out.raw(modifiedChatsV6(loginHash, since));
            } else {
                out << qint64(0) << modifiedChatsV4(loginHash, since);
            }
            return chunked(command, opaque, out.bytes());
        }
        default:
            return std::nullopt;
    }
}

QByteArray ChatService::modifiedChatsV6(const QByteArray& loginHash, const QDateTime& since) const {
    const qint64 sinceMs = since.isValid() ? since.toMSecsSinceEpoch() : -1;
    QList<const Chat*> changed;
    for (const Chat& c : chats_) {
        if (c.lastingMember(loginHash) && c.changedMs > sinceMs) changed << &c;
    }
    Writer out;
    out << quint32(changed.size());
    for (const Chat* c : changed) {
        const QList<ChatLastMessage> all = lastMessages_.value(c->id);
        const ChatLastMessage last = all.isEmpty() ? ChatLastMessage() : all.last();
        out << c->id << control_.readPointerOf(loginHash, c->id).value_or(0)
            << qint32(unreadCountLocked(loginHash, c->id)) << false
            << false << qint64(1) << c->name << QByteArray() << last.messageId << last.data
            << QDateTime::fromMSecsSinceEpoch(c->changedMs, Qt::UTC) << last.encrypted
            << last.senderHash << last.senderMessageId << last.files << qint32(0) << quint32(0);
    }
    return out.bytes();
}

// The binary record form: groups in braces, a present optional list behind 0x1C.
QByteArray ChatService::modifiedChatsV4(const QByteArray& loginHash, const QDateTime& since) const {
    const qint64 sinceMs = since.isValid() ? since.toMSecsSinceEpoch() : -1;
    QList<const Chat*> changed;
    for (const Chat& c : chats_) {
        if (c.lastingMember(loginHash) && c.changedMs > sinceMs) changed << &c;
    }
    constexpr quint8 kOpen = 0x7B;
    constexpr quint8 kClose = 0x7D;
    Writer blob(QDataStream::Qt_4_3);
    blob << quint8(0x1C) << kOpen << quint16(changed.size());
    for (const Chat* c : changed) {
        blob << kOpen << quint32(2) << c->id << c->changedMs
             << unreadCountLocked(loginHash, c->id);
        // What came since the client's last look, not the chat's whole history again.
        QList<ChatLastMessage> last;
        for (const ChatLastMessage& m : lastMessages_.value(c->id)) {
            if (!m.sent.isValid() || m.sent.toMSecsSinceEpoch() > sinceMs) last << m;
        }
        if (last.isEmpty()) {
            blob << quint8(0x1E);
        } else {
            // Version 2 of the message record; no file list.
            blob << quint8(0x1C) << kOpen << quint16(last.size());
            for (const ChatLastMessage& m : last) {
                blob << kOpen << quint32(2) << m.messageId << m.senderMessageId << m.senderHash
                     << m.sent.toMSecsSinceEpoch() << m.data << m.encrypted << quint8(0x1E)
                     << qint64(0) << kClose;
            }
            blob << kClose;
        }
        blob << qint64(1);
        for (int i = 0; i < 2; ++i) blob << kOpen << quint64(0x1000000000000000ull) << quint64(0) << kClose;
        blob << qint64(0) << qint64(0) << QByteArray() << c->members.value(loginHash).muted
             << kClose;
    }
    blob << kClose;
    return blob.bytes();
}

std::optional<ChatReply> ChatService::answerCertificates(const QByteArray& loginHash,
                                                         quint16 command, quint64 opaque,
                                                         const QByteArray& payload) {
    using namespace infocmd;
    WireReader in(payload);
    switch (command) {
        case kGetOwnEncryptionCertsV4: {
            const quint64 known = in.u64();
            Writer out;
            out << opaque;
            if (!in.ok()) {
                out << chatresult::kMalformed;
            } else {
                const QList<QByteArray> certs = control_.activeCertificates(loginHash);
                if (certificatesHash(certs) == known) {
                    out << quint64(0) << qint8(1);
                } else {
                    out << quint64(0) << qint8(0) << certs;
                }
            }
            return frame(command, opaque, out.bytes());
        }
        case kGetEncryptionCertsV4: {
            const QByteArray login = in.bytes();
            const quint64 known = in.u64();
            // A login hash, or the login's text.
            QByteArray hash = login;
            if (!control_.accountExists(hash)) hash = StandinControl::loginHash(QString::fromUtf8(login));
            Writer out;
            out << opaque << qint64(0);
            if (!in.ok() || !control_.accountExists(hash)) {
                out << kCertsNoSuchUser << QList<QByteArray>();
            } else {
                const QList<QByteArray> certs = control_.activeCertificates(hash);
                if (certificatesHash(certs) == known) {
                    out << kCertsUnchanged << QList<QByteArray>();
                } else {
                    out << kCertsListed << certs;
                }
            }
            return frame(command, opaque, out.bytes());
        }
        case kGetGroupEncryptionCertsV4:
        case kGetChatMembersInfoV2: {
            const qint64 id = in.i64();
            const quint64 known = in.u64();
            QByteArrayList members;
            quint64 code = in.ok() ? 0 : chatresult::kMalformed;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                const auto it = chats_.constFind(id);
                if (code == 0 && it == chats_.constEnd()) code = chatresult::kNoSuchChat;
                if (code == 0 && !it->members.contains(loginHash)) code = chatresult::kNotAMember;
                if (code == 0) members = it->members.keys();
            }
            QList<QByteArray> certs;
            for (const QByteArray& member : members) certs << control_.activeCertificates(member);
            const bool unchanged = code == 0 && certificatesHash(certs) == known;
            Writer out;
            if (command == kGetChatMembersInfoV2) {
                out << qint64(code) << unchanged << (code != 0 || unchanged ? QList<QByteArray>() : certs);
            } else {
                const qint8 find = code != 0 ? kCertsNoSuchUser : unchanged ? kCertsUnchanged : kCertsListed;
                out << id << find << (find == kCertsListed ? certs : QList<QByteArray>());
            }
            return chunked(command, opaque, out.bytes());
        }
        default:
            return std::nullopt;
    }
}

std::optional<ChatReply> ChatService::answerJoined(const QByteArray& loginHash, quint16 command,
                                                   quint64 opaque, const QByteArray& joined) {
    using namespace infocmd;
    if (command != kUpdateGroupAvatarV2 && command != kNewGroupChatV4 &&
        command != kCreateOrJoinNewGroupChat)
        return std::nullopt;
    MembersAnnouncer announcer{*this};
    WireReader in(joined);
    Writer out;
    out << opaque;
    if (command == kUpdateGroupAvatarV2) {
        const qint64 id = in.i64();
        const QByteArray big = in.bytes();
        const QByteArray small = in.bytes();
        std::lock_guard<std::mutex> lock(mutex_);
        quint64 code = in.ok() ? checkAdmin(loginHash, id) : chatresult::kMalformed;
        if (code == 0) {
            Chat& c = chats_[id];
            c.bigAvatar = big;
            c.smallAvatar = small;
            c.changedMs = QDateTime::currentMSecsSinceEpoch();
            noteChange(GroupChange::Kind::AvatarChanged, c, loginHash, QByteArray(),
                       c.members.keys());
        }
        out << code;
        return frame(command, opaque, out.bytes());
    }
    if (command == kNewGroupChatV4) {
        const QByteArray name = in.bytes();
        const QByteArray big = in.bytes();
        const QByteArray small = in.bytes();
        const auto members = readPairs(in);
        const qint64 bits = in.i64();
        const QByteArray creatorDescription = in.bytes();
        quint64 code = in.ok() ? 0 : chatresult::kMalformed;
        for (const auto& m : members) {
            if (code == 0 && !control_.accountExists(m.first)) code = chatresult::kNoSuchUser;
        }
        qint64 id = 0;
        if (code == 0) {
            id = createGroupChat(loginHash, name, members, bits);
            std::lock_guard<std::mutex> lock(mutex_);
            Chat& c = chats_[id];
            c.bigAvatar = big;
            c.smallAvatar = small;
            c.members[loginHash].description = creatorDescription;
        }
        if (code == 0) announceGroupCreated(id, loginHash);
        out << code << id;
        return frame(command, opaque, out.bytes());
    }
    // Create or join the chat of a URL.
    const QByteArray parentUrl = in.bytes();
    const qint64 bits = in.i64();
    const bool join = in.u8() != 0;
    const auto members = readPairs(in);
    const QByteArray referrer = in.bytes();
    const QByteArray name = in.bytes();
    const QByteArray big = in.bytes();
    const QByteArray small = in.bytes();
    const QByteArray creatorDescription = in.bytes();
    if (!in.ok() || parentUrl.isEmpty()) {
        out << chatresult::kMalformed << qint64(0);
        return frame(command, opaque, out.bytes());
    }
    std::optional<qint64> id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = chatOfUrl(parentUrl);
    }
    if (!id) id = createGroupChat(loginHash, name.isNull() ? parentUrl : name, members, bits);
    std::lock_guard<std::mutex> lock(mutex_);
    Chat& c = chats_[*id];
    if (c.parentUrl.isEmpty()) {
        c.parentUrl = parentUrl;
        c.referrer = referrer;
        c.bigAvatar = big;
        c.smallAvatar = small;
        c.members[loginHash].description = creatorDescription;
        // Made without joining: nobody is in it yet.
        if (!join) c.members.remove(loginHash);
    } else if (join && !c.members.contains(loginHash)) {
        ChatMember member;
        member.accepted = true;
        c.members.insert(loginHash, member);
        c.changedMs = QDateTime::currentMSecsSinceEpoch();
    }
    out << quint64(0) << *id;
    return frame(command, opaque, out.bytes());
}

}  // namespace standin
}  // namespace nuvaro
