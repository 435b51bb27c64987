#pragma once

// What the chat list tests build by hand: the list with the slots the repositories and
// providers reach opened, and a chat's last message at a given time.

#include <QDateTime>
#include <QSharedPointer>

#include "entries/messageentry.h"
#include "models/chatlistmodel.h"

namespace chatlisttest {

class OpenChatListModel : public ChatListModel {
public:
    using ChatListModel::onDeleteChatResult;
    using ChatListModel::onFullChatListLoaded;
    using ChatListModel::onLastMessageChanged;
    using ChatListModel::onNewChatResult;
};

inline QSharedPointer<MessageEntry> entryAt(qint64 chatId, const QDateTime& dateTime) {
    MessageEntry::GhostDataType ghost;
    ghost.id = chatId * 100;
    ghost.type = MessageEntry::Text;
    ghost.chatId = {0, chatId};
    ghost.dateTime = {0, dateTime};
    return QSharedPointer<MessageEntry>(MessageEntry::create(ghost));
}

}  // namespace chatlisttest
