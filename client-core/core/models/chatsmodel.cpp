/*
 * Keeps the chats in memory above the local storage and finds them by local id, server id, contact
 * id or contact hash. Initialization checks the dependencies, connects the signals and loads the
 * stored chats through appendChat, which fills the indexes that removeChat later empties. The
 * indexes share one object per chat, so a field changed after one lookup is seen by the others.
 * Setters that touch both sides generally write storage before memory, and those that announce a
 * change emit their callback last. Lookups that return an int code and fill an out parameter give
 * 0 on success and a nonzero code otherwise.
 */
#include "chatsmodel.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include "core/api/groupchatserverapiinterface.h"
#include "core/api/serviceinfoapiinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/models/chatsservicemessagesinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/network/checkandgetchatinfoifchangedresultparams.h"
#include "core/network/getgroupchatresultparamsv4.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/validationutils.h"

// The category is a function-local static, built on first use, so logging does not depend on the
// initialization order of globals.
const QLoggingCategory& lcChatsModel() {
    static const QLoggingCategory category("c.chats.md");
    return category;
}

namespace {

// One field of a chat, or 1 when the chat is unknown.
template <typename T, typename F>
int readChatField(const std::shared_ptr<_Chat>& chat, T& out, F _Chat::*field) {
    // On this path out keeps whatever the caller had in it, so the code has to be checked before
    // the value is read.
    if (!chat) {
        return 1;
    }
    // The field comes in as a pointer to member, so one helper serves names, counters, dates and
    // images alike.
    out = (*chat).*field;
    return 0;
}
// Members who are no administrators see only the administrators.
constexpr int kFlagAdminsOnlyForMembers = 2;
// These are positions in properties.flags and not bit masks: 5 is read as flags[5].
constexpr int kFlagUnencrypted = 5;
constexpr int kFlagFreeToJoin = 6;
// Read for a chat of whatever type, whereas the two flags above count only for groups and channels
// or for channels alone.
constexpr int kFlagLocal = 11;
// Chat types at or above this are not known to the server.
constexpr int kFirstUnknownType = 4;
}  // namespace

ChatsModel::ChatsModel(const std::shared_ptr<CoreThread>& thread,
                       const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                       const std::shared_ptr<GroupChatServerApiInterface>& groupChatServerApi,
                       const std::shared_ptr<ChatsServiceMessagesInterface>& serviceMessages,
                       const std::shared_ptr<ChatsLocalStorageInterface>& chatsStorage,
                       const std::shared_ptr<ContactIdHashConverterInterface>& converter,
                       const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
                       const std::shared_ptr<ServiceInfoApiInterface>& serviceInfoApi)
    : ChatsModelInterface(true),
      stateDispatcher_(stateDispatcher),
      groupChatServerApi_(groupChatServerApi),
      serviceMessages_(serviceMessages),
      chatsStorage_(chatsStorage),
      converter_(converter),
      settingsStorage_(settingsStorage),
      serviceInfoApi_(serviceInfoApi) {
    // Qt copies the arguments of a queued signal by their registered type. This object may live on
    // another thread than its callers, so a type left out here would make such a delivery fail at
    // run time with no more than a warning.
    qRegisterMetaType<GetGroupChatResultParamsV4>("GetGroupChatResultParamsV4");
    qRegisterMetaType<CheckAndGetChatInfoIfChangedResultParams>(
        "CheckAndGetChatInfoIfChangedResultParams");
    qRegisterMetaType<CoreApi::ChatDraftV2>("const ::CoreApi::ChatDraftV2&");
    qRegisterMetaType<CoreApi::ChatTypeProperties>("const ::CoreApi::ChatTypeProperties&");
    qRegisterMetaType<CoreApi::GetChatResult>();
    qRegisterMetaType<CoreApi::ChatByUrlResult>();
    qRegisterMetaType<CoreApi::ChatCommentsInfoByUrlResult>();
    qRegisterMetaType<ChatCommentsInfoParams>();
    // Without a thread the object stays on the one that constructed it. The move belongs here
    // because Qt lets an object be pushed away only from the thread it currently lives on.
    if (thread) {
        moveToThread(thread.get());
    }
}

ChatsModel::~ChatsModel() = default;

bool ChatsModel::doInitialize() {
    // The checks come before the first connect, so a false result leaves no connections and no
    // loaded chats behind. settingsStorage_ is not among them, and reserveDeviceBotChatId accepts
    // its absence.
    if (!CoreComponent::dependencyReady(groupChatServerApi_.get()) ||
        !CoreComponent::dependencyReady(serviceMessages_.get()) ||
        !CoreComponent::dependencyReady(chatsStorage_.get()) ||
        !CoreComponent::dependencyReady(converter_.get()) ||
        !CoreComponent::dependencyReady(stateDispatcher_.get())) {
        return false;
    }
    connections_ << connect(serviceMessages_.get(),
                            &ChatsServiceMessagesInterface::callbackVoiceCallService, this,
                            &ChatsModelInterface::callbackChatCallService);
    connections_ << connect(stateDispatcher_.get(),
                            &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                            &ChatsModel::onStateChanged);
    connectCreation();
    connectChanges();
    connectInfo();
    connectJoining();
    connectAdministration();
    // Relies on the storage and the converter checked above, since rows are completed with the own
    // contact id and indexed by contact hash.
    loadChats();
    reserveDeviceBotChatId();
    return CoreComponent::doInitialize();
}

// Returns the model to the state doInitialize expects, so that it can be initialized again with
// other data.
void ChatsModel::doDeinitialize() {
    // The container's number: the next one opened sets its own aside.
    deviceBotChatId_ = 0;
    // All four containers hold shared pointers to the same chats, so an object is released only
    // once each of them has let go of it.
    chats_.clear();
    chatsByServerId_.clear();
    singleChatsByContactId_.clear();
    singleChatsByHash_.clear();
    // onStateChanged ignores a repeated state. Without this reset, the first online report after a
    // new initialization would count as no change and the groups would not be asked for.
    online_ = false;
    clearCreation();
    clearChanges();
    clearInfoWaits();
    clearAdministration();
    clearJoining();
    CoreComponent::doDeinitialize();
}

void ChatsModel::loadChats() {
    QList<_Chat> stored;
    // A failed read is only logged: initialization goes on with an empty model.
    if (!chatsStorage_->getChatsList(stored, true)) {
        qCWarning(lcChatsModel()).noquote() << objectName() << "loading the chats failed";
        return;
    }
    const qint64 myId = converter_->getMyId();
    // Rows are taken by reference because they are completed in place before being copied into the
    // shared object. The corrections stay in memory and are not written back here.
    for (_Chat& chat : stored) {
        // With own id 7, a single chat holding {7} becomes Private, while one holding {9} becomes
        // {7, 9} and stays Single. This has to be settled before appendChat, which picks the index
        // by type.
        if (chat.type == CoreApi::ChatType::Single && chat.members.size() == 1) {
            if (chat.members.contains(myId)) {
                chat.type = CoreApi::ChatType::Private;
            } else {
                // Older rows of a single chat hold only the peer.
                chat.members.insert(myId, {CoreApi::ChatMemberRole::User, QString()});
            }
        }
        // The first messages are not part of the listed row and need a query of their own for each
        // chat.
        const QPair<qint64, QString> first = chatsStorage_->getChatFirstMessages(chat.id);
        chat.firstMessages = {chat.id, first.first, first.second};
        if (chat.type == CoreApi::ChatType::Group && chat.idOnServer == 0 && chat.hidden &&
            chat.chatName == QLatin1String(kSystemChatName)) {
            // The system chat goes back where it was made, or the next message naming no group
            // would make another one.
            chatsByServerId_.insert(0, std::make_shared<_Chat>(chat));
            // Skipping appendChat keeps the system chat out of chats_, so lookups by local id and
            // the chat lists do not see it. appendChat would not have indexed it by server id
            // either, because it passes over 0.
            continue;
        }
        appendChat(std::make_shared<_Chat>(chat));
    }
}

void ChatsModel::reserveDeviceBotChatId() {
    if (!settingsStorage_) {
        return;
    }
    // A missing or non-numeric setting converts to 0, which stands for a number not yet reserved.
    deviceBotChatId_ =
        settingsStorage_->getValue(kSpecialChatIdsSection, kDeviceBotChatIdKey).toLongLong();
    if (deviceBotChatId_ != 0) {
        return;
    }
    qint64 reserved = 0;
    // The number is kept and saved only when the storage really handed one out. Otherwise it stays
    // 0, getDeviceBotChatId reports 1, and the next initialization tries again.
    if (chatsStorage_->reserveNextChatId(reserved) && reserved != 0) {
        deviceBotChatId_ = reserved;
        settingsStorage_->setValue(kSpecialChatIdsSection, kDeviceBotChatIdKey, reserved, false);
    }
}

void ChatsModel::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) {
    if (!state) {
        return;
    }
    const bool online = state->isOnlineState();
    // Only a transition passes: the reports offline, online, online run the code below once.
    if (online == online_) {
        return;
    }
    online_ = online;
    // Going online drops what waited for group descriptions and asks again.
    if (online) {
        // The clearing has to precede the new requests, or it would discard their waits along with
        // the old ones.
        clearInfoWaits();
        onGroupsScheduled();
        doProcessAutoJoinChannelsList();
    }
}

// Control characters are deleted and not replaced by a space: " Team\tA\n" is first trimmed to
// "Team\tA" and then becomes "TeamA". A name of nothing but whitespace comes back empty, so
// callers must be ready for that.
QString ChatsModel::clearChatName(const QString& name) {
    // Static, so the pattern is compiled once; \cH is the backspace character.
    static const QRegularExpression controls(
        QStringLiteral("\\a|\\cH|\\t|\\n|\\v|\\f|\\r|\\e|\\0"));
    QString cleared = CoreApi::ValidationUtils::withoutUnpairedSurrogates(name).trimmed();
    cleared.remove(controls);
    return cleared;
}

// An unknown id gives a null pointer. A found chat is shared and not copied, so writing through
// the result changes the model itself, although the method is const.
ChatsModel::ChatPtr ChatsModel::getChatById(qint64 chatId) const {
    return chats_.value(chatId);
}

// Server id 0 is a valid key here: it finds the system chat if there is one.
ChatsModel::ChatPtr ChatsModel::getChatByIdOnServer(qint64 idOnServer) const {
    return chatsByServerId_.value(idOnServer);
}

ChatsModel::ChatPtr ChatsModel::getSingleChatByContactId(qint64 contactId) const {
    return singleChatsByContactId_.value(contactId);
}

void ChatsModel::appendChat(const ChatPtr& chat) {
    if (!chat) {
        return;
    }
    // The insert has to come first, because getSingleChatMemberId below finds the chat through
    // chats_. An entry with the same id is replaced.
    chats_.insert(chat->id, chat);
    // A chat without a server id is left out of this index until updateChatIdOnServer gives it
    // one.
    if (chat->idOnServer != 0) {
        chatsByServerId_.insert(chat->idOnServer, chat);
    }
    // A hidden single chat is not indexed by contact, so getSingleChatId and the hash lookups do
    // not offer it.
    if (chat->type == CoreApi::ChatType::Single && !chat->hidden) {
        qint64 contactId = 0;
        const int code = getSingleChatMemberId(chat->id, contactId);
        if (code != 0) {
            qCCritical(lcChatsModel()).noquote() << objectName() << "appendChat"
                                                 << "gettint single chat member error: " << code;
            // The chat stays reachable by local and server id; only the lookups by contact and
            // hash will miss it.
            return;
        }
        singleChatsByContactId_.insert(contactId, chat);
        singleChatsByHash_.insert(converter_->getHash(contactId), chat);
    } else if (chat->type == CoreApi::ChatType::Private) {
        // A private chat goes under the user's own id and hash, so looking up oneself works like
        // looking up another contact.
        singleChatsByContactId_.insert(converter_->getMyId(), chat);
        singleChatsByHash_.insert(converter_->getMyHash(), chat);
    }
}

void ChatsModel::removeChat(qint64 chatId) {
    // This local pointer keeps the chat alive after the indexes drop it, which the emit at the end
    // needs to read idOnServer.
    const ChatPtr chat = chats_.value(chatId);
    if (!chat) {
        return;
    }
    if (chat->type == CoreApi::ChatType::Single) {
        qint64 contactId = 0;
        // The peer is found through chats_, so the contact indexes must be cleaned before the chat
        // is taken out of it.
        const int code = getSingleChatMemberId(chatId, contactId);
        if (code == 0) {
            singleChatsByContactId_.remove(contactId);
            singleChatsByHash_.remove(converter_->getHash(contactId));
        } else {
            qCCritical(lcChatsModel()).noquote() << objectName() << "removeChat"
                                                 << "gettint single chat member error: " << code;
        }
    } else if (chat->type == CoreApi::ChatType::Private) {
        singleChatsByContactId_.remove(converter_->getMyId());
        singleChatsByHash_.remove(converter_->getMyHash());
    }
    // Only this chat's own entry: the system chat lives under key 0 without being in chats_.
    const auto byServer = chatsByServerId_.find(chat->idOnServer);
    if (byServer != chatsByServerId_.end() && byServer.value() == chat) {
        chatsByServerId_.erase(byServer);
    }
    chats_.remove(chatId);
    // Emitted last, so a directly connected listener already finds the chat gone from chats_. The
    // stored row is not touched by this method.
    emit chatRemovedInternal(chatId, chat->idOnServer);
}

int ChatsModel::getChatMembersList(qint64 chatId, QList<qint64>& members) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return 1;
    }
    const bool adminsOnly = chat->properties.flags[kFlagAdminsOnlyForMembers];
    qCDebug(lcChatsModel()).noquote() << objectName() << "getChatMembersList" << chatId
                                      << (adminsOnly ? "true" : "false") << chat->members.keys();
    const QList<qint64> ids = chat->members.keys();
    // The ids are added to what the list already holds; nothing is cleared first.
    members.append(ids);
    const qint64 myId = converter_->getMyId();
    const auto me = chat->members.constFind(myId);
    // A user taken out stays listed: whoever shows the chat must see it closed for him.
    if (adminsOnly && me != chat->members.constEnd() &&
        me->role != CoreApi::ChatMemberRole::Admin &&
        me->role != CoreApi::ChatMemberRole::Excluded) {
        // Only the own id is taken out. With members 3 as administrator, 7 as oneself and 9 as a
        // plain user, the flag leaves 3 and 9.
        members.removeAll(myId);
    }
    return 0;
}

int ChatsModel::getSingleChatMemberId(qint64 chatId, qint64& contactId) {
    // Asked first because a chat with oneself has no other member to find. The own id is the
    // answer there, also for a Single chat whose only member is the user.
    if (isChatPrivate(chatId)) {
        contactId = converter_->getMyId();
        return 0;
    }
    if (!isChatSingle(chatId)) {
        // An unknown chat ends here as well, since isChatSingle is false for it: the caller gets 3
        // and not the 1 that other lookups use.
        return 3;
    }
    QList<qint64> members;
    const int code = getChatMembersList(chatId, members);
    if (code != 0) {
        return code;
    }
    const qint64 myId = converter_->getMyId();
    // The first member who is not the user is taken as the peer: with own id 7 and members {7, 9}
    // the result is 9.
    for (const qint64 member : members) {
        if (member != myId) {
            contactId = member;
            return 0;
        }
    }
    if (members.isEmpty()) {
        qCWarning(lcChatsModel()).noquote()
            << objectName()
            << "getChatMembersList return empty members list for single chat, chatid=" << chatId;
    } else {
        qCWarning(lcChatsModel()).noquote()
            << objectName()
            << "getChatMembersList return list with only my contactId, chatid=" << chatId;
    }
    return 3;
}

int ChatsModel::getSingleChatId(qint64 contactId, qint64& chatId) {
    // Reads the contact index only, so a single chat that was hidden when appended gives 1 even
    // though it exists in chats_.
    const ChatPtr chat = singleChatsByContactId_.value(contactId);
    if (!chat) {
        return 1;
    }
    chatId = chat->id;
    return 0;
}

int ChatsModel::getChatMemberRoleInChat(qint64 chatId, qint64 contactId,
                                        CoreApi::ChatMemberRole& role) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return 1;
    }
    const auto member = chat->members.constFind(contactId);
    if (member == chat->members.constEnd()) {
        // Code 2 separates a contact who is no member from an unknown chat, which gives 1.
        // getChatMemberInfo uses the same codes.
        return 2;
    }
    role = member->role;
    return 0;
}

int ChatsModel::getChatMemberInfo(qint64 chatId, qint64 contactId, CoreApi::ChatMemberInfo& info) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return 1;
    }
    const auto member = chat->members.constFind(contactId);
    if (member == chat->members.constEnd()) {
        return 2;
    }
    info = *member;
    return 0;
}

bool ChatsModel::setChatMissedCalls(qint64 chatId, int count) {
    const ChatPtr chat = getChatById(chatId);
    // The short circuit spares the storage an unknown chat. Memory is changed only after a
    // successful write, so the two cannot drift apart when the write fails.
    if (!chat || !chatsStorage_->updateMissedCallsCount(chatId, count)) {
        return false;
    }
    chat->missedCallsCount = count;
    return true;
}

bool ChatsModel::setChatSenderDisplayName(qint64 chatId, const QString& name) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || !chatsStorage_->updateSenderDisplayName(chatId, name)) {
        return false;
    }
    chat->senderDisplayName = name;
    return true;
}

bool ChatsModel::setChatDraftV2(qint64 chatId, const CoreApi::ChatDraftV2& draft) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return false;
    }
    CoreApi::ChatDraftV2 adjusted = draft;
    // A draft of type 0 carries no reply, so type 0 with reply id 42 is stored with 0. The
    // callback hands out this adjusted draft and not the one passed in.
    if (adjusted.type == 0) {
        adjusted.replyId = 0;
    }
    if (chatsStorage_->updateChatDraftV2(chatId, adjusted)) {
        chat->draft = adjusted;
        emit callbackChatDraftChanged(chatId, adjusted);
    }
    // The result tells only whether the chat is known; a stored change is announced by the
    // callback.
    return true;
}

bool ChatsModel::setChatMuted(qint64 chatId, bool muted) {
    const ChatPtr chat = getChatById(chatId);
    // If the local write fails the method stops here, so neither the server nor the service
    // messages report a state that was not saved.
    if (!chat || !chatsStorage_->updateChatMuted(chatId, muted)) {
        return false;
    }
    chat->muted = muted;
    groupChatServerApi_->requestSetGroupChatMute(chat->idOnServer, chatId, muted);
    serviceMessages_->sendGroupChatMuted(chat->idOnServer, muted);
    emit callbackChatMuteChanged(chatId);
    return true;
}

void ChatsModel::getChatsList(QList<qint64>& list) {
    // qAsConst keeps the range loop from detaching, and so copying, a shared Qt container.
    for (const ChatPtr& chat : qAsConst(chats_)) {
        if (!chat->hidden && !chat->temporary) {
            list.append(chat->id);
        }
    }
}

void ChatsModel::getChatsListOrdered(QList<qint64>& list) {
    if (!chatsStorage_->getChatsIdsOrdered(list)) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "getChatsListOrdered, getChatsIdsOrdered failed!";
        return;
    }
    // Equal counts are taken to mean that storage and memory agree, and the corrections below,
    // with their search of the list for each chat, are skipped.
    if (chats_.size() == list.size()) {
        return;
    }
    for (const ChatPtr& chat : qAsConst(chats_)) {
        const bool listed = list.contains(chat->id);
        if (!listed) {
            if (!chat->hidden && !chat->temporary && chat->idOnServer != 0) {
                // A visible chat missing from the stored order goes to the end, provided that the
                // server knows it.
                list.append(chat->id);
            }
        } else if (chat->hidden || chat->temporary ||
                   (chat->idOnServer == 0 && !chat->properties.flags[kFlagLocal])) {
            // Of the listed chats without a server id only the local ones stay; hidden and
            // temporary chats go in either case.
            list.removeAll(chat->id);
        }
    }
}

int ChatsModel::getChatName(qint64 chatId, QString& name) {
    return readChatField(getChatById(chatId), name, &_Chat::chatName);
}

int ChatsModel::getChatAvatar(qint64 chatId, QByteArray& avatar) {
    return readChatField(getChatById(chatId), avatar, &_Chat::chatAvatar);
}

int ChatsModel::getChatBigAvatarV2(qint64 chatId, QByteArray& avatar) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return 1;
    }
    avatar = chat->chatBigAvatar;
    if (!avatar.isEmpty()) {
        return 0;
    }
    qCDebug(lcChatsModel()).noquote()
        << "getChatBigAvatarV2" << objectName() << "local chatId:" << chatId
        << "groupChatBigAvatar is empty.";
    // The call does not wait for the answer. Each call sends a request as long as the big image is
    // empty, and still returns 0, so the code does not tell which of the two images was given.
    groupChatServerApi_->requestGetGroupChatBigAvatarV2(chat->idOnServer, chatId);
    // The small image stands in until the big one arrives.
    avatar = chat->chatAvatar;
    return 0;
}

int ChatsModel::getChatSmallAvatarV2(qint64 chatId, QByteArray& avatar) {
    return getChatAvatar(chatId, avatar);
}

int ChatsModel::getChatDraftV2(qint64 chatId, CoreApi::ChatDraftV2& draft) {
    return readChatField(getChatById(chatId), draft, &_Chat::draft);
}

int ChatsModel::getChatMuted(qint64 chatId, bool& muted) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return 1;
    }
    switch (chat->type) {
        case CoreApi::ChatType::Private:
            // A chat with oneself reads as not muted, whatever its stored flag says.
            muted = false;
            break;
        case CoreApi::ChatType::Single:
        case CoreApi::ChatType::Group:
        case CoreApi::ChatType::Channel:
            muted = chat->muted;
            break;
    }
    return 0;
}

int ChatsModel::getChatIdOnServer(qint64 chatId, qint64& idOnServer) {
    return readChatField(getChatById(chatId), idOnServer, &_Chat::idOnServer);
}

int ChatsModel::getChatId(qint64 idOnServer, qint64& chatId) {
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    if (!chat) {
        return 1;
    }
    chatId = chat->id;
    return 0;
}

int ChatsModel::getDeviceBotChatId(qint64& chatId) {
    if (deviceBotChatId_ == 0) {
        return 1;
    }
    // Only the number is certain at this point: it is reserved ahead of the chat, so isChatExist
    // may still be false for it.
    chatId = deviceBotChatId_;
    return 0;
}

int ChatsModel::getChatUnreadMessageCount(qint64 chatId, int& count) {
    return readChatField(getChatById(chatId), count, &_Chat::unreadMessagesCount);
}

qint64 ChatsModel::getChatUnreadCountedUpTo(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    return chat ? chat->unreadCountedUpTo : 0;
}

void ChatsModel::setChatUnreadCountedUpTo(qint64 chatId, qint64 serverMessageId) {
    const ChatPtr chat = getChatById(chatId);
    // The mark only rises: after 40, a late 35 is ignored. It is held in memory and not written to
    // storage here.
    if (chat && serverMessageId > chat->unreadCountedUpTo) {
        chat->unreadCountedUpTo = serverMessageId;
    }
}

int ChatsModel::getChatUnreadMentionCount(qint64 chatId, int& count) {
    return readChatField(getChatById(chatId), count, &_Chat::unreadMentionsCount);
}

int ChatsModel::getChatMissedCallsCount(qint64 chatId, int& count) {
    return readChatField(getChatById(chatId), count, &_Chat::missedCallsCount);
}

int ChatsModel::getChatType(qint64 chatId, CoreApi::ChatType& type,
                            CoreApi::ChatTypeProperties& properties) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return 1;
    }
    type = chat->type;
    properties = chat->properties;
    return 0;
}

int ChatsModel::getChatCreationDate(qint64 chatId, QDateTime& date) {
    return readChatField(getChatById(chatId), date, &_Chat::creationDate);
}

int ChatsModel::getChatReferrer(qint64 chatId, QString& referrer) {
    return readChatField(getChatById(chatId), referrer, &_Chat::referrer);
}

int ChatsModel::getChatTemporary(qint64 chatId, bool& temporary) {
    return readChatField(getChatById(chatId), temporary, &_Chat::temporary);
}

bool ChatsModel::isChatExist(qint64 chatId) {
    return chats_.contains(chatId);
}

int ChatsModel::getTotalUnreadMessagesCount() {
    qint32 total = 0;
    for (const ChatPtr& chat : qAsConst(chats_)) {
        // Muted and hidden chats do not count, and a negative counter cannot lower the sum:
        // counters 3, 10 in a muted chat and -1 give 3.
        if (chat->unreadMessagesCount >= 1 && !chat->muted && !chat->hidden) {
            total += chat->unreadMessagesCount;
        }
    }
    return total;
}

int ChatsModel::getSmallAvatarSizeLimit() {
    return kSmallAvatarSizeLimit;
}

int ChatsModel::getBigAvatarSizeLimit() {
    return kBigAvatarSizeLimit;
}

bool ChatsModel::isChatPrivate(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return false;
    }
    if (chat->type == CoreApi::ChatType::Private) {
        return true;
    }
    // A Single chat whose only member is the user counts as private too, which spares callers a
    // search for a peer who does not exist.
    return chat->type == CoreApi::ChatType::Single && chat->members.size() == 1 &&
           chat->members.contains(converter_->getMyId());
}

bool ChatsModel::isChatSingle(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        qCDebug(lcChatsModel()).noquote()
            << objectName() << "isChatSingle chat not found, chatid=" << chatId;
        return false;
    }
    return chat->type == CoreApi::ChatType::Single;
}

bool ChatsModel::isChatHidden(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        qCDebug(lcChatsModel()).noquote() << objectName() << "isChatHidden"
                                          << "chat not found, chatid=" << chatId;
        return false;
    }
    return chat->hidden;
}

bool ChatsModel::isChatUnencrypted(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat ||
        (chat->type != CoreApi::ChatType::Group && chat->type != CoreApi::ChatType::Channel)) {
        return false;
    }
    return chat->properties.flags[kFlagUnencrypted];
}

bool ChatsModel::isUnencryptedChannelFreeToJoin(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    return chat && chat->type == CoreApi::ChatType::Channel &&
           chat->properties.flags[kFlagFreeToJoin];
}

bool ChatsModel::isChatLocal(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    return chat && chat->properties.flags[kFlagLocal];
}

bool ChatsModel::isExcludedFromChat(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return false;
    }
    const auto me = chat->members.constFind(converter_->getMyId());
    // Being absent from the members is not the same as being excluded: without an own entry the
    // result is false.
    return me != chat->members.constEnd() && me->role == CoreApi::ChatMemberRole::Excluded;
}

qint64 ChatsModel::getGroupChatId(qint64 chatIdOnServer) {
    const ChatPtr chat = getChatByIdOnServer(chatIdOnServer);
    if (!chat) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "getGroupChatId chat not found, chatIdOnServer=" << chatIdOnServer;
        return 0;
    }
    return chat->id;
}

qint64 ChatsModel::getChatIdOnServer(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "getChatIdOnServer chat not found, chatId=" << chatId;
        return 0;
    }
    // A chat of a type the server does not know looks like one without a server id. The overload
    // with an out parameter returns the field unfiltered.
    return static_cast<int>(chat->type) < kFirstUnknownType ? chat->idOnServer : 0;
}

qint64 ChatsModel::getSingleChatId(const QByteArray& hash, bool& created) {
    const ChatPtr chat = singleChatsByHash_.value(hash);
    if (chat) {
        created = false;
        return chat->id;
    }
    // Set before the chat is opened and not corrected afterwards, so it says that no indexed chat
    // was found, whatever id comes back. getSingleChatIdIfExists looks up without opening
    // anything.
    created = true;
    return requestOpenSingleChat(converter_->getId(hash));
}

bool ChatsModel::isDeviceBot(const QByteArray& hash) {
    const ChatPtr chat = singleChatsByHash_.value(hash);
    // The test against 0 keeps a number that was never reserved from matching.
    return deviceBotChatId_ != 0 && chat && chat->id == deviceBotChatId_;
}

qint64 ChatsModel::getSingleChatIdIfExists(const QByteArray& hash) {
    const ChatPtr chat = singleChatsByHash_.value(hash);
    return chat ? chat->id : 0;
}

QList<QByteArray> ChatsModel::getMembersHashes(qint64 chatId) {
    QList<QByteArray> hashes;
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "getMembersHashes chat not found, chatId=" << chatId;
        return hashes;
    }
    // Goes over the members directly, so the own hash and those of excluded members are included
    // and the filter of getChatMembersList does not apply.
    for (auto member = chat->members.constBegin(); member != chat->members.constEnd(); ++member) {
        hashes.append(converter_->getHash(member.key()));
    }
    return hashes;
}

QString ChatsModel::getSenderDisplayName(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "getSenderDisplayName chat not found, chatId=" << chatId;
        return QString();
    }
    return chat->senderDisplayName;
}

QString ChatsModel::getChatName(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "getChatName chat not found, chatId=" << chatId;
        return QString();
    }
    return chat->chatName;
}

QList<QPair<quint32, QByteArray>> ChatsModel::getKnownCertificates(qint64 chatId) {
    QList<QPair<quint32, QByteArray>> certificates;
    // Certificates have no copy in the chat object: each call reads the storage, even for an id
    // that chats_ does not hold.
    chatsStorage_->getChatCachedCertificates(chatId, certificates);
    return certificates;
}

void ChatsModel::updateKnownCertificates(qint64 chatId,
                                         const QList<QPair<quint32, QByteArray>>& certificates) {
    chatsStorage_->updateChatCachedCertificates(chatId, certificates);
}

void ChatsModel::setChatModifiedTimestamp(qint64 chatId, const QDateTime& time) {
    chatsStorage_->setChatModifiedTimestamp(chatId, time);
}

void ChatsModel::setChatsModifiedTimestampsBackTo(const QDateTime& time) {
    chatsStorage_->setChatsModifiedTimestampsBackTo(time);
}

void ChatsModel::setChatFirstMessages(const ChatFirstMessagesInfoInt& info) {
    chatsStorage_->setChatFirstMessages(info.chatId, info.firstMessageId, info.firstServiceMessage);
    // The storage is written in any case, while the copy in memory is updated only for a chat
    // found in chats_.
    if (const ChatPtr chat = getChatById(info.chatId)) {
        chat->firstMessages = info;
    }
}

ChatsModel::ChatFirstMessagesInfoInt ChatsModel::getChatFirstMessages(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    return chat ? chat->firstMessages : ChatFirstMessagesInfoInt();
}

void ChatsModel::setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) {
    chatsStorage_->setChatLastServiceMessageId(chatId, serviceMessageId);
}

QString ChatsModel::getChatLastServiceMessageId(qint64 chatId) {
    return chatsStorage_->getChatLastServiceMessageId(chatId);
}

QDateTime ChatsModel::getMaxChatsModifiedTimestamp() {
    return chatsStorage_->getMaxChatsModifiedTimestamp();
}

bool ChatsModel::setChatLastReadMessage(qint64 chatId, qint64 serverMessageId) {
    const ChatPtr chat = getChatById(chatId);
    // The read position moves only forward: with 120 recorded, 115 and 120 both return false, so
    // late or repeated reports change nothing. False also stands for an unknown chat or a failed
    // write.
    if (!chat || serverMessageId <= chat->lastReadServerMessageId) {
        return false;
    }
    if (!chatsStorage_->setChatLastReadMessage(chatId, serverMessageId)) {
        return false;
    }
    chat->lastReadServerMessageId = serverMessageId;
    return true;
}

qint64 ChatsModel::getChatLastReadMessage(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    return chat ? chat->lastReadServerMessageId : 0;
}

// A mentions value of -1 means that the mentions are to be left alone. True says that the chat is
// known and visible, not that something changed; the callback marks a change.
bool ChatsModel::setChatUnreadMessages(qint64 chatId, int messages, int mentions,
                                       const QList<qint64>& mentionIds) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || chat->hidden) {
        return false;
    }
    // Both counters are written within one transaction, so every return from here on has to commit
    // first.
    chatsStorage_->beginTransaction();
    bool changed = false;
    if (messages != chat->unreadMessagesCount &&
        chatsStorage_->updateUnreadMessagesCount(chatId, messages)) {
        chat->unreadMessagesCount = messages;
        changed = true;
    }
    int target = mentions;
    if (messages == 0) {
        // Reading every message reads its mentions too.
        target = 0;
    } else if (mentions == -1) {
        // Committed before the callback, so a directly connected listener does not run inside the
        // open transaction. The exits below keep the same order.
        chatsStorage_->commitTransaction();
        if (changed) {
            emit callbackChatUnreadChanged(chatId);
        }
        return true;
    }
    // The ids are written only together with a changed count: a new list with the same number of
    // mentions is not stored here.
    if (target != chat->unreadMentionsCount &&
        chatsStorage_->updateUnreadMentionsCount(chatId, target, mentionIds)) {
        chat->unreadMentionsCount = target;
        if (chat->unreadMentionMessageIds != mentionIds) {
            chat->unreadMentionMessageIds = mentionIds;
        }
        chatsStorage_->commitTransaction();
        emit callbackChatUnreadChanged(chatId);
        return true;
    }
    chatsStorage_->commitTransaction();
    if (changed) {
        emit callbackChatUnreadChanged(chatId);
    }
    return true;
}

bool ChatsModel::changeChatUnreadMessages(qint64 chatId, int deltaMessages, int deltaMentions) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return false;
    }
    qint64 count = 0;
    // A negative counter is treated as not yet counted and starts from zero: -1 with a delta of 2
    // gives 2 and not 1.
    if (chat->unreadMessagesCount < 0) {
        chat->unreadMessagesCount = 0;
        count = deltaMessages;
    } else {
        // Summed in 64 bits, so adding the delta cannot overflow an int. A negative result is
        // raised to 0 below: 5 with -8 gives 0.
        count = qint64(chat->unreadMessagesCount) + deltaMessages;
    }
    if (chat->unreadMentionsCount < 0) {
        chat->unreadMentionsCount = 0;
        chat->unreadMentionMessageIds.clear();
    }
    const int mentions = int(qMax<qint64>(0, qint64(chat->unreadMentionsCount) + deltaMentions));
    const QList<qint64> ids = chat->unreadMentionMessageIds;
    // An unchanged mention count is passed as -1 to leave the mentions alone, yet reading
    // everything still clears them. With 3 messages, 2 mentions and a delta of -3, the count 0 is
    // tested before the -1 and the mentions become 0.
    return setChatUnreadMessages(chatId, int(qMax<qint64>(0, count)),
                                 mentions == chat->unreadMentionsCount ? -1 : mentions, ids);
}

bool ChatsModel::changeChatUnreadMentions(qint64 chatId, int delta) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return false;
    }
    if (chat->unreadMentionsCount < 0) {
        chat->unreadMentionsCount = 0;
        chat->unreadMentionMessageIds.clear();
    }
    qint64 count = qint64(chat->unreadMentionsCount) + delta;
    // A fall below zero shows that the list no longer matches the count, so 1 with a delta of -2
    // empties the ids and ends at 0.
    if (count < 0) {
        chat->unreadMentionMessageIds.clear();
        count = 0;
    }
    // Count and ids are saved in one call. On failure neither the count in memory nor the
    // listeners learn of the new value.
    if (!chatsStorage_->updateUnreadMentionsCount(chatId, int(count),
                                                  chat->unreadMentionMessageIds)) {
        return false;
    }
    chat->unreadMentionsCount = int(count);
    emit callbackChatUnreadChanged(chatId);
    return true;
}

qint64 ChatsModel::getChatFirstUnreadMentionServerMessageId(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || chat->unreadMentionMessageIds.isEmpty()) {
        return 0;
    }
    // The first in order of arrival in the list, which need not be the smallest id; 0 means that
    // there is none.
    return chat->unreadMentionMessageIds.first();
}

bool ChatsModel::addMentionedMessageToUnreadList(qint64 chatId, qint64 serverMessageId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return false;
    }
    // Only the list grows. The count is moved separately by changeChatUnreadMentions, so the
    // present one is saved beside the ids, and no callback is emitted.
    chat->unreadMentionMessageIds.append(serverMessageId);
    chatsStorage_->updateUnreadMentionsCount(chatId, chat->unreadMentionsCount,
                                             chat->unreadMentionMessageIds);
    return true;
}

bool ChatsModel::removeMentionedMessageFromUnreadList(qint64 chatId, qint64 serverMessageId) {
    const ChatPtr chat = getChatById(chatId);
    // removeAll takes out every copy of the id and returns how many there were. With none found,
    // nothing is written and the result is false.
    if (!chat || chat->unreadMentionMessageIds.removeAll(serverMessageId) == 0) {
        return false;
    }
    chatsStorage_->updateUnreadMentionsCount(chatId, chat->unreadMentionsCount,
                                             chat->unreadMentionMessageIds);
    return true;
}

// Receiving.
bool ChatsModel::updateChatIdOnServer(qint64 chatId, qint64 chatIdOnServer) {
    const ChatPtr chat = getChatById(chatId);
    // A server id is given once. Zero, a chat that already has one and an id held by another chat
    // are all refused, so after chat 5 received 900, a later 901 for it returns false.
    if (!chat || chatIdOnServer == 0 || chat->idOnServer != 0 ||
        chatsByServerId_.contains(chatIdOnServer)) {
        return false;
    }
    if (!chatsStorage_->updateChatIdOnServer(chatId, chatIdOnServer)) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "updateChatIdOnServer failed, chatId=" << chatId;
        return false;
    }
    // The field and the index have to change together: removeChat uses this field as the key when
    // it erases the index entry.
    chat->idOnServer = chatIdOnServer;
    chatsByServerId_.insert(chatIdOnServer, chat);
    return true;
}

void ChatsModel::requestGroupChatInfo(qint64 idOnServer) {
    // No chat is looked up, so a group that is not in the model yet can be asked for; the server
    // id fills both arguments.
    groupChatServerApi_->requestGetGroupChatInfoV4(idOnServer, idOnServer);
}
