#include "messagepushrelay.h"

#include <QDateTime>
#include <atomic>
#include <mutex>

#include "frontendserver.h"
#include "messageservice/messageservice.h"
#include "messagingpayloads.h"

namespace nuvaro {
namespace standin {
namespace {

MessagePush toPush(const MessageStore::AcceptedMessage& accepted) {
    MessagePush push;
    push.chatId = accepted.chatId;
    push.messageId = accepted.messageId;
    push.timestamp = QDateTime::fromMSecsSinceEpoch(accepted.created, Qt::UTC);
    push.serializedMessageData = accepted.message;
    push.senderHash = accepted.senderId;
    push.senderMessageId = accepted.senderMessageId;
    push.isSecret = accepted.encrypted;
    push.serviceMessageId = accepted.serviceMessageId;
    if (accepted.hasFiles) {
        QList<MessageFile> files;
        for (const MessageStore::File& stored : accepted.files) {
            MessageFile file;
            file.fileId = stored.fileId;
            file.url = stored.url;
            file.size = stored.size;
            for (const MessageStore::MetaItem& item : stored.metaData)
                file.metaData.append(MessageFileMeta{item.key, item.mimeType, item.value});
            files.append(file);
        }
        push.files = files;
    }
    return push;
}

}  // namespace

struct MessagePushRelay::Shared {
    std::mutex mutex;
    FrontendServer* frontend = nullptr;  // null once the relay is gone
    std::atomic<bool> echo{false};
    std::atomic<int> pushed{0};
};

MessagePushRelay::MessagePushRelay(FrontendServer& frontend, MessageService& messageService)
    : messageService_(messageService), shared_(std::make_shared<Shared>()) {
    shared_->frontend = &frontend;
    std::shared_ptr<Shared> shared = shared_;
    messageService_.store().setAcceptedListener(
        [shared](const MessageStore::AcceptedMessage& accepted) {
            const MessagePush push = toPush(accepted);
            QList<QByteArray> accounts = accepted.recipients;
            if (shared->echo.load()) accounts.append(accepted.senderId);
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (!shared->frontend) return;
            for (const QByteArray& loginHash : accounts)
                shared->pushed.fetch_add(shared->frontend->pushMessageToAccount(loginHash, push));
        });
}

MessagePushRelay::~MessagePushRelay() {
    messageService_.store().setAcceptedListener({});
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->frontend = nullptr;
}

void MessagePushRelay::setEcho(bool echo) {
    shared_->echo.store(echo);
}

int MessagePushRelay::pushedCount() const {
    return shared_->pushed.load();
}

}  // namespace standin
}  // namespace nuvaro
