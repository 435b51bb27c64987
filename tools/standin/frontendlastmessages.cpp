// The last messages that chats carry in the modified-chats answers.

#include "frontendchats.h"
#include "statefile.h"

namespace nuvaro {
namespace standin {

void ChatService::setLastMessage(qint64 chatId, const ChatLastMessage& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastMessages_.remove(chatId);
        addLastMessageTo(chats_, lastMessages_, chatId, message);
    }
    persist();
}

void ChatService::addLastMessage(qint64 chatId, const ChatLastMessage& message) {
    // Saved as it comes, as a record after the snapshot: no chat request may follow before a
    // restart, and writing every chat's messages again for each one slowed long runs down.
    std::lock_guard<std::mutex> persisting(persistMutex_);
    QByteArray record;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        addLastMessageTo(chats_, lastMessages_, chatId, message);
        if (!stateFile_) return;
        record = addedRecord(chatId, message);
    }
    stateFile_->append(snapshotName(), record);
}

void ChatService::editLastMessage(qint64 chatId, qint64 messageId, const QByteArray& data,
                                  bool encrypted) {
    std::lock_guard<std::mutex> persisting(persistMutex_);
    QByteArray record;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!editLastMessageIn(lastMessages_, chatId, messageId, data, encrypted)) return;
        if (!stateFile_) return;
        record = editedRecord(chatId, messageId, data, encrypted);
    }
    stateFile_->append(snapshotName(), record);
}

void ChatService::addLastMessageTo(QMap<qint64, Chat>& chats,
                                   QMap<qint64, QList<ChatLastMessage>>& lastMessages,
                                   qint64 chatId, const ChatLastMessage& message) {
    lastMessages[chatId].append(message);
    auto it = chats.find(chatId);
    if (it != chats.end() && message.sent.isValid())
        it->changedMs = message.sent.toMSecsSinceEpoch();
}

bool ChatService::editLastMessageIn(QMap<qint64, QList<ChatLastMessage>>& lastMessages,
                                    qint64 chatId, qint64 messageId, const QByteArray& data,
                                    bool encrypted) {
    const auto it = lastMessages.find(chatId);
    if (it == lastMessages.end()) return false;
    for (ChatLastMessage& message : *it) {
        if (message.messageId != messageId) continue;
        message.data = data;
        message.encrypted = encrypted;
    }
    return true;
}

}  // namespace standin
}  // namespace nuvaro
