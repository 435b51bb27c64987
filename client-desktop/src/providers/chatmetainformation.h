#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>

// One chat as the chat list orders it.
struct ChatMetaInformation {
    qint64 chatId = 0;
    // Invalid when the core has no value.
    QDateTime creationTime;
    QDateTime lastMessageTime;
};

Q_DECLARE_METATYPE(ChatMetaInformation)
Q_DECLARE_METATYPE(QList<ChatMetaInformation>)
