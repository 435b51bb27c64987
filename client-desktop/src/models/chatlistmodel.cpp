/*
 * Presents the user's chats as a Qt list, latest activity first, behind a placeholder at row 0.
 * chats_ holds ids and times; names, drafts and counters are read from the chat repository when a
 * view asks, and the repository's change signals come back through refreshRow. Filling starts with
 * fetchMore, whose request ends in onFullChatListLoaded; until then no row is inserted, moved or
 * removed, and message times that arrive early are set aside. Afterwards insertChat, removeChat
 * and placeChat keep chats_ sorted by ChatMetaInfoGreaterThan, on which the binary search in
 * lowerBound depends.
 */
#include "models/chatlistmodel.h"

#include <QLocale>
#include <QLoggingCategory>
#include <algorithm>

#include "client.h"
#include "core/utils/logger.h"
#include "entries/imessagerepository.h"
#include "entries/messageentry.h"
#include "providers/chatlistmetainfoprovider.h"
#include "providers/lastmessageprovider.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "services/ichatservice.h"

Q_LOGGING_CATEGORY(lcChatListModel, "com.nuvaro.models.ChatListModel")

namespace {

const char kUninitialized[] = "is ignored in uninitialized state";
const char kLogicError[] = "is ignored due to logic error";
const char kNoChatRepository[] = "Chat repository is not available!";
// Longer drafts are cut before their white space is folded, so a huge draft costs little.
constexpr int kDraftPreviewLength = 1000;

// The time a chat is sorted by. A chat without a message ranks by its creation, so one created at
// 12:00 stands above one last written to at 11:00.
QDateTime keyOf(const ChatMetaInformation& info) {
    return info.lastMessageTime.isValid() ? info.lastMessageTime : info.creationTime;
}

ChatRepository* chatRepository() {
    return Registry::objectAs<ChatRepository>();
}

IChatService* chatService() {
    return Client::self_ ? Client::self_->chatService() : nullptr;
}

}  // namespace

// A strict order, which std::stable_sort and std::lower_bound require: no record is greater than
// itself. Equal times are settled by the larger id, so with the same time chat 9 comes before chat
// 7.
bool ChatMetaInfoGreaterThan(const ChatMetaInformation& a, const ChatMetaInformation& b) {
    const QDateTime keyA = keyOf(a);
    const QDateTime keyB = keyOf(b);
    if (keyA == keyB) {
        return a.chatId > b.chatId;
    }
    return keyA > keyB;
}

ChatListModel::ChatListModel(QObject* parent)
    : QAbstractListModel(parent),
      metaInfoProvider_(new ChatListMetaInfoProvider(this)),
      lastMessageProvider_(Registry::objectAs<LastMessageProvider>()) {
    // Queued signals copy their arguments by registered type, so both pointer types are registered
    // before the connections are made.
    qRegisterMetaType<QSharedPointer<Chat>>("QSharedPointer<Chat>");
    qRegisterMetaType<QSharedPointer<MessageEntry>>("QSharedPointer<MessageEntry>");
    setObjectName(QStringLiteral("ChatListModel"));
    makeConnections();
}

ChatListModel::~ChatListModel() = default;

// Runs from the constructor, so the repositories and the chat service have to be registered before
// this model is built: one that is missing now is skipped, and its signals don't reach the list.
void ChatListModel::makeConnections() {
    connect(metaInfoProvider_, &ChatListMetaInfoProvider::loaded, this,
            &ChatListModel::onFullChatListLoaded);
    if (lastMessageProvider_) {
        connect(lastMessageProvider_, &LastMessageProvider::lastMessageInfoChanged, this,
                &ChatListModel::onLastMessageInfoChanged);
    }
    if (ChatRepository* chats = chatRepository()) {
        connect(chats, &ChatRepository::chatDataLoaded, this, &ChatListModel::onChatDataLoaded);
        connect(chats, &ChatRepository::chatNameChanged, this, &ChatListModel::onChatNameChanged);
        connect(chats, &ChatRepository::chatAvatarUrlChanged, this,
                &ChatListModel::onChatAvatarUrlChanged);
        connect(chats, &ChatRepository::chatMutedChanged, this, &ChatListModel::onChatMutedChanged);
        connect(chats, &ChatRepository::chatUnreadMessageCountChanged, this,
                &ChatListModel::onChatUnreadMessageCountChanged);
        connect(chats, &ChatRepository::chatDraftChanged, this, &ChatListModel::onChatDraftChanged);
        connect(chats, &ChatRepository::newChatResult, this, &ChatListModel::onNewChatResult);
        connect(chats, &ChatRepository::deleteChatResult, this, &ChatListModel::onDeleteChatResult);
        connect(chats, &ChatRepository::chatClosedAndDeletedNotify, this,
                &ChatListModel::onChatClosedAndDeleted);
    }
    if (auto* messages = Registry::objectAs<IMessageRepository>()) {
        connect(messages, &IMessageRepository::lastChatMessageChanged, this,
                &ChatListModel::onLastMessageChanged);
    } else {
        qCCritical(lcChatListModel).noquote() << objectName() << "makeConnections"
                                              << "Message repository is not available!";
    }
    if (IChatService* service = chatService()) {
        connect(service, &IChatService::callbackOpenSingleChatResult, this,
                &ChatListModel::onSingleChatOpenResult);
    } else {
        qCCritical(lcChatListModel).noquote() << objectName() << "makeConnections"
                                              << "Chat service is not available!";
    }
}

// ---- Rows and roles ----------------------------------------------------------------------------

int ChatListModel::rowCount(const QModelIndex& parent) const {
    // One more than the chats, for the placeholder, so an empty list still has one row. A valid
    // parent has none, as the rows have no children.
    return parent.isValid() ? 0 : chats_.size() + 1;
}

QHash<int, QByteArray> ChatListModel::roleNames() const {
    static const QHash<int, QByteArray> names{
        {ChatIdRole, "chatId"},
        {ChatTypeRole, "chatType"},
        {ChatNameRole, "chatName"},
        {ChatAvatarUrlRole, "chatAvatarUrl"},
        {ChatUnreadMentionCountRole, "chatUnreadMentionCount"},
        {ChatUnreadMessageCountRole, "chatUnreadMessageCount"},
        {ChatMutedRole, "chatMuted"},
        {ChatDraftPreviewRole, "chatDraftPreview"},
        {ChatActivitiesRole, "chatActivities"},
        {ChatLastMessageRole, "chatLastMessage"},
    };
    return names;
}

QVariant ChatListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || role < ChatIdRole ||
        role > ChatLastMessageRole) {
        return {};
    }
    if (index.row() == 0) {
        return placeholderData(placeholderChatId_, role);
    }
    // Reading a row has a side effect: getChat asks the repository to load the chat, and
    // chatDataLoaded then refreshes the row through onChatDataLoaded. A chat the repository
    // doesn't have gives an empty value.
    const qint64 chatId = chats_.at(mapFromModelRow(index.row())).chatId;
    const QSharedPointer<Chat> chat = getChat(chatId);
    return chat ? chatData(*chat, chatId, role) : QVariant();
}

// Row 0 has no chat to read, so all but its id is fixed: type -1, counters 0, and empty text, url
// and map.
QVariant ChatListModel::placeholderData(qint64 placeholderChatId, int role) {
    switch (role) {
        case ChatIdRole:
            return QVariant::fromValue(Int64(placeholderChatId));
        case ChatTypeRole:
            return -1;
        case ChatNameRole:
        case ChatDraftPreviewRole:
        case ChatActivitiesRole:
            return QString();
        case ChatAvatarUrlRole:
            return QUrl();
        case ChatUnreadMentionCountRole:
        case ChatUnreadMessageCountRole:
            return 0;
        case ChatMutedRole:
            return false;
        case ChatLastMessageRole:
            return QVariantMap();
        default:
            return {};
    }
}

QVariant ChatListModel::chatData(const Chat& chat, qint64 chatId, int role) const {
    switch (role) {
        case ChatIdRole:
            return QVariant::fromValue(Int64(chat.getId()));
        case ChatTypeRole:
            return chat.getTypeInt();
        case ChatNameRole:
            return chat.getName();
        case ChatAvatarUrlRole:
            return chat.getAvatarUrl();
        case ChatUnreadMentionCountRole:
            return chat.getUnreadMentionCount();
        case ChatUnreadMessageCountRole:
            return chat.getUnreadMessageCount();
        case ChatMutedRole:
            return chat.getMuted();
        case ChatDraftPreviewRole:
            // Cutting comes first: of a draft of 5000 characters just the first 1000 are scanned,
            // and folding white space can then only shorten the result.
            return chat.getDraft().text.left(kDraftPreviewLength).simplified();
        case ChatActivitiesRole:
            return chat.getActivities();
        case ChatLastMessageRole:
            return lastMessageProvider_ ? lastMessageProvider_->getLastMessage(chatId)
                                        : QVariantMap();
        default:
            return {};
    }
}

bool ChatListModel::canFetchMore(const QModelIndex& parent) const {
    // While the provider is still a ghost the view is told that more can be fetched, which makes
    // it call fetchMore; the answer arrives as the loaded signal.
    return !parent.isValid() && metaInfoProvider_->isGhost();
}

void ChatListModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) {
        metaInfoProvider_->requestData();
    }
}

// ---- Lookups -----------------------------------------------------------------------------------

int ChatListModel::getChatInfoIndex(qint64 chatId) const {
    // A plain scan, because chats_ is sorted by time and an id says nothing about its place. The
    // result is a position in chats_, not a model row: position 0 is row 1.
    for (int i = 0; i < chats_.size(); ++i) {
        if (chats_.at(i).chatId == chatId) {
            return i;
        }
    }
    return -1;
}

int ChatListModel::rowByChatId(qint64 chatId) const {
    const int position = getChatInfoIndex(chatId);
    return position < 0 ? -1 : mapToModelRow(position);
}

QModelIndex ChatListModel::indexByChatId(qint64 chatId) const {
    const int row = rowByChatId(chatId);
    return row < 0 ? QModelIndex() : index(row);
}

qint64 ChatListModel::chatIdByIndex(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return 0;
    }
    if (index.row() == 0) {
        return placeholderChatId_;
    }
    return chats_.at(mapFromModelRow(index.row())).chatId;
}

QSharedPointer<Chat> ChatListModel::getChat(qint64 chatId) const {
    ChatRepository* chats = chatRepository();
    if (!chats) {
        qCCritical(lcChatListModel).noquote() << objectName() << "getChat" << kNoChatRepository;
        return {};
    }
    QSharedPointer<Chat> chat = chats->getChatById(chatId);
    if (chat) {
        chats->load(chat);
    }
    return chat;
}

QSharedPointer<Chat> ChatListModel::chatByIndex(const QModelIndex& index) const {
    const qint64 chatId = chatIdByIndex(index);
    return chatId == 0 ? QSharedPointer<Chat>() : getChat(chatId);
}

QModelIndex ChatListModel::cachedIndex(int row) const {
    const QModelIndex candidate = index(row);
    const qint64 chatId = chatIdByIndex(candidate);
    if (chatId == 0 || !getChat(chatId)) {
        return {};
    }
    return candidate;
}

Int64 ChatListModel::getFirstChat() const {
    return chats_.isEmpty() ? Int64(0) : Int64(chats_.first().chatId);
}

Int64 ChatListModel::getNextChat(Int64 chatId) const {
    const int position = getChatInfoIndex(chatId);
    if (position < 0 || position + 1 >= chats_.size()) {
        return 0;
    }
    return chats_.at(position + 1).chatId;
}

Int64 ChatListModel::getPreviousChat(Int64 chatId) const {
    const int position = getChatInfoIndex(chatId);
    // getChatInfoIndex gives -1 for an unlisted chat, so this one test covers it along with the
    // first chat.
    if (position <= 0) {
        return 0;
    }
    return chats_.at(position - 1).chatId;
}

QVariantMap ChatListModel::getChatData(Int64 chatId) const {
    const QSharedPointer<Chat> chat = getChat(chatId);
    if (!chat) {
        return {};
    }
    // These keys are a set of their own: muted here is chatMuted in roleNames, so a change of one
    // doesn't carry over to the other.
    return {
        {QStringLiteral("chatId"), QVariant::fromValue(Int64(chat->getId()))},
        {QStringLiteral("muted"), chat->getMuted()},
        {QStringLiteral("type"), chat->getTypeInt()},
        {QStringLiteral("name"), chat->getName()},
        {QStringLiteral("unreadMessageCount"), chat->getUnreadMessageCount()},
        {QStringLiteral("unreadMentionsCount"), chat->getUnreadMentionCount()},
    };
}

// ---- Actions -----------------------------------------------------------------------------------

void ChatListModel::setChatMuted(Int64 chatId, bool muted) {
    if (IChatService* service = chatService()) {
        service->setChatMuted(chatId, muted);
    }
}

void ChatListModel::deleteChat(Int64 chatId) {
    if (ChatRepository* chats = chatRepository()) {
        // Only a request: the row stays until onDeleteChatResult or onChatClosedAndDeleted removes
        // it.
        chats->requestDeleteChat(chatId);
    }
}

void ChatListModel::markRead(Int64 chatId) {
    if (IChatService* service = chatService()) {
        service->requestClearChatUnreadMessageCount(chatId);
    }
}

// ---- The full list and refreshes ---------------------------------------------------------------

void ChatListModel::onFullChatListLoaded(QList<ChatMetaInformation> list) {
    if (initialized_) {
        NUVARO_DCHECK(false, "Must be initialized with full chat list data only once");
        qCWarning(lcChatListModel) << "onFullChatListLoaded"
                                   << "signal is ignored in initialized state";
        return;
    }
    if (!chats_.isEmpty()) {
        NUVARO_DCHECK(false, "Must be empty");
        qCWarning(lcChatListModel) << "onFullChatListLoaded"
                                   << "signal" << kLogicError;
        return;
    }
    // The list may have been read before the changes that came meanwhile: the later time holds.
    QList<qint64> unlisted = earlyLastMessages_.keys();
    // For a listed time of 10:00 and an early message of 10:05 the chat gets 10:05; with a listed
    // 10:10 it keeps 10:10. Ids left in unlisted have a message but no entry in the list.
    for (ChatMetaInformation& info : list) {
        const auto early = earlyLastMessages_.constFind(info.chatId);
        if (early != earlyLastMessages_.cend()) {
            unlisted.removeOne(info.chatId);
            if (!info.lastMessageTime.isValid() || *early > info.lastMessageTime) {
                info.lastMessageTime = *early;
            }
        }
    }
    earlyLastMessages_.clear();
    if (!list.isEmpty()) {
        std::stable_sort(list.begin(), list.end(), ChatMetaInfoGreaterThan);
        beginInsertRows({}, mapToModelRow(0), mapToModelRow(list.size() - 1));
        chats_ = list;
        endInsertRows();
    }
    // Has to be set before the loop below, since insertChat turns chats away until then.
    initialized_ = true;
    // Chats first announced by a message before the list came.
    std::sort(unlisted.begin(), unlisted.end());
    for (qint64 chatId : unlisted) {
        onSingleChatOpenResult(chatId);
    }
}

// Common end of the change signals: it finds the row by id at the moment of the signal, as moves
// shift rows. A chat that isn't listed is passed over without a warning.
void ChatListModel::refreshRow(const char* slot, qint64 chatId, const QVector<int>& roles) {
    if (!initialized_) {
        qCWarning(lcChatListModel).noquote()
            << slot << "chatId#" << chatId << "signal" << kUninitialized;
        return;
    }
    const QModelIndex changed = indexByChatId(chatId);
    if (changed.isValid()) {
        emit dataChanged(changed, changed, roles);
    }
}

void ChatListModel::onChatDataLoaded(qlonglong chatId) {
    // A chat listed when it was opened, before its data came, takes its place by its creation.
    const int position = initialized_ ? getChatInfoIndex(chatId) : -1;
    ChatRepository* chats = chatRepository();
    if (position >= 0 && chats && !chats_.at(position).creationTime.isValid()) {
        ChatMetaInformation updated = chats_.at(position);
        updated.creationTime = chats->getChatById(chatId)->getCreationDateTime();
        if (updated.creationTime.isValid()) {
            placeChat(position, updated);
        }
    }
    // Runs after a possible move: refreshRow looks the row up again, so the signal names the new
    // place.
    refreshRow(
        "onChatDataLoaded", chatId,
        {ChatTypeRole, ChatNameRole, ChatAvatarUrlRole, ChatUnreadMentionCountRole,
         ChatUnreadMessageCountRole, ChatMutedRole, ChatDraftPreviewRole, ChatActivitiesRole});
}

void ChatListModel::onChatNameChanged(qlonglong chatId) {
    refreshRow("onChatNameChanged", chatId, {ChatNameRole});
}

void ChatListModel::onChatAvatarUrlChanged(qlonglong chatId) {
    refreshRow("onChatAvatarUrlChanged", chatId, {ChatAvatarUrlRole});
}

void ChatListModel::onChatMutedChanged(qlonglong chatId) {
    refreshRow("onChatMutedChanged", chatId, {ChatMutedRole});
}

void ChatListModel::onChatUnreadMessageCountChanged(qlonglong chatId) {
    refreshRow("onChatUnreadMessageCountChanged", chatId,
               {ChatUnreadMentionCountRole, ChatUnreadMessageCountRole});
}

void ChatListModel::onChatDraftChanged(qlonglong chatId) {
    refreshRow("onChatDraftChanged", chatId, {ChatDraftPreviewRole});
}

void ChatListModel::onLastMessageInfoChanged(qlonglong chatId) {
    refreshRow("onLastMessageInfoChanged", chatId, {ChatLastMessageRole});
}

// ---- Insertions, removals and moves ------------------------------------------------------------

void ChatListModel::onNewChatResult(QSharedPointer<Chat> chat, CoreApi::NewChatResult result) {
    if (result == CoreApi::NewChatResult(0) && chat) {
        insertChat(chat->getId(), {chat->getId(), chat->getCreationDateTime(), QDateTime()});
    }
}

void ChatListModel::onSingleChatOpenResult(qlonglong chatId) {
    // Three ways lead here: the service's own signal, the ids left over from the full list and a
    // first message for an unlisted chat. A chat that is already listed needs nothing, so a
    // repeated call has no effect.
    if (rowByChatId(chatId) >= 0) {
        return;
    }
    ChatRepository* chats = chatRepository();
    if (!chats) {
        return;
    }
    const QSharedPointer<Chat> chat = chats->getChatById(chatId);
    if (chat) {
        // A new chat is still a ghost: its creation time comes with its data.
        chats->load(chat);
        insertChat(chat->getId(), {chat->getId(), chat->getCreationDateTime(), QDateTime()});
    }
}

void ChatListModel::onDeleteChatResult(QSharedPointer<Chat> chat,
                                       CoreApi::DeleteChatResult result) {
    if (result == CoreApi::DeleteChatResult(0) && chat) {
        // remove gives true if onChatClosedAndDeleted already took the row out. Calling removeChat
        // then would fail its check for a listed chat. If the chat was listed again in the
        // meantime, the row is removed after all.
        if (closedAndDeleted_.remove(chat->getId()) && getChatInfoIndex(chat->getId()) < 0) {
            return;
        }
        removeChat(chat->getId());
    }
}

// A chat its owner deleted is gone from the core already. The open chat's presenter tells the
// user and drops it everywhere; with no chat open nobody would, and the row would stay, empty.
void ChatListModel::onChatClosedAndDeleted(QSharedPointer<Chat> chat) {
    if (chat && initialized_ && getChatInfoIndex(chat->getId()) >= 0) {
        removeChat(chat->getId());
        closedAndDeleted_.insert(chat->getId());
    }
}

void ChatListModel::onLastMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message) {
    if (!initialized_) {
        if (message && message->dateTime().isValid()) {
            // operator[] adds an invalid time for a new id, which the first message replaces.
            // Later ones win only if newer: 10:05 and then 10:02 leaves 10:05.
            QDateTime& early = earlyLastMessages_[chatId];
            if (!early.isValid() || message->dateTime() > early) {
                early = message->dateTime();
            }
        }
        return;
    }
    if (getChatInfoIndex(chatId) < 0) {
        // A one-to-one chat another account opened is announced by its first message alone.
        if (initialized_ && message) {
            onSingleChatOpenResult(chatId);
        }
        return;
    }
    // moveChat reads just the last message time from this record, so the creation time can stay
    // empty. A null message makes the message time invalid, and the chat falls back to the place
    // its stored creation time gives it.
    moveChat(chatId, {chatId, QDateTime(), message ? message->dateTime() : QDateTime()});
}

// First position whose record doesn't come before info. With times 12:00, 11:00 and 9:00, a key of
// 10:00 gives 2; a key older than all of them gives chats_.size(). chats_ must be sorted when this
// is called.
int ChatListModel::lowerBound(const ChatMetaInformation& info) const {
    return int(std::lower_bound(chats_.cbegin(), chats_.cend(), info, ChatMetaInfoGreaterThan) -
               chats_.cbegin());
}

bool ChatListModel::insertChat(qint64 chatId, const ChatMetaInformation& info) {
    if (!initialized_) {
        qCWarning(lcChatListModel) << "insertChat"
                                   << "chatId#" << chatId << kUninitialized;
        return false;
    }
    // The core announces a chat it creates more than once, and opening a listed chat again
    // reports it as new: one row per chat.
    if (getChatInfoIndex(chatId) >= 0) {
        qCDebug(lcChatListModel) << "insertChat"
                                 << "chatId#" << chatId << "is already listed";
        return false;
    }
    // The position has to be known before beginInsertRows, and the row is added only between the
    // begin and end calls, which is how views and persistent indexes stay in step.
    const int position = lowerBound(info);
    beginInsertRows({}, mapToModelRow(position), mapToModelRow(position));
    chats_.insert(position, info);
    endInsertRows();
    return true;
}

bool ChatListModel::removeChat(qint64 chatId) {
    if (!initialized_) {
        qCWarning(lcChatListModel) << "removeChat"
                                   << "chatId#" << chatId << kUninitialized;
        return false;
    }
    const int position = getChatInfoIndex(chatId);
    if (position < 0) {
        NUVARO_DCHECK(false, "Chatid must be in model");
        qCWarning(lcChatListModel) << "removeChat"
                                   << "chatId#" << chatId << kLogicError;
        return false;
    }
    beginRemoveRows({}, mapToModelRow(position), mapToModelRow(position));
    chats_.removeAt(position);
    endRemoveRows();
    return true;
}

bool ChatListModel::moveChat(qint64 chatId, const ChatMetaInformation& info) {
    if (!initialized_) {
        qCWarning(lcChatListModel) << "moveChat" << kUninitialized;
        return false;
    }
    const int from = getChatInfoIndex(chatId);
    if (from < 0) {
        NUVARO_DCHECK(false, "Chat must be present in model");
        return false;
    }
    // Starts from the stored record so that the creation time survives; keyOf needs it if the new
    // message time is invalid.
    ChatMetaInformation updated = chats_.at(from);
    updated.lastMessageTime = info.lastMessageTime;
    // The same time again, such as a repeated signal for one message, leaves the order as it is
    // and sends nothing to views.
    if (updated.lastMessageTime == chats_.at(from).lastMessageTime) {
        return false;
    }
    placeChat(from, updated);
    return true;
}

// Gives the record at from its new times and moves its row to match. With times 50, 40, 30, 20,
// changing 50 to 25 makes lowerBound return 3, the position of 20 before the move; the record ends
// at position 2, giving 40, 30, 25, 20.
void ChatListModel::placeChat(int from, const ChatMetaInformation& updated) {
    const ChatMetaInformation stored = chats_.at(from);
    // Found with the stored record still in place: a position after it is one too far once it
    // leaves, which is what beginMoveRows expects as its destination.
    const int to = lowerBound(updated);
    qCDebug(lcChatListModel).noquote()
        << "moveChat"
        << "was:" << stored.chatId << QLocale().toString(keyOf(stored), QLocale::ShortFormat)
        << from << "become:" << updated.chatId
        << QLocale().toString(keyOf(updated), QLocale::ShortFormat) << to;
    // Stored only after the search: with the new time at its old place chats_ may be out of order,
    // and lowerBound would no longer be reliable.
    chats_[from] = updated;
    const int row = mapToModelRow(from);
    // beginMoveRows refuses a destination that is the row itself or the one after it, as neither
    // moves anything. In 50, 40, 30, changing 40 to 35 gives 2 for the record at 1, so no move is
    // signalled.
    if (beginMoveRows({}, row, row, {}, mapToModelRow(to))) {
        // Just one record is out of place, so sorting the span between its old and new place puts
        // it right and leaves the rest untouched. Changing 30 to 60 in 50, 40, 30 sorts positions
        // 0 to 2.
        const int first = std::min(from, to);
        // The destination equals chats_.size() when the record goes to the end, which is one past
        // the last valid position.
        const int last = std::min(std::max(from, to), chats_.size() - 1);
        std::stable_sort(chats_.begin() + first, chats_.begin() + last + 1,
                         ChatMetaInfoGreaterThan);
        endMoveRows();
    } else {
        // The order holds, yet the times changed; the empty role list tells views that any role
        // may have changed.
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {});
    }
}
