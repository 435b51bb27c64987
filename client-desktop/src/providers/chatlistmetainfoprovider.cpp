/*
 * Asks the chat repository for the chats' creation and last-message times and hands the answer on
 * as one list through loaded(). The provider passes itself to the repository, and handleResult
 * takes the records.
 */
#include "providers/chatlistmetainfoprovider.h"

#include "registry.h"
#include "repositories/chatrepository.h"

namespace {

// A nonzero result code gives a null QDateTime, so the chat stays in the list without that time.
QDateTime valueOf(const CoreApi::DateTimeResult& result) {
    return result.result == 0 ? result.value : QDateTime();
}

}  // namespace

ChatListMetaInfoProvider::ChatListMetaInfoProvider(QObject* parent) : QObject(parent) {
    // Lets the list travel through queued connections.
    qRegisterMetaType<QList<ChatMetaInformation>>("QList<ChatMetaInformation>");
    setObjectName(QStringLiteral("ChatListMetaInfoProvider"));
}

void ChatListMetaInfoProvider::requestData() {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->load(this);
    }
}

void ChatListMetaInfoProvider::handleResult(const QList<ChatMetaInfoDTO>& records) {
    // Records that arrive while no load is running are dropped.
    if (!isLoading()) {
        return;
    }
    QList<ChatMetaInformation> list;
    list.reserve(records.size());
    for (const ChatMetaInfoDTO& record : records) {
        list.append(
            {record.chatId, valueOf(record.creationDateTime), valueOf(record.lastMessageDateTime)});
    }
    // Marked before the signal, so receivers find the load already finished.
    markLoaded();
    emit loaded(list);
}
