// Membership and administration, mention suggestions, comments chats and link previews.

#include <QDebug>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include "client.h"
#include "core/utils/delegate.h"
#include "entries/contact.h"
#include "models/chatcontactlistmodel.h"
#include "models/contactsearchmodel.h"
#include "presenters/chatpresenter.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "services/applinkservice.h"
#include "services/icontactservice.h"
#include "utils/apputils.h"
#include "utils/imageutils.h"

Q_DECLARE_LOGGING_CATEGORY(lcChatPresenter)

namespace {

constexpr int kInstantView = 1;
constexpr int kNothingResolved = 0;

// The enumerator's name; the values run from 0 without gaps.
template <size_t N>
const char* nameOf(int value, const char* const (&names)[N], const char* invalid) {
    return value >= 0 && value < int(N) ? names[value] : invalid;
}

const char* resultName(CoreApi::DeleteChatResult result) {
    static const char* const names[] = {"Ok", "InvalidId", "UnknownError"};
    return nameOf(int(result), names, "::CoreApi::DeleteChatResult(<Invalid>)");
}

const char* resultName(CoreApi::CloseChatResult result) {
    static const char* const names[] = {"Ok",           "InvalidId",    "InsufficientPrivileges",
                                        "UnknownError", "NetworkError", "NotForSingleChat"};
    return nameOf(int(result), names, "::CoreApi::CloseChatResult(<Invalid>)");
}

const char* resultName(CoreApi::LeaveChatResult result) {
    static const char* const names[] = {"Ok",           "InvalidId",    "LastAdminError",
                                        "UnknownError", "NetworkError", "NotForSingleChat"};
    return nameOf(int(result), names, "::CoreApi::LeaveChatResult(<Invalid>)");
}

const char* resultName(CoreApi::SetAdminResult result) {
    static const char* const names[] = {"Ok",
                                        "InvalidChatId",
                                        "InvalidContactId",
                                        "InsufficientPrivileges",
                                        "WrongCurrentRole",
                                        "UnknownError",
                                        "NetworkError",
                                        "Pending",
                                        "NotForSingleChat"};
    return nameOf(int(result), names, "::CoreApi::SetAdminResult(<Invalid>)");
}

QString composed(const QString& first, const QString& second) {
    return first + QLatin1Char(' ') + second;
}

// Translated once, on first use, and kept for the process.
struct ResultTexts {
    QHash<int, QString> remove;
    QHash<int, QString> closeGroup;
    QHash<int, QString> closeChannel;
    QHash<int, QString> leaveGroup;
    QHash<int, QString> leaveChannel;
    QHash<int, QString> setAdmin;

    static const ResultTexts& get() {
        static const ResultTexts texts;
        return texts;
    }

private:
    ResultTexts() {
        const QString later = ChatPresenter::tr("Try again later.");
        const QString network = ChatPresenter::tr("Network error.");

        using Delete = CoreApi::DeleteChatResult;
        for (Delete r : {Delete::InvalidId, Delete::UnknownError}) {
            remove.insert(int(r), composed(ChatPresenter::tr("Delete %1 failed."), later));
        }

        using Close = CoreApi::CloseChatResult;
        for (Close r : {Close::InvalidId, Close::InsufficientPrivileges, Close::UnknownError,
                        Close::NotForSingleChat}) {
            closeGroup.insert(int(r), composed(ChatPresenter::tr("Close group failed."), later));
            closeChannel.insert(int(r),
                                composed(ChatPresenter::tr("Close channel failed."), later));
        }
        closeGroup.insert(int(Close::NetworkError),
                          composed(ChatPresenter::tr("Close group failed."), network));
        closeChannel.insert(int(Close::NetworkError),
                            composed(ChatPresenter::tr("Close channel failed."), network));

        using Leave = CoreApi::LeaveChatResult;
        for (Leave r : {Leave::InvalidId, Leave::UnknownError, Leave::NotForSingleChat}) {
            leaveGroup.insert(int(r), composed(ChatPresenter::tr("Leave group failed."), later));
            leaveChannel.insert(int(r),
                                composed(ChatPresenter::tr("Leave channel failed."), later));
        }
        leaveGroup.insert(int(Leave::NetworkError),
                          composed(ChatPresenter::tr("Leave group failed."), network));
        leaveChannel.insert(int(Leave::NetworkError),
                            composed(ChatPresenter::tr("Leave channel failed."), network));
        leaveGroup.insert(int(Leave::LastAdminError),
                          ChatPresenter::tr("Select a new group administrator to leave the group"));
        leaveChannel.insert(
            int(Leave::LastAdminError),
            ChatPresenter::tr("Select a new channel administrator to leave the channel"));

        using Admin = CoreApi::SetAdminResult;
        for (Admin r : {Admin::InvalidChatId, Admin::InvalidContactId, Admin::WrongCurrentRole,
                        Admin::UnknownError, Admin::Pending, Admin::NotForSingleChat}) {
            setAdmin.insert(int(r), composed(ChatPresenter::tr("Set Admin failed."), later));
        }
        setAdmin.insert(int(Admin::NetworkError),
                        composed(ChatPresenter::tr("Set Admin failed."), network));
        setAdmin.insert(int(Admin::InsufficientPrivileges),
                        ChatPresenter::tr("Not enough rights."));
    }
};

QString deleteChatResultToString(const QSharedPointer<Chat>& chat,
                                 CoreApi::DeleteChatResult result) {
    const QString text = ResultTexts::get().remove.value(int(result));
    if (!chat || text.isEmpty()) {
        return QString();
    }
    return text.arg(chat->getType() == Chat::Type::SingleChat ? ChatPresenter::tr("chat")
                                                              : ChatPresenter::tr("group"));
}

ContactRepository* contactRepository() {
    return Registry::objectAs<ContactRepository>();
}

}  // namespace

// ---- The members model -------------------------------------------------------------------------

QAbstractItemModel* ChatPresenter::chatMembers() {
    if (!membersModel_) {
        membersModel_ = new ChatContactListModel(this);
        refreshMembersModel();
    }
    return membersModel_;
}

void ChatPresenter::refreshMembersModel() {
    if (!membersModel_) {
        return;
    }
    if (chat_) {
        membersModel_->setMembers(chat_->getMembers());
    } else {
        membersModel_->reset();
    }
}

void ChatPresenter::onChatMembersChanged(qlonglong chatId) {
    if (!matches(chatId)) {
        return;
    }
    updateInfoForSelfContact();
    updateChatClosed();
    if (membersModel_ && membersModel_->isInitialized()) {
        const QList<qint64> shown = membersModel_->getMembers();
        QSet<qint64> inChat;
        for (const Chat::Member& member : chat_->getMembers()) {
            inChat.insert(member.contactId);
        }
        const QSet<qint64> inModel(shown.cbegin(), shown.cend());
        for (qint64 id : inModel - inChat) {
            membersModel_->deleteContact(QSharedPointer<Contact>::create(id));
        }
        for (qint64 id : inChat) {
            const Chat::Member member = chat_->findMemberById(id);
            if (inModel.contains(id)) {
                membersModel_->setContactRole(id, member.role);
            } else {
                membersModel_->addContact(QSharedPointer<Contact>::create(id), member.role,
                                          member.comment);
            }
        }
    }
    emit chatMembersChanged();
    emit membersCountChanged();
}

void ChatPresenter::setMembers(const QVariantList&) {}

void ChatPresenter::addMembers(const QVariantList& memberIds) {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->requestAddMembersToChat(chatId(), Int64::fromVariantList(memberIds));
    }
}

void ChatPresenter::deleteMember(Int64 memberId) {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->requestRemoveMembersFromChat(chatId(), {qint64(memberId)});
    }
}

void ChatPresenter::setMemberToAdmin(Int64 memberId) {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->requestSetChatAdmin(chatId(), memberId, true);
    }
}

void ChatPresenter::setMemberToUser(Int64 memberId) {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->requestSetChatAdmin(chatId(), memberId, false);
    }
}

void ChatPresenter::deleteContact(Int64 contactId) {
    Q_UNUSED(contactId)
    qCDebug(lcChatPresenter) << "deleteContact";
}

// ---- Joining, leaving and deleting -------------------------------------------------------------

void ChatPresenter::join() {
    IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
    if (service && chat_ && !chat_->joined()) {
        service->requestJoinByChatId(chat_->getId());
    }
}

void ChatPresenter::leaveChat() {
    auto* chats = Registry::objectAs<ChatRepository>();
    if (!chats) {
        return;
    }
    const QList<Chat::Member> members = chat_ ? chat_->getMembers() : QList<Chat::Member>();
    if (!adminRights_ || members.size() == 1) {
        chats->requestLeaveGroup(chatId());
        return;
    }
    auto* contacts = contactRepository();
    if (!contacts) {
        return;
    }
    const qint64 self = contacts->getSelfContact()->getId();
    for (const Chat::Member& member : members) {
        if (member.contactId != self && member.role == Chat::ContactRole::Admin) {
            chats->requestLeaveGroup(chatId());
            return;
        }
    }
    if (chat_ && chat_->getType() == Chat::Type::GroupChat) {
        emit chatActionError(
            tr("You can't leave group because you're the only administrator. You should make "
               "other user administrator or delete group."));
    } else {
        emit chatActionError(
            tr("You can't leave channel because you're the only administrator. You should make "
               "other user administrator or delete channel."));
    }
}

void ChatPresenter::closeChat() {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->requestCloseGroup(chatId());
    }
}

void ChatPresenter::deleteGroupChat() {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->requestDeleteAndCloseGroup(chatId());
    }
}

void ChatPresenter::deleteChat() {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->requestDeleteChat(chatId());
    }
}

void ChatPresenter::clearHistory() {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        chats->requestClearChatMessages(chatId());
    }
}

void ChatPresenter::removeDeletedChat(qlonglong chatId) {
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        emit chats->deleteChatResult(chats->getChatById(chatId), CoreApi::DeleteChatResult::Ok);
    }
}

// ---- Chat properties ---------------------------------------------------------------------------

void ChatPresenter::setChatMuted(bool muted) {
    IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
    if (service && chat_) {
        service->setChatMuted(chat_->getId(), muted);
    }
}

void ChatPresenter::updateGroupName(const QString& name) {
    auto* chats = Registry::objectAs<ChatRepository>();
    if (chats && chat_) {
        chats->requestUpdateGroupName(chat_->getId(), name);
    }
}

namespace {

using Avatars = Delegate<QByteArray, QByteArray>;

// The small and the big avatar of the image file at url, at the contact service's sizes, given
// to done off the GUI thread's decoding; both empty for an empty url (no picture).
void withAvatarsOf(const QUrl& url, const Avatars& done) {
    IContactService* contacts = Client::self_ ? Client::self_->contactService() : nullptr;
    if (url.isEmpty() || !contacts) {
        done.callImpl(QByteArray(), QByteArray());
        return;
    }
    ImageUtils::getAvatarsFromUrlInBackground(url, contacts->getSmallAvatarSize(),
                                              contacts->getBigAvatarSize(), done);
}

}  // namespace

// A picked file that gives no avatar (unreadable, no picture, beyond the decoding bounds) leaves
// the group's picture as it is rather than removing it.
void ChatPresenter::updateGroupAvatar(const QUrl& url) {
    if (!chat_) return;
    const qint64 chatId = chat_->getId();
    const Avatars update(this, [chatId, url](const QByteArray& small, const QByteArray& big) {
        auto* chats = Registry::objectAs<ChatRepository>();
        if (!chats) return;
        if (!url.isEmpty() && big.isEmpty()) {
            qCWarning(lcChatPresenter) << "updateGroupAvatar"
                                       << "the picked file gives no avatar";
            return;
        }
        chats->requestUpdateGroupAvatar(chatId, small, big);
    });
    withAvatarsOf(url, update);
}

void ChatPresenter::updateGroupNameAndAvatar(const QString& name, const QUrl& url) {
    if (!chat_) return;
    const qint64 chatId = chat_->getId();
    const Avatars update(this, [chatId, name, url](const QByteArray& small, const QByteArray& big) {
        auto* chats = Registry::objectAs<ChatRepository>();
        if (!chats) return;
        if (!url.isEmpty() && big.isEmpty()) {
            qCWarning(lcChatPresenter) << "updateGroupNameAndAvatar"
                                       << "the picked file gives no avatar";
            chats->requestUpdateGroupName(chatId, name);
            return;
        }
        chats->requestUpdateGroupNameAndAvatar(chatId, name, small, big);
    });
    withAvatarsOf(url, update);
}

void ChatPresenter::requestChatInfoUpdate() {
    auto* chats = Registry::objectAs<ChatRepository>();
    if (chats && chat_) {
        chats->requestChatInfoUpdate(chat_->getId());
    }
}

// ---- Results -----------------------------------------------------------------------------------

bool ChatPresenter::isBound(const QSharedPointer<Chat>& chat) const {
    return chat && matches(chat->getId());
}

void ChatPresenter::onChatClosedAndDeletedNotify(QSharedPointer<Chat> chat) {
    if (isBound(chat)) {
        emit chatClosedAndDeletedNotify(chat->getId());
    } else if (auto* chats = Registry::objectAs<ChatRepository>()) {
        // The chat must still disappear for the listeners that do not show it.
        emit chats->deleteChatResult(chat, CoreApi::DeleteChatResult::Ok);
    }
}

void ChatPresenter::onDeleteChatResult(QSharedPointer<Chat> chat,
                                       CoreApi::DeleteChatResult result) {
    if (!isBound(chat)) {
        return;
    }
    if (result == CoreApi::DeleteChatResult::Ok) {
        emit chatDeleted();
        return;
    }
    qWarning() << "onDeleteChatResult"
               << "Delete chat failed! Chat ID:" << chat->getId()
               << "Result:" << resultName(result);
    emit chatActionError(deleteChatResultToString(chat, result));
}

// The new group opens at once; when the service does not make it the core drops it, and the
// views close it as a deleted chat rather than keep an empty one that loses what is typed.
void ChatPresenter::onNewChatResult(QSharedPointer<Chat> chat, CoreApi::NewChatResult result) {
    if (isBound(chat) && result != CoreApi::NewChatResult(0)) {
        emit chatDeleted();
    }
}

void ChatPresenter::onCloseGroupResult(QSharedPointer<Chat> chat, CoreApi::CloseChatResult result) {
    if (!isBound(chat) || result == CoreApi::CloseChatResult::Ok) {
        return;
    }
    qWarning() << "onCloseGroupResult"
               << "Close group error! Chat ID:" << chat->getId() << "Result:" << resultName(result);
    const ResultTexts& texts = ResultTexts::get();
    const bool channel = chatType() == int(Chat::Type::Channel);
    emit chatActionError((channel ? texts.closeChannel : texts.closeGroup).value(int(result)));
}

void ChatPresenter::onLeaveGroupResult(QSharedPointer<Chat> chat, CoreApi::LeaveChatResult result) {
    if (!isBound(chat)) {
        return;
    }
    if (result == CoreApi::LeaveChatResult::Ok) {
        emit chatLeft();
        return;
    }
    qWarning() << "onLeaveGroupResult"
               << "Leave group error! Chat ID:" << chat->getId() << "Result:" << resultName(result);
    const ResultTexts& texts = ResultTexts::get();
    const bool channel = chatType() == int(Chat::Type::Channel);
    emit chatActionError((channel ? texts.leaveChannel : texts.leaveGroup).value(int(result)));
}

void ChatPresenter::onSetChatAdminResult(QSharedPointer<Chat> chat,
                                         CoreApi::SetAdminResult result) {
    // Success comes back as a members change.
    if (!isBound(chat) || result == CoreApi::SetAdminResult::Ok) {
        return;
    }
    qWarning() << "onSetChatAdminResult"
               << "Set admin error! Chat ID:" << chat->getId() << "Result:" << resultName(result);
    emit chatActionError(ResultTexts::get().setAdmin.value(int(result)));
}

void ChatPresenter::onClearHistoryResult(QSharedPointer<Chat> chat, bool ok) {
    if (!isBound(chat) || ok) {
        return;
    }
    qWarning() << "onClearHistoryResult"
               << "Clear history failed! Chat ID:" << chat->getId();
    emit chatActionError(composed(tr("Clear history failed."), tr("Try again later.")));
}

// ---- Mention suggestions -----------------------------------------------------------------------

QAbstractItemModel* ChatPresenter::suggestedMentionsModel() const {
    return mentionsModel_;
}

void ChatPresenter::requestMentionSuggestions(const QString& filter) {
    if (IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr) {
        service->requestSuggestedMentions(
            chatId(), filter,
            IChatService::SuggestedMentionsDelegate(this, &ChatPresenter::onMentionSuggestions));
    }
}

void ChatPresenter::onMentionSuggestions(CoreApi::Int64ListResult suggestions) {
    if (!mentionsModel_) {
        mentionsModel_ = new ContactSearchModel(this);
    }
    if (suggestions.result != 0) {
        return;
    }
    mentionsModel_->setSearchResult(suggestions.value);
    emit mentionSuggestionsReady();
}

// ---- Comments chats and link previews ----------------------------------------------------------

void ChatPresenter::openCommentsChat(Int64 messageId) {
    qCDebug(lcChatPresenter) << "void ChatPresenter::openCommentsChat(Int64)" << qint64(messageId);
    if (IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr) {
        service->requestJoinChatByMessageId(
            chatId(), messageId,
            IChatService::ChatIdDelegate(this, &ChatPresenter::onJoinCommentsChatResult));
    }
}

void ChatPresenter::openCommentsChatByUrl(const QString& url) {
    if (IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr) {
        service->requestJoinChatByUrl(
            url, QString(),
            IChatService::ChatIdDelegate(this, &ChatPresenter::onJoinCommentsChatResult));
    }
}

void ChatPresenter::onJoinCommentsChatResult(qint64 chatId) {
    AppLinkService* links = Client::self_ ? Client::self_->appLinkService() : nullptr;
    if (chatId != 0 && links) {
        emit links->openChat(chatId);
    }
}

void ChatPresenter::openTextPreview(Int64 messageId) {
    IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
    if (!service) {
        qCWarning(lcChatPresenter).noquote() << objectName() << "openTextPreview"
                                             << "ChatService is not available";
        return;
    }
    service->resolveTextPreviewUrl(
        chatId(), messageId,
        IChatService::ResolvedUrlDelegate(this, &ChatPresenter::onUrlResolved));
}

void ChatPresenter::onUrlResolved(qint64 messageId, ResolvedUrlInfo urlInfo) {
    AppLinkService* links = Client::self_ ? Client::self_->appLinkService() : nullptr;
    if (!links || urlInfo.type == kNothingResolved) {
        return;
    }
    if (urlInfo.type == kInstantView) {
        const QUrl view = AppUtils::addUrlQueryItem(
            QUrl(urlInfo.url), AppLinkService::messageIdQueryName(), QString::number(messageId));
        emit links->openInstantView(view.toString(), urlInfo.originalUrl);
        return;
    }
    // A link from message content: web, mail and phone links only, never a local file.
    links->openLink(urlInfo.url, AppLinkService::LinkOrigin::Interface);
}
