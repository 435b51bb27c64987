#pragma once

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QMultiHash>
#include <QSet>
#include <QSharedPointer>
#include <QVector>

#include "entries/messageentry.h"
#include "entries/messagerecords.h"
#include "int64.h"
#include "models/extendedlistmodel.h"

class Contact;

class IMessageRepository;

// One row of the open chat's message list: a message, the separator in front of a day's first
// message, or the sign in front of the first unread message.
struct ChatEvent {
    // 0 in the two markers.
    qint64 messageId = 0;
    // The day of a marker; null in a message row.
    QDate date;
    MessageEntry::Type type = MessageEntry::UnknownType;
    // The time a message row was placed with; the entry may leave the cache later, the row's
    // place must not change with it.
    QDateTime dateTime;

    bool isMessage() const { return type <= MessageEntry::Sticker; }
    bool isDate() const { return type == MessageEntry::Date; }
};

QDebug operator<<(QDebug debug, const ChatEvent& event);

// The message list of the open chat. Rows hold message ids and markers only, oldest first,
// ordered by date-time and then id; every value is read from the message repository's entries
// when a view asks. Pages come from the repository one request at a time; messages pushed while
// the chat is open join at their place. GUI thread only.
class ChatMessageModel : public ExtendedListModel {
    Q_OBJECT
    Q_PROPERTY(QModelIndex lastMessageIndex READ lastMessageIndex NOTIFY lastMessageIndexChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(int prefetchPortion READ prefetchPortion WRITE setPrefetchPortion NOTIFY
                   prefetchPortionChanged)
public:
    enum class Role : int {
        Type = 0,
        Identificator,
        SenderIdentificator,
        Date,
        DateTime,
        Direction,
        DeliveryStatus,
        CommentsReferenceUrl,
        CommentsLoaded,
        CommentsCount,
        CommentatorsIds,
        Content,
        ReplyMarkup,
        Edited,
        Editable,
        Forwarded,
        Forwardable,
        ImageSize,
        ReplyMessageId,
        ReplyText,
        ReplySenderName,
        ReplyType,
        RolesCount,
        Invalid,
    };
    Q_ENUM(Role)

    explicit ChatMessageModel(QObject* parent = nullptr);
    ~ChatMessageModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QModelIndex lastMessageIndex() const;
    int count() const { return events_.size(); }
    Int64 chatId() const { return chatId_; }
    void setChatId(Int64 id);
    bool isBusy() const { return busy_; }
    int prefetchPortion() const { return prefetchPortion_; }
    void setPrefetchPortion(int portion);

    // The row's day as its local start: QML keeps that on the same day, not a QDate.
    Q_INVOKABLE QDateTime getDate(int index) const;
    Q_INVOKABLE bool canFetchPrevious() const;
    Q_INVOKABLE bool canFetchNext() const;
    Q_INVOKABLE QVariantMap getMessageData(Int64 messageId) const;
    Q_INVOKABLE QString getMessageReplyText(Int64 messageId) const;
    Q_INVOKABLE Int64 getLastEditableMessage() const;
    Q_INVOKABLE int getMessageIndex(Int64 messageId) const { return getMessageIdRow(messageId); }

    void clear();

public slots:
    void fetchPrevious();
    void fetchNext();
    void fetchNextOtherwisePrevious();
    void showMessage(Int64 id);
    void showLastMessage();
    void showTheNextMention();
    void dumpEvents() const;
    void dumpIdsDates(QList<qint64> ids) const;
    void updateMessageCommentsInfo(Int64 messageId);
    void updateMessage(Int64 messageId);

signals:
    void lastMessageIndexChanged();
    void countChanged(int count);
    void chatIdChanged(Int64 chatId);
    void busyChanged();
    void prefetchPortionChanged();
    void centerViewOnMessage(Int64 messageId);

private slots:
    void onMessageChanged(qlonglong messageId);
    void onMessageAdded(qlonglong chatId, qlonglong messageId);
    void onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds);
    void onCommentsInfoReceived(const QString& referenceUrl, const CommentsInfo& commentsInfo);
    void processMessageFetchResult(qint64 chatId, const FetchOptions& options,
                                   const FetchResult& result, qint64 requestId);
    void onMessageReloaded(qint64 messageId, const QSharedPointer<MessageEntry>& entry);
    void onMessageBackToPlace(qint64 messageId, const QSharedPointer<MessageEntry>& entry);
    void onContactDataChanged(QSharedPointer<Contact> contact);
    void onHistoryUnlocked();

private:
    using Events = QList<ChatEvent>;
    // Where a message sorts among the rows.
    using Key = QPair<QDateTime, qint64>;

    void makeConnections();
    void setBusy(bool busy);
    void setInitialFetchCompleted(bool completed);
    void fetch(const FetchOptions& options);
    // The first page of the chat, as when it is opened.
    void fetchFirstPage();
    bool appendMessages(const QList<qint64>& ids);
    // Drops the rows, as a reset.
    void resetRows();

    bool insertMessages(const QList<qint64>& ids, const FetchOptions& options);
    void insertFetchInitial(const QList<qint64>& ids);
    void insertFetchNext(const QList<qint64>& ids);
    void insertFetchPrevious(const QList<qint64>& ids);
    // One message between the rows, with its day's separator when that day has none yet.
    // oldestSending as oldestBeingSent gives it.
    void insertAtPlace(qint64 id, qint64 oldestSending);
    Events processIdsToEvents(const QList<qint64>& ids, QDate previousDay) const;
    ChatEvent messageEvent(qint64 id) const;
    // An own message not yet taken by the service.
    bool isBeingSent(qint64 id) const;
    // The oldest (lowest id) own message being sent among the rows and the ids; 0 when none.
    qint64 oldestBeingSent(const QList<qint64>& ids) const;
    // Being sent, or an own message sent here after the oldest one still being sent: these stay
    // after the other rows, in the order they were sent in.
    bool goesLast(qint64 id, qint64 oldestSending) const;
    void deleteMessages(const QList<qint64>& ids);
    void removeRow(int row);

    qint64 getNewestMessageId() const;
    qint64 getOldestMessageId() const;
    int getMessageIdRow(qint64 id) const;
    QModelIndex messageIndex(qint64 id) const;
    QDateTime getMessageDateTime(qint64 id) const;
    QDate getEventDate(int row) const;
    Key keyOf(int row) const;
    int firstMessageRow() const;
    int lastMessageRow() const;

    QVariant getData(int row, Role role) const;
    QVariant getMessageData(IMessageRepository* repository, int row, Role role) const;
    QVariant getReplyData(IMessageRepository* repository, const MessageEntry& entry,
                          Role role) const;
    QVariantMap getRowData(int row) const;
    // Reads a message that left the repository's cache again, once while it is on its way.
    void reload(IMessageRepository* repository, qint64 id) const;
    // The rows that quote the message take its changed data.
    void announceQuotesOf(qint64 messageId, const QVector<int>& replyRoles);
    void logInsertion(const char* stage) const;

    qint64 chatId_ = 0;
    Events events_;
    QMultiHash<QString, qint64> commentsMessageIds_;
    QHash<QString, CommentsInfo> commentsInfos_;
    qint64 pendingRequestId_ = 0;
    QVector<qint64> pushedWhileLoading_;
    qint64 centerOnMessageId_ = 0;
    int prefetchPortion_ = 0;
    bool initialFetchCompleted_ = false;
    bool morePrevious_ = false;
    bool moreNext_ = false;
    bool fetchPreviousIfNextEmpty_ = false;
    bool unreadSignMode_ = false;
    bool busy_ = false;
    // Entries of rows or of their quotes that left the cache and are being read again; asked
    // once each.
    mutable QSet<qint64> reloading_;
    // Of those, the messages a quote asked for: their quotes are announced once they are back.
    mutable QSet<qint64> quotesAway_;
    // Messages to insert whose entries had left the cache, being read again, with the rows'
    // generation they belong to; rows dropped since make them stale.
    QHash<qint64, int> placingAway_;
    int rowsGeneration_ = 0;
};
