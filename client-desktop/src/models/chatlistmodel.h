#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QVariantMap>

#include "core/controllers/chatsgeneratedinterface.h"
#include "int64.h"
#include "providers/chatmetainformation.h"

class Chat;
class ChatListMetaInfoProvider;
class LastMessageProvider;
class MessageEntry;

// True when a comes first in the chat list: the later of the two keys (the last message's time,
// else the creation time); on equal keys the greater chat id.
bool ChatMetaInfoGreaterThan(const ChatMetaInformation& a, const ChatMetaInformation& b);

// The chat list panel: every chat of the account, newest activity first. Rows keep only the
// chat id and the two times they are ordered by; everything shown is read from the chat
// repository's entities and the last-message provider when a view asks. Row 0 is a placeholder
// the view hides, so chat n sits in model row n + 1. The full list is loaded once, on the view's
// first fetchMore; after that the repositories' signals insert, remove, move and refresh rows.
// GUI thread only.
class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role : int {
        ChatIdRole = Qt::UserRole + 200,
        ChatTypeRole,
        ChatNameRole,
        ChatAvatarUrlRole,
        ChatUnreadMentionCountRole,
        ChatUnreadMessageCountRole,
        ChatMutedRole,
        ChatDraftPreviewRole,
        ChatActivitiesRole,
        ChatLastMessageRole,
    };
    Q_ENUM(Role)

    explicit ChatListModel(QObject* parent = nullptr);
    ~ChatListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    Q_INVOKABLE Int64 getFirstChat() const;
    Q_INVOKABLE Int64 getNextChat(Int64 chatId) const;
    Q_INVOKABLE Int64 getPreviousChat(Int64 chatId) const;
    Q_INVOKABLE QVariantMap getChatData(Int64 chatId) const;

    bool isInitialized() const { return initialized_; }
    // List position; -1 when the chat has no row.
    int getChatInfoIndex(qint64 chatId) const;
    // Model row; -1 when the chat has no row.
    int rowByChatId(qint64 chatId) const;
    QModelIndex indexByChatId(qint64 chatId) const;
    qint64 chatIdByIndex(const QModelIndex& index) const;
    // The cached chat or a new ghost, whose loading this starts; null without a repository.
    QSharedPointer<Chat> getChat(qint64 chatId) const;
    QSharedPointer<Chat> chatByIndex(const QModelIndex& index) const;
    // Invalid for the placeholder, a row out of range or a chat that cannot be had.
    QModelIndex cachedIndex(int row) const;

    static int mapToModelRow(int position) { return position + 1; }
    static int mapFromModelRow(int row) { return row - 1; }

public slots:
    void setChatMuted(Int64 chatId, bool muted);
    void deleteChat(Int64 chatId);
    void markRead(Int64 chatId);

protected slots:
    void onFullChatListLoaded(QList<ChatMetaInformation> list);
    void onChatDataLoaded(qlonglong chatId);
    void onChatNameChanged(qlonglong chatId);
    void onChatAvatarUrlChanged(qlonglong chatId);
    void onChatMutedChanged(qlonglong chatId);
    void onChatUnreadMessageCountChanged(qlonglong chatId);
    void onChatDraftChanged(qlonglong chatId);
    void onNewChatResult(QSharedPointer<Chat> chat, CoreApi::NewChatResult result);
    void onDeleteChatResult(QSharedPointer<Chat> chat, CoreApi::DeleteChatResult result);
    void onChatClosedAndDeleted(QSharedPointer<Chat> chat);
    void onSingleChatOpenResult(qlonglong chatId);
    void onLastMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message);
    void onLastMessageInfoChanged(qlonglong chatId);

private:
    void makeConnections();
    // Announces the roles of the chat's row; a chat without a row is left alone.
    void refreshRow(const char* slot, qint64 chatId, const QVector<int>& roles);
    bool insertChat(qint64 chatId, const ChatMetaInformation& info);
    bool removeChat(qint64 chatId);
    bool moveChat(qint64 chatId, const ChatMetaInformation& info);
    // Replaces the record at the position and moves it to where it now belongs.
    void placeChat(int from, const ChatMetaInformation& updated);
    // The first position whose record does not come before info.
    int lowerBound(const ChatMetaInformation& info) const;
    QVariant chatData(const Chat& chat, qint64 chatId, int role) const;
    static QVariant placeholderData(qint64 placeholderChatId, int role);

    bool initialized_ = false;
    // Chats dropped because their owner deleted them, whose deletion the open chat still
    // announces once its notice is closed.
    QSet<qint64> closedAndDeleted_;
    // Last-message times that came before the full list, applied to it when it comes: the core
    // reports what arrived while the program was closed before the list is read.
    QHash<qint64, QDateTime> earlyLastMessages_;
    const qint64 placeholderChatId_ = 0;
    QList<ChatMetaInformation> chats_;
    ChatListMetaInfoProvider* metaInfoProvider_ = nullptr;
    QPointer<LastMessageProvider> lastMessageProvider_;
};
