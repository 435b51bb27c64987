#pragma once

#include <QCache>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "repositories/chat.h"
#include "repositories/chatdto.h"
#include "repositories/draft.h"
#include "repositories/resolvedurlinfo.h"

class ChatListMetaInfoProvider;
class FilteredChatListProvider;

// The GUI side's door to the core's chats: hands out Chat entities by id from a bounded cache,
// fills them from the chats facade and keeps them fresh from its events, announcing every change
// with a signal that carries the chat id. Every read of the facade runs on the facade's thread;
// records come back by value and only the GUI thread touches entities and emits (but
// totalUnreadMessageCountChanged when a request answers it). Registered under its own type.
class ChatRepository : public QObject {
    Q_OBJECT
public:
    using Chats = CoreApi::ChatsGeneratedInterface;

    // The device-bot chat's id as the core last named it; 0 until then. Written on the facade's
    // thread, read by Chat on the GUI thread.
    static std::atomic<qint64> deviceBotChatId_;

    ChatRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api, QObject* parent);
    ~ChatRepository() override;

    // The cached chat, else a new cached ghost; null for id 0. Never fetches.
    QSharedPointer<Chat> getChatById(qint64 chatId);
    // Fetches a ghost's data; a chat in any other state is left alone.
    void load(QSharedPointer<Chat> chat);
    // As load, and fetches again a chat whose load found no such chat: the core may have it by
    // now. For a caller that asks once, as a followed link does; a view that loads on every
    // change must not, or it fetches a missing chat for ever.
    void loadAgain(QSharedPointer<Chat> chat);
    // Answered by chatListLoaded, never before this returns.
    void requestChatList();
    // Every chat with its two times, to a provider that is still a ghost.
    void load(ChatListMetaInfoProvider* provider) const;
    // The chats that match the provider's text of now, answered with that text.
    void load(FilteredChatListProvider* provider) const;
    // Also forgets the device-bot chat's id: the next account's core names its own.
    void clearCache();

    // The chat operations: each goes to the chats facade on its thread and does nothing once
    // the API object is gone. Outcomes come back as the signals below.
    void requestDeleteChat(qint64 chatId);
    void requestCloseGroup(qint64 chatId);
    void requestLeaveGroup(qint64 chatId);
    void requestDeleteAndCloseGroup(qint64 chatId);
    void requestDeleteAndLeaveGroup(qint64 chatId);
    // Changed data arrive as the facade's change events.
    void requestChatInfoUpdate(qint64 chatId);
    void requestAddMembersToChat(qint64 chatId, const QList<qint64>& contactIds);
    void requestRemoveMembersFromChat(qint64 chatId, const QList<qint64>& contactIds);
    void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool admin);
    void requestUpdateGroupName(qint64 chatId, const QString& name);
    // The small avatar first; the facade takes the big one first.
    void requestUpdateGroupAvatar(qint64 chatId, const QByteArray& smallAvatar,
                                  const QByteArray& bigAvatar);
    void requestUpdateGroupNameAndAvatar(qint64 chatId, const QString& name,
                                         const QByteArray& smallAvatar,
                                         const QByteArray& bigAvatar);
    // Answered on the facade's thread: receivers connect Auto or Queued.
    void requestTotalUnreadMessageCount();
    void requestClearChatMessages(qint64 chatId);
    // No answer; the stored draft comes back as chatDraftChanged. A reply wins over an edit.
    void requestUpdateDraftStruct(qint64 chatId, const Draft& draft);
    // The processed link goes to the application-link service.
    void requestProcessUrl(const QString& url);
    // Looks the chat up without joining; a found one is opened through the application-link
    // service. The referrer is that of the cached message, if any.
    void requestChatJoin(const QString& url, qint64 messageId);
    void requestChatJoinUrl(qint64 chatId);
    void requestChatIVInfo(qint64 chatId);

    static ResolvedUrlInfo toResolvedUrlInfo(const CoreApi::IVUrlInfo& info);

signals:
    void chatListLoaded(QList<qint64> chatIds);
    void chatDataLoaded(qlonglong chatId);
    void chatMembersChanged(qlonglong chatId);
    void chatNameChanged(qlonglong chatId);
    void chatAvatarUrlChanged(qlonglong chatId);
    void chatMutedChanged(qlonglong chatId);
    void chatUnreadMessageCountChanged(qlonglong chatId);
    void chatDraftChanged(qlonglong chatId);
    void chatClosedAndDeletedNotify(QSharedPointer<Chat> chat);
    void newChatResult(QSharedPointer<Chat> chat, CoreApi::NewChatResult result);
    void deleteChatResult(QSharedPointer<Chat> chat, CoreApi::DeleteChatResult result);
    void closeGroupResult(QSharedPointer<Chat> chat, CoreApi::CloseChatResult result);
    void leaveGroupResult(QSharedPointer<Chat> chat, CoreApi::LeaveChatResult result);
    void setChatAdminResult(QSharedPointer<Chat> chat, CoreApi::SetAdminResult result);
    void clearChatMessagesResult(QSharedPointer<Chat> chat, bool result);
    void chatJoinUrl(qlonglong chatId, CoreApi::ChatJoinUrlResult result, QString url);
    void chatIVInfoLoaded(qlonglong chatId, ResolvedUrlInfo urlInfo);
    void chatUpdateError(qlonglong chatId);
    // Emitted by the chat service through this repository; never by the repository itself.
    void chatJoined(qlonglong chatId, bool joined);
    void totalUnreadMessageCountChanged(int count);

protected slots:
    void onCallbackNewChatResult_nonGUI(qlonglong chatId, CoreApi::NewChatResult result);
    void onCallbackDeleteChatResult(qlonglong chatId, CoreApi::DeleteChatResult result);
    void onCallbackChatDeletedOnOtherDevice(qlonglong chatId);
    void onCallbackChatClosedAndDeleted(qlonglong chatId);
    void onCallbackChatMembersChanged_nonGUI(qlonglong chatId);
    void onCallbackMemberJoined_nonGUI(qlonglong chatId, qlonglong contactId);
    void onCallbackSetChatAdmin_nonGUI(qlonglong chatId, qlonglong contactId,
                                       CoreApi::ChatMemberRole newRole);
    void onCallbackCloseChatResult_nonGUI(qlonglong chatId, CoreApi::CloseChatResult result);
    void onCallbackLeaveChatResult_nonGUI(qlonglong chatId, CoreApi::LeaveChatResult result);
    void onCallbackKickFromChatResult_nonGUI(qlonglong chatId, CoreApi::LeaveChatResult result);
    void onCallbackDeleteAndCloseChatResult_nonGUI(qlonglong chatId,
                                                   CoreApi::CloseChatResult result);
    void onCallbackDeleteAndLeaveChatResult_nonGUI(qlonglong chatId,
                                                   CoreApi::LeaveChatResult result);
    void onCallbackSetChatAdminResult_nonGUI(qlonglong chatId, CoreApi::SetAdminResult result);
    void onCallbackUpdateChatNameResult_nonGUI(qlonglong chatId, CoreApi::UpdateChatResult result);
    void onCallbackUpdateChatAvatarResult_nonGUI(qlonglong chatId,
                                                 CoreApi::UpdateChatResult result);
    void onCallbackUpdateChatNameAndAvatarResult_nonGUI(qlonglong chatId,
                                                        CoreApi::UpdateChatResult result);
    void onCallbackChatMuteChanged_nonGUI(qlonglong chatId);
    void onCallbackUpdateChatUnread_nonGUI(qlonglong chatId);
    void onChatDraftChanged(qlonglong chatId, CoreApi::ChatDraftV2 draft);
    void onMyChatRoleChanged(qlonglong chatId, CoreApi::ChatMemberRole newRole);
    void onCoreStarted();
    void handleClearChatMessages(quint64 chatId, bool result);

private:
    // Cache lookup that creates nothing.
    QSharedPointer<Chat> findChat(qint64 chatId) const;
    QSharedPointer<Chat> addChat(Chat* chat);
    // The answer to a load of that very chat; dropped when the chat is gone or no longer
    // loading (it was evicted and made anew meanwhile, or mapped by another path).
    void handleChatData(const QWeakPointer<Chat>& requested, const ChatDTO& dto);
    static ChatDTO fetchChatData_nonGUI(qint64 chatId, std::shared_ptr<Chats> chats);
    static ChatMetaInfoDTO fetchChatDateTime_nonGUI(qint64 chatId, std::shared_ptr<Chats> chats);
    void getDeviceBotChatId();
    void makeConnections();
    // Runs emitResult on the GUI thread after what the facade's thread posted before.
    void postToGui(std::function<void()> emitResult);
    // Applies a rename or avatar answer on the GUI thread.
    void applyChatUpdate(qint64 chatId, CoreApi::UpdateChatResult result,
                         const CoreApi::StringResult* name, const CoreApi::BoolResult* avatarEmpty);
    // The chat the result signals carry; null for id 0.
    QSharedPointer<Chat> resultChat(qint64 chatId);
    // Taken on the facade's thread while this lives; the GUI-thread half runs only if it still
    // does.
    QPointer<QObject> guard() { return this; }

    // The chats facade while the API object lives; null otherwise.
    std::shared_ptr<Chats> chats() const;
    // Runs read with the chats facade on the facade's thread: at once when this is that thread,
    // else posted there. Nothing runs when the API object or its facade is gone by then.
    void onChatsThread(std::function<void(const std::shared_ptr<Chats>&)> read) const;

    std::weak_ptr<CoreApi::ApiGeneratedInterface> api_;
    mutable QCache<qint64, QSharedPointer<Chat>> cache_;
    // Per chat, the own draft writes the facade has not finished yet.
    QHash<qint64, int> draftWrites_;
};
