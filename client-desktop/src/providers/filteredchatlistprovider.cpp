/*
 * Supplies the chat side of the filtered list: when the wait ends, it passes itself to the chat
 * repository. Without a registered one, the request is dropped.
 */
#include "providers/filteredchatlistprovider.h"

#include "registry.h"
#include "repositories/chatrepository.h"

FilteredChatListProvider::FilteredChatListProvider(QObject* parent) : FilteredListProvider(parent) {
    setObjectName(QStringLiteral("FilteredChatListProvider"));
}

void FilteredChatListProvider::performDelayedDataRequest() {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->load(this);
    }
}
