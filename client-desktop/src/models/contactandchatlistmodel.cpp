#include "models/contactandchatlistmodel.h"

#include <QLoggingCategory>
#include <iterator>

#include "entries/contact.h"
#include "int64.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"

namespace {

Q_LOGGING_CATEGORY(lcModel, "app.ContactAndChatListModel", QtWarningMsg)

const char* const kNoChats = "Chat repository is not available!";
const char* const kNoContacts = "Contact repository is not available!";

ChatRepository* chatRepository() {
    return Registry::objectAs<ChatRepository>();
}

ContactRepository* contactRepository() {
    return Registry::objectAs<ContactRepository>();
}

const QHash<int, QByteArray>& roleTable() {
    using Role = ContactAndChatListModel::Role;
    static const QHash<int, QByteArray> roles{
        {int(Role::ID), "id"},
        {int(Role::Name), "name"},
        {int(Role::ChatType), "chatType"},
        {int(Role::Encrypted), "encrypted"},
        {int(Role::IsChat), "isChat"},
        {int(Role::AvatarUrl), "avatarUrl"},
        {int(Role::CanSendMessage), "canSendMessage"},
    };
    return roles;
}

}  // namespace

ContactAndChatListModel::ContactAndChatListModel(QObject* parent) : QAbstractListModel(parent) {
    makeConnections();
}

ContactAndChatListModel::~ContactAndChatListModel() = default;

void ContactAndChatListModel::makeConnections() {
    if (ChatRepository* chats = chatRepository()) {
        connect(chats, &ChatRepository::chatListLoaded, this,
                &ContactAndChatListModel::onChatListLoaded);
        connect(chats, &ChatRepository::chatDataLoaded, this,
                &ContactAndChatListModel::onChatLoaded);
        connect(chats, &ChatRepository::chatNameChanged, this,
                &ContactAndChatListModel::onChatNameChanged);
        connect(chats, &ChatRepository::chatAvatarUrlChanged, this,
                &ContactAndChatListModel::onChatAvatarUrlChanged);
        connect(chats, &ChatRepository::newChatResult, this, &ContactAndChatListModel::onChatAdded);
        connect(chats, &ChatRepository::deleteChatResult, this,
                &ContactAndChatListModel::onChatDeleted);
    } else {
        qCCritical(lcModel) << "makeConnections" << kNoChats;
    }
    if (ContactRepository* contacts = contactRepository()) {
        connect(contacts, &ContactRepository::contactListLoaded, this,
                &ContactAndChatListModel::onContactListLoaded);
        connect(contacts, &ContactRepository::contactDataChanged, this,
                &ContactAndChatListModel::onContactChanged);
        connect(contacts, &ContactRepository::contactAdded, this,
                &ContactAndChatListModel::onContactAdded);
        connect(contacts, &ContactRepository::contactRemoved, this,
                &ContactAndChatListModel::onContactDeleted);
    } else {
        qCCritical(lcModel) << "makeConnections" << kNoContacts;
    }
}

int ContactAndChatListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : items_.size();
}

QVariant ContactAndChatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= items_.size() || !roleTable().contains(role)) return {};
    // The map has no random access: step to the row.
    return getData(std::next(items_.cbegin(), index.row()).value(), role);
}

QVariant ContactAndChatListModel::getData(const Item& item, int role) const {
    switch (item.type) {
        case Item::ChatItem:
        case Item::SingleChatItem: {
            ChatRepository* chats = chatRepository();
            if (!chats) {
                qCCritical(lcModel) << "getData" << kNoChats;
                return {};
            }
            const QSharedPointer<Chat> chat = chats->getChatById(item.id);
            if (!chat) return {};
            chats->load(chat);
            switch (Role(role)) {
                case Role::ID:
                    return QVariant::fromValue(Int64(item.id));
                case Role::Name:
                    return chat->getName();
                case Role::ChatType:
                    return QVariant::fromValue(chat->getType());
                case Role::Encrypted:
                    return chat->getEncrypted();
                case Role::IsChat:
                    return true;
                case Role::AvatarUrl:
                    return chat->getAvatarUrl();
                case Role::CanSendMessage:
                    return chat->canSendMessage();
            }
            return {};
        }
        case Item::ContactItem: {
            ContactRepository* contacts = contactRepository();
            if (!contacts) {
                qCCritical(lcModel) << "getData" << kNoContacts;
                return {};
            }
            const QSharedPointer<Contact> contact = contacts->getContactById(item.id);
            if (!contact) return {};
            contacts->load(contact);
            switch (Role(role)) {
                case Role::ID:
                    return QVariant::fromValue(Int64(item.id));
                case Role::Name:
                    return contact->getDisplayName();
                case Role::ChatType:
                    return QVariant::fromValue(Chat::Type::SingleChat);
                case Role::Encrypted:
                    return true;
                case Role::IsChat:
                    return false;
                case Role::AvatarUrl:
                    return contact->getAvatarUrl();
                case Role::CanSendMessage:
                    return !contact->getBlockedFlag();
            }
            return {};
        }
    }
    return {};
}

bool ContactAndChatListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && !(chatListLoaded_ && contactListLoaded_);
}

void ContactAndChatListModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) return;
    if (!chatListLoaded_) {
        if (ChatRepository* chats = chatRepository()) {
            chats->requestChatList();
        } else {
            qCCritical(lcModel) << "fetchMore" << kNoChats;
        }
    }
    if (!contactListLoaded_) {
        if (ContactRepository* contacts = contactRepository()) {
            contacts->requestContactList();
        } else {
            qCCritical(lcModel) << "fetchMore" << kNoContacts;
        }
    }
}

QHash<int, QByteArray> ContactAndChatListModel::roleNames() const {
    return roleTable();
}

ContactAndChatListModel::Items::iterator ContactAndChatListModel::findItemByName(
    const QString& name, Item::Type type, qint64 id) {
    const Item wanted{id, type};
    for (auto it = items_.find(name); it != items_.end() && it.key() == name; ++it) {
        if (it.value() == wanted) return it;
    }
    return items_.end();
}

int ContactAndChatListModel::rowOf(Items::const_iterator it) const {
    return int(std::distance(items_.cbegin(), it));
}

void ContactAndChatListModel::insertItem(const QString& name, const Item& item) {
    // A new entry goes before every entry of the same key, which is where the lower bound is.
    const int row = rowOf(items_.lowerBound(name));
    beginInsertRows({}, row, row);
    items_.insert(name, item);
    endInsertRows();
}

void ContactAndChatListModel::removeItem(const QString& name, const Item& item) {
    // Copies: a caller may name the entry by its own key and value, which go with it.
    const QString key = name;
    const Item gone = item;
    for (auto it = findItemByName(key, gone.type, gone.id); it != items_.end();
         it = findItemByName(key, gone.type, gone.id)) {
        const int row = rowOf(it);
        beginRemoveRows({}, row, row);
        items_.erase(it);
        endRemoveRows();
    }
}

void ContactAndChatListModel::replaceItem(Items::iterator it, const Item& item) {
    it.value() = item;
    const QModelIndex changed = index(rowOf(it));
    emit dataChanged(changed, changed);
}

void ContactAndChatListModel::moveItem(Items::iterator it, const QString& name) {
    const int from = rowOf(it);
    const Item item = it.value();
    // Where the entry lands once it has left its row.
    const int bound = rowOf(items_.lowerBound(name));
    const int to = bound > from ? bound - 1 : bound;
    if (to == from) {
        items_.erase(it);
        items_.insert(name, item);
        return;
    }
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    items_.erase(it);
    items_.insert(name, item);
    endMoveRows();
}

ContactAndChatListModel::Item::Type ContactAndChatListModel::itemTypeOf(const Chat& chat) {
    return chat.getType() == Chat::Type::SingleChat ? Item::SingleChatItem : Item::ChatItem;
}

qint64 ContactAndChatListModel::peerOf(const Chat& chat) {
    return chat.getMembers().isEmpty() ? 0 : chat.getMembers().first().contactId;
}

bool ContactAndChatListModel::admitsChat(const QSharedPointer<Chat>& chat,
                                         ContactRepository* contacts) const {
    // Without the own contact neither test can be made; a channel is then left out, as only
    // its administrators may write into it.
    if (!contacts) return chat->getType() != Chat::Type::Channel;
    const qint64 self = contacts->getSelfContact()->getId();
    if (chat->isClosedForContact(self)) return false;
    if (chat->getType() == Chat::Type::Channel) {
        const Chat::Member member = chat->findMemberById(self);
        return member.contactId == self && member.role == Chat::ContactRole::Admin;
    }
    return true;
}

void ContactAndChatListModel::onChatListLoaded(QList<qint64> ids) {
    chatListLoaded_ = true;
    if (!merged_) {
        for (qint64 id : ids) chatNames_.insert(id, QString());
        combineItems();
        return;
    }
    // Asked again elsewhere: only chats not yet known are taken in.
    ChatRepository* chats = chatRepository();
    if (!chats) return;
    for (qint64 id : ids) {
        if (chatNames_.contains(id)) continue;
        chatNames_.insert(id, QString());
        const QSharedPointer<Chat> chat = chats->getChatById(id);
        if (!chat) continue;
        if (chat->isLoaded()) {
            placeChat(chat, contactRepository());
        } else {
            chats->load(chat);
        }
    }
}

void ContactAndChatListModel::onContactListLoaded(QList<qint64> ids) {
    contactListLoaded_ = true;
    if (!merged_) {
        for (qint64 id : ids) contactNames_.insert(id, QString());
        combineItems();
        return;
    }
    ContactRepository* contacts = contactRepository();
    if (!contacts) return;
    for (qint64 id : ids) {
        if (contactNames_.contains(id)) continue;
        contactNames_.insert(id, QString());
        const QSharedPointer<Contact> contact = contacts->getContactById(id);
        if (!contact) continue;
        if (contact->isLoaded()) {
            placeContact(contact, chatRepository());
        } else {
            contacts->load(contact);
        }
    }
}

void ContactAndChatListModel::combineItems() {
    if (!chatListLoaded_ || !contactListLoaded_ || merged_) return;
    merged_ = true;
    Items merged;
    ContactRepository* contacts = contactRepository();
    if (contacts) {
        for (auto it = contactNames_.begin(); it != contactNames_.end(); ++it) {
            const QSharedPointer<Contact> contact = contacts->getContactById(it.key());
            if (!contact) continue;
            if (!contact->isLoaded()) {
                contacts->load(contact);
                continue;
            }
            it.value() = contact->getDisplayName();
            merged.insert(it.value(), Item{it.key(), Item::ContactItem});
        }
    } else {
        qCCritical(lcModel) << "combineItems" << kNoContacts;
    }
    if (ChatRepository* chats = chatRepository()) {
        for (auto it = chatNames_.begin(); it != chatNames_.end(); ++it) {
            const QSharedPointer<Chat> chat = chats->getChatById(it.key());
            if (!chat) continue;
            if (!chat->isLoaded()) {
                chats->load(chat);
                continue;
            }
            it.value() = chat->getName();
            if (chat->getType() == Chat::Type::SingleChat) {
                merged.remove(it.value());
                // The peer's name need not be the chat's.
                const qint64 peer = peerOf(*chat);
                if (peer != 0)
                    merged.remove(contactNames_.value(peer), Item{peer, Item::ContactItem});
                merged.insert(it.value(), Item{it.key(), Item::SingleChatItem});
            } else if (admitsChat(chat, contacts)) {
                merged.insert(it.value(), Item{it.key(), Item::ChatItem});
            }
        }
    } else {
        qCCritical(lcModel) << "combineItems" << kNoChats;
    }
    if (merged.isEmpty()) return;
    beginInsertRows({}, 0, merged.size() - 1);
    items_.swap(merged);
    endInsertRows();
}

void ContactAndChatListModel::placeChat(const QSharedPointer<Chat>& chat,
                                        ContactRepository* contacts) {
    const qint64 id = chat->getId();
    const QString name = chat->getName();
    const Item::Type type = itemTypeOf(*chat);
    const QString recorded = chatNames_.value(id);
    if (!recorded.isNull()) {
        const auto it = findItemByName(recorded, type, id);
        if (it != items_.end()) {
            // Already listed: refresh it, under its new name when it was renamed.
            const QModelIndex changed = index(rowOf(it));
            emit dataChanged(changed, changed);
            if (recorded != name) {
                chatNames_.insert(id, name);
                moveItem(it, name);
            }
            return;
        }
    }
    chatNames_.insert(id, name);
    if (type == Item::SingleChatItem) {
        const qint64 peer = peerOf(*chat);
        const auto contactItem = findItemByName(name, Item::ContactItem, peer);
        if (peer != 0 && contactItem != items_.end()) {
            replaceItem(contactItem, Item{id, Item::SingleChatItem});
            return;
        }
        // The peer's own row may be filed under another name than the chat's.
        const QString peerName = contactNames_.value(peer);
        if (peer != 0 && !peerName.isNull()) removeItem(peerName, Item{peer, Item::ContactItem});
    } else if (!admitsChat(chat, contacts)) {
        return;
    }
    insertItem(name, Item{id, type});
}

void ContactAndChatListModel::onChatLoaded(qlonglong id) {
    ChatRepository* chats = chatRepository();
    if (!chats) {
        qCCritical(lcModel) << "onChatLoaded" << kNoChats;
        return;
    }
    // The merge takes every chat known by then.
    if (!merged_) return;
    const QSharedPointer<Chat> chat = chats->getChatById(id);
    if (!chat || !chat->isLoaded()) return;
    placeChat(chat, contactRepository());
}

void ContactAndChatListModel::onChatNameChanged(qlonglong id) {
    ChatRepository* chats = chatRepository();
    if (!chats) {
        qCCritical(lcModel) << "onChatNameChanged" << kNoChats;
        return;
    }
    const QSharedPointer<Chat> chat = chats->getChatById(id);
    if (!chat || !chatNames_.contains(id)) return;
    const auto it = findItemByName(chatNames_.value(id), itemTypeOf(*chat), id);
    if (it == items_.end()) return;
    const QModelIndex changed = index(rowOf(it));
    emit dataChanged(changed, changed);
    if (it.key() == chat->getName()) return;
    chatNames_.insert(id, chat->getName());
    moveItem(it, chat->getName());
}

void ContactAndChatListModel::onChatAvatarUrlChanged(qlonglong id) {
    ChatRepository* chats = chatRepository();
    if (!chats) {
        qCCritical(lcModel) << "onChatAvatarUrlChanged" << kNoChats;
        return;
    }
    const QSharedPointer<Chat> chat = chats->getChatById(id);
    if (!chat || !chatNames_.contains(id)) return;
    const auto it = findItemByName(chatNames_.value(id), itemTypeOf(*chat), id);
    if (it == items_.end()) return;
    const QModelIndex changed = index(rowOf(it));
    emit dataChanged(changed, changed);
}

void ContactAndChatListModel::onChatAdded(QSharedPointer<Chat> chat,
                                          CoreApi::NewChatResult result) {
    if (result != CoreApi::NewChatResult(0) || !chat) return;
    if (!merged_) {
        if (!chatNames_.contains(chat->getId())) chatNames_.insert(chat->getId(), QString());
        return;
    }
    ContactRepository* contacts = contactRepository();
    if (!contacts) qCCritical(lcModel) << "onChatAdded" << kNoContacts;
    placeChat(chat, contacts);
}

void ContactAndChatListModel::onChatDeleted(QSharedPointer<Chat> chat,
                                            CoreApi::DeleteChatResult result) {
    if (result != CoreApi::DeleteChatResult(0) || !chat) return;
    const qint64 id = chat->getId();
    const QString recorded = chatNames_.take(id);
    const Item::Type type = itemTypeOf(*chat);
    auto it = findItemByName(recorded.isNull() ? chat->getName() : recorded, type, id);
    if (it == items_.end()) return;
    if (type == Item::SingleChatItem) {
        ContactRepository* contacts = contactRepository();
        if (!contacts) qCCritical(lcModel) << "onChatDeleted" << kNoContacts;
        const qint64 peer = peerOf(*chat);
        const QSharedPointer<Contact> contact =
            contacts && peer != 0 && contactNames_.contains(peer) ? contacts->getContactById(peer)
                                                                  : QSharedPointer<Contact>();
        const QString peerName = contactNames_.value(peer);
        const bool peerListed =
            !peerName.isNull() && findItemByName(peerName, Item::ContactItem, peer) != items_.end();
        if (contact && !contact->getBlockedFlag() && !peerListed) {
            contactNames_.insert(peer, it.key());
            replaceItem(it, Item{peer, Item::ContactItem});
            return;
        }
    }
    removeItem(it.key(), it.value());
}

bool ContactAndChatListModel::representedByChat(qint64 contactId, ChatRepository* chats) {
    // The chat's name need not be the contact's: every one-to-one chat is asked.
    for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
        if (it.value().type != Item::SingleChatItem) continue;
        const QSharedPointer<Chat> chat = chats->getChatById(it.value().id);
        if (chat && peerOf(*chat) == contactId) return true;
    }
    return false;
}

void ContactAndChatListModel::placeContact(const QSharedPointer<Contact>& contact,
                                           ChatRepository* chats) {
    const qint64 id = contact->getId();
    const QString name = contact->getDisplayName();
    if (chats && representedByChat(id, chats)) return;
    const QString recorded = contactNames_.value(id);
    const auto it =
        recorded.isNull() ? items_.end() : findItemByName(recorded, Item::ContactItem, id);
    if (contact->getBlockedFlag()) {
        if (it != items_.end()) removeItem(recorded, Item{id, Item::ContactItem});
        return;
    }
    contactNames_.insert(id, name);
    if (it == items_.end()) {
        insertItem(name, Item{id, Item::ContactItem});
        return;
    }
    const QModelIndex changed = index(rowOf(it));
    emit dataChanged(changed, changed);
    if (recorded != name) moveItem(it, name);
}

void ContactAndChatListModel::onContactChanged(QSharedPointer<Contact> contact) {
    if (!contact) return;
    ChatRepository* chats = chatRepository();
    if (!chats) qCCritical(lcModel) << "onContactChanged" << kNoChats;
    // Only contacts of the list take part; group members and the own contact do not.
    if (!merged_ || !contactNames_.contains(contact->getId()) || !contact->isLoaded()) return;
    placeContact(contact, chats);
}

void ContactAndChatListModel::onContactAdded(QSharedPointer<Contact> contact) {
    if (!contact) return;
    const qint64 id = contact->getId();
    if (!contactNames_.contains(id)) contactNames_.insert(id, QString());
    ChatRepository* chats = chatRepository();
    if (!chats) qCCritical(lcModel) << "onContactAdded" << kNoChats;
    if (!merged_ || !contact->isLoaded()) return;
    placeContact(contact, chats);
}

void ContactAndChatListModel::onContactDeleted(QSharedPointer<Contact> contact) {
    if (!contact) return;
    const QString recorded = contactNames_.take(contact->getId());
    removeItem(recorded.isNull() ? contact->getDisplayName() : recorded,
               Item{contact->getId(), Item::ContactItem});
}
