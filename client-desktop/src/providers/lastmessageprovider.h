#pragma once

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QVariantMap>

#include "entries/contact.h"
#include "entries/messageentry.h"

// The chat list's previews of each chat's last message: keeps, per chat, the last entry and the
// contacts its preview names, answers a chat's preview as a map of plain values and announces
// when a preview must be drawn again. Filled only by the message repository's reports. One per
// application, registered under its own type; GUI thread only.
class LastMessageProvider : public QObject {
    Q_OBJECT
public:
    struct LastMessageInfo {
        QSharedPointer<MessageEntry> message;
        QSharedPointer<Contact> sender;
        // The contact a service message names, such as an added member.
        QSharedPointer<Contact> mentionedContact;
    };

    explicit LastMessageProvider(QObject* parent = nullptr);

    // The seven preview keys; the empty map for a chat never reported or without a message.
    QVariantMap getLastMessage(qint64 chatId) const;
    void clearCache();

signals:
    void lastMessageInfoChanged(qlonglong chatId);

private slots:
    void onMessageChanged(qlonglong messageId);
    void onLastMessageChanged(qlonglong chatId, QSharedPointer<MessageEntry> message);
    void onContactDataChanged(QSharedPointer<Contact> contact);

private:
    void makeConnections();

    QHash<qint64, LastMessageInfo> cache_;
};
