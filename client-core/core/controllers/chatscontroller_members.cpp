// Group membership: members added and removed one at a time or as a list, administrators, and
// the model's membership answers.

#include <QLoggingCategory>

#include "chatscontroller.h"
#include "core/models/chatsmodelinterface.h"

const QLoggingCategory& ChatsController();

namespace CoreApi {

// One walk at a time for the whole facade: the model changes one member per server request, and
// each answer starts the next one.

void ChatsController::startMemberWalk(const char* operation, qint64 chatId,
                                      const QList<ContactIdWithDescription>& members,
                                      MemberChangeState state) {
    if (memberChangeState_ != Idle) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("%1 chatId=%2 busy!").arg(QLatin1String(operation)).arg(chatId);
        return;
    }
    // Nothing to walk: a walk started on an empty list would never end and keep the facade busy.
    if (members.isEmpty()) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("%1 chatId=%2 no members").arg(QLatin1String(operation)).arg(chatId);
        return;
    }
    memberChangeState_ = state;
    addRemoveIdsWithDescription_ = members;
    requestHeadMemberChange(chatId);
}

void ChatsController::requestHeadMemberChange(qint64 chatId) {
    const ContactIdWithDescription& head = addRemoveIdsWithDescription_.first();
    if (memberChangeState_ == MembersAdding) {
        chatsModel_->requestAddMemberToChat(chatId, head);
    } else {
        chatsModel_->requestRemoveMemberFromChat(chatId, head.contactId);
    }
}

void ChatsController::requestAddMembersToChat(qint64 chatId, const QList<qint64>& contactIds) {
    QList<ContactIdWithDescription> members;
    members.reserve(contactIds.size());
    for (qint64 contactId : contactIds) {
        members.append({contactId, QString()});
    }
    startMemberWalk("requestAddMembersToChat", chatId, members, MembersAdding);
}

void ChatsController::requestAddMembersToChatV2(qint64 chatId,
                                                const QList<ContactIdWithDescription>& members) {
    startMemberWalk("requestAddMembersToChat", chatId, members, MembersAdding);
}

void ChatsController::requestRemoveMembersFromChat(qint64 chatId, const QList<qint64>& contactIds) {
    QList<ContactIdWithDescription> members;
    members.reserve(contactIds.size());
    for (qint64 contactId : contactIds) {
        members.append({contactId, QString()});
    }
    startMemberWalk("requestRemoveMembersFromChat", chatId, members, MembersRemoving);
}

void ChatsController::onCallbackAddMemberToChatResult(qint64 chatId, UpdateChatResult result) {
    if (result != UpdateChatResult::Ok) {
        // The members before stay added; the rest are not tried.
        addRemoveIdsWithDescription_.clear();
        memberChangeState_ = Idle;
        qCDebug(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("onCallbackAddMemberToChatResult chatId=%1, result=%2")
                   .arg(chatId)
                   .arg(static_cast<int>(result));
        return;
    }
    if (memberChangeState_ != MembersAdding) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral(
                   "onCallbackAddMemberToChatResult chatId=%1, not in MembersAdding but result "
                   "received")
                   .arg(chatId);
        return;
    }
    if (addRemoveIdsWithDescription_.isEmpty()) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral(
                   "onCallbackAddMemberToChatResult chatId=%1, "
                   "addRemoveIdsWithDescription_.empty()")
                   .arg(chatId);
        return;
    }
    addRemoveIdsWithDescription_.removeFirst();
    if (addRemoveIdsWithDescription_.isEmpty()) {
        memberChangeState_ = Idle;
        emit callbackAddMembersToChat(chatId);
        return;
    }
    requestHeadMemberChange(chatId);
}

void ChatsController::onCallbackRemoveMemberFromChatResult(qint64 chatId, UpdateChatResult result) {
    if (result != UpdateChatResult::Ok) {
        addRemoveIdsWithDescription_.clear();
        memberChangeState_ = Idle;
        qCDebug(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("onCallbackRemoveMemberFromChatResult chatId=%1, result=%2")
                   .arg(chatId)
                   .arg(static_cast<int>(result));
        return;
    }
    if (memberChangeState_ != MembersRemoving) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral(
                   "onCallbackRemoveMemberFromChatResult chatId=%1, not in MembersRemoving but "
                   "result received")
                   .arg(chatId);
        return;
    }
    if (addRemoveIdsWithDescription_.isEmpty()) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral(
                   "onCallbackRemoveMemberFromChatResult chatId=%1, "
                   "addRemoveIdsWithDescription_.empty()")
                   .arg(chatId);
        return;
    }
    addRemoveIdsWithDescription_.removeFirst();
    if (addRemoveIdsWithDescription_.isEmpty()) {
        memberChangeState_ = Idle;
        emit callbackRemoveMembersFromChat(chatId);
        return;
    }
    requestHeadMemberChange(chatId);
}

// The list operations hand the whole list to the model, which answers the delegate; they leave
// the one-at-a-time walk alone.

void ChatsController::requestAddMembersToChatV3(qint64 chatId,
                                                const QList<ContactIdWithDescription>& members,
                                                UpdateChatMembersResultDelegate delegate) {
    chatsModel_->requestAddMembersToChatV3(chatId, members, delegate);
}

void ChatsController::requestRemoveMembersFromChatV2(qint64 chatId, const QList<qint64>& contactIds,
                                                     UpdateChatMembersResultDelegate delegate) {
    chatsModel_->requestRemoveMembersFromChatV2(chatId, contactIds, delegate);
}

void ChatsController::requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) {
    chatsModel_->requestSetChatAdmin(chatId, contactId, set);
}

}  // namespace CoreApi
