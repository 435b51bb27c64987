#include "chatsmodelinterface.h"

#include "core/models/types/chatactivity.h"
#include "core/models/types/chatresults.h"

ChatsModelInterface::ChatsModelInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {
    qRegisterMetaType<CoreApi::ChatActivity>("::CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::ChatActivity>("CoreApi::ChatActivity");
    qRegisterMetaType<CoreApi::UpdateChatResult>("::CoreApi::UpdateChatResult");
    qRegisterMetaType<CoreApi::UpdateChatResult>("CoreApi::UpdateChatResult");
}
