/*
 * Builds the chat list's previews from a cache with one entry per reported chat. A new last
 * message replaces the chat's entry and looks up the contacts it names; later changes to that
 * message or those contacts only look up the affected chats and announce them. The preview itself
 * is put together anew on each request, so a listener must ask again after
 * lastMessageInfoChanged().
 */
#include "providers/lastmessageprovider.h"

#include <QDateTime>
#include <QLoggingCategory>

#include "entries/imessagerepository.h"
#include "entries/servicemessageentry.h"
#include "providers/lastmessagerolenames.h"
#include "registry.h"
#include "repositories/contactrepository.h"

Q_LOGGING_CATEGORY(lcLastMessageProvider, "app.LastMessageProvider", QtWarningMsg)

namespace {

// The values run on from 506 to 512 and must match the numbers in lastMessageRoleNames(): Type is
// 509, which gives the key "type". A number without a name there would yield an empty key.
enum Key { MessageId = 506, Sender, Direction, Type, DisplayDescription, DeliveryStatus, DateTime };

QString keyOf(Key key) {
    return QString::fromLatin1(messageRoleMap.value(key));
}

const QVariantMap& emptyMap() {
    // Built on the first call, not at start-up, because the keys come from messageRoleMap, a
    // global that another source file initializes.
    static const QVariantMap map{
        {keyOf(MessageId), qlonglong(0)},
        {keyOf(Sender), QString()},
        {keyOf(Direction), 0},
        {keyOf(Type), 0},
        {keyOf(DisplayDescription), QString()},
        {keyOf(DeliveryStatus), 0},
        {keyOf(DateTime), QDateTime()},
    };
    return map;
}

// The cached contact, fetched while it is still a ghost; none for id 0.
QSharedPointer<Contact> loadedContact(ContactRepository* contacts, qint64 id) {
    if (id == 0) {
        return {};
    }
    const QSharedPointer<Contact> contact = contacts->getContactById(id);
    contacts->load(contact);
    return contact;
}

}  // namespace

LastMessageProvider::LastMessageProvider(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("LastMessageProvider"));
    makeConnections();
}

QVariantMap LastMessageProvider::getLastMessage(qint64 chatId) const {
    const auto found = cache_.constFind(chatId);
    // A reported chat can have an entry with a null message, so finding the entry is not enough.
    if (found == cache_.cend() || !found->message) {
        return emptyMap();
    }
    const MessageEntry& message = *found->message;
    QString sender;
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (found->sender && contacts) {
        // The name is read at each call and not cached, so a renamed contact shows up as soon as
        // the preview is asked for again.
        sender = contacts->getContactDisplayNameOrYou(found->sender->getId());
    }
    // Starting from the empty map keeps all seven keys present; the shared static map is not
    // changed, since the first write detaches this copy.
    QVariantMap map = emptyMap();
    map[keyOf(MessageId)] = qlonglong(message.id());
    map[keyOf(Sender)] = sender;
    map[keyOf(Direction)] = int(message.direction());
    map[keyOf(Type)] = int(message.type());
    map[keyOf(DisplayDescription)] = message.displayText(MessageEntry::SingleLine);
    map[keyOf(DeliveryStatus)] = int(message.deliveryStatus());
    map[keyOf(DateTime)] = message.dateTime();
    return map;
}

void LastMessageProvider::clearCache() {
    // No signal goes out; each chat gives the empty map until its last message is reported again.
    cache_.clear();
}

void LastMessageProvider::onMessageChanged(qlonglong messageId) {
    // The cache is keyed by chat, so finding a message means a scan. It stops at the first match,
    // and a message that is not the last one of a chat causes no signal.
    for (const LastMessageInfo& info : qAsConst(cache_)) {
        if (info.message && info.message->id() == messageId) {
            emit lastMessageInfoChanged(info.message->chatId());
            return;
        }
    }
}

void LastMessageProvider::onLastMessageChanged(qlonglong chatId,
                                               QSharedPointer<MessageEntry> message) {
    // The contacts of the previous message no longer concern this chat.
    LastMessageInfo& info = cache_[chatId];
    // With a null message the entry stays in this state, and the chat's preview becomes the empty
    // map. The reference points into the hash, so nothing may be inserted into the cache while it
    // is in use.
    info = {message, {}, {}};
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (message && contacts) {
        info.sender = loadedContact(contacts, message->contactId());
        if (message->type() == MessageEntry::Service) {
            auto* service = static_cast<ServiceMessageEntry*>(message.data());
            // The named member is known once the text has been put together.
            service->displayText(MessageEntry::SingleLine);
            info.mentionedContact = loadedContact(contacts, service->secondContactId());
        }
    }
    emit lastMessageInfoChanged(chatId);
}

void LastMessageProvider::onContactDataChanged(QSharedPointer<Contact> contact) {
    if (!contact) {
        return;
    }
    const qint64 id = contact->getId();
    // The scan goes on after a match because one contact can be named in several chats. A chat
    // whose sender and mentioned contact are the same is announced once.
    for (auto it = cache_.cbegin(); it != cache_.cend(); ++it) {
        const bool named = (it->sender && it->sender->getId() == id) ||
                           (it->mentionedContact && it->mentionedContact->getId() == id);
        if (named) {
            emit lastMessageInfoChanged(it.key());
        }
    }
}

void LastMessageProvider::makeConnections() {
    // Connections are made only here, at construction, so both repositories must be registered
    // before this object is created. A missing contact repository just means no contact updates.
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        connect(contacts, &ContactRepository::contactDataChanged, this,
                &LastMessageProvider::onContactDataChanged);
    }
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) {
        qCCritical(lcLastMessageProvider).noquote() << objectName() << "makeConnections"
                                                    << "Message repository is not available!";
        return;
    }
    connect(messages, &IMessageRepository::lastChatMessageChanged, this,
            &LastMessageProvider::onLastMessageChanged);
    connect(messages, &IMessageRepository::messageChanged, this,
            &LastMessageProvider::onMessageChanged);
}
