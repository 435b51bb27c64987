#include "messagepushrelay.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QMap>
#include <QPair>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <optional>

#include "frontendchats.h"
#include "frontendcontacts.h"
#include "frontendserver.h"
#include "groupnotices.h"
#include "messageservice/messageservice.h"
#include "messagingpayloads.h"
#include "standincontrol.h"

namespace nuvaro {
namespace standin {
namespace {

MessagePush toPush(const MessageStore::AcceptedMessage& accepted) {
    MessagePush push;
    push.chatId = accepted.chatId;
    push.messageId = accepted.messageId;
    push.timestamp = QDateTime::fromMSecsSinceEpoch(accepted.created, Qt::UTC);
    push.serializedMessageData = accepted.message;
    push.senderHash = accepted.senderId;
    push.senderMessageId = accepted.senderMessageId;
    push.isSecret = accepted.encrypted;
    push.serviceMessageId = accepted.serviceMessageId;
    if (accepted.hasFiles) push.files = toMessageFiles(accepted.files);
    return push;
}

// What the service writes into a new group for its members: the creator's "created" notice as
// an inline message (mask, MIME type, sender, payload, chat id) around the group's description.
QByteArray groupCreatedNotice(const Chat& chat, const QByteArray& creator) {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << creator << chat.id << QString::fromUtf8(chat.name) << chat.smallAvatar
            << quint32(chat.members.size());
        for (auto it = chat.members.constBegin(); it != chat.members.constEnd(); ++it) {
            qint8 bits = 0;
            if (it->admin) bits |= 0x01;
            if (it->accepted) bits |= 0x02;
            if (it->muted) bits |= 0x04;
            out << it.key() << bits << it->description;
        }
        out << chat.propertiesBits << chat.parentUrl << chat.referrer;
    }
    constexpr qint16 kMimeType = 0x0002;
    constexpr qint16 kSender = 0x0004;
    constexpr qint16 kData = 0x0010;
    constexpr qint16 kChatId = 0x0080;
    QByteArray inline_;
    QDataStream out(&inline_, QIODevice::WriteOnly);
    out << qint16(kMimeType | kSender | kData | kChatId)
        << QByteArray("com.nuvaro.service.groupchat.created.v4") << creator << payload << chat.id;
    return inline_;
}

// Contact notices: an inline message (mask, MIME type, sender, payload, receiver) of no group,
// as a client writes one to a single account.
QByteArray contactNotice(const QByteArray& mimeType, const QByteArray& sender,
                         const QByteArray& payload, const QByteArray& receiver) {
    constexpr qint16 kMimeType = 0x0002;
    constexpr qint16 kSender = 0x0004;
    constexpr qint16 kData = 0x0010;
    constexpr qint16 kReceivers = 0x0020;
    QByteArray inline_;
    QDataStream out(&inline_, QIODevice::WriteOnly);
    out << qint16(kMimeType | kSender | kData | kReceivers) << mimeType << sender << payload
        << quint32(1) << receiver;
    return inline_;
}

// A published own card: the publisher, the card, the device that published it.
QByteArray profileUpdatedNotice(const ContactService::PublishedCard& card,
                                const QByteArray& receiver) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << card.publisher << card.vCard << qint64(card.deviceHash);
    return contactNotice("com.nuvaro.service.profileupdated.v2", card.publisher, payload, receiver);
}

// The cards an import found: two fields the client skips, the session, the cards.
QByteArray importedCardsNotice(const ContactService::ImportedCards& cards) {
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << QByteArray() << qint64(0) << cards.sessionId << quint32(cards.vCards.size());
    for (const QByteArray& vCard : cards.vCards) out << vCard;
    return contactNotice("com.nuvaro.service.import.contacts.from.addressbook", cards.importer,
                         payload, cards.importer);
}

// Contact notices go through chats of the message service alone, one per pair of accounts (a
// single account for notices to oneself), far above the front end's chat ids.
constexpr qint64 kFirstNoticeChat = qint64(1) << 40;

}  // namespace

struct MessagePushRelay::Shared {
    // Keeps the two pointers alive while a listener uses them. Listeners share it: a push runs
    // on the front end's thread and waits for it, while that thread may be announcing a change
    // to another listener, so an exclusive lock would deadlock the two; only the destructor
    // takes it alone.
    std::shared_mutex mutex;
    FrontendServer* frontend = nullptr;        // null once the relay is gone
    MessageService* messageService = nullptr;  // likewise
    std::atomic<bool> echo{false};
    std::atomic<int> pushed{0};

    // Contact notices.
    std::mutex noticeChatsMutex;
    QMap<QPair<QByteArray, QByteArray>, qint64> noticeChats;
    qint64 nextNoticeChat = kFirstNoticeChat;
    // The chat of the pair, made with the service when new; taken after mutex, never before.
    qint64 noticeChat(MessageService& service, const QByteArray& a, const QByteArray& b) {
        const QPair<QByteArray, QByteArray> key = a < b ? qMakePair(a, b) : qMakePair(b, a);
        std::lock_guard<std::mutex> lock(noticeChatsMutex);
        const auto it = noticeChats.constFind(key);
        if (it != noticeChats.constEnd()) return *it;
        const qint64 id = nextNoticeChat++;
        noticeChats.insert(key, id);
        service.addChat(id,
                        a == b ? QList<QByteArray>{a} : QList<QByteArray>{key.first, key.second});
        return id;
    }
};

MessagePushRelay::MessagePushRelay(FrontendServer& frontend, MessageService& messageService)
    : messageService_(messageService), shared_(std::make_shared<Shared>()) {
    shared_->frontend = &frontend;
    shared_->messageService = &messageService;
    std::shared_ptr<Shared> shared = shared_;
    // The service lets only a chat's members use it, so it learns them from the front end's
    // chats as they change, before the change is answered.
    frontend.chats().setMembersListener([shared](qint64 chatId, const QList<QByteArray>& members) {
        std::shared_lock<std::shared_mutex> lock(shared->mutex);
        if (shared->messageService) shared->messageService->addChat(chatId, members);
    });
    // The service tells a new group's members of it in the creator's name.
    frontend.chats().setGroupCreatedListener([shared](const Chat& chat, const QByteArray& creator) {
        MessageService* service = nullptr;
        {
            std::shared_lock<std::shared_mutex> lock(shared->mutex);
            service = shared->messageService;
        }
        // Still there: the relay's destructor waits for this listener before letting it go.
        if (service)
            service->store().addServiceNotice(chat.id, creator, groupCreatedNotice(chat, creator));
    });
    // A published card reaches each account it was published to, the publisher's own devices
    // included; the cards an import found reach the importer. Both are still there while these
    // run: the relay's destructor waits for them before letting them go.
    frontend.contacts().setPublishedListener([shared](const ContactService::PublishedCard& card) {
        FrontendServer* frontend = nullptr;
        MessageService* service = nullptr;
        {
            std::shared_lock<std::shared_mutex> lock(shared->mutex);
            frontend = shared->frontend;
            service = shared->messageService;
        }
        if (!frontend || !service) return;
        for (const QByteArray& recipient : card.recipients) {
            if (!frontend->control().accountExists(recipient)) continue;
            const qint64 chat = shared->noticeChat(*service, card.publisher, recipient);
            service->store().addServiceNotice(chat, card.publisher,
                                              profileUpdatedNotice(card, recipient), {recipient});
        }
    });
    frontend.contacts().setImportedListener([shared](const ContactService::ImportedCards& cards) {
        MessageService* service = nullptr;
        {
            std::shared_lock<std::shared_mutex> lock(shared->mutex);
            service = shared->messageService;
        }
        if (!service) return;
        const qint64 chat = shared->noticeChat(*service, cards.importer, cards.importer);
        service->store().addServiceNotice(chat, cards.importer, importedCardsNotice(cards),
                                          {cards.importer});
    });
    // Group changes: the service tells the members of each change in its initiator's name.
    frontend.chats().setGroupChangeListener([shared](const GroupChange& change) {
        MessageService* service = nullptr;
        {
            std::shared_lock<std::shared_mutex> lock(shared->mutex);
            service = shared->messageService;
        }
        // Still there: the relay's destructor waits for this listener before letting it go.
        if (!service) return;
        for (const GroupNotice& notice : groupNotices(change))
            service->store().addServiceNotice(change.chat.id, notice.sender, notice.message,
                                              notice.recipients, notice.initiatorToken);
    });
    // End of group changes.
    // A message encrypted for other devices than a chat's members have now is refused with
    // theirs: the certificates the front end lists for the chat (the peer's in a single chat,
    // every member's in a group), a chat of its own having none.
    messageService_.store().setStaleCertificates(
        [shared](qint64 chatId, const QByteArray& user,
                 quint64 certificateListHash) -> std::optional<QList<QByteArray>> {
            std::shared_lock<std::shared_mutex> lock(shared->mutex);
            FrontendServer* frontend = shared->frontend;
            const std::optional<Chat> chat = frontend ? frontend->chats().chat(chatId) : std::nullopt;
            if (!chat) return std::nullopt;
            QList<QByteArray> certificates;
            for (const QByteArray& member : chat->members.keys()) {
                if (chat->single && member == user) continue;
                certificates << frontend->control().activeCertificates(member);
            }
            if (certificates.isEmpty() ||
                ChatService::certificatesHash(certificates) == certificateListHash)
                return std::nullopt;
            return certificates;
        });
    // Which device asks: a notice of a change is not read back by the device that made it.
    messageService_.store().setDeviceOfToken(
        [shared](const QByteArray& token) -> std::optional<quint64> {
            std::shared_lock<std::shared_mutex> lock(shared->mutex);
            return shared->frontend ? shared->frontend->deviceOfServiceToken(token) : std::nullopt;
        });
    // A user's messages to his own devices go through his own notice chat.
    messageService_.store().setOwnDevicesChat([shared](const QByteArray& user) {
        MessageService* service = nullptr;
        {
            std::shared_lock<std::shared_mutex> lock(shared->mutex);
            service = shared->messageService;
        }
        return service ? shared->noticeChat(*service, user, user) : qint64(0);
    });
    messageService_.store().setAcceptedListener([shared](
                                                    const MessageStore::AcceptedMessage& accepted) {
        const MessagePush push = toPush(accepted);
        std::shared_lock<std::shared_mutex> lock(shared->mutex);
        FrontendServer* frontend = shared->frontend;
        if (!frontend) return;
        // A notice that names the session that made the change is for the sender's other
        // devices too.
        const std::optional<quint64> sendingDevice =
            accepted.senderToken.isEmpty() ? std::nullopt
                                           : frontend->deviceOfServiceToken(accepted.senderToken);
        // Devices that log in later ask which chats hold service messages they have not read.
        // A notice addressed to some members is theirs alone: its sender, unless named or his
        // other devices are told, never gets it and so could never read past it.
        if (accepted.messageId == 0 && !accepted.serviceMessageId.isEmpty()) {
            frontend->control().storeServiceMessageHead(
                accepted.addressed && !sendingDevice
                    ? accepted.recipients
                    : accepted.recipients + QList<QByteArray>{accepted.senderId},
                accepted.chatId, accepted.serviceMessageId);
        }
        // A device away when it came learns of it from the chat's next modified-chats answer,
        // as it now is: the sender's own device, which removed it, must not get it back whole.
        if (accepted.editedMessageId != 0) {
            frontend->chats().editLastMessage(accepted.chatId, accepted.editedMessageId,
                                              accepted.editedMessage, accepted.editedEncrypted);
        }
        if (accepted.messageId != 0) {
            ChatLastMessage last;
            last.messageId = accepted.messageId;
            last.data = accepted.message;
            last.sent = QDateTime::fromMSecsSinceEpoch(accepted.created, Qt::UTC);
            last.encrypted = accepted.encrypted;
            last.senderHash = accepted.senderId;
            last.senderMessageId = accepted.senderMessageId;
            if (accepted.hasFiles) last.files = writeFramedFileList(toMessageFiles(accepted.files));
            frontend->chats().addLastMessage(accepted.chatId, last);
        }
        int pushed = 0;
        for (const QByteArray& loginHash : accepted.recipients)
            pushed += frontend->pushMessageToAccount(loginHash, push);
        if (accepted.addressed) {
            // A notice goes to its recipients alone, and to the sender's other devices when it
            // names the session that made the change.
            if (sendingDevice)
                pushed +=
                    frontend->pushMessageToOtherDevices(accepted.senderId, *sendingDevice, push);
        } else if (shared->echo.load()) {
            pushed += frontend->pushMessageToAccount(accepted.senderId, push);
        } else if (sendingDevice) {
            // The sending device has the message already; the sender's others learn of it
            // here. Without a known device none of the sender's sessions is told.
            pushed += frontend->pushMessageToOtherDevices(accepted.senderId, *sendingDevice, push);
        }
        shared->pushed.fetch_add(pushed);
    });
}

MessagePushRelay::~MessagePushRelay() {
    messageService_.store().setAcceptedListener({});
    messageService_.store().setOwnDevicesChat({});
    messageService_.store().setDeviceOfToken({});
    messageService_.store().setStaleCertificates({});
    // Waits for an announcement under way; taken before the relay's own lock, as the listener
    // takes them.
    shared_->frontend->chats().setGroupCreatedListener({});
    shared_->frontend->contacts().setPublishedListener({});
    shared_->frontend->contacts().setImportedListener({});
    shared_->frontend->chats().setGroupChangeListener({});
    shared_->frontend->chats().setMembersListener({});
    std::lock_guard<std::shared_mutex> lock(shared_->mutex);
    shared_->frontend = nullptr;
    shared_->messageService = nullptr;
}

void MessagePushRelay::setEcho(bool echo) {
    shared_->echo.store(echo);
}

int MessagePushRelay::pushedCount() const {
    return shared_->pushed.load();
}

}  // namespace standin
}  // namespace nuvaro
