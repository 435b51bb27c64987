/*
 * Binds a chat screen to one chat and tells QML what it shows and allows. setChatId swaps the chat
 * entity and renews everything that depends on it; after that, reports from the repositories and
 * services arrive for any chat and pass the matches check before they touch this one. Most
 * properties are read straight from the entity, so a change needs just its signal. The own role,
 * the closed mark and the single chat's peer are kept as copies, which have to be renewed before
 * the permission flags built on them are announced.
 */
#include "presenters/chatpresenter.h"

#include <QLoggingCategory>

#include "client.h"
#include "clientfeatures.h"
#include "entries/contact.h"
#include "entries/imessagerepository.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "repositories/iaudiodevicerepository.h"
#include "services/containerfileservice.h"

Q_LOGGING_CATEGORY(lcChatPresenter, "app.ChatPresenter")

namespace {

const char kNoChatRepository[] = "Chat repository is not available!";

using Type = Chat::Type;

// Types the core may add after Channel: treated as open group-like chats.
bool isBeyondChannel(Type type) {
    return int(type) > int(Type::Channel);
}

bool isGroupOrChannel(Type type) {
    return type == Type::GroupChat || type == Type::Channel;
}

}  // namespace

// Each source is looked up once, here, and one that is missing costs only its own connections.
// Repositories and services must therefore exist before the presenter, as nothing connects to them
// later.
ChatPresenter::ChatPresenter(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("ChatPresenter"));
    if (auto* chats = Registry::objectAs<ChatRepository>()) {
        connect(chats, &ChatRepository::chatDataLoaded, this, &ChatPresenter::onChatDataLoaded);
        connect(chats, &ChatRepository::chatNameChanged, this, &ChatPresenter::onChatNameChanged);
        connect(chats, &ChatRepository::chatAvatarUrlChanged, this,
                &ChatPresenter::onChatAvatarUrlChanged);
        connect(chats, &ChatRepository::chatMembersChanged, this,
                &ChatPresenter::onChatMembersChanged);
        connect(chats, &ChatRepository::chatJoinUrl, this, &ChatPresenter::onJoinUrlChanged);
        connect(chats, &ChatRepository::chatIVInfoLoaded, this, &ChatPresenter::onChatIVInfoLoaded);
        connect(chats, &ChatRepository::chatUpdateError, this, &ChatPresenter::onChatUpdateError);
        connect(chats, &ChatRepository::chatDraftChanged, this, &ChatPresenter::onChatDraftChanged);
        connect(chats, &ChatRepository::chatMutedChanged, this, &ChatPresenter::onChatMutedChanged);
        connect(chats, &ChatRepository::chatJoined, this, &ChatPresenter::onJoinedChanged);
        connect(chats, &ChatRepository::chatUnreadMessageCountChanged, this,
                &ChatPresenter::onUnreadMessageCountChanged);
        connect(chats, &ChatRepository::chatClosedAndDeletedNotify, this,
                &ChatPresenter::onChatClosedAndDeletedNotify);
        connect(chats, &ChatRepository::deleteChatResult, this, &ChatPresenter::onDeleteChatResult);
        connect(chats, &ChatRepository::newChatResult, this, &ChatPresenter::onNewChatResult);
        connect(chats, &ChatRepository::closeGroupResult, this, &ChatPresenter::onCloseGroupResult);
        connect(chats, &ChatRepository::leaveGroupResult, this, &ChatPresenter::onLeaveGroupResult);
        connect(chats, &ChatRepository::setChatAdminResult, this,
                &ChatPresenter::onSetChatAdminResult);
        connect(chats, &ChatRepository::clearChatMessagesResult, this,
                &ChatPresenter::onClearHistoryResult);
    }
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        connect(contacts, &ContactRepository::contactDataChanged, this,
                &ChatPresenter::onContactChanged);
    }
    if (IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr) {
        connect(service, &IChatService::inputFeedbackReceived, this,
                &ChatPresenter::onInputFeedbackReceived);
        connect(service, &IChatService::chatDraftRestored, this,
                &ChatPresenter::onChatDraftRestored);
    }
    if (auto* audio = Registry::objectAs<IAudioDeviceRepository>()) {
        connect(audio, &IAudioDeviceRepository::recordStarted, this,
                &ChatPresenter::onVoiceRecordStarted);
        connect(audio, &IAudioDeviceRepository::recordStopped, this,
                &ChatPresenter::onVoiceRecordStopped);
        connect(audio, &IAudioDeviceRepository::recordCanceled, this,
                &ChatPresenter::onVoiceRecordCanceled);
    }
    if (IContainerFileService* files =
            Client::self_ ? Client::self_->containerFileService() : nullptr) {
        connect(files, &IContainerFileService::openRefused, this,
                [this](qint64 messageId, qint64 chatId, const QString& fileName) {
                    // The parameter hides the method of the same name, hence this->. An unbound
                    // presenter has chat id 0, so without the first test a refusal that carries no
                    // chat would be taken for its own.
                    if (chatId != 0 && chatId == this->chatId().value()) {
                        emit attachmentOpenRefused(Int64(messageId), fileName);
                    }
                });
    }
    if (auto* messages = Registry::objectAs<IMessageRepository>()) {
        // Two slots hear the same signal, and Qt runs them in the order they were connected: the
        // draft first, then the selection.
        connect(messages, &IMessageRepository::messageChanged, this,
                &ChatPresenter::onDraftMessageChanged);
        connect(messages, &IMessageRepository::messageChanged, this,
                &ChatPresenter::onSelectedMessageChanged);
        connect(messages, &IMessageRepository::messagesRemoved, this,
                &ChatPresenter::onMessagesRemoved);
    }
    connect(this, &ChatPresenter::messageDisplayed, this, &ChatPresenter::onMessageDisplayed);
}

// A note being recorded for a screen that is gone is never sent.
ChatPresenter::~ChatPresenter() {
    abandonVoiceRecord();
}

// ---- Binding -----------------------------------------------------------------------------------

Int64 ChatPresenter::chatId() const {
    return chat_ ? chat_->getId() : 0;
}

void ChatPresenter::setChatId(Int64 id) {
    // Setting the same chat again keeps the draft, the links, the selection and a running voice
    // record.
    if (id == chatId()) {
        return;
    }
    // The note belongs to the chat it was started in.
    abandonVoiceRecord();
    auto* chats = Registry::objectAs<ChatRepository>();
    if (!chats) {
        qCCritical(lcChatPresenter).noquote() << "void ChatPresenter::setChatId(Int64)"
                                              << "Unable to access chat repository";
        // Without a repository the screen becomes unbound instead of keeping the old chat, and the
        // steps below still run, so QML hears of the change.
        chat_.reset();
    } else if (id == 0) {
        chat_.reset();
    } else {
        // The entity may not be filled yet. When chatDataLoaded comes for this chat,
        // initProperties runs again with the full data.
        chat_ = chats->getChatById(id);
        chats->load(chat_);
    }
    // Goes out before the draft, links and flags below are renewed. Those have signals of their
    // own, so a handler of this one should not rely on them yet.
    emit chatIdChanged();

    // Both belong to the chat just left. draftChanged follows at the end of initProperties.
    draft_ = Draft();
    pendingDraftUpdates_ = 0;
    // Emptied before the new requests, so the old chat's links are not shown while the answers are
    // under way, or for good where the new chat asks for none.
    clearLinks();
    if (chat_) {
        if (chat_->getType() == Type::Channel) {
            chats->requestChatJoinUrl(chat_->getId());
        }
        if (chat_->isCommentChat()) {
            chats->requestChatIVInfo(chat_->getId());
        }
    }
    refreshMembersModel();
    initProperties();
    updateInfoForSelfContact();
}

void ChatPresenter::clearLinks() {
    if (!joinUrl_.isEmpty()) {
        joinUrl_.clear();
        emit joinUrlChanged();
    }
    if (!ivInternalUrl_.isEmpty() || !ivOriginalUrl_.isEmpty()) {
        ivInternalUrl_.clear();
        ivOriginalUrl_.clear();
        emit ivInfoChanged();
    }
}

// Renews everything that follows from the bound chat: after a rebind, when its data has loaded and
// when the own contact changes. The signals are sent without comparing values, since the entity
// keeps no trace of what QML saw last. With no chat bound it still runs, and the getters then give
// their empty answers.
void ChatPresenter::initProperties() {
    QList<qint64> memberIds;
    if (!Registry::objectAs<ChatRepository>()) {
        qCCritical(lcChatPresenter).noquote()
            << objectName() << "initProperties" << kNoChatRepository;
    } else if (chat_) {
        for (const Chat::Member& member : chat_->getMembers()) {
            memberIds.append(member.contactId);
        }
    }
    // The peer is the first member of a single chat. Other types have no peer, and neither has a
    // single chat whose members are not loaded yet; id 0 stands for that, and canSendMessage stays
    // false until the peer is known.
    if (!chat_ || chat_->getType() != Type::SingleChat || memberIds.isEmpty()) {
        setSingleChatContactId(0);
    } else {
        setSingleChatContactId(memberIds.first());
        if (auto* contacts = Registry::objectAs<ContactRepository>()) {
            contacts->load(contacts->getSelfContact());
        }
    }
    // Ahead of the signals below, so that a handler which reads a permission flag finds the role
    // and the closed mark of this chat.
    updateInfoForSelfContact();
    clearSelectedMessages();

    emit chatTypeChanged();
    emit chatEncryptedChanged();
    emit broadcastChanged();
    emit commentChatChanged();
    emit deviceBotChatChanged();
    emit chatNameChanged();
    emit chatAvatarUrlChanged();
    emit chatMutedChanged();
    emit canSearchChanged();
    emit canLeaveChatChanged();
    emit canOpenDetailsChanged();
    emit showFilesAndMediaChanged();
    emit showMemberListChanged();
    emit membersChanged();
    emit membersCountChanged();
    emit unreadMessageCountChanged();
    // Also follow from the entity; without them a rebound screen would keep the old chat's.
    emit joinedChanged();
    emit unreadMentionCountChanged();
    emit draftChanged();
}

void ChatPresenter::setSingleChatContactId(qint64 id) {
    // With the same id the entity already held is kept; a newer one for the same peer comes in
    // through onContactChanged.
    if (id == singleChatContactId_) {
        return;
    }
    singleChatContactId_ = id;
    // Never keep another chat's peer: its blocked flag would decide for this chat.
    singleChatContact_.reset();
    if (id != 0) {
        if (auto* contacts = Registry::objectAs<ContactRepository>()) {
            singleChatContact_ = contacts->getContactById(id);
        }
    }
    // Sent last, when id and entity already belong together.
    emit singleChatContactIdChanged();
}

// Works out the own role and the closed mark again and stores both before the flags that use them
// are announced. The two copies are compared, so their signals mean a real change. The flags also
// depend on type, encryption and peer, which are not compared here, so they are announced each
// time.
void ChatPresenter::updateInfoForSelfContact() {
    auto* contacts = Registry::objectAs<ContactRepository>();
    bool admin = false;
    bool closed = false;
    if (contacts && chat_) {
        const qint64 self = contacts->getSelfContact()->getId();
        admin = chat_->isContactAdmin(self);
        closed = chat_->isClosedForContact(self);
    } else if (chat_) {
        // Without the own contact the role stays as last known.
        admin = adminRights_;
        closed = chatClosed_;
    }
    if (admin != adminRights_) {
        adminRights_ = admin;
        emit adminRightsChanged();
    }
    if (closed != chatClosed_) {
        chatClosed_ = closed;
        emit chatClosedChanged();
    }
    emit canCallChanged();
    emit canEditChatPropertiesChanged();
    // Announced unbound too: the flags then turn false.
    emit canSendMessageChanged();
    emit canSendAttachmentChanged();
}

// Renews the closed mark alone. If a repository or the chat is missing it keeps its last value.
// The flags built on the mark are announced by updateInfoForSelfContact, not here.
void ChatPresenter::updateChatClosed() {
    auto* contacts = Registry::objectAs<ContactRepository>();
    if (!contacts || !Registry::objectAs<ChatRepository>() || !chat_) {
        return;
    }
    const bool closed = chat_->isClosedForContact(contacts->getSelfContact()->getId());
    if (closed != chatClosed_) {
        chatClosed_ = closed;
        emit chatClosedChanged();
    }
}

// ---- What the entity holds ---------------------------------------------------------------------

int ChatPresenter::chatType() const {
    // Unbound, the getters from here on give neutral values such as false, 0 or an empty string,
    // so QML can read them at any time.
    return chat_ ? chat_->getTypeInt() : int(Type::UnknownChat);
}

bool ChatPresenter::chatEncrypted() const {
    return chat_ && chat_->getEncrypted();
}

bool ChatPresenter::broadcast() const {
    return chat_ && chat_->isBroadcast();
}

bool ChatPresenter::joined() const {
    return chat_ && chat_->joined();
}

bool ChatPresenter::commentChat() const {
    return chat_ && chat_->isCommentChat();
}

bool ChatPresenter::deviceBotChat() const {
    return chat_ && chat_->isDeviceBotChat();
}

QString ChatPresenter::chatName() const {
    return chat_ ? chat_->getName() : QString();
}

QUrl ChatPresenter::chatAvatarUrl() const {
    return chat_ ? chat_->getAvatarUrl() : QUrl();
}

QVariantList ChatPresenter::members() const {
    QVariantList ids;
    if (!Registry::objectAs<ChatRepository>()) {
        qCCritical(lcChatPresenter).noquote() << objectName() << "members" << kNoChatRepository;
        return ids;
    }
    if (chat_) {
        for (const Chat::Member& member : chat_->getMembers()) {
            // Wrapped as Int64, the type in which QML also gets the chat id.
            ids.append(QVariant::fromValue(Int64(member.contactId)));
        }
    }
    return ids;
}

int ChatPresenter::membersCount() const {
    return chat_ ? chat_->membersCount() : 0;
}

bool ChatPresenter::chatMuted() const {
    return chat_ && chat_->getMuted();
}

int ChatPresenter::unreadMessageCount() const {
    return chat_ ? chat_->getUnreadMessageCount() : 0;
}

int ChatPresenter::unreadMentionCount() const {
    return chat_ ? chat_->getUnreadMentionCount() : 0;
}

// ---- Permission flags --------------------------------------------------------------------------

bool ChatPresenter::canCall() const {
    if (!chat_) {
        return false;
    }
    auto* contacts = Registry::objectAs<ContactRepository>();
    const QSharedPointer<Contact> self = contacts ? contacts->getSelfContact() : nullptr;
    const Type type = chat_->getType();
    // self is tested first because the closed check needs its id. Closure is asked of the entity
    // itself, not taken from chatClosed_. An open group without encryption gives false, and so
    // does a device bot's chat even if encrypted.
    return self && type != Type::UnknownChat && type != Type::Private &&
           !chat_->isClosedForContact(self->getId()) && chat_->getEncrypted() &&
           !chat_->isDeviceBotChat();
}

// Who may edit depends on the type. In a single chat it is a feature of the client and not a role;
// in a group or channel it takes admin rights. Of the other types, those numbered above Channel
// can be edited without a role and the rest can't. A closed chat is refused before any of this.
bool ChatPresenter::canEditChatProperties() const {
    if (!chat_ || chatClosed_) {
        return false;
    }
    const Type type = chat_->getType();
    if (type == Type::SingleChat) {
        const ClientFeatures* features = Client::self_ ? Client::self_->features() : nullptr;
        return features && features->contains(ClientFeatures::CanEditProfile);
    }
    if (isGroupOrChannel(type)) {
        return adminRights_;
    }
    return isBeyondChannel(type);
}

bool ChatPresenter::canLeaveChat() const {
    return chat_ && (isGroupOrChannel(chat_->getType()) || isBeyondChannel(chat_->getType()));
}

bool ChatPresenter::canSearch() const {
    if (!chat_) {
        return false;
    }
    // Lack of encryption rules out search in groups and channels only; a single chat is not asked
    // about it.
    if (isGroupOrChannel(chat_->getType()) && !chat_->getEncrypted()) {
        return false;
    }
    return !chat_->isDeviceBotChat();
}

// Each test can only forbid, and the entity has the last word. In a broadcast chat a plain member
// is refused, while an admin goes on to the remaining tests. Role, closed mark and peer are the
// stored copies, so a change in any of them has to be followed by canSendMessageChanged.
bool ChatPresenter::canSendMessage() const {
    if (!chat_ || chatClosed_) {
        return false;
    }
    // A peer that is not known yet counts like a blocked one, so writing opens once the members
    // are loaded and the contact is found.
    if (chat_->getType() == Type::SingleChat &&
        (!singleChatContact_ || singleChatContact_->getBlockedFlag())) {
        return false;
    }
    if (chat_->isBroadcast() && !adminRights_) {
        return false;
    }
    // A free group opened from its link only to look at it is dropped at the next start with
    // all that was written in it: writing waits for the join.
    if (chat_->isCommentChat() && !chat_->joined()) {
        return false;
    }
    return chat_->canSendMessage();
}

// Narrower than canSendMessage and never true without it, which is why the two are announced
// together. An unencrypted channel, for example, may take text but no attachment; in a single chat
// encryption is not asked for.
bool ChatPresenter::canSendAttachment() const {
    if (!canSendMessage()) {
        return false;
    }
    const Type type = chat_->getType();
    if (isGroupOrChannel(type)) {
        return chat_->getEncrypted();
    }
    return type != Type::UnknownChat;
}

bool ChatPresenter::canOpenDetails() const {
    // Unlike the flags around it, this one is true while no chat is bound.
    return !chat_ || !chat_->isDeviceBotChat();
}

bool ChatPresenter::showFilesAndMedia() const {
    return chat_ && !chat_->isBroadcast() && !chat_->isFreeToJoin();
}

bool ChatPresenter::showMemberList() const {
    if (!chat_ || chat_->isCommentChat()) {
        return false;
    }
    // There is no default label, so a compiler can warn when the enum gains a name that is not
    // handled. A number the enum doesn't name matches no case and reaches the test after the
    // switch.
    switch (chat_->getType()) {
        case Type::GroupChat:
            return true;
        case Type::Channel:
            return !chat_->isBroadcast();
        case Type::SingleChat:
        case Type::Private:
        case Type::UnknownChat:
            return false;
    }
    return isBeyondChannel(chat_->getType());
}

// ---- Chat events -------------------------------------------------------------------------------

bool ChatPresenter::matches(qint64 chatId) const {
    return chatId != 0 && chat_ && chat_->getId() == chatId;
}

void ChatPresenter::onChatDataLoaded(qlonglong chatId) {
    if (matches(chatId)) {
        // initProperties comes first, so the peer, the role and the closed mark are up to date
        // when the member handling runs.
        initProperties();
        onChatMembersChanged(chatId);
    }
}

void ChatPresenter::onChatNameChanged(qlonglong chatId) {
    if (matches(chatId)) {
        emit chatNameChanged();
    }
}

void ChatPresenter::onChatAvatarUrlChanged(qlonglong chatId) {
    if (matches(chatId)) {
        emit chatAvatarUrlChanged();
    }
}

void ChatPresenter::onChatMutedChanged(qlonglong chatId) {
    if (matches(chatId)) {
        emit chatMutedChanged();
    }
}

void ChatPresenter::onUnreadMessageCountChanged(qlonglong chatId) {
    if (matches(chatId)) {
        emit unreadMessageCountChanged();
        // Mentions have no report of their own among those connected here, so their count is
        // announced along with that of the messages.
        emit unreadMentionCountChanged();
    }
}

void ChatPresenter::onJoinedChanged(qlonglong chatId, bool joined) {
    if (matches(chatId)) {
        // Written to the entity before the signals, because joined() and canSendMessage() read it
        // from there. For a comment chat this is the step that opens writing after the join.
        chat_->setJoined(joined);
        emit joinedChanged();
        emit canSendMessageChanged();
        emit canSendAttachmentChanged();
    }
}

void ChatPresenter::onJoinUrlChanged(qlonglong chatId, CoreApi::ChatJoinUrlResult result,
                                     const QString& url) {
    // Result 0 is the success. After any other the link stays as it was, which is empty if none
    // has arrived since the chat was bound.
    if (matches(chatId) && int(result) == 0) {
        joinUrl_ = url;
        emit joinUrlChanged();
    }
}

void ChatPresenter::onChatIVInfoLoaded(qlonglong chatId, const ResolvedUrlInfo& resolvedUrl) {
    if (matches(chatId)) {
        // Both addresses are set before the one signal they share, so QML does not see a new one
        // beside an old one.
        ivInternalUrl_ = resolvedUrl.url;
        ivOriginalUrl_ = resolvedUrl.originalUrl;
        emit ivInfoChanged();
    }
}

void ChatPresenter::onChatUpdateError(qlonglong chatId) {
    if (matches(chatId)) {
        emit chatUpdateError(tr("Update error. Try again later."));
    }
}

void ChatPresenter::onInputFeedbackReceived(qlonglong chatId, const InputFeedback& feedback) {
    if (matches(chatId)) {
        // Just the latest feedback is held; a new one replaces it whole.
        inputFeedback_ = feedback;
        emit inputFeedbackChanged();
    }
}

// A changed contact matters in two ways, tested one after the other and not as alternatives: as
// the user's own contact, on which role and closure depend, and as the peer, whose blocked flag
// decides about writing. The peer test comes second because initProperties may have exchanged the
// peer.
void ChatPresenter::onContactChanged(QSharedPointer<Contact> contact) {
    if (!contact) {
        return;
    }
    auto* contacts = Registry::objectAs<ContactRepository>();
    const QSharedPointer<Contact> self = contacts ? contacts->getSelfContact() : nullptr;
    if (self && self->getId() == contact->getId()) {
        initProperties();
    }
    if (singleChatContact_ && singleChatContact_->getId() == contact->getId()) {
        // The repository's cache may have let ours go and announce a newer entity of the peer.
        singleChatContact_ = contact;
        // The blocked flag may have changed with the contact, and canSendMessage reads it. The
        // attachment flag builds on that answer, so it is announced too.
        emit canSendMessageChanged();
        emit canSendAttachmentChanged();
    }
}
