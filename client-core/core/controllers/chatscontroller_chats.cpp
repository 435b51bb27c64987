/*
 * Answers questions about chats by combining the chats, contacts and messages models, and copies
 * their integer codes and out-parameters into result records where 0 means success. Type-dependent
 * queries first resolve the chat type: groups and channels are served by the chats model, while
 * one-to-one chats are mapped to their peer and served by the contacts model. Name, avatar and
 * list filtering all go through the same peer lookup, so a change there reaches each of them. In
 * the other direction, contact signals are translated into chat signals, once connectChatQueries
 * has set up the connections.
 */
#include <QLoggingCategory>
#include <algorithm>
#include <tuple>

#include "chatscontroller.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"

// Declared at global scope because the class in CoreApi has the same name. Inside that namespace
// the plain name means the class, so the logging calls below need the leading :: to reach this
// function.
const QLoggingCategory& ChatsController();

namespace CoreApi {

namespace {

// What the private chat is called in the chat list when the caller names it no other way.
const QString& defaultPrivateChatName() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QString name = QStringLiteral("Private messages");
    return name;
}

bool isGroupOrChannel(ChatType type) {
    return type == ChatType::Group || type == ChatType::Channel;
}

bool isSingleOrPrivate(ChatType type) {
    return type == ChatType::Single || type == ChatType::Private;
}

}  // namespace

// Subscribes to the two contact signals that the handlers at the end turn into chat signals. Qt
// doesn't merge repeated connections made this way: a second call without disconnecting the first
// pair would run each handler twice per signal. The handles are kept in connections_ so that they
// can be disconnected later.
void ChatsController::connectChatQueries() {
    ContactsModelInterface* contacts = contactsModel_.get();
    connections_.append(connect(contacts, &ContactsModelInterface::callbackUserActivityReceived,
                                this, &ChatsController::onCallbackUserActivityReceived));
    connections_.append(connect(contacts, &ContactsModelInterface::callbackContactChanged, this,
                                &ChatsController::onCallbackContactChanged));
}

// Used for codes outside the set a method expects. For example, operation "getChatName", chat 7
// and result 5 give "getChatName chatId=7, result=5" after the object name. The operation is read
// as Latin-1 and inserted first, so it must not contain % markers of its own, or the later arg
// calls would fill those.
void ChatsController::logUnexpected(const char* operation, qint64 chatId, int result) {
    qCDebug(::ChatsController()).noquote() << objectName()
                                           << QStringLiteral("%1 chatId=%2, result=%3")
                                                  .arg(QLatin1String(operation))
                                                  .arg(chatId)
                                                  .arg(result);
}

// Turns the model's code into presence or absence: 0 yields the peer's id, any other code an empty
// optional. Callers must test the optional before reading it. The info line is written on success
// and on failure alike.
utility::optional<qint64> ChatsController::getSingleChatContactId(qint64 chatId) {
    qint64 contactId = 0;
    const int result = chatsModel_->getSingleChatMemberId(chatId, contactId);
    qCInfo(::ChatsController()).noquote()
        << objectName() << "getSingleChatContactId" << contactId << result;
    if (result != 0) {
        return {};
    }
    return contactId;
}

QList<qint64> ChatsController::getChatsList() {
    QList<qint64> chats;
    // The order comes from the model, and filtering keeps it. The returned code is not looked at;
    // whatever the model put into the list is handed back.
    chatsModel_->getChatsListOrdered(chats);
    return chats;
}

QList<qint64> ChatsController::getChatsListFiltered(const QString& filter) {
    return getChatsListFiltered2(filter, defaultPrivateChatName());
}

// Tests each chat in up to three steps: the private chat's given name, the chat's own name, then
// the peer's known credentials. The first hit appends the chat and moves on, so one pass over a
// chat adds it at most once. Matching is by case-insensitive substring: "MESS" finds a private
// chat called "Private messages". An empty filter is contained in any string, so it keeps each
// chat whose name can be read.
QList<qint64> ChatsController::getChatsListFiltered2(const QString& filter,
                                                     const QString& privateChatName) {
    QList<qint64> kept;
    const QList<qint64> chats = getChatsList();
    for (qint64 chatId : chats) {
        // A private chat that misses here is not dropped; it still goes through the name and
        // credential tests below.
        if (isChatPrivate(chatId) && privateChatName.contains(filter, Qt::CaseInsensitive)) {
            kept.append(chatId);
            continue;
        }
        const StringResult name = getChatName(chatId);
        if (name.result == 0) {
            if (name.value.contains(filter, Qt::CaseInsensitive)) {
                kept.append(chatId);
                continue;
            }
        } else {
            // A failed name lookup is logged but doesn't reject the chat, which can still match by
            // credentials.
            qCDebug(::ChatsController()).noquote()
                << objectName()
                << QStringLiteral("getChatsListFiltered, getChatName failed chatId=%1").arg(chatId);
        }
        const utility::optional<qint64> peer = getSingleChatContactId(chatId);
        // Without a peer there are no credentials to search, so the chat is left out.
        if (!peer) {
            continue;
        }
        QList<Credential> credentials;
        if (contactsModel_->getContactKnownCredentials(peer.value(), credentials) != 0) {
            continue;
        }
        const bool matches = std::any_of(
            credentials.cbegin(), credentials.cend(),
            [&](const Credential& c) { return c.text.contains(filter, Qt::CaseInsensitive); });
        if (matches) {
            kept.append(chatId);
        }
    }
    return kept;
}

bool ChatsController::isChatSingle(qint64 chatId) {
    // Asks whether the same model object also implements the chat-information interface. The cast
    // gives null if it doesn't, and the answer then comes from the chat type. The pointer is
    // borrowed; chatsModel_ keeps ownership.
    if (auto* info = dynamic_cast<ChatInfoInterface*>(chatsModel_.get())) {
        return info->isChatSingle(chatId);
    }
    return getChatType(chatId).value == ChatType::Single;
}

bool ChatsController::isChatPrivate(qint64 chatId) {
    // The chats model answers this through its chat-information side, which also counts a
    // single chat whose only member is the user.
    if (auto* info = dynamic_cast<ChatInfoInterface*>(chatsModel_.get())) {
        return info->isChatPrivate(chatId);
    }
    const ChatTypeResult type = getChatType(chatId);
    // The code is checked as well, so a failed type lookup answers false whatever the value holds.
    return type.result == 0 && type.value == ChatType::Private;
}

// Combines the contact's hidden and blocked flags. If the peer or either flag can't be read, the
// record goes back as constructed, so callers should check result before value.
BoolResult ChatsController::isSingleChatWithUnknownContact(qint64 chatId) {
    BoolResult answer;
    qint64 peer = 0;
    if (chatsModel_->getSingleChatMemberId(chatId, peer) != 0) {
        return answer;
    }
    // The chat with oneself is settled here, before the contact flags are queried.
    if (peer == contactsModel_->getMyId()) {
        answer.result = 0;
        return answer;
    }
    bool hidden = false;
    bool blocked = false;
    if (contactsModel_->isContactHidden(peer, hidden) != 0 ||
        contactsModel_->isContactBlocked(peer, blocked) != 0) {
        return answer;
    }
    answer.result = 0;
    // Hidden but not blocked counts as unknown: hidden=true, blocked=false gives true, while
    // hidden=true, blocked=true gives false.
    answer.value = hidden && !blocked;
    return answer;
}

// A group or channel has a name of its own in the chats model; any other type takes the display
// name of its peer. The type has to be known first, since it decides which model is asked.
StringResult ChatsController::getChatName(qint64 chatId) {
    StringResult answer;
    const ChatTypeResult type = getChatType(chatId);
    if (type.result != 0) {
        return answer;
    }
    int result = 1;
    if (isGroupOrChannel(type.value)) {
        result = chatsModel_->getChatName(chatId, answer.value);
    } else {
        const utility::optional<qint64> peer = getSingleChatContactId(chatId);
        if (!peer) {
            return answer;
        }
        result = contactsModel_->getContactDisplayName(peer.value(), answer.value);
    }
    // Codes 0 and 1 are passed on to the caller. Anything else is logged and result keeps its
    // initial value, so callers never see the model's other codes.
    if (result == 0 || result == 1) {
        answer.result = result;
    } else {
        logUnexpected("getChatName", chatId, result);
    }
    return answer;
}

IntResult ChatsController::getChatUnreadMessageCount(qint64 chatId) {
    IntResult answer;
    answer.result = chatsModel_->getChatUnreadMessageCount(chatId, answer.value);
    return answer;
}

IntResult ChatsController::getChatUnreadMentionCount(qint64 chatId) {
    IntResult answer;
    answer.result = chatsModel_->getChatUnreadMentionCount(chatId, answer.value);
    return answer;
}

IntResult ChatsController::getChatMissedCallsCount(qint64 chatId) {
    IntResult answer;
    answer.result = chatsModel_->getChatMissedCallsCount(chatId, answer.value);
    return answer;
}

ChatTypeResult ChatsController::getChatType(qint64 chatId) {
    ChatTypeResult answer;
    // The model call requires a properties argument; it is dropped here, and getChatTypeV2 is the
    // variant that returns it.
    ChatTypeProperties properties;
    answer.result = chatsModel_->getChatType(chatId, answer.value, properties);
    return answer;
}

ChatTypeResultV2 ChatsController::getChatTypeV2(qint64 chatId) {
    ChatTypeResultV2 answer;
    answer.result = chatsModel_->getChatType(chatId, answer.value, answer.properties);
    return answer;
}

DateTimeResult ChatsController::getChatCreationDate(qint64 chatId) {
    DateTimeResult answer;
    answer.result = chatsModel_->getChatCreationDate(chatId, answer.value);
    return answer;
}

ChatDraftV2Result ChatsController::getChatDraftV2Struct(qint64 chatId) {
    ChatDraftV2Result answer;
    answer.result = chatsModel_->getChatDraftV2(chatId, answer.value);
    return answer;
}

bool ChatsController::updateChatDraftV2Struct(qint64 chatId, const ChatDraftV2& draft) {
    return chatsModel_->setChatDraftV2(chatId, draft);
}

bool ChatsController::clearChatDraft(qint64 chatId) {
    // Clearing is done by storing a default-constructed draft through the same setter that updates
    // use.
    return chatsModel_->setChatDraftV2(chatId, ChatDraftV2());
}

BoolResult ChatsController::getChatMuted(qint64 chatId) {
    BoolResult answer;
    answer.result = chatsModel_->getChatMuted(chatId, answer.value);
    return answer;
}

Int64Result ChatsController::getChatLastMessageId(qint64 chatId) {
    Int64Result answer;
    // The chat is checked first, so the messages model is not asked about a chat the chats model
    // doesn't know.
    if (!chatsModel_->isChatExist(chatId)) {
        return answer;
    }
    qint64 messageId = 0;
    // This call reports success as true, unlike the integer codes where 0 is success, so the
    // result is set by hand.
    if (messagesModel_->getLastMessageId(chatId, messageId)) {
        answer.result = 0;
        answer.value = messageId;
    }
    return answer;
}

Int64Result ChatsController::getChatIdOnServer(qint64 chatId) {
    Int64Result answer;
    answer.result = chatsModel_->getChatIdOnServer(chatId, answer.value);
    return answer;
}

// The reverse of getChatIdOnServer: takes the server's id and yields the local one.
Int64Result ChatsController::getChatId(qint64 idOnServer) {
    Int64Result answer;
    answer.result = chatsModel_->getChatId(idOnServer, answer.value);
    return answer;
}

Int64Result ChatsController::getDeviceBotChatId() {
    Int64Result answer;
    answer.result = chatsModel_->getDeviceBotChatId(answer.value);
    return answer;
}

TransactionInfoResult ChatsController::getPaymentTransactionInfo(qint64) {
    return {};
}

InvoiceInfoResult ChatsController::getPaymentInvoiceInfo(qint64) {
    return {};
}

BoolResult ChatsController::addNewPaymentTransaction(qint64, const TransactionInfo&) {
    return {};
}

BoolResult ChatsController::addNewPaymentInvoice(qint64, const InvoiceInfo&) {
    return {};
}

bool ChatsController::updateChatSenderDisplayName(qint64 chatId, const QString& senderDisplayName) {
    return chatsModel_->setChatSenderDisplayName(chatId, senderDisplayName);
}

bool ChatsController::setChatMuted(qint64 chatId, bool value) {
    return chatsModel_->setChatMuted(chatId, value);
}

bool ChatsController::updateChatMissedCallsCount(qint64 chatId, int count) {
    return chatsModel_->setChatMissedCalls(chatId, count);
}

// Routes the user's activity by chat type: a single chat sends it to the peer through the contacts
// model, a group through the chats model. For the remaining types nothing is sent. The method
// returns nothing, so failures in the single-chat path show up only in the log.
void ChatsController::sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity status) {
    CoreApi::ChatType type = CoreApi::ChatType::Single;
    CoreApi::ChatTypeProperties properties;
    const int typeResult = chatsModel_->getChatType(chatId, type, properties);
    if (typeResult != 0) {
        qCWarning(::ChatsController()).noquote()
            << objectName() << "getChatType failed, chatId=" << chatId << ", result=" << typeResult;
        return;
    }
    if (type == CoreApi::ChatType::Single) {
        qint64 peer = 0;
        const int memberResult = chatsModel_->getSingleChatMemberId(chatId, peer);
        if (memberResult != 0) {
            qCDebug(::ChatsController()).noquote() << objectName()
                                                   << "getSingleChatMemberId failed, chatid=" << chatId
                                                   << ", result=" << memberResult;
            return;
        }
        const int sent = contactsModel_->sendMyActivityToContact(peer, status);
        if (sent != 0) {
            qCDebug(::ChatsController()).noquote()
                << objectName() << "sendMyActivityToContact failed, chatid=" << chatId
                << ", contactId=" << peer << ", result=" << sent;
        }
        return;
    }
    if (type == CoreApi::ChatType::Group) {
        chatsModel_->sendChatActivityStatus(chatId, status);
    }
}

void ChatsController::requestChatInfoUpdate(qint64 chatId) {
    chatsModel_->requestChatInfoUpdate(chatId);
}

// Returns member ids in display order. The ids are paired with a sort key first, so that role,
// name and hash are looked up once per member and not on each comparison.
Int64ListResult ChatsController::getChatMembersList(qint64 chatId) {
    Int64ListResult answer;
    QList<qint64> members;
    const int result = chatsModel_->getChatMembersList(chatId, members);
    if (result != 0) {
        // This record starts out as success.
        answer.result = 1;
        if (result != 1) {
            logUnexpected("getChatMembersList", chatId, result);
        }
        return answer;
    }
    // Only the peer is shown for a single chat; the chat with oneself keeps the user.
    if (isChatSingle(chatId) && !isChatPrivate(chatId)) {
        // With members 5 and 9 and own id 5, a single chat yields just 9. In groups the user stays
        // in the list.
        members.removeAll(contactsModel_->getMyId());
    }

    // Administrators first, then by name and, for equal names, by credential hash.
    using Key = std::tuple<bool, QString, QByteArray>;
    QList<QPair<Key, qint64>> keyed;
    keyed.reserve(members.size());
    for (qint64 contactId : qAsConst(members)) {
        ChatMemberRole role = ChatMemberRole::User;
        if (chatsModel_->getChatMemberRoleInChat(chatId, contactId, role) != 0) {
            // Resets the role in case the failed call changed it, so a member whose role can't be
            // read sorts with the non-administrators.
            role = ChatMemberRole::User;
        }
        QString name;
        contactsModel_->getContactName(contactId, name);
        QByteArray hash;
        contactsModel_->getContactHash(contactId, hash);
        // The flag is inverted because false sorts before true: an administrator "Zoe" gets
        // (false, "Zoe") and precedes a user "Adam" with (true, "Adam"). Names compare by
        // character code, so "Zoe" also comes before "adam" within the same role group.
        keyed.append({Key(role != ChatMemberRole::Admin, name, hash), contactId});
    }
    std::stable_sort(
        keyed.begin(), keyed.end(),
        [](const QPair<Key, qint64>& a, const QPair<Key, qint64>& b) { return a.first < b.first; });
    for (const auto& entry : qAsConst(keyed)) {
        answer.value.append(entry.second);
    }
    answer.result = 0;
    return answer;
}

// Filters the members by a case-insensitive part of the name and sorts them by name alone. Unlike
// getChatMembersList, it ignores roles and leaves the user in the list.
Int64ListResult ChatsController::getChatSuggestedContacts(qint64 chatId,
                                                          const QString& partOfName) {
    Int64ListResult answer;
    QList<qint64> members;
    const int result = chatsModel_->getChatMembersList(chatId, members);
    if (result != 0) {
        // This record starts out as success.
        answer.result = 1;
        if (result != 1) {
            logUnexpected("getChatSuggestedContacts", chatId, result);
        }
        return answer;
    }
    QList<QPair<QString, qint64>> named;
    for (qint64 contactId : qAsConst(members)) {
        QString name;
        contactsModel_->getContactName(contactId, name);
        // An empty partOfName switches the filter off, so the full member list is offered.
        if (!partOfName.isEmpty() && !name.contains(partOfName, Qt::CaseInsensitive)) {
            continue;
        }
        named.append({name, contactId});
    }
    // The stable sort keeps members with equal names in the order the model gave.
    std::stable_sort(named.begin(), named.end(),
                     [](const QPair<QString, qint64>& a, const QPair<QString, qint64>& b) {
                         return a.first < b.first;
                     });
    for (const auto& entry : qAsConst(named)) {
        answer.value.append(entry.second);
    }
    answer.result = 0;
    return answer;
}

// Maps the model's codes: 0 passes the role on, 2 becomes a successful answer, 1 leaves the record
// as constructed without logging, and other codes are logged.
ChatMemberRoleResult ChatsController::getChatMemberRoleInChat(qint64 chatId, qint64 contactId) {
    ChatMemberRoleResult answer;
    ChatMemberRole role = ChatMemberRole::User;
    const int result = chatsModel_->getChatMemberRoleInChat(chatId, contactId, role);
    if (result == 0) {
        answer.result = 0;
        answer.value = role;
    } else if (result == 2) {
        // Someone outside the chat counts as excluded from it.
        answer.result = 0;
        answer.value = ChatMemberRole::Excluded;
    } else if (result != 1) {
        logUnexpected("getChatMemberRoleInChat", chatId, result);
    }
    return answer;
}

ChatMemberInfoResult ChatsController::getChatMemberInfo(qint64 chatId, qint64 contactId) {
    ChatMemberInfoResult answer;
    ChatMemberInfo info;
    const int result = chatsModel_->getChatMemberInfo(chatId, contactId, info);
    if (result == 0) {
        answer.result = 0;
        answer.value = info;
    } else if (result == 2) {
        answer.result = 0;
        // Someone who is not a member is a successful answer here too, but only the role is set;
        // the other fields keep their defaults.
        answer.value.role = ChatMemberRole::Excluded;
    } else if (result != 1) {
        logUnexpected("getChatMemberInfo", chatId, result);
    }
    return answer;
}

ByteArrayResult ChatsController::getChatSmallAvatarV2(qint64 chatId) {
    ByteArrayResult answer;
    const ChatTypeResult type = getChatType(chatId);
    if (type.result != 0) {
        return answer;
    }
    if (isGroupOrChannel(type.value)) {
        // For groups and channels the model's code goes to the caller unchanged, whereas the
        // contact path below lets through just 0 and 1.
        answer.result = chatsModel_->getChatSmallAvatarV2(chatId, answer.value);
        return answer;
    }
    if (!isSingleOrPrivate(type.value)) {
        return answer;
    }
    const utility::optional<qint64> peer = getSingleChatContactId(chatId);
    if (!peer) {
        return answer;
    }
    const int result = contactsModel_->getContactSmallAvatar(peer.value(), answer.value);
    if (result == 0 || result == 1) {
        answer.result = result;
    } else {
        logUnexpected("getChatSmallAvatarV2", chatId, result);
    }
    return answer;
}

// Follows the same type dispatch as the small avatar, with one more contact code, 3, which is
// answered as success and also starts a request for the picture.
ByteArrayResult ChatsController::getChatBigAvatarV2(qint64 chatId) {
    ByteArrayResult answer;
    const ChatTypeResult type = getChatType(chatId);
    if (type.result != 0) {
        return answer;
    }
    if (isGroupOrChannel(type.value)) {
        answer.result = chatsModel_->getChatBigAvatarV2(chatId, answer.value);
        return answer;
    }
    if (!isSingleOrPrivate(type.value)) {
        return answer;
    }
    const utility::optional<qint64> peer = getSingleChatContactId(chatId);
    if (!peer) {
        return answer;
    }
    const int result = contactsModel_->getContactBigAvatar(peer.value(), answer.value);
    if (result == 0 || result == 1) {
        answer.result = result;
    } else if (result == 3) {
        // The small avatar stands in, as the chats model does for groups, until the big one
        // arrives and the contact change announces it.
        contactsModel_->requestContactAvatar(peer.value());
        answer.result = 0;
    } else {
        logUnexpected("getChatBigAvatarV2", chatId, result);
    }
    return answer;
}

BoolResult ChatsController::isChatSmallAvatarEmpty(qint64 chatId) {
    const ByteArrayResult avatar = getChatSmallAvatarV2(chatId);
    BoolResult answer;
    answer.result = avatar.result;
    // Callers need to check result too: after a failed lookup an empty value says nothing about
    // whether the chat has an avatar.
    answer.value = avatar.value.isEmpty();
    return answer;
}

Int64Result ChatsController::getChatColorId(qint64 chatId) {
    Int64Result answer;
    const ChatTypeResult type = getChatType(chatId);
    if (type.result != 0) {
        return answer;
    }
    answer.result = 0;
    if (isGroupOrChannel(type.value)) {
        // The server id seeds the colour, so every member sees the same one.
        answer.value = getChatIdOnServer(chatId).value;
    } else if (isSingleOrPrivate(type.value)) {
        qint64 peer = 0;
        // The colour goes to a local first and is copied only when both lookups succeed, so a
        // failed call can't leave a partial value in the answer.
        qint64 colour = 0;
        if (chatsModel_->getSingleChatMemberId(chatId, peer) == 0 &&
            contactsModel_->getContactColorId(peer, colour) == 0) {
            answer.value = colour;
        }
    }
    return answer;
}

StringResult ChatsController::getChatReferrerUrl(qint64 chatId) {
    StringResult answer;
    answer.result = chatsModel_->getChatReferrer(chatId, answer.value);
    return answer;
}

BoolResult ChatsController::getChatJoined(qint64 chatId) {
    BoolResult answer;
    bool temporary = false;
    answer.result = chatsModel_->getChatTemporary(chatId, temporary);
    // Joined means not temporary. The code is part of the condition because temporary starts as
    // false, and a failed lookup would otherwise read as joined.
    answer.value = answer.result == 0 && !temporary;
    return answer;
}

// The signal names a contact, but listeners here work with chats, so the contact is mapped to its
// single chat first. Without such a chat the activity is logged and dropped.
void ChatsController::onCallbackUserActivityReceived(qint64 contactId, ChatActivity activity) {
    qint64 chatId = 0;
    const int result = chatsModel_->getSingleChatId(contactId, chatId);
    if (result != 0) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral(
                   "onCallbackUserActivityReceived to unexist single chat, contactId=%1, result=%2")
                   .arg(contactId)
                   .arg(result);
        return;
    }
    emit callbackChatActivityStatusChanged(chatId, contactId, activity);
}

// Contacts without a single chat are skipped silently, since their change affects no chat of that
// kind.
void ChatsController::onCallbackContactChanged(qint64 contactId,
                                               ContactChangedField changeDetails) {
    qint64 chatId = 0;
    if (chatsModel_->getSingleChatId(contactId, chatId) != 0) {
        return;
    }
    // The field is compared by number: 0 announces a new chat name, 1 a new avatar, and other
    // changes emit nothing. Reordering the enumerators of ContactChangedField would therefore
    // change which signal is sent.
    switch (static_cast<int>(changeDetails)) {
        case 0:
            emit callbackUpdateChatName(chatId);
            break;
        case 1:
            emit callbackUpdateChatAvatar(chatId);
            break;
        default:
            break;
    }
}

}  // namespace CoreApi
