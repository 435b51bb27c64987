#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "core/controllers/chatsgeneratedinterface.h"
#include "core/utils/delegate.h"
#include "entries/messageentry.h"
#include "entries/messageprocessor.h"
#include "entries/messagerecords.h"

// How the entries, list models, presenters and services reach the message repository, which
// the application registers under this type. Signals and calls on the GUI thread.
class IMessageRepository : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IMessageRepository() override;

signals:
    void messageChanged(qlonglong messageId);
    void messageAdded(qlonglong chatId, qlonglong messageId);
    void messagesRemoved(qlonglong chatId, QList<qint64> messagesIds);
    // Null when the chat has no message left.
    void lastChatMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message);
    // Keys imported from a backup may read messages that were dropped unread: the open chat's
    // list loads its history again.
    void historyUnlocked();
    // Never emitted: pages reach the caller's delegate.
    void fetchChatMessagesResult(qlonglong chatId, FetchOptions options, QList<qint64> ids);

public slots:
    virtual QSharedPointer<MessageEntry> findMessage(qint64 id) const = 0;
    virtual void clearCache() = 0;
    virtual const MessageProcessor* messageProcessor() const = 0;
    virtual void requestLoadEntry(qint64 id) = 0;
    // Returns the request id the delegate is answered with.
    virtual qint64 requestFetchChatMessages(qint64 chatId, const FetchOptions& options,
                                            const FetchMessagesDelegate& delegate) = 0;
    virtual void requestMessage(
        qint64 messageId,
        const Delegate<qint64, const QSharedPointer<MessageEntry>&>& delegate) = 0;
    virtual void requestMessagesSearch(qint64 chatId, const QString& text, qint64 fromMessageId,
                                       qint64 limit, const SearchMessagesDelegate& delegate) = 0;
    virtual void requestAttachmentsByType(qint64 chatId, const CoreApi::SearchFilter& filter,
                                          const SearchMessagesDelegate& delegate) = 0;
    virtual void requestMessageThumbnailData(
        qint64 id, const Delegate<qint64, const QByteArray&>& delegate) const = 0;
    virtual void requestAttachmentData(qint64 id,
                                       const Delegate<const AttachmentData&>& delegate) const = 0;
    virtual void requestNewDeviceInfo(qint64 id) = 0;
    virtual void requestCommentsInfo(
        const QString& referenceUrl,
        const Delegate<const QString&, const CommentsInfo&>& delegate) = 0;
    virtual void requestUpdateMessage(qint64 id) = 0;
    // The entry is announced as changed once the contact is loaded.
    virtual void addWaitForContactLoaded(qint64 contactId, qint64 messageId) = 0;
};
