// Changes to groups that the service tells the members of: kept as requests make them and told
// once the chats' lock is released, in the order they were made.

#include "frontendchats.h"

namespace nuvaro {
namespace standin {

void ChatService::setGroupChangeListener(std::function<void(const GroupChange& change)> listener) {
    std::lock_guard<std::mutex> announcing(announceMutex_);
    groupChangeListener_ = std::move(listener);
}

void ChatService::noteChange(GroupChange::Kind kind, const Chat& chat, const QByteArray& initiator,
                             const QByteArray& member, const QList<QByteArray>& membersBefore,
                             bool temporary) {
    GroupChange change;
    change.kind = kind;
    change.chat = chat;
    change.initiator = initiator;
    change.initiatorToken = answeringToken_;
    change.member = member;
    change.membersBefore = membersBefore;
    change.temporary = temporary;
    pendingChanges_.append(change);
}

void ChatService::announceGroupChanges() {
    std::lock_guard<std::mutex> announcing(announceMutex_);
    QList<GroupChange> changes;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changes.swap(pendingChanges_);
    }
    if (!groupChangeListener_) return;
    for (const GroupChange& change : changes) groupChangeListener_(change);
}

}  // namespace standin
}  // namespace nuvaro
