#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>

// The messages a text search found in one chat, newest first. Rows keep message ids only; each
// value is read from the message repository's cached entry, and the sender's name and avatar
// from the contact repository, when a view asks. Owned by the chat screen's search. GUI thread
// only.
class ChatMessageListSearchModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdentificatorRole = Qt::UserRole + 300,
        NameRole,
        AvatarUrlRole,
        DateRole,
        DateTimeRole,
        DirectionRole,
        DeliveryStatusRole,
        TextRole,
    };
    Q_ENUM(Role)

    explicit ChatMessageListSearchModel(QObject* parent = nullptr);
    ~ChatMessageListSearchModel() override;

    // The ids as the search answered them, oldest first.
    void setSearchResult(qint64 chatId, QList<qint64> ids);
    // Keeps the chat, so later removals in it still report the count.
    void clear();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged(int count);

protected slots:
    void onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds);
    void onMessageChanged(qlonglong messageId);

private:
    qint64 chatId_ = 0;
    QList<qint64> messageIds_;
};
