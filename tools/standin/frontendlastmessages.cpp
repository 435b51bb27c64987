// The last messages that chats carry in the modified-chats answers.

#include "frontendchats.h"

namespace nuvaro {
namespace standin {

void ChatService::setLastMessage(qint64 chatId, const ChatLastMessage& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastMessages_.remove(chatId);
    }
    addLastMessage(chatId, message);
}

void ChatService::addLastMessage(qint64 chatId, const ChatLastMessage& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lastMessages_[chatId].append(message);
        auto it = chats_.find(chatId);
        if (it != chats_.end() && message.sent.isValid())
            it->changedMs = message.sent.toMSecsSinceEpoch();
    }
    // Saved as it comes: no chat request may follow before a restart.
    persist();
}

void ChatService::editLastMessage(qint64 chatId, qint64 messageId, const QByteArray& data,
                                  bool encrypted) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = lastMessages_.find(chatId);
        if (it == lastMessages_.end()) return;
        for (ChatLastMessage& message : *it) {
            if (message.messageId != messageId) continue;
            message.data = data;
            message.encrypted = encrypted;
        }
    }
    persist();
}

}  // namespace standin
}  // namespace nuvaro
