#pragma once

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include "int64.h"

class Chat;
class MessageEntry;

// Feeds one desktop popup about a new message: the chat's name and avatar, one line of text
// with its formatting (in a group the sender's name first, highlighted, unless the user hides
// the author) and the link that opens the chat. The popup sets the chat id before the message
// id. Reads the GUI-side caches only; GUI thread.
class NotificationPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 chatId READ chatId WRITE setChatId NOTIFY chatIdChanged)
    Q_PROPERTY(Int64 messageId READ messageId WRITE setMessageId NOTIFY messageIdChanged)
    Q_PROPERTY(QString chatName READ chatName NOTIFY chatNameChanged)
    Q_PROPERTY(QUrl chatAvatarUrl READ chatAvatarUrl NOTIFY chatAvatarUrlChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY messageTextChanged)
    Q_PROPERTY(QByteArray messageTextEntitiesData READ messageTextEntitiesData NOTIFY
                   messageTextEntitiesDataChanged)
    Q_PROPERTY(QString callbackUrl READ callbackUrl NOTIFY callbackUrlChanged)
public:
    explicit NotificationPresenter(QObject* parent = nullptr);
    ~NotificationPresenter() override;

    Int64 chatId() const { return chatId_; }
    void setChatId(Int64 chatId);
    Int64 messageId() const { return messageId_; }
    void setMessageId(Int64 messageId);
    QString chatName() const;
    QUrl chatAvatarUrl() const;
    QString messageText() const { return messageText_; }
    QByteArray messageTextEntitiesData() const { return messageTextEntitiesData_; }
    QString callbackUrl() const;

signals:
    void chatIdChanged();
    void messageIdChanged();
    void chatNameChanged();
    void chatAvatarUrlChanged();
    void messageTextChanged();
    void messageTextEntitiesDataChanged();
    void callbackUrlChanged();

private slots:
    void onChatDataLoaded(qlonglong chatId);
    void onContactDataLoaded(qlonglong contactId);
    void onChatNameChanged(qlonglong chatId);
    void onChatAvatarUrlChanged(qlonglong chatId);
    void onMessageLoaded(qlonglong messageId, QSharedPointer<MessageEntry> messageEntry);
    void onMessageChanged(qlonglong messageId);

private:
    void updateMessage();

    qint64 chatId_ = 0;
    qint64 messageId_ = 0;
    QSharedPointer<Chat> chat_;
    QSharedPointer<MessageEntry> entry_;
    QString messageText_;
    QByteArray messageTextEntitiesData_;
};
