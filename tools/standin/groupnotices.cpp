#include "groupnotices.h"

#include <QDataStream>
#include <QIODevice>

#include "frontendchats.h"
#include "payloadwriter.h"

namespace nuvaro {
namespace standin {
namespace {

namespace mime {
constexpr char kNameChanged[] = "com.nuvaro.service.groupchat.namechanged.v2";
constexpr char kAvatarChanged[] = "com.nuvaro.service.groupchat.avatarchanged.v2";
constexpr char kUserAdded[] = "com.nuvaro.service.groupchat.useradded.v2";
constexpr char kYouAreAdded[] = "com.nuvaro.service.groupchat.youareadded.v3";
constexpr char kUserExcluded[] = "com.nuvaro.service.groupchat.userexcluded.v2";
constexpr char kYouAreExcluded[] = "com.nuvaro.service.groupchat.youareexcluded.v2";
constexpr char kUserExit[] = "com.nuvaro.service.groupchat.userexit.v2";
constexpr char kClosed[] = "com.nuvaro.service.groupchat.closed.v2";
constexpr char kAdminAssigned[] = "com.nuvaro.service.groupchat.admin.assigned";
constexpr char kAdminUnassigned[] = "com.nuvaro.service.groupchat.admin.unassigned";
constexpr char kAccepted[] = "com.nuvaro.service.groupchat.accepted";
constexpr char kDeletedByAdmin[] = "com.nuvaro.service.groupchat.deletedbyadmin";
}  // namespace mime

// Member flags as the clients read them.
constexpr qint8 kAdminBit = 0x01;
constexpr qint8 kAcceptedBit = 0x02;
constexpr qint8 kMutedBit = 0x04;

// Where a member's history starts when the service tells him of a chat: all of it.
constexpr qint64 kFirstMessage = 1;

using Payload = PayloadWriter;

// The group as the "added" and "joined" notices describe it, from its name to the referrer.
QByteArray groupDescription(const Chat& chat) {
    Payload out;
    out << QString::fromUtf8(chat.name) << chat.smallAvatar << quint32(chat.members.size());
    for (auto it = chat.members.constBegin(); it != chat.members.constEnd(); ++it) {
        qint8 bits = 0;
        if (it->admin) bits |= kAdminBit;
        if (it->accepted) bits |= kAcceptedBit;
        if (it->muted) bits |= kMutedBit;
        out << it.key() << bits << it->description;
    }
    out << chat.propertiesBits << chat.parentUrl << chat.referrer;
    return out.bytes();
}

QList<QByteArray> without(QList<QByteArray> hashes, const QByteArray& a,
                          const QByteArray& b = QByteArray()) {
    hashes.removeAll(a);
    if (!b.isEmpty()) hashes.removeAll(b);
    return hashes;
}

}  // namespace

QByteArray inlineServiceMessage(const QByteArray& mimeType, const QByteArray& sender,
                                const QByteArray& payload, qint64 chatId) {
    constexpr qint16 kMimeType = 0x0002;
    constexpr qint16 kSender = 0x0004;
    constexpr qint16 kData = 0x0010;
    constexpr qint16 kChatId = 0x0080;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    // A notice without payload carries the senders' form of an empty one, a single zero byte.
    out << qint16(kMimeType | kSender | kData | kChatId) << mimeType << sender
        << (payload.isEmpty() ? QByteArray(1, '\0') : payload) << chatId;
    return message;
}

QList<GroupNotice> groupNotices(const GroupChange& change) {
    using Kind = GroupChange::Kind;
    const Chat& chat = change.chat;
    const QByteArray& by = change.initiator;
    const QList<QByteArray> members = chat.members.keys();
    QList<GroupNotice> notices;
    // forInitiatorsDevices: the change as the others see it goes to the initiator's other
    // devices as well, which did not make it and know of it from here alone.
    const auto add = [&](const char* mimeType, const QByteArray& payload,
                         const QList<QByteArray>& to, bool forInitiatorsDevices = false) {
        if (to.isEmpty()) return;
        notices.append({by, inlineServiceMessage(mimeType, by, payload, chat.id), to,
                        forInitiatorsDevices ? change.initiatorToken : QByteArray()});
    };
    switch (change.kind) {
        case Kind::Renamed:
            add(mime::kNameChanged, (Payload() << by << chat.id << chat.name).bytes(),
                without(members, by), true);
            break;
        case Kind::AvatarChanged:
            add(mime::kAvatarChanged, (Payload() << by << chat.id << chat.smallAvatar).bytes(),
                without(members, by), true);
            break;
        case Kind::MemberAdded:
            add(mime::kUserAdded,
                (Payload() << by << chat.id << change.member
                           << chat.members.value(change.member).description)
                    .bytes(),
                without(members, by, change.member), true);
            add(mime::kYouAreAdded,
                (Payload() << by << chat.id).bytes() + groupDescription(chat) +
                    (Payload() << qint64(0) << kFirstMessage << QByteArray() << false).bytes(),
                {change.member});
            break;
        case Kind::MemberRemoved:
            add(mime::kUserExcluded, (Payload() << by << chat.id << change.member).bytes(),
                without(members, by), true);
            add(mime::kYouAreExcluded, (Payload() << by << chat.id).bytes(), {change.member});
            break;
        case Kind::MemberLeft:
            // The device it left from is not known here.
            add(mime::kUserExit, (Payload() << change.member << chat.id << qint64(0)).bytes(),
                without(members, change.member), true);
            break;
        case Kind::Closed:
            add(mime::kClosed, (Payload() << by << chat.id).bytes(), without(members, by), true);
            break;
        case Kind::AdminAssigned: {
            // A new administrator of a chat whose others see only the administrators learns
            // the rest from here.
            QList<QPair<QByteArray, quint8>> others;
            for (auto it = chat.members.constBegin(); it != chat.members.constEnd(); ++it) {
                if (!it->admin) others.append({it.key(), quint8(it->accepted ? kAcceptedBit : 0)});
            }
            add(mime::kAdminAssigned, (Payload() << change.member << chat.id << others).bytes(),
                without(members, by), true);
            break;
        }
        case Kind::AdminUnassigned:
            add(mime::kAdminUnassigned, (Payload() << change.member << chat.id).bytes(),
                without(members, by), true);
            break;
        case Kind::InviteAccepted:
            add(mime::kAccepted, QByteArray(), without(members, change.member));
            break;
        case Kind::Joined:
            // The joiner's devices make the chat from it, as from being added: the one form
            // that makes an unknown chat at once, a temporary one too, and gives an excluded
            // member his place back.
            add(mime::kYouAreAdded,
                (Payload() << change.member << chat.id).bytes() + groupDescription(chat) +
                    (Payload() << qint64(0) << kFirstMessage << QByteArray() << change.temporary)
                        .bytes(),
                {change.member});
            break;
        case Kind::DeletedForAll:
            add(mime::kDeletedByAdmin, (Payload() << chat.id << QByteArray()).bytes(),
                without(change.membersBefore, by), true);
            break;
    }
    return notices;
}

}  // namespace standin
}  // namespace nuvaro
