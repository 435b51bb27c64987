/*
 * Keeps a chat's messages as one list of rows, oldest first, with day separators and an unread
 * sign among them, and pages that list from the message repository in both directions. One fetch
 * runs at a time, guarded by the busy flag and the pending request id, and its answer goes through
 * insertMessages, which sorts the ids and finds their places. Messages the repository announces
 * take the same path, but wait until the first page has been handled. Rows hold ids and times;
 * texts and names are read from cached entries on demand, and an entry that is gone is requested
 * again.
 */
#include "models/chatmessagemodel.h"

#include <QLoggingCategory>
#include <QSize>
#include <algorithm>
#include <functional>

#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "entries/replymarkup.h"
#include "entries/servicemessageentry.h"
#include "registry.h"
#include "repositories/contactrepository.h"

Q_LOGGING_CATEGORY(lcMessagesModel, "app.messagesModel", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMessagesModelInserts, "app.messagesModel.inserts", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMessagesModelTrace, "app.messagesModel.trace", QtWarningMsg)

namespace {

constexpr char kNoRepository[] = "Message repository is not available!";
// The upper bound for data, which turns away greater numbers, and for getRowData, which counts up
// to it. ReplyType therefore has to stay the greatest role: one placed after it would reach
// neither.
constexpr int kLastRole = int(ChatMessageModel::Role::ReplyType);
// Marks the options of a pushed message; they are never sent.
constexpr int kPushedFlag = 1;

// Looked up at each use and null when none is registered, so callers test the result before using
// it.
IMessageRepository* repository() {
    return Registry::objectAs<IMessageRepository>();
}

const char* relativeName(CoreApi::RelativeMessageType type) {
    switch (type) {
        case CoreApi::RelativeMessageType::MessageId:
            return "MessageId";
        case CoreApi::RelativeMessageType::LastMessage:
            return "LastMessage";
        case CoreApi::RelativeMessageType::FirstUnreadMessage:
            return "FirstUnreadMessage";
        case CoreApi::RelativeMessageType::FistUnreadMentionMessage:
            return "FistUnreadMentionMessage";
    }
    return "::CoreApi::RelativeMessageType(<Invalid>)";
}

// QML makes a QDate a Date at midnight UTC, which west of UTC is the evening before on the
// user's calendar; the day's local start stays on its day both ways.
QVariant dayValue(QDate day) {
    return day.isValid() ? QVariant(day.startOfDay()) : QVariant(day);
}

// A marker carries its day in date, a message in dateTime; getEventDate chooses between the two,
// so a marker built without its day would break the comparison of days.
ChatEvent marker(QDate day, MessageEntry::Type type) {
    ChatEvent event;
    event.date = day;
    event.type = type;
    return event;
}

}  // namespace

QDebug operator<<(QDebug debug, const ChatEvent& event) {
    // Puts the stream's spacing back on return, so the nospace below does not leak into the rest
    // of the caller's log line.
    QDebugStateSaver saver(debug);
    if (event.isDate()) {
        debug.nospace() << "ChatEvent(Date " << event.date << ")";
    } else {
        debug.nospace() << "ChatEvent(Message " << event.messageId << ")";
    }
    return debug;
}

ChatMessageModel::ChatMessageModel(QObject* parent)
    : ExtendedListModel(parent), prefetchPortion_(fetchPortion() / 2 - 1) {
    setObjectName(QStringLiteral("ChatMessageModel"));
    makeConnections();
}

ChatMessageModel::~ChatMessageModel() = default;

void ChatMessageModel::makeConnections() {
    // Runs once, from the constructor. Both repositories have to be registered by then, since a
    // signal not connected here is not connected later either.
    IMessageRepository* messages = repository();
    if (!messages) {
        return;
    }
    connect(messages, &IMessageRepository::messageChanged, this,
            &ChatMessageModel::onMessageChanged);
    connect(messages, &IMessageRepository::messageAdded, this, &ChatMessageModel::onMessageAdded);
    connect(messages, &IMessageRepository::messagesRemoved, this,
            &ChatMessageModel::onMessagesRemoved);
    connect(messages, &IMessageRepository::historyUnlocked, this,
            &ChatMessageModel::onHistoryUnlocked);
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        connect(contacts, &ContactRepository::contactDataChanged, this,
                &ChatMessageModel::onContactDataChanged);
    }
}

// ---- Rows and roles ----------------------------------------------------------------------------

int ChatMessageModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : events_.size();
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const {
    static const QHash<int, QByteArray> names{
        {int(Role::Type), "type"},
        {int(Role::Identificator), "identificator"},
        {int(Role::SenderIdentificator), "senderIdentificator"},
        {int(Role::Date), "date"},
        {int(Role::DateTime), "dateTime"},
        {int(Role::Direction), "direction"},
        {int(Role::DeliveryStatus), "deliveryStatus"},
        {int(Role::CommentsReferenceUrl), "commentsReferenceUrl"},
        {int(Role::CommentsLoaded), "commentsLoaded"},
        {int(Role::CommentsCount), "commentsCount"},
        {int(Role::CommentatorsIds), "commentatorsIds"},
        {int(Role::Content), "content"},
        {int(Role::ReplyMarkup), "replyMarkup"},
        {int(Role::Edited), "edited"},
        {int(Role::Editable), "editable"},
        {int(Role::Forwarded), "forwarded"},
        {int(Role::Forwardable), "forwardable"},
        {int(Role::ImageSize), "imageSize"},
        {int(Role::ReplyMessageId), "replyMessageId"},
        {int(Role::ReplyText), "replyText"},
        {int(Role::ReplySenderName), "replySender"},
        {int(Role::ReplyType), "replyType"},
    };
    return names;
}

QVariant ChatMessageModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || chatId_ == 0) {
        return QVariant();
    }
    // The range is tested before the cast, so a number above ReplyType or below zero becomes
    // Invalid instead of an enumerator that the switches below do not know.
    const Role r = role >= 0 && role <= kLastRole ? Role(role) : Role::Invalid;
    if (r == Role::Invalid) {
        return QVariant();
    }
    return getData(index.row(), r);
}

QVariant ChatMessageModel::getData(int row, Role role) const {
    if (row < 0 || row >= events_.size()) {
        return QVariant();
    }
    const ChatEvent& event = events_.at(row);
    // Answered from the row, for a separator as for a message, so reading the id needs no
    // repository and never starts a reload.
    if (role == Role::Identificator) {
        return QVariant::fromValue(Int64(event.messageId));
    }
    IMessageRepository* messages = repository();
    if (!messages) {
        qCCritical(lcMessagesModel).noquote() << objectName() << "getData" << kNoRepository;
        return QVariant();
    }
    // A separator or unread sign has no entry behind it: it answers its type and its day, and
    // nothing for the other roles.
    if (!event.isMessage()) {
        if (role == Role::Type) return int(event.type);
        if (role == Role::Date) return dayValue(event.date);
        return QVariant();
    }
    return getMessageData(messages, row, role);
}

QVariant ChatMessageModel::getMessageData(IMessageRepository* messages, int row, Role role) const {
    const qint64 id = events_.at(row).messageId;
    const QSharedPointer<MessageEntry> entry = messages->findMessage(id);
    if (!entry) {
        // The cache dropped it: read it again, once, and announce the row when it is back.
        reload(messages, id);
        return QVariant();
    }
    switch (role) {
        case Role::Type:
            return int(entry->type());
        case Role::SenderIdentificator:
            return QVariant::fromValue(Int64(entry->contactId()));
        case Role::Date:
            return dayValue(entry->dateTime().date());
        case Role::DateTime:
            return entry->dateTime();
        case Role::Direction:
            return int(entry->direction());
        case Role::DeliveryStatus:
            return int(entry->deliveryStatus());
        case Role::CommentsReferenceUrl:
            return entry->commentsReferenceUrl();
        case Role::CommentsLoaded:
            // Comment data is kept by reference url, so messages with the same url share it. For a
            // url not fetched yet CommentsCount answers with a default-made CommentsInfo; this
            // role is what tells that case from a count that was really received.
            return commentsInfos_.contains(entry->commentsReferenceUrl());
        case Role::CommentsCount:
            return commentsInfos_.value(entry->commentsReferenceUrl()).commentsCount;
        case Role::CommentatorsIds: {
            const auto info = commentsInfos_.constFind(entry->commentsReferenceUrl());
            if (info == commentsInfos_.constEnd()) {
                return QVariant::fromValue(QVector<Int64>());
            }
            QVariantList ids;
            for (const qint64 commentator : info->commentatorsIds) {
                ids.append(QVariant::fromValue(Int64(commentator)));
            }
            return ids;
        }
        case Role::Content:
            return entry->getContent();
        case Role::ReplyMarkup: {
            const ReplyMarkup markup = entry->replyMarkup();
            return markup.toVariantMap();
        }
        case Role::Edited:
            return entry->edited();
        case Role::Editable:
            return entry->isEditable();
        case Role::Forwarded:
            return entry->forwarded();
        case Role::Forwardable:
            return entry->isForwardable();
        case Role::ImageSize:
            // The type test is what makes the static_cast valid. Other messages answer with an
            // invalid size, not an empty variant, so the view gets a size either way.
            if (entry->type() == MessageEntry::Image) {
                return static_cast<ImageMessageEntry*>(entry.data())->size();
            }
            return QSize(-1, -1);
        case Role::ReplyMessageId:
        case Role::ReplyText:
        case Role::ReplySenderName:
        case Role::ReplyType:
            return getReplyData(messages, *entry, role);
        default:
            return QVariant();
    }
}

QVariant ChatMessageModel::getReplyData(IMessageRepository* messages, const MessageEntry& entry,
                                        Role role) const {
    // The id role answers 0 where there is no quote to show, so a view reads a number for it in
    // each case; the text, name and type roles answer with an empty variant.
    const QVariant none = role == Role::ReplyMessageId ? QVariant(qlonglong(0)) : QVariant();
    const qint64 replyId = entry.replyMessageId();
    // Both 0 and -1 mean that the message quotes nothing. They have to be turned away before the
    // lookup, or the model would mark them as away and request them as messages.
    // onContactDataChanged makes the same test.
    if (replyId == 0 || replyId == -1) {
        return none;
    }
    const QSharedPointer<MessageEntry> replied = messages->findMessage(replyId);
    if (!replied) {
        // The cache dropped the quoted message while its reply stayed: the quote comes back
        // once it is read again.
        quotesAway_.insert(replyId);
        reload(messages, replyId);
        return none;
    }
    // A message read back after it went from the core belongs to no chat: no quote of it.
    if (replied->chatId() != entry.chatId()) {
        return none;
    }
    switch (role) {
        case Role::ReplyMessageId:
            return QVariant::fromValue(Int64(replyId));
        case Role::ReplyText:
            return replied->textForReply();
        case Role::ReplyType:
            return int(replied->type());
        case Role::ReplySenderName: {
            auto* contacts = Registry::objectAs<ContactRepository>();
            if (!contacts) {
                qCCritical(lcMessagesModel).noquote() << objectName() << "getReplyData"
                                                      << "Contact repository is not available!";
                return QVariant();
            }
            const QString name = contacts->getContactDisplayNameOrYou(replied->contactId());
            // A null name means the quoted sender is not known yet. The wait is registered under
            // the id of the reply, not of the quoted message, because it is the reply's row that
            // has to be announced once the name is there.
            if (name.isNull()) {
                messages->addWaitForContactLoaded(replied->contactId(), entry.id());
            }
            return name;
        }
        default:
            return none;
    }
}

// Goes through getData for each role number up to kLastRole, so a message whose entry has left the
// cache is requested again from here just as from a view. A row out of range gives an empty map,
// which is how getMessageData(Int64) answers for a message without a row: getMessageIdRow gives it
// -1.
QVariantMap ChatMessageModel::getRowData(int row) const {
    QVariantMap map;
    if (row < 0 || row >= events_.size()) {
        return map;
    }
    const QHash<int, QByteArray> names = roleNames();
    for (int role = 0; role <= kLastRole; ++role) {
        map.insert(QString::fromLatin1(names.value(role)), getData(row, Role(role)));
    }
    return map;
}

QModelIndex ChatMessageModel::lastMessageIndex() const {
    return events_.isEmpty() ? QModelIndex() : index(events_.size() - 1, 0);
}

QDateTime ChatMessageModel::getDate(int index) const {
    // getData hands out the day as its local start, so the result is a day's midnight rather than
    // the message's time; a row out of range gives an invalid date and time.
    return getData(index, Role::Date).toDateTime();
}

QVariantMap ChatMessageModel::getMessageData(Int64 messageId) const {
    return getRowData(getMessageIdRow(messageId));
}

QString ChatMessageModel::getMessageReplyText(Int64 messageId) const {
    IMessageRepository* messages = repository();
    if (!messages) {
        qCCritical(lcMessagesModel).noquote()
            << objectName() << "getMessageReplyText" << kNoRepository;
        return QString();
    }
    const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId);
    return entry ? entry->textForReply() : QString();
}

Int64 ChatMessageModel::getLastEditableMessage() const {
    IMessageRepository* messages = repository();
    if (!messages) {
        qCCritical(lcMessagesModel).noquote()
            << objectName() << "getLastEditableMessage" << kNoRepository;
        return Int64(0);
    }
    // Goes from the newest row up and stops before row 0, which holds the day separator that opens
    // the list. A message whose entry is not cached is passed over without being requested, so the
    // answer can be an older one.
    for (int row = events_.size() - 1; row >= 1; --row) {
        const ChatEvent& event = events_.at(row);
        if (!event.isMessage()) continue;
        const QSharedPointer<MessageEntry> entry = messages->findMessage(event.messageId);
        if (entry && entry->isEditable()) {
            return Int64(event.messageId);
        }
    }
    return Int64(0);
}

void ChatMessageModel::clear() {
    if (events_.isEmpty()) {
        return;
    }
    // Takes the rows out as a range, not as a model reset, and leaves rowsGeneration_ as it was: a
    // message requested earlier for placing is still accepted afterwards, unlike after resetRows.
    beginRemoveRows(QModelIndex(), 0, events_.size() - 1);
    events_.clear();
    endRemoveRows();
    emit countChanged(count());
}

// ---- Row lookups -------------------------------------------------------------------------------

qint64 ChatMessageModel::getNewestMessageId() const {
    const int row = lastMessageRow();
    return row < 0 ? 0 : events_.at(row).messageId;
}

qint64 ChatMessageModel::getOldestMessageId() const {
    const int row = firstMessageRow();
    return row < 0 ? 0 : events_.at(row).messageId;
}

int ChatMessageModel::firstMessageRow() const {
    for (int row = 0; row < events_.size(); ++row) {
        if (events_.at(row).isMessage()) return row;
    }
    return -1;
}

int ChatMessageModel::lastMessageRow() const {
    for (int row = events_.size() - 1; row >= 0; --row) {
        if (events_.at(row).isMessage()) return row;
    }
    return -1;
}

// Searches the rows from the top, so its cost grows with the list. -1 is the answer for 0 and for
// a message without a row, and callers use it as the test whether a message is already shown.
int ChatMessageModel::getMessageIdRow(qint64 id) const {
    if (id == 0) {
        return -1;
    }
    for (int row = 0; row < events_.size(); ++row) {
        if (events_.at(row).messageId == id && events_.at(row).isMessage()) return row;
    }
    return -1;
}

QModelIndex ChatMessageModel::messageIndex(qint64 id) const {
    const int row = getMessageIdRow(id);
    return row < 0 ? QModelIndex() : index(row, 0);
}

QDateTime ChatMessageModel::getMessageDateTime(qint64 id) const {
    IMessageRepository* messages = repository();
    const QSharedPointer<MessageEntry> entry = messages ? messages->findMessage(id) : nullptr;
    return entry ? entry->dateTime() : QDateTime();
}

// The row has to exist; the range is not tested here. The day comes from the time stored in the
// row, so it stays known after the entry has left the cache.
QDate ChatMessageModel::getEventDate(int row) const {
    const ChatEvent& event = events_.at(row);
    return event.isMessage() ? event.dateTime.date() : event.date;
}

// The order of the rows: by time, and by id where times are equal, so of two messages stamped
// 10:00:00 with ids 7 and 9 the first is 7. The pair is built in the same way as the keys in
// insertMessages, which lets the two be compared directly.
ChatMessageModel::Key ChatMessageModel::keyOf(int row) const {
    return {events_.at(row).dateTime, events_.at(row).messageId};
}

// A message whose entry is not cached counts as not being sent, so it is placed by its time like
// the others.
bool ChatMessageModel::isBeingSent(qint64 id) const {
    IMessageRepository* messages = repository();
    const QSharedPointer<MessageEntry> entry = messages ? messages->findMessage(id) : nullptr;
    return entry && entry->direction() == MessageEntry::Outgoing &&
           entry->deliveryStatus() == MessageEntry::StatusUploading;
}

// Gives the smallest id among the own messages still uploading, from the end of the rows and from
// ids, or 0 when there is none. With rows ending in incoming 40, own 51 and own 52, both
// uploading, and ids holding 53, the walk takes 52, then 51, and stops at 40; 53 is not smaller,
// so the answer is 51.
qint64 ChatMessageModel::oldestBeingSent(const QList<qint64>& ids) const {
    qint64 oldest = 0;
    const auto consider = [this, &oldest](qint64 id) {
        if (id != 0 && (oldest == 0 || id < oldest) && isBeingSent(id)) oldest = id;
    };
    // They stay last: only the rows after the last one of another sender can be among them.
    IMessageRepository* messages = repository();
    for (int row = events_.size() - 1; row >= 0 && messages; --row) {
        if (!events_.at(row).isMessage()) continue;
        const QSharedPointer<MessageEntry> entry = messages->findMessage(events_.at(row).messageId);
        if (!entry || entry->direction() != MessageEntry::Outgoing) break;
        consider(events_.at(row).messageId);
    }
    // These may have no row yet, so the walk above cannot have met them; one that does have a row
    // is merely considered twice.
    for (const qint64 id : ids) consider(id);
    return oldest;
}

// Tells whether a message belongs to the block at the end of the list. With 51 the oldest still
// uploading, own message 52 belongs there even if it has already been sent, while own message 50,
// once sent, and an incoming 60 are placed by time. An oldestSending of 0 means there is no such
// block.
bool ChatMessageModel::goesLast(qint64 id, qint64 oldestSending) const {
    if (oldestSending == 0) {
        return false;
    }
    if (isBeingSent(id)) {
        return true;
    }
    // Local ids follow the order own messages were made in; a later one the service took first
    // (a text behind files still uploading) keeps its turn.
    IMessageRepository* messages = repository();
    const QSharedPointer<MessageEntry> entry = messages ? messages->findMessage(id) : nullptr;
    return id > oldestSending && entry && entry->direction() == MessageEntry::Outgoing;
}

ChatEvent ChatMessageModel::messageEvent(qint64 id) const {
    ChatEvent event;
    event.messageId = id;
    // The time is copied into the row, so later comparisons do not depend on the cache. It is null
    // when the entry is missing, which is why insertMessages holds such ids back, and
    // onMessageChanged renews it when the entry's time changes.
    event.dateTime = getMessageDateTime(id);
    return event;
}

// ---- Insertion ---------------------------------------------------------------------------------

ChatMessageModel::Events ChatMessageModel::processIdsToEvents(const QList<qint64>& ids,
                                                              QDate previousDay) const {
    // previousDay is the day of the message the page will follow, or null when the page opens the
    // list. The ids have to come oldest first, since a separator is added wherever the day differs
    // from the one before: days 3, 3, 4 after a null day give Date 3, two messages, Date 4, one
    // message.
    Events events;
    events.reserve(ids.size() + 1);
    // A page that starts the list starts with its own separator, even for a day not known.
    bool first = previousDay.isNull();
    qCDebug(lcMessagesModelInserts) << "prepend messages from previous days";
    for (const qint64 id : ids) {
        const ChatEvent message = messageEvent(id);
        const QDate day = message.dateTime.date();
        qCDebug(lcMessagesModelInserts) << "the new event date is" << day;
        if (first || day != previousDay) {
            qCDebug(lcMessagesModelInserts)
                << "the new event date is different from the previous" << previousDay;
            qCDebug(lcMessagesModelInserts) << "append Date event" << day;
            events.append(marker(day, MessageEntry::Date));
            previousDay = day;
            first = false;
        }
        // During the first fetch centerOnMessageId_ holds the reference message of the answer, set
        // by processMessageFetchResult before the insertion. The sign goes after the day's
        // separator, directly above that message.
        if (unreadSignMode_ && id == centerOnMessageId_) {
            qCDebug(lcMessagesModelInserts) << "append unread messages sign" << day;
            events.append(marker(day, MessageEntry::UnreadSign));
        }
        qCDebug(lcMessagesModelInserts) << "append message" << id;
        events.append(message);
    }
    return events;
}

void ChatMessageModel::insertFetchInitial(const QList<qint64>& ids) {
    if (!events_.isEmpty()) {
        qCCritical(lcMessagesModelInserts) << "The model must be empty for the initial fetch";
        return;
    }
    const Events events = processIdsToEvents(ids, QDate());
    if (events.isEmpty()) {
        return;
    }
    beginInsertRows(QModelIndex(), 0, events.size() - 1);
    events_ = events;
    endInsertRows();
}

void ChatMessageModel::insertFetchNext(const QList<qint64>& ids) {
    const int last = lastMessageRow();
    if (last < 0) {
        qCCritical(lcMessagesModelInserts) << "The model must have something to proceed fetch next";
        return;
    }
    // The page continues the last message's day, so no second separator is made for it: after a
    // row of day 4, messages of days 4 and 5 become message, Date 5, message.
    const Events events = processIdsToEvents(ids, getEventDate(last));
    if (events.isEmpty()) {
        return;
    }
    beginInsertRows(QModelIndex(), events_.size(), events_.size() + events.size() - 1);
    events_.append(events);
    endInsertRows();
}

// Puts a page of older messages above the rows. The list has to open with a separator, because the
// page's messages of that same day go beneath it. If the list opens with Date 5 and the page has
// days 3, 4, 5, 5, the last two become rows 1 and 2, and Date 3, message, Date 4, message then go
// on top.
void ChatMessageModel::insertFetchPrevious(const QList<qint64>& ids) {
    if (events_.isEmpty() || !events_.first().isDate()) {
        qCCritical(lcMessagesModelInserts)
            << "The model must have something to proceed fetch previous";
        return;
    }
    const QDate firstDay = events_.first().date;
    // The page splits into the ids of older days and the ids of the list's first day.
    int split = ids.size();
    // Counting back from the end finds the whole group in one go, as the page is sorted and its
    // newest messages are the ones that can share the first day.
    while (split > 0 && getMessageDateTime(ids.at(split - 1)).date() == firstDay) {
        --split;
    }
    const QList<qint64> older = ids.mid(0, split);
    const QList<qint64> sameDay = ids.mid(split);
    // Done before the older days go in, while the day's separator is still row 0. After them it
    // would sit further down, and row 1 would lie within an older day.
    if (!sameDay.isEmpty()) {
        qCDebug(lcMessagesModelInserts) << "insert messages for the first (old) day";
        if (lcMessagesModelInserts().isDebugEnabled()) {
            dumpIdsDates(older);
        }
        beginInsertRows(QModelIndex(), 1, sameDay.size());
        Events events;
        events.reserve(events_.size() + sameDay.size());
        // The separator moves over to the new list first, so events_ is left with the rows below
        // it and can be appended whole after the page's messages.
        events.append(events_.takeFirst());
        for (const qint64 id : sameDay) {
            events.append(messageEvent(id));
        }
        events.append(events_);
        events_.swap(events);
        endInsertRows();
    }
    if (!older.isEmpty()) {
        // The null day makes these rows open with a separator of their own. The one already in the
        // list stays right after them, since all of these messages are of earlier days.
        const Events events = processIdsToEvents(older, QDate());
        beginInsertRows(QModelIndex(), 0, events.size() - 1);
        events_ = events + events_;
        endInsertRows();
    }
}

// Places one message among rows that may lie on both sides of it. It looks for the nearest message
// that comes before it and the nearest after that one, then compares days to decide whether the
// message joins a day already shown or brings its own separator. The id must have no row yet, as
// insertMessages and onMessageChanged both see to.
void ChatMessageModel::insertAtPlace(qint64 id, qint64 oldestSending) {
    const ChatEvent message = messageEvent(id);
    const Key key{message.dateTime, id};
    const QDate day = message.dateTime.date();
    int previous = -1;
    const bool sentLast = goesLast(id, oldestSending);
    if (sentLast) {
        // After every row: it takes the server's time, later than theirs, once it is sent.
        previous = lastMessageRow();
    } else {
        // The search goes up from the end, so a new message, whose place is usually near the
        // bottom, is settled after a few steps. If no row qualifies, previous stays -1 and the
        // message goes to the top.
        for (int row = events_.size() - 1; row >= 0; --row) {
            // Not between the own messages still being sent, which stay last.
            if (events_.at(row).isMessage() && keyOf(row) < key &&
                !goesLast(events_.at(row).messageId, oldestSending)) {
                previous = row;
                break;
            }
        }
    }
    int next = -1;
    for (int row = previous + 1; row < events_.size(); ++row) {
        if (events_.at(row).isMessage()) {
            next = row;
            break;
        }
    }
    int at = previous + 1;
    Events events{message};
    // An own message being sent may carry a local day earlier than the last row's. With day 4 on
    // this device and day 5 in the last row it stays under day 5, where a Date 4 below Date 5
    // would break the order of the days.
    if (previous >= 0 &&
        (getEventDate(previous) == day || (sentLast && day < getEventDate(previous)))) {
        // Inside a day: right after the older neighbour.
    } else if (next >= 0 && getEventDate(next) == day) {
        // The day's new first message: right under its separator.
        at = next;
        while (at > 0 && !events_.at(at - 1).isDate()) --at;
    } else {
        // Neither neighbour shares the day, so it gets its own separator. The place is directly
        // after the older message and thus above the next day's separator: day 4 coming between
        // messages of days 3 and 5 lands just before Date 5.
        events.prepend(marker(day, MessageEntry::Date));
    }
    qCDebug(lcMessagesModelInserts) << "insert message" << id << "at" << at;
    beginInsertRows(QModelIndex(), at, at + events.size() - 1);
    // The rows go in one after another at rising positions, so a separator ends up above its
    // message; the range announced to the view already counts both.
    for (int i = 0; i < events.size(); ++i) {
        events_.insert(at + i, events.at(i));
    }
    endInsertRows();
}

// The common way in for fetched pages, pushed messages and messages read back. It drops ids
// already shown, sets aside those without an entry, sorts the rest and splits off own messages
// still being sent, then adds the others as one block at either end or one by one. The result is
// true whether or not a row was added.
bool ChatMessageModel::insertMessages(const QList<qint64>& ids, const FetchOptions& options) {
    qCDebug(lcMessagesModelInserts).nospace()
        << "insertMessages (referenceId:" << options.messageId << ", flags:" << options.flags
        << ", insertion ids:" << ids << ")";
    // Rows already shown are not shown twice; the rest sorts as the rows do.
    QList<qint64> fresh;
    fresh.reserve(ids.size());
    IMessageRepository* messages = repository();
    for (const qint64 id : ids) {
        if (id == 0 || fresh.contains(id) || getMessageIdRow(id) >= 0) continue;
        // Without its entry a message has no time and would sort above every row: many
        // messages built since its page or its announcement (a burst of missed ones) pushed it
        // out of the cache. It is read again and placed once it is back.
        if (messages && !messages->findMessage(id)) {
            if (!placingAway_.contains(id)) {
                // Remembers the current generation of rows, so onMessageBackToPlace can drop an
                // answer that comes after a reset. The id is noted before the request goes out,
                // which also keeps a second request for it from starting while the first is open.
                placingAway_.insert(id, rowsGeneration_);
                messages->requestMessage(id, Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                                                 this, &ChatMessageModel::onMessageBackToPlace));
            }
            continue;
        }
        fresh.append(id);
    }
    QVector<Key> keys;
    keys.reserve(fresh.size());
    for (const qint64 id : qAsConst(fresh)) keys.append({getMessageDateTime(id), id});
    std::sort(keys.begin(), keys.end());
    // Own messages still being sent go last, as in the core's pages: their time is still the
    // local one, which can be earlier than the server's time of one sent just before them.
    const qint64 oldestSending = oldestBeingSent(fresh);
    // The stable partition keeps the sorted order of the messages in front; the iterator it
    // returns marks where those still being sent begin.
    const auto sent = std::stable_partition(
        keys.begin(), keys.end(),
        [this, oldestSending](const Key& key) { return !goesLast(key.second, oldestSending); });
    // Among themselves in the order they were made in.
    std::sort(sent, keys.end(), [](const Key& a, const Key& b) { return a.second < b.second; });
    fresh.clear();
    QList<qint64> sending;
    for (auto key = keys.cbegin(); key != keys.cend(); ++key) {
        (key < sent ? fresh : sending).append(key->second);
    }
    // Erased only after the loop above has used sent as its border. From here keys matches fresh
    // one to one, so its first and last elements are the bounds of what is placed by time.
    keys.erase(sent, keys.end());

    if (lcMessagesModelInserts().isDebugEnabled() && !keys.isEmpty()) {
        qCDebug(lcMessagesModelInserts) << "First new message date/time is" << keys.first().first;
        qCDebug(lcMessagesModelInserts)
            << "Lookup for the proper message event position. ReferenceId is" << options.messageId;
        qCDebug(lcMessagesModelInserts)
            << "There are already" << events_.size() << "events in the model:" << events_;
        logInsertion("before insert");
    }

    const bool initial = events_.isEmpty();
    if (initial) {
        insertFetchInitial(fresh + sending);
    } else if (options.messageId == 0) {
        qCCritical(lcMessagesModelInserts) << "Internal error: the model events list is empty "
                                              "and fetch request reference messageId is not set";
        return true;
    } else if (!fresh.isEmpty()) {
        const int first = firstMessageRow();
        const int last = lastMessageRow();
        // A block wholly on one side of the rows is added in one step. With rows from 10:00 to
        // 11:00, messages from 9:00 to 9:30 go in front and those from 11:05 on go behind, while a
        // block from 10:30 to 11:30 overlaps and is placed message by message.
        if (first >= 0 && keys.last() < keyOf(first)) {
            insertFetchPrevious(fresh);
        } else if (last >= 0 && !goesLast(events_.at(last).messageId, oldestSending) &&
                   keyOf(last) < keys.first()) {
            // (With own messages being sent at the end, each goes to its place before them.)
            insertFetchNext(fresh);
        } else {
            // Overlaps the rows: each message goes to its own place.
            for (const qint64 id : qAsConst(fresh)) insertAtPlace(id, oldestSending);
        }
    }
    if (!initial && options.messageId != 0) {
        // After the rows, whatever their local times say; a first page holds them already.
        for (const qint64 id : qAsConst(sending)) insertAtPlace(id, oldestSending);
    }
    logInsertion("after insert");
    emit countChanged(count());

    // Runs after the insertion, because the view can be centred only on a message that has a row.
    // If it has none yet, the id is kept and a later insertion tries again.
    if (centerOnMessageId_ != 0) {
        if (getMessageIdRow(centerOnMessageId_) >= 0) {
            const qint64 id = centerOnMessageId_;
            // Cleared before the signal, so a slot that leads back into this model does not find
            // the same request still open.
            centerOnMessageId_ = 0;
            emit centerViewOnMessage(Int64(id));
        } else {
            qCDebug(lcMessagesModel) << "Message to centerOn is not loaded yet";
        }
    }
    return true;
}

void ChatMessageModel::logInsertion(const char* stage) const {
    if (!lcMessagesModelInserts().isDebugEnabled()) {
        return;
    }
    qCDebug(lcMessagesModelInserts) << stage;
    for (int row = 0; row < events_.size(); ++row) {
        qCDebug(lcMessagesModelInserts) << "Event" << row << ":" << events_.at(row);
    }
}

// ---- Removal -----------------------------------------------------------------------------------

void ChatMessageModel::onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds) {
    const bool accept = chatId == chatId_;
    qCDebug(lcMessagesModelTrace).nospace()
        << "onMessagesRemoved (chatId: " << chatId << ", messageIds: " << messageIds
        << ", accept: " << accept << ")";
    if (accept) {
        deleteMessages(messageIds);
    }
}

// Removes the messages and the separators left without any. The rows are collected first and
// removed afterwards. With Date 3, message 7, Date 4, message 8, removing 7 marks row 1; Date 3 is
// then the last kept row when Date 4 is met, so row 0 is marked too and Date 4 becomes the first
// row.
void ChatMessageModel::deleteMessages(const QList<qint64>& ids) {
    QList<int> doomed;
    int lastKept = -1;
    for (int row = 0; row < events_.size(); ++row) {
        const ChatEvent& event = events_.at(row);
        if (event.messageId != 0 && ids.contains(event.messageId)) {
            doomed.prepend(row);
            continue;
        }
        // A separator followed by another separator is left without messages.
        if (lastKept >= 0 && events_.at(lastKept).isDate() && event.isDate()) {
            doomed.prepend(lastKept);
        }
        lastKept = row;
    }
    if (doomed.isEmpty()) {
        return;
    }
    // Removal has to go from the bottom up, so the row numbers still waiting stay valid. The list
    // is not in that order by itself: in the example above it holds 0 before 1, since the
    // separator is found after the message beneath it.
    std::sort(doomed.begin(), doomed.end(), std::greater<int>());
    for (const int row : qAsConst(doomed)) removeRow(row);
    // The loop finds an empty separator by the one following it, so the last one needs its own
    // test: removing the sole message of the last day leaves that day's separator at the end.
    if (!events_.isEmpty() && events_.last().isDate()) {
        removeRow(events_.size() - 1);
    }
    emit countChanged(count());
}

void ChatMessageModel::removeRow(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    events_.removeAt(row);
    endRemoveRows();
}

// ---- Changes of entries ------------------------------------------------------------------------

void ChatMessageModel::onMessageChanged(qlonglong messageId) {
    const int row = getMessageIdRow(messageId);
    const QDateTime dateTime = getMessageDateTime(messageId);
    // The row still holds the time it was placed with, which is what shows that the entry's time
    // has moved. An invalid time, as for an entry that is not cached, leaves the row's own time in
    // place.
    if (row >= 0 && dateTime.isValid() && dateTime != events_.at(row).dateTime) {
        // An own message takes the service's time once sent; after midnight that is another day.
        const QDate day = events_.at(row).dateTime.date();
        events_[row].dateTime = dateTime;
        if (dateTime.date() != day) {
            // Out and in again, so that both days come right: the old separator goes if this was
            // its last message, and the new day gets one if it has none. A message made at
            // 23:59:58 on day 4 and stamped 00:00:01 on day 5 moves from under Date 4 to under
            // Date 5.
            deleteMessages({messageId});
            insertAtPlace(messageId, oldestBeingSent({messageId}));
            // deleteMessages has already announced the count without this message; this corrects
            // it after the message is back.
            emit countChanged(count());
        }
    }
    // Looked up again, as the message may have moved just above. The empty role list tells the
    // view that any of the row's values may have changed.
    const QModelIndex changed = messageIndex(messageId);
    if (changed.isValid()) {
        emit dataChanged(changed, changed, {});
    }
    IMessageRepository* messages = repository();
    if (!messages) {
        qCCritical(lcMessagesModel).noquote()
            << objectName() << "onMessageChanged" << kNoRepository;
        return;
    }
    announceQuotesOf(messageId,
                     {int(Role::ReplyText), int(Role::ReplySenderName), int(Role::ReplyType)});
}

// Goes through all rows, since one message can be quoted by several. The quoted message itself
// needs no row. A reply whose own entry is not cached is skipped; it is requested again when a
// view reads its row.
void ChatMessageModel::announceQuotesOf(qint64 messageId, const QVector<int>& replyRoles) {
    IMessageRepository* messages = repository();
    if (!messages) {
        return;
    }
    for (int row = 0; row < events_.size(); ++row) {
        if (!events_.at(row).isMessage()) continue;
        const QSharedPointer<MessageEntry> entry = messages->findMessage(events_.at(row).messageId);
        if (entry && entry->replyMessageId() == messageId) {
            const QModelIndex at = index(row, 0);
            emit dataChanged(at, at, replyRoles);
        }
    }
}

// A renamed contact: the rows that write its name into their own texts, the service notices
// and the quotes of its messages, are announced again. Senders and shared contacts follow
// their contact by themselves.
void ChatMessageModel::onContactDataChanged(QSharedPointer<Contact> contact) {
    IMessageRepository* messages = repository();
    if (!contact || !messages) {
        return;
    }
    const qint64 contactId = contact->getId();
    const QVector<int> replyRoles{int(Role::ReplySenderName)};
    for (int row = 0; row < events_.size(); ++row) {
        if (!events_.at(row).isMessage()) continue;
        const QSharedPointer<MessageEntry> entry = messages->findMessage(events_.at(row).messageId);
        if (!entry) continue;
        const QModelIndex at = index(row, 0);
        if (entry->type() == MessageEntry::Service) {
            const auto* service = static_cast<const ServiceMessageEntry*>(entry.data());
            if (service->contactId() == contactId || service->secondContactId() == contactId) {
                // A notice can write the name anywhere in its content, so the whole row is
                // announced, and the quote test below would add nothing to that.
                emit dataChanged(at, at, {});
                continue;
            }
        }
        const qint64 replyId = entry->replyMessageId();
        if (replyId == 0 || replyId == -1) continue;
        const QSharedPointer<MessageEntry> replied = messages->findMessage(replyId);
        if (replied && replied->contactId() == contactId) {
            emit dataChanged(at, at, replyRoles);
        }
    }
}

// Const because it is reached from data while a view is reading; the cast is needed as the answer
// goes to a slot that changes the model. A view asks for many roles of one row, and without
// reloading_ each of them would start its own request for the same entry.
void ChatMessageModel::reload(IMessageRepository* messages, qint64 id) const {
    if (reloading_.contains(id)) {
        return;
    }
    reloading_.insert(id);
    auto* self = const_cast<ChatMessageModel*>(this);
    messages->requestMessage(id, Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                                     self, &ChatMessageModel::onMessageReloaded));
}

void ChatMessageModel::onMessageBackToPlace(qint64 messageId,
                                            const QSharedPointer<MessageEntry>& entry) {
    const auto away = placingAway_.find(messageId);
    if (away == placingAway_.end()) {
        return;
    }
    // The rows may have been reset while the entry was being read. If it was requested in
    // generation 3 and showLastMessage has since moved on to 4, the message was meant for rows
    // that are gone and is dropped.
    const bool current = away.value() == rowsGeneration_;
    // Taken out before the insertion below, so insertMessages could request the entry again if it
    // has left the cache once more.
    placingAway_.erase(away);
    if (!entry || !current || getMessageIdRow(messageId) >= 0) {
        return;
    }
    FetchOptions options;
    // insertMessages refuses a reference of 0 while there are rows, so the newest one is given. It
    // does not decide the place, which follows from the message's own time.
    options.messageId = getNewestMessageId();
    options.flags = kPushedFlag;
    insertMessages({messageId}, options);
}

void ChatMessageModel::onMessageReloaded(qint64 messageId, const QSharedPointer<MessageEntry>&) {
    reloading_.remove(messageId);
    const QModelIndex changed = messageIndex(messageId);
    if (changed.isValid()) {
        emit dataChanged(changed, changed, {});
    }
    // A quote that showed nothing while its message was away shows it now, with its id.
    if (quotesAway_.remove(messageId)) {
        announceQuotesOf(messageId, {int(Role::ReplyMessageId), int(Role::ReplyText),
                                     int(Role::ReplySenderName), int(Role::ReplyType)});
    }
}

void ChatMessageModel::updateMessageCommentsInfo(Int64 messageId) {
    qCDebug(lcMessagesModel) << Q_FUNC_INFO << this << messageId.value();
    IMessageRepository* messages = repository();
    if (!messages) {
        qCCritical(lcMessagesModel).noquote()
            << objectName() << "updateMessageCommentsInfo" << kNoRepository;
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId);
    if (!entry) {
        return;
    }
    const QString url = entry->commentsReferenceUrl();
    // The pair of url and message stays noted after the answer, so a message asks for its comments
    // once. Another message with the same url still makes its own request, and an answer then
    // announces the rows of both.
    if (url.isEmpty() || commentsMessageIds_.contains(url, messageId)) {
        return;
    }
    commentsMessageIds_.insert(url, messageId);
    messages->requestCommentsInfo(url, Delegate<const QString&, const CommentsInfo&>(
                                           this, &ChatMessageModel::onCommentsInfoReceived));
}

void ChatMessageModel::onCommentsInfoReceived(const QString& referenceUrl,
                                              const CommentsInfo& commentsInfo) {
    qCDebug(lcMessagesModel) << Q_FUNC_INFO << this << referenceUrl << commentsInfo.commentsCount;
    // Stored before the rows are announced, because the view reads the new values back from here.
    commentsInfos_.insert(referenceUrl, commentsInfo);
    const QVector<int> roles{int(Role::CommentsLoaded), int(Role::CommentsCount),
                             int(Role::CommentatorsIds)};
    for (const qint64 id : commentsMessageIds_.values(referenceUrl)) {
        const QModelIndex at = messageIndex(id);
        if (at.isValid()) {
            emit dataChanged(at, at, roles);
        }
    }
}

void ChatMessageModel::updateMessage(Int64 messageId) {
    qCDebug(lcMessagesModel) << Q_FUNC_INFO << this << messageId.value();
    IMessageRepository* messages = repository();
    if (!messages) {
        qCCritical(lcMessagesModel).noquote() << objectName() << "updateMessage" << kNoRepository;
        return;
    }
    messages->requestUpdateMessage(messageId);
}

void ChatMessageModel::dumpEvents() const {
    for (int row = 0; row < events_.size(); ++row) {
        const ChatEvent& event = events_.at(row);
        if (event.isDate()) {
            qCDebug(lcMessagesModel) << "Event" << row << ":" << event << event.date;
        } else {
            qCDebug(lcMessagesModel)
                << "Event" << row << ":" << event << getMessageDateTime(event.messageId);
        }
    }
}

void ChatMessageModel::dumpIdsDates(QList<qint64> ids) const {
    for (const qint64 id : qAsConst(ids)) {
        const QDateTime dateTime = getMessageDateTime(id);
        if (dateTime.isNull()) {
            qCDebug(lcMessagesModel).nospace() << "Message id:" << id << ", date: not found";
        } else {
            qCDebug(lcMessagesModel).nospace() << "Message id:" << id << ", date: " << dateTime;
        }
    }
}

// ---- Paging ------------------------------------------------------------------------------------

void ChatMessageModel::setChatId(Int64 id) {
    if (id == 0) {
        return;
    }
    // Has to be set before the fetch, which does not start while the chat id is 0.
    chatId_ = id;
    fetchFirstPage();
    emit chatIdChanged(id);
}

// Starts reading from the first unread message. The flags have to be set before fetchPrevious,
// which tests morePrevious_ and takes its reference from unreadSignMode_. Both directions are
// provisional: the answer to this first page replaces them.
void ChatMessageModel::fetchFirstPage() {
    setInitialFetchCompleted(false);
    centerOnMessageId_ = 0;
    morePrevious_ = true;
    moreNext_ = false;
    unreadSignMode_ = true;
    fetchPrevious();
}

void ChatMessageModel::onHistoryUnlocked() {
    if (chatId_ == 0) {
        return;
    }
    // A page still on its way was cut before the keys came: its answer is dropped.
    pendingRequestId_ = 0;
    fetchPreviousIfNextEmpty_ = false;
    // With busy still set, the new fetch below would return at once. The rows go as well, since
    // the initial insertion refuses a list that is not empty.
    setBusy(false);
    clear();
    fetchFirstPage();
}

void ChatMessageModel::setPrefetchPortion(int portion) {
    if (portion == prefetchPortion_) {
        return;
    }
    prefetchPortion_ = portion;
    emit prefetchPortionChanged();
}

void ChatMessageModel::setBusy(bool busy) {
    if (busy == busy_) {
        return;
    }
    busy_ = busy;
    emit busyChanged();
}

void ChatMessageModel::setInitialFetchCompleted(bool completed) {
    initialFetchCompleted_ = completed;
    // Emptied when a first page starts and when it is done, so the caller has to append the
    // waiting messages before it reports completion.
    pushedWhileLoading_.clear();
    if (completed) {
        unreadSignMode_ = false;
    }
}

bool ChatMessageModel::canFetchPrevious() const {
    if (fetchPortion() == 0) {
        qCDebug(lcMessagesModel) << "canFetchPrevious"
                                 << "fetch is prevented by portion == 0";
        return false;
    }
    return chatId_ != 0 && morePrevious_;
}

bool ChatMessageModel::canFetchNext() const {
    if (fetchPortion() == 0) {
        qCDebug(lcMessagesModel) << "canFetchNext"
                                 << "fetch is prevented by portion == 0";
        return false;
    }
    // Unlike fetchPrevious, a fetch of newer messages needs a row to start from: the newest
    // message is its reference, so an empty list cannot ask for more.
    return !events_.isEmpty() && chatId_ != 0 && moreNext_;
}

void ChatMessageModel::fetch(const FetchOptions& options) {
    // A call during a running fetch is dropped, not queued; the view or the caller has to ask
    // again.
    if (busy_) {
        return;
    }
    setBusy(true);
    qCDebug(lcMessagesModelTrace).nospace()
        << "fetch(relativeMessage = " << relativeName(options.relativeMessage)
        << ", referenceMessageId = " << options.messageId << ", offset = " << options.offset
        << ", count = " << options.count << ")";
    IMessageRepository* messages = repository();
    if (!messages) {
        qCCritical(lcMessagesModel).noquote() << objectName() << "fetch" << kNoRepository;
        setBusy(false);
        return;
    }
    // The id is what processMessageFetchResult compares an answer with. It is known once the call
    // has returned, so the answer has to arrive after that.
    pendingRequestId_ = messages->requestFetchChatMessages(
        chatId_, options,
        FetchMessagesDelegate(this, &ChatMessageModel::processMessageFetchResult));
    // A refused request is never answered: waiting for it would block every later one.
    if (pendingRequestId_ == 0) {
        setBusy(false);
    }
}

void ChatMessageModel::fetchPrevious() {
    qCDebug(lcMessagesModel) << "fetchPrevious";
    if (!canFetchPrevious()) {
        return;
    }
    const int portion = fetchPortion();
    FetchOptions options;
    options.count = portion;
    options.messageId = getOldestMessageId();
    // Offsets count from the reference message. With a portion of 40 the first page starts 20
    // messages before the first unread one, so the view gets context on both sides; later pages
    // start 40 before the oldest row and so end just above it.
    if (unreadSignMode_) {
        options.relativeMessage = CoreApi::RelativeMessageType::FirstUnreadMessage;
        options.offset = -(portion / 2);
    } else {
        options.offset = events_.isEmpty() ? 0 : -portion;
    }
    fetch(options);
}

void ChatMessageModel::fetchNext() {
    qCDebug(lcMessagesModel) << "fetchNext";
    if (!canFetchNext()) {
        // The fallback belongs to the request that cannot be made here. Left set, it would act on
        // an empty answer to some later, unrelated fetch.
        fetchPreviousIfNextEmpty_ = false;
        return;
    }
    FetchOptions options;
    options.messageId = getNewestMessageId();
    options.count = fetchPortion();
    // Starts one past the newest row, so that row is not fetched again.
    options.offset = 1;
    fetch(options);
}

void ChatMessageModel::fetchNextOtherwisePrevious() {
    if (busy_) {
        return;
    }
    // Set after the busy test, so the answer to a fetch already running does not use it up.
    // processMessageFetchResult acts on it when the page of newer messages comes back empty.
    fetchPreviousIfNextEmpty_ = true;
    fetchNext();
}

void ChatMessageModel::resetRows() {
    // Marks messages still being read for placing as belonging to the former rows;
    // onMessageBackToPlace compares the number and ignores them.
    ++rowsGeneration_;
    beginResetModel();
    events_.clear();
    endResetModel();
}

void ChatMessageModel::showMessage(Int64 id) {
    IMessageRepository* messages = repository();
    if (!messages) {
        qCCritical(lcMessagesModel).noquote() << objectName() << "showMessage" << kNoRepository;
        return;
    }
    if (!messages->findMessage(id)) {
        return;
    }
    if (getMessageIdRow(id) >= 0) {
        emit centerViewOnMessage(id);
        return;
    }
    // Kept until a page brings the message's row, when insertMessages centres the view on it.
    // Messages announced in the meantime are held back, as the initial fetch counts as open again.
    centerOnMessageId_ = id;
    setInitialFetchCompleted(false);
    morePrevious_ = true;
    moreNext_ = true;
    FetchOptions options;
    options.messageId = id;
    options.count = fetchPortion();
    // A portion of 40 and a prefetch portion of 19 start the page 20 messages before the target; a
    // prefetch portion of 30 would start it 30 before, leaving fewer after it.
    options.offset = -std::max(prefetchPortion_, fetchPortion() / 2);
    fetch(options);
    resetRows();
    emit countChanged(0);
}

void ChatMessageModel::showLastMessage() {
    centerOnMessageId_ = 0;
    setInitialFetchCompleted(false);
    morePrevious_ = true;
    // The page ends with the newest message, so nothing is left to fetch after it. With true here,
    // appendMessages would hold back new messages.
    moreNext_ = false;
    ++rowsGeneration_;
    beginResetModel();
    events_.clear();
    FetchOptions options;
    options.relativeMessage = CoreApi::RelativeMessageType::LastMessage;
    options.count = fetchPortion();
    fetch(options);
    endResetModel();
    emit countChanged(0);
}

void ChatMessageModel::showTheNextMention() {
    // Which message holds the mention is not known yet. The answer brings its id in the options,
    // and processMessageFetchResult takes the centre from there.
    centerOnMessageId_ = 0;
    setInitialFetchCompleted(false);
    morePrevious_ = true;
    moreNext_ = true;
    FetchOptions options;
    options.relativeMessage = CoreApi::RelativeMessageType::FistUnreadMentionMessage;
    options.count = fetchPortion();
    options.offset = -std::max(prefetchPortion_, fetchPortion() / 2);
    fetch(options);
    resetRows();
    emit countChanged(0);
}

void ChatMessageModel::processMessageFetchResult(qint64 chatId, const FetchOptions& options,
                                                 const FetchResult& result, qint64 requestId) {
    qCDebug(lcMessagesModelTrace) << "processMessageFetchResult" << chatId
                                  << relativeName(options.relativeMessage) << options.messageId
                                  << result.ids;
    if (chatId != chatId_) {
        return;
    }
    // An answer overtaken by a newer request, or by onHistoryUnlocked, is dropped without touching
    // busy_, which by then belongs to the newer request.
    if (requestId != pendingRequestId_) {
        qCWarning(lcMessagesModel)
            << "processMessageFetchResult"
            << "ignore request" << requestId << "(waiting for)" << pendingRequestId_;
        return;
    }
    pendingRequestId_ = 0;
    // The first page speaks for both ends of the list, so its flags are taken as they are and its
    // reference message becomes the centre. Later pages can only switch a direction off: a page of
    // older messages reports newer ones after it, and those may already be rows.
    if (unreadSignMode_) {
        moreNext_ = result.hasNext;
        morePrevious_ = result.hasPrevious;
        centerOnMessageId_ = options.messageId;
    } else {
        if (!result.hasPrevious) morePrevious_ = false;
        if (!result.hasNext) moreNext_ = false;
    }
    if (options.relativeMessage == CoreApi::RelativeMessageType::FistUnreadMentionMessage &&
        options.messageId != 0) {
        centerOnMessageId_ = options.messageId;
    }
    if (result.ids.isEmpty()) {
        if (fetchPreviousIfNextEmpty_) {
            fetchPreviousIfNextEmpty_ = false;
            // Freed first, because fetch does nothing while the model is busy.
            setBusy(false);
            fetchPrevious();
        } else {
            setBusy(false);
        }
    } else {
        insertMessages(result.ids, options);
        setBusy(false);
    }
    if (!initialFetchCompleted_) {
        const qint64 newest = getNewestMessageId();
        // A copy, taken before setInitialFetchCompleted empties the member. With 90 as the newest
        // row and 88 and 91 waiting, 91 is appended and 88 passed over.
        const QVector<qint64> pushed = pushedWhileLoading_;
        for (const qint64 id : pushed) {
            if (id > newest) appendMessages({id});
        }
        setInitialFetchCompleted(true);
    }
}

void ChatMessageModel::onMessageAdded(qlonglong chatId, qlonglong messageId) {
    const bool accept = chatId == chatId_;
    qCDebug(lcMessagesModelTrace).nospace()
        << "onMessageAdded (chatId: " << chatId << ", messageId: " << messageId
        << ", accept: " << accept << ")";
    if (!accept) {
        return;
    }
    // Until the first page is in there are no rows to place a message against; if it went into the
    // empty list now, the page's initial insertion would find the list filled.
    if (initialFetchCompleted_) {
        appendMessages({messageId});
    } else if (!pushedWhileLoading_.contains(messageId)) {
        pushedWhileLoading_.append(messageId);
    }
}

bool ChatMessageModel::appendMessages(const QList<qint64>& ids) {
    if (events_.isEmpty()) {
        // Through the insertion, which holds back a message whose entry is away.
        return insertMessages(ids, FetchOptions());
    }
    // Appending now would leave a gap between the last row and this message. False tells the
    // caller that it was not added.
    if (canFetchNext()) {
        // The newest messages are not loaded: this one comes with the next page.
        return false;
    }
    FetchOptions options;
    // There are rows at this point, so the reference is not 0 and insertMessages accepts the call.
    options.messageId = getNewestMessageId();
    options.flags = kPushedFlag;
    return insertMessages(ids, options);
}
