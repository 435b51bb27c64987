/*
 * Collects the draft of a new chat (type, name, avatar, encryption, members) and turns it into a
 * request to the chat service. Changes to type, name or members queue a recheck that updates
 * canCreateChat_, while accept() validates again by itself. A single chat is opened directly;
 * groups and channels share create(), which may first decode an avatar in the background. Answers
 * arrive later in the two result handlers, which on success emit chatOpened and then reset the
 * draft. Contacts that are removed or leave the contact list drop out of the members meanwhile.
 */
#include "presenters/newchatpresenter.h"

#include <QLoggingCategory>

#include "client.h"
#include "core/utils/delegate.h"
#include "core/utils/postcall.h"
#include "core/utils/validationutils.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "services/icontactservice.h"
#include "utils/imageutils.h"

Q_LOGGING_CATEGORY(lcNewChatPresenter, "app.newChatPresenter", QtWarningMsg)

namespace {

// Looked up afresh at each use and null while there is no client, so callers test the result.
IChatService* chatService() {
    return Client::self_ ? Client::self_->chatService() : nullptr;
}

// With the creating user the group stays within its limit.
constexpr int kGroupMembersFromChannel = NewChatPresenter::kMaxGroupSize - 1;

}  // namespace

NewChatPresenter::NewChatPresenter(QObject* parent) : QObject(parent) {
    // These three are the inputs inputValid() reads. Avatar and encryption do not affect validity,
    // so their signals are not connected.
    connect(this, &NewChatPresenter::chatTypeChanged, this, &NewChatPresenter::queueUpdate);
    connect(this, &NewChatPresenter::chatNameChanged, this, &NewChatPresenter::queueUpdate);
    connect(this, &NewChatPresenter::contactsChanged, this, &NewChatPresenter::queueUpdate);
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        connect(contacts, &ContactRepository::contactDataChanged, this,
                &NewChatPresenter::onContactDataChanged);
        connect(contacts, &ContactRepository::contactRemoved, this,
                &NewChatPresenter::onContactInvalidated);
    }
}

NewChatPresenter::~NewChatPresenter() = default;

QVariantList NewChatPresenter::contacts() const {
    QVariantList list;
    for (qint64 id : members_) list << QVariant::fromValue(Int64(id));
    return list;
}

// A single chat needs exactly one member, so two members make it invalid. The other types need at
// least one member and a name; here the name is just tested for being empty, and create() applies
// the full name rules.
bool NewChatPresenter::inputValid() const {
    if (chatType_ == SingleChat) return members_.size() == 1;
    return !members_.isEmpty() && !chatName_.isEmpty();
}

// Merges a burst of changes into one check: resetState() can raise three change signals, yet the
// first sets updateQueued_ and the others return at once.
void NewChatPresenter::queueUpdate() {
    if (updateQueued_) return;
    updateQueued_ = true;
    postCall(this, [this] {
        // Cleared before the signal below, so a change made by one of its handlers can queue a new
        // check.
        updateQueued_ = false;
        const bool acceptable = inputValid();
        if (acceptable == canCreateChat_) return;
        canCreateChat_ = acceptable;
        emit canCreateChatChanged(acceptable);
    });
}

void NewChatPresenter::setChatType(int type) {
    if (type == chatType_) return;
    // A channel may hold more members than a group. If kMaxGroupSize were 10, the constant would
    // be 9, and a channel of 12 turned into a group would keep the first 9 added. The cut comes
    // before chatType_ changes, so handlers of contactsChanged still see a channel, and no one
    // sees an oversized group.
    if (chatType_ == Channel && type == GroupChat && members_.size() > kGroupMembersFromChannel) {
        members_ = members_.mid(0, kGroupMembersFromChannel);
        emit contactsChanged();
    }
    chatType_ = type;
    emit chatTypeChanged();
}

void NewChatPresenter::setChatName(QString chatName) {
    if (chatName == chatName_) return;
    chatName_ = std::move(chatName);
    emit chatNameChanged();
}

void NewChatPresenter::setChatAvatarUrl(QUrl url) {
    if (url == chatAvatarUrl_) return;
    chatAvatarUrl_ = std::move(url);
    emit chatAvatarUrlChanged();
}

void NewChatPresenter::resetChatName() {
    setChatName(QString());
}

void NewChatPresenter::setEncrypted(bool encrypted) {
    if (encrypted == encrypted_) return;
    encrypted_ = encrypted;
    emit encryptedChanged();
}

void NewChatPresenter::addContact(Int64 contactId) {
    // Keeps the member list free of duplicates, which the exact count of one for a single chat
    // relies on.
    if (members_.contains(contactId)) return;
    qCDebug(lcNewChatPresenter) << "add contact" << qint64(contactId);
    members_.append(contactId);
    emit contactsChanged();
}

void NewChatPresenter::removeContact(Int64 contactId) {
    if (!members_.contains(contactId)) return;
    qCDebug(lcNewChatPresenter) << "remove contact" << qint64(contactId);
    members_.removeAll(contactId);
    emit contactsChanged();
}

void NewChatPresenter::clearContacts() {
    members_.clear();
    emit contactsChanged();
}

void NewChatPresenter::resetState() {
    setChatType(SingleChat);
    resetChatName();
    clearContacts();
}

void NewChatPresenter::reject() {
    // Emitted before the reset, so handlers can still read the draft.
    emit rejected();
    resetState();
}

// Calls inputValid() instead of reading canCreateChat_, which may lag behind until the queued
// check has run. For groups and channels accepted means that creation was started, not that the
// chat exists; the draft stays until the answer arrives.
void NewChatPresenter::accept() {
    if (!inputValid()) {
        qCWarning(lcNewChatPresenter) << "Unable to create chat (invalid input data)";
        return;
    }
    switch (chatType_) {
        case SingleChat:
            // first() needs a non-empty list, which the inputValid() check above guarantees for
            // this type.
            openChatWithContact(members_.first());
            emit accepted();
            break;
        case GroupChat:
            if (createGroupChat()) emit accepted();
            break;
        case Channel:
            if (createChannel()) emit accepted();
            break;
        default:
            emit accepted();
            break;
    }
}

// Writes the cleaned name back before checking it, so the checked name is also the one shown and
// sent. create() must therefore call this before descriptor().
bool NewChatPresenter::cleanUpName() {
    setChatName(CoreApi::ValidationUtils::cleanupDisplayName(chatName_));
    return CoreApi::ValidationUtils::checkDisplayName(chatName_) == CoreApi::ValidationUtils::Valid;
}

// A snapshot of the draft without avatars, which create() fills in when it has them.
NewChatDescriptor NewChatPresenter::descriptor() const {
    NewChatDescriptor descriptor;
    descriptor.members = members_;
    descriptor.name = chatName_;
    descriptor.encrypted = encrypted_;
    return descriptor;
}

// The picked picture is decoded off the GUI thread; the request follows with its avatars (none
// when it gave none).
bool NewChatPresenter::create(bool channel) {
    if (!cleanUpName()) return false;
    if (!chatService()) {
        qCCritical(lcNewChatPresenter)
            << (channel ? "createChannel" : "createGroupChat") << "Chat service is not available!";
        return false;
    }
    const auto request = [this, channel](const NewChatDescriptor& descriptor) {
        // Fetched again because this may run after the background decoding, when the client may be
        // gone. In that case no request is sent.
        IChatService* chats = chatService();
        if (!chats) return;
        const IChatService::ChatIdDelegate answer(this, &NewChatPresenter::onCreateGroupChatResult);
        if (channel) {
            chats->requestCreateChannel(descriptor, answer);
        } else {
            chats->requestCreateGroupChat(descriptor, answer);
        }
    };
    // Taken before decoding starts, so edits made to the draft in the meantime do not change the
    // request.
    NewChatDescriptor chat = descriptor();
    IContactService* contacts = Client::self_ ? Client::self_->contactService() : nullptr;
    // The avatar sizes come from the contact service, so without it, or without a picture, the
    // request goes out at once with no avatars.
    if (chatAvatarUrl_.isEmpty() || !contacts) {
        request(chat);
        return true;
    }
    ImageUtils::getAvatarsFromUrlInBackground(
        chatAvatarUrl_, contacts->getSmallAvatarSize(), contacts->getBigAvatarSize(),
        Delegate<QByteArray, QByteArray>(
            this, [chat, request](const QByteArray& small, const QByteArray& big) mutable {
                chat.smallAvatar = small;
                chat.bigAvatar = big;
                request(chat);
            }));
    return true;
}

bool NewChatPresenter::createGroupChat() {
    // The id list is built for the log line alone; create() takes the members from descriptor().
    QStringList ids;
    for (qint64 id : members_) ids << QString::number(id);
    qCDebug(lcNewChatPresenter) << "create group chat named" << chatName_ << "with contacts"
                                << QStringLiteral("(%1)").arg(ids.join(QStringLiteral(", ")));
    return create(false);
}

bool NewChatPresenter::createChannel() {
    return create(true);
}

void NewChatPresenter::openChatWithContact(Int64 contactId) {
    qCDebug(lcNewChatPresenter) << "open single chat with contact" << qint64(contactId);
    if (IChatService* chats = chatService()) {
        chats->requestOpenSingleChat(
            contactId,
            IChatService::OpenChatDelegate(this, &NewChatPresenter::onOpenSingleChatResult));
    }
}

void NewChatPresenter::onOpenSingleChatResult(OpenChatResult result, qlonglong chatId) {
    qCDebug(lcNewChatPresenter) << "onOpenSingleChatResult" << int(result) << "chatId:" << chatId;
    // A failed open keeps the dialog as it is rather than opening chat 0.
    if (result != OpenChatResult::Opened) {
        qCWarning(lcNewChatPresenter) << "Unable to open single chat, result" << int(result);
        return;
    }
    // Emitted before resetState(), so handlers still find the members and name that led to this
    // chat.
    emit chatOpened(Int64(chatId));
    resetState();
}

// Serves channels as well, since create() passes the same delegate to both requests.
void NewChatPresenter::onCreateGroupChatResult(qlonglong chatId) {
    qCDebug(lcNewChatPresenter) << "onCreateGroupChatResult"
                                << "chatId:" << chatId;
    emit chatOpened(Int64(chatId));
    resetState();
}

// A contact can leave the contact list without being deleted. That arrives as a data change and is
// treated like a removal; other data changes are ignored.
void NewChatPresenter::onContactDataChanged(QSharedPointer<Contact> contact) {
    if (contact && !contact->getInContactListFlag()) onContactInvalidated(contact);
}

void NewChatPresenter::onContactInvalidated(QSharedPointer<Contact> contact) {
    if (!contact || !members_.contains(contact->getId())) return;
    qCDebug(lcNewChatPresenter) << "Remove invalidated contact" << contact->getId()
                                << "from new chat member list.";
    // Goes through removeContact() so that contactsChanged queues a recheck. If the one member of
    // a single chat disappears, the list is empty, inputValid() gives false and canCreateChat_
    // follows.
    removeContact(contact->getId());
}
