#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMultiMap>
#include <QSharedPointer>
#include <QString>

#include "core/controllers/chatsgeneratedinterface.h"

class Chat;
class Contact;
class ChatRepository;
class ContactRepository;

// The places a message can be sent to: contacts and chats in one list ordered by the shown name,
// a one-to-one chat standing in for the contact it is held with, chats the user may not write
// into left out. Rows hold ids only; every value is read from the repositories' entities. Empty
// until both the chat list and the contact list have arrived. Every change is announced before
// it is made. GUI thread only.
class ContactAndChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    struct Item {
        enum Type : int {
            ContactItem = 0,
            ChatItem = 1,
            SingleChatItem = 2,
        };
        qint64 id = 0;
        Type type = ContactItem;

        bool operator==(const Item& other) const { return id == other.id && type == other.type; }
        bool operator!=(const Item& other) const { return !(*this == other); }
    };

    enum class Role : int {
        ID = Qt::UserRole + 1,
        Name,
        ChatType,
        Encrypted,
        IsChat,
        AvatarUrl,
        CanSendMessage,
    };
    Q_ENUM(Role)

    explicit ContactAndChatListModel(QObject* parent = nullptr);
    ~ContactAndChatListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QHash<int, QByteArray> roleNames() const override;

private slots:
    void onChatListLoaded(QList<qint64> ids);
    void onChatLoaded(qlonglong id);
    void onChatNameChanged(qlonglong id);
    void onChatAvatarUrlChanged(qlonglong id);
    void onChatAdded(QSharedPointer<Chat> chat, CoreApi::NewChatResult result);
    void onChatDeleted(QSharedPointer<Chat> chat, CoreApi::DeleteChatResult result);
    void onContactListLoaded(QList<qint64> ids);
    void onContactChanged(QSharedPointer<Contact> contact);
    void onContactAdded(QSharedPointer<Contact> contact);
    void onContactDeleted(QSharedPointer<Contact> contact);

private:
    using Items = QMultiMap<QString, Item>;

    void makeConnections();
    QVariant getData(const Item& item, int role) const;
    Items::iterator findItemByName(const QString& name, Item::Type type, qint64 id);
    void combineItems();
    int rowOf(Items::const_iterator it) const;

    // Announced changes of one row each.
    void insertItem(const QString& name, const Item& item);
    void removeItem(const QString& name, const Item& item);
    void replaceItem(Items::iterator it, const Item& item);
    // Files the item under a new name, announcing the move when its row changes.
    void moveItem(Items::iterator it, const QString& name);

    // A loaded chat that is not yet listed enters as the merge would let it in.
    void placeChat(const QSharedPointer<Chat>& chat, ContactRepository* contacts);
    // Whether a chat other than a one-to-one chat may be listed.
    bool admitsChat(const QSharedPointer<Chat>& chat, ContactRepository* contacts) const;
    // A loaded contact enters, follows its name, or goes when blocked.
    void placeContact(const QSharedPointer<Contact>& contact, ChatRepository* chats);
    // Whether a listed one-to-one chat is held with the contact.
    bool representedByChat(qint64 contactId, ChatRepository* chats);

    static Item::Type itemTypeOf(const Chat& chat);
    static qint64 peerOf(const Chat& chat);

    Items items_;
    bool chatListLoaded_ = false;
    bool contactListLoaded_ = false;
    bool merged_ = false;
    QHash<qint64, QString> chatNames_;
    QHash<qint64, QString> contactNames_;
};
