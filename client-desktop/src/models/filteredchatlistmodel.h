#pragma once

#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>

#include "int64.h"

class ChatListModel;
class FilteredChatListProvider;

// The chat list narrowed to the chats that match a typed text. At once only the chats already
// loaded match, by name; the repository's ids for the text, when there are any, then decide
// alone. The hidden first row always stays, so chats start at row 1 here as in the source.
class FilteredChatListModel : public QSortFilterProxyModel {
    Q_OBJECT
    Q_PROPERTY(
        QString filterString READ filterString WRITE setFilterString NOTIFY filterStringChanged)
public:
    explicit FilteredChatListModel(QObject* parent = nullptr);
    ~FilteredChatListModel() override;

    // Only a ChatListModel, or null.
    void setSourceModel(QAbstractItemModel* model) override;
    ChatListModel* chatListModel() const { return chatList_; }

    QString filterString() const;

    Q_INVOKABLE Int64 getFirstChat() const;
    Q_INVOKABLE Int64 getNextChat(Int64 chatId) const;
    Q_INVOKABLE Int64 getPreviousChat(Int64 chatId) const;

    qint64 chatIdAtRow(int row) const;
    int rowByChatId(qint64 id) const;

signals:
    void filterStringChanged(QString filterString);

public slots:
    void setFilterString(QString filterString);
    // The repository's ids for the current text.
    void setVisibleChats(QList<qint64> accepted);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& parent) const override;

private:
    void takeMovesOf(ChatListModel* list);
    void onSourceRowsAboutToBeMoved(const QModelIndex& parent, int first, int last);
    void onSourceRowsMoved(const QModelIndex& parent, int first, int last,
                           const QModelIndex& destination, int row);

    QPointer<ChatListModel> chatList_;
    QList<QMetaObject::Connection> moveConnections_;
    QSet<qint64> visibleChats_;
    FilteredChatListProvider* provider_;
};
