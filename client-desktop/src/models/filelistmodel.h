#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QSharedPointer>

#include "entries/attachmentmessageentry.h"
#include "int64.h"

class MessageEntry;

// The attachments the media viewer walks through: the image messages of one chat in the order
// the message repository reports them, or one attachment alone. Entries not cached yet enter as
// placeholders, loaded when their row is first asked for. GUI thread only.
class FileListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int filter READ filterAsInt WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
public:
    enum class Role : int {
        Invalid = Qt::UserRole + 1,
        MessageId,
        SenderId,
        DateTime,
        AttachmentName,
        AttachmentUrl,
        RoleCount,
    };
    Q_ENUM(Role)

    // Only Image is listed.
    enum class Filter : int {
        Invalid = 0,
        Image,
        File,
        Voice,
        Video,
        FilterCount,
    };
    Q_ENUM(Filter)

    explicit FileListModel(QObject* parent = nullptr);
    ~FileListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return rows_.size(); }
    Int64 chatId() const { return chatId_; }
    void setChatId(Int64 chatId);
    Filter filter() const { return filter_; }
    int filterAsInt() const { return filterToInt(filter_); }
    void setFilter(Filter filter);
    void setFilter(int filter) { setFilter(intToFilter(filter)); }

    // Null outside the rows; a placeholder starts its load and is returned as it is.
    QSharedPointer<AttachmentMessageEntry> getAttachment(int row);
    int getRowByMessageId(Int64 messageId) const;
    // One attachment: a file of the chat's container folder by name, else the cached message.
    void setMultimedia(Int64 chatId, Int64 messageId, const QString& fileName);
    void setMessages(const QList<QSharedPointer<AttachmentMessageEntry>>& messages);
    void clear();
    void loadMessage(qint64 messageId);

    static Role intToRole(int value);
    static int roleToInt(Role role) { return int(role); }
    static Filter intToFilter(int value) { return Filter(value); }
    static int filterToInt(Filter filter) { return int(filter); }

signals:
    void countChanged();
    void chatIdChanged();
    void filterChanged();

private slots:
    void onChatIdChanged();
    void onFilterChanged();
    void onMessageChanged(qlonglong messageId);
    void onMessageAdded(qlonglong chatId, qlonglong messageId);
    void onMessageDeleted(QSharedPointer<AttachmentMessageEntry> message);
    void onMessagesRemoved(qlonglong chatId, QList<qint64> messageIds);

private:
    void makeConnections();
    // Whether the filter lists anything; warns under the operation's name when it does not.
    bool filterImplemented(const char* operation) const;
    void onAttachmentsFound(qint64 chatId, const QList<qint64>& ids);
    void removeRow(int row);

    qint64 chatId_ = 0;
    Filter filter_ = Filter::Image;
    QList<QSharedPointer<AttachmentMessageEntry>> rows_;
};
