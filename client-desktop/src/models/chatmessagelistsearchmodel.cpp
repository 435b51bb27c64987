/*
 * Serves the ids of found messages as rows and resolves the other values from the repositories
 * when a view reads them, so no text or name is stored here. setSearchResult replaces the rows;
 * after that the message repository's signals drive them, a change announcing the message's row
 * again and a removal taking rows out. A sender who has not loaded yet makes data answer with
 * nothing and start the loading, and the value reaches the view through a later change signal. The
 * repositories are looked up in the registry at each use, and a missing one gives an empty answer
 * instead of a crash.
 */
#include "models/chatmessagelistsearchmodel.h"

#include <QLoggingCategory>
#include <QSet>
#include <algorithm>

#include "entries/contact.h"
#include "entries/imessagerepository.h"
#include "entries/messageentry.h"
#include "int64.h"
#include "registry.h"
#include "repositories/contactrepository.h"

Q_LOGGING_CATEGORY(lcSearchModel, "app.chatMessageListSearchModel", QtWarningMsg)

namespace {

const char kNoMessageRepository[] = "Message repository is not available!";

IMessageRepository* messageRepository() {
    return Registry::objectAs<IMessageRepository>();
}

}  // namespace

ChatMessageListSearchModel::ChatMessageListSearchModel(QObject* parent)
    : QAbstractListModel(parent) {
    setObjectName(QStringLiteral("ChatMessageListSearchModel"));
    if (IMessageRepository* messages = messageRepository()) {
        connect(messages, &IMessageRepository::messagesRemoved, this,
                &ChatMessageListSearchModel::onMessagesRemoved);
    } else {
        qCCritical(lcSearchModel).noquote()
            << objectName() << "ChatMessageListSearchModel" << kNoMessageRepository;
    }
}

ChatMessageListSearchModel::~ChatMessageListSearchModel() = default;

void ChatMessageListSearchModel::setSearchResult(qint64 chatId, QList<qint64> ids) {
    chatId_ = chatId;
    IMessageRepository* messages = messageRepository();
    if (!messages) {
        qCCritical(lcSearchModel).noquote()
            << objectName() << "setSearchResult" << kNoMessageRepository;
        return;
    }
    // Each answer reaches this again; a member slot is what lets Qt see the connection exists.
    connect(messages, &IMessageRepository::messageChanged, this,
            &ChatMessageListSearchModel::onMessageChanged, Qt::UniqueConnection);
    // The view wants the newest first: ids 5, 8, 9 become rows 9, 8, 5. The list came by value, so
    // turning it round leaves the caller's own list alone.
    std::reverse(ids.begin(), ids.end());
    beginResetModel();
    messageIds_ = ids;
    endResetModel();
    emit countChanged(messageIds_.size());
}

void ChatMessageListSearchModel::clear() {
    beginResetModel();
    messageIds_.clear();
    endResetModel();
}

int ChatMessageListSearchModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : messageIds_.size();
}

QHash<int, QByteArray> ChatMessageListSearchModel::roleNames() const {
    static const QHash<int, QByteArray> names{
        {IdentificatorRole, "identificator"},
        {NameRole, "name"},
        {AvatarUrlRole, "avatarUrl"},
        {DateRole, "date"},
        {DateTimeRole, "dateTime"},
        {DirectionRole, "direction"},
        {DeliveryStatusRole, "deliveryStatus"},
        {TextRole, "text"},
    };
    return names;
}

QVariant ChatMessageListSearchModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= messageIds_.size()) {
        return {};
    }
    const qint64 messageId = messageIds_.at(index.row());
    // The id is the row itself, so it is answered even when the repository or the cached entry is
    // missing.
    if (role == IdentificatorRole) {
        return QVariant::fromValue(Int64(messageId));
    }
    IMessageRepository* messages = messageRepository();
    if (!messages) {
        qCCritical(lcSearchModel).noquote() << objectName() << "data" << kNoMessageRepository;
        return {};
    }
    const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId);
    if (!entry) {
        return {};
    }
    switch (role) {
        case DateRole:
            return entry->dateTime().date();
        case DateTimeRole:
            return entry->dateTime();
        case DirectionRole:
            return int(entry->direction());
        case DeliveryStatusRole:
            return int(entry->deliveryStatus());
        case TextRole:
            return entry->displayText(MessageEntry::TextFormatOptions());
        // The two sender roles are the ones that leave the switch; all others have returned by
        // now, so the contact repository is not asked on their behalf.
        case NameRole:
        case AvatarUrlRole:
            break;
        default:
            return {};
    }
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (!contacts) {
        qCCritical(lcSearchModel) << Q_FUNC_INFO << "Unable to access contacts repository";
        return {};
    }
    const QSharedPointer<Contact> sender = contacts->getContactById(entry->contactId());
    if (!sender) {
        return {};
    }
    if (sender->isLoaded()) {
        return role == NameRole ? QVariant(sender->getDisplayName())
                                : QVariant(sender->getAvatarUrl());
    }
    // The repository announces the message as changed once the sender has loaded.
    messages->addWaitForContactLoaded(sender->getId(), messageId);
    contacts->load(sender);
    return {};
}

void ChatMessageListSearchModel::onMessageChanged(qlonglong messageId) {
    // The signal carries no chat and can name a message that was not found by the search; it has
    // no row and ends here.
    const int row = messageIds_.indexOf(messageId);
    if (row < 0) {
        return;
    }
    const QModelIndex changed = index(row);
    // An edit or a removal for everyone changes the text, an upload stamps the time: a row
    // left with the old text would still show what its sender took back.
    emit dataChanged(
        changed, changed,
        {NameRole, AvatarUrlRole, DateRole, DateTimeRole, DeliveryStatusRole, TextRole});
}

void ChatMessageListSearchModel::onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds) {
    if (chatId != chatId_) {
        return;
    }
    // The intersection drops ids that have no row, so indexOf below finds each one, and the set
    // drops repeated ids, which would otherwise give row -1 the second time.
    const QSet<qint64> removed =
        QSet<qint64>(messageIds.cbegin(), messageIds.cend())
            .intersect(QSet<qint64>(messageIds_.cbegin(), messageIds_.cend()));
    for (const qint64 id : removed) {
        // Looked up anew for each id, because an earlier removal in this loop shifts the rows
        // below it.
        const int row = messageIds_.indexOf(id);
        beginRemoveRows({}, row, row);
        messageIds_.removeAt(row);
        endRemoveRows();
    }
    // Sent for any removal in this chat, even when none of the removed messages was among the
    // results.
    emit countChanged(messageIds_.size());
}
