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
    if (memberChangeAnswered("onCallbackAddMemberToChatResult", "MembersAdding", MembersAdding,
                             chatId, result)) {
        emit callbackAddMembersToChat(chatId);
    }
}

void ChatsController::onCallbackRemoveMemberFromChatResult(qint64 chatId, UpdateChatResult result) {
    if (memberChangeAnswered("onCallbackRemoveMemberFromChatResult", "MembersRemoving",
                             MembersRemoving, chatId, result)) {
        emit callbackRemoveMembersFromChat(chatId);
    }
}

bool ChatsController::memberChangeAnswered(const char* operation, const char* stateName,
                                           MemberChangeState state, qint64 chatId,
                                           UpdateChatResult result) {
    if (result != UpdateChatResult::Ok) {
        // The members before stay changed; the rest are not tried.
        addRemoveIdsWithDescription_.clear();
        memberChangeState_ = Idle;
        qCDebug(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("%1 chatId=%2, result=%3")
                   .arg(QLatin1String(operation))
                   .arg(chatId)
                   .arg(static_cast<int>(result));
        return false;
    }
    if (memberChangeState_ != state) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("%1 chatId=%2, not in %3 but result received")
                   .arg(QLatin1String(operation))
                   .arg(chatId)
                   .arg(QLatin1String(stateName));
        return false;
    }
    if (addRemoveIdsWithDescription_.isEmpty()) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("%1 chatId=%2, addRemoveIdsWithDescription_.empty()")
                   .arg(QLatin1String(operation))
                   .arg(chatId);
        return false;
    }
    addRemoveIdsWithDescription_.removeFirst();
    if (addRemoveIdsWithDescription_.isEmpty()) {
        memberChangeState_ = Idle;
        return true;
    }
    requestHeadMemberChange(chatId);
    return false;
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
