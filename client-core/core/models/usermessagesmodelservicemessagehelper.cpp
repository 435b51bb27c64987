/*
 * Turns a received service message into its effects on contacts, chats and the message list. The
 * MIME type selects a kind, the payload is decoded into one record shared by the kinds, and two
 * checks (does it name another group, may this sender act) come before a switch that applies it. A
 * case may call the contact converter, emit a signal of the model, store a local service line, or
 * combine these. Where the chat may first have to be created by a receiver, the line is stored
 * from a callback passed along with the signal, so chat ids are looked up when that callback runs.
 * The last step records the service message id for the chat.
 */
#include "usermessagesmodelservicemessagehelper.h"

#include <QDataStream>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/models/chatinfointerface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/usermessagesmodel.h"
#include "core/network/chatinfoparams.h"
#include "core/utils/boundedstream.h"
#include "core/utils/logger.h"

using CoreApi::ApiV2::DownloadedMessage;
using SeviceMessageData = UserMessagesModelInterface::SeviceMessageData;

namespace nuvaro {
namespace stream {
// Sender hash (at least its length) and sender message id.
template <>
struct MinWireSize<DeletedMessage> {
    // Four bytes for the QByteArray length plus eight for the qint64. An item with an empty hash
    // has exactly this size, so a larger value would overstate the minimum; adjust it if the wire
    // form of the item changes.
    static constexpr qint64 value = 12;
};
}  // namespace stream
}  // namespace nuvaro

namespace ServiceMessagesInternal {

namespace {
// Maps each MIME string to its kind; a string that is not listed ends up as Unknown. A new kind
// needs a row here, a case in readPayload if it carries fields, a case in processServiceMessage,
// and an entry in namesGroup if its payload must name the chat it arrived in.
QHash<QString, ServiceMessageType> buildTable() {
    using namespace CoreApi;
    const QList<QPair<const char*, ServiceMessageType>> pairs = {
        {MIMETYPE_SERVICE_PROFILEUPDATED_V2, ProfileUpdatedV2},
        {MIMETYPE_SERVICE_CONTACTLIST_UPDATED_V1, ContactListUpdatedV1},
        {MIMETYPE_SERVICE_CONTACTLIST_IMPORTED_V1, ContactListImportedV1},
        {MIMETYPE_SERVICE_SYNC_CONTACTS, SyncContacts},
        {MIMETYPE_SERVICE_SCREENSHOT_TAKEN, ScreenshotTaken},
        {MIMETYPE_SERVICE_MESSAGESDELETED, MessagesDeleted},
        {MIMETYPE_SERVICE_DELETEMESSAGES_V2, DeleteMessagesV2},
        {MIMETYPE_SERVICE_DELETESINGLECHATMESSAGES_V1, DeleteSingleChatMessagesV1},
        {MIMETYPE_SERVICE_USER_JOINED_MESSENGER, UserJoinedMessenger},
        {MIMETYPE_SERVICE_EDIT, Edit},
        {MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED, NewDeviceAuthorized},
        {MIMETYPE_SERVICE_GROUPCHAT_CREATED_V4, GroupChatCreatedV4},
        {MIMETYPE_SERVICE_GROUPCHAT_USERADDED_V2, GroupChatUserAddedV2},
        {MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED_V2, GroupChatUserExcludedV2},
        {MIMETYPE_SERVICE_GROUPCHAT_YOUAREADDED_V3, GroupChatYouAreAddedV3},
        {MIMETYPE_SERVICE_GROUPCHAT_YOUAREEXCLUDED_V2, GroupChatYouAreExcludedV2},
        {MIMETYPE_SERVICE_GROUPCHAT_ACCEPTED, GroupChatAccepted},
        {MIMETYPE_SERVICE_GROUPCHAT_USEREXIT_V2, GroupChatUserExitV2},
        {MIMETYPE_SERVICE_GROUPCHAT_ADMIN_ASSIGNED, GroupChatAdminAssigned},
        {MIMETYPE_SERVICE_GROUPCHAT_ADMIN_UNASSIGNED, GroupChatAdminUnassigned},
        {MIMETYPE_SERVICE_GROUPCHAT_CLOSED_V2, GroupChatClosedV2},
        {MIMETYPE_SERVICE_GROUPCHAT_DELETED, GroupChatDeleted},
        {MIMETYPE_SERVICE_GROUPCHAT_DELETED_BY_ADMIN, GroupChatDeletedByAdmin},
        {MIMETYPE_SERVICE_GROUPCHAT_MUTE_CHANGED, GroupChatMuteChanged},
        {MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED_V2, GroupChatNameChangedV2},
        {MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED_V2, GroupChatAvatarChangedV2},
        {MIMETYPE_SERVICE_CALL, Call},
        {MIMETYPE_SERVICE_CONFERENCE_CALL_STARTED, ConferenceCallStarted},
        {MIMETYPE_SERVICE_GROUPCHAT_CALL_ENDED, GroupChatCallEnded},
        {MIMETYPE_SERVICE_GROUPCHAT_JOINED, GroupChatJoined},
        {MIMETYPE_SERVICE_IMPORT_CONTACTS_FROM_ADDRESSBOOK, ImportContactsFromAddressbook},
        {MIMETYPE_SERVICE_EDIT_V2, EditV2},
    };
    QHash<QString, ServiceMessageType> table;
    for (const auto& pair : pairs) {
        // insert replaces an existing key, so if two rows shared a MIME string the later one would
        // win without notice.
        table.insert(QString::fromLatin1(pair.first), pair.second);
    }
    return table;
}

// Items in order; once one is missing or a list is refused, every later item reads as empty.
class PayloadStream {
public:
    explicit PayloadStream(const QByteArray& bytes) : in_(bytes) {
        // Pins the encoding: QDataStream otherwise defaults to the format of the Qt library in
        // use, and a library update could then change how the same bytes are read.
        in_.setVersion(QDataStream::Qt_5_4);
    }

    // Reads the next item, or yields T{} (0, false, empty) once the stream has failed. With four
    // bytes left, value<qint64>() gives 0 and the status stays failed, so the items after it are
    // not read from shifted positions. Callers also use it without taking the result, to step over
    // a field.
    template <typename T>
    T value() {
        T item{};
        if (in_.status() == QDataStream::Ok) {
            in_ >> item;
            if (in_.status() != QDataStream::Ok) {
                // A failed read may have filled the item in part; resetting it keeps a broken
                // value from reaching the handlers.
                item = T{};
            }
        }
        return item;
    }
    // For texts sent as a byte array of UTF-8, which is a different wire form from a streamed
    // QString: "ab" is length 2 and two bytes here, but length 4 and four UTF-16 bytes there. The
    // two readers can't be swapped.
    QString utf8() { return QString::fromUtf8(value<QByteArray>()); }

    // Gives the whole list or an empty one, never the items read before the failure. damaged is
    // raised when the stream reports corrupt data, not when it merely ends early, and is never
    // lowered, so one flag can serve several lists of a payload.
    template <typename T>
    QList<T> list(bool& damaged) {
        QList<T> items;
        if (in_.status() == QDataStream::Ok && !nuvaro::stream::readList(in_, items)) {
            items.clear();
            damaged = damaged || in_.status() == QDataStream::ReadCorruptData;
        }
        return items;
    }
    // Same contract as list(), but members go through their own reader.
    QList<GroupChatMember> members(bool& damaged) {
        QList<GroupChatMember> items;
        if (in_.status() == QDataStream::Ok && !groupchatmember::readList(in_, items)) {
            items.clear();
            damaged = damaged || in_.status() == QDataStream::ReadCorruptData;
        }
        return items;
    }

private:
    QDataStream in_;
};

// Name, avatar, members, properties, parent URL and referrer of a group payload.
void readGroupInfo(PayloadStream& in, Payload& out) {
    // The order of these reads is the wire order. Three kinds share this block, each after reading
    // a hash and the server chat id, so a change here alters how all three are decoded. The name
    // is a streamed QString, unlike the UTF-8 names of the user-added and name-changed notices.
    out.text = in.value<QString>();
    out.bytes = in.value<QByteArray>();
    out.members = in.members(out.damaged);
    out.properties = in.value<qint64>();
    out.parentUrl = in.value<QByteArray>();
    out.referrer = in.value<QByteArray>();
}
}  // namespace

// Filled once during static initialization and const from then on, so lookups need no lock.
const QHash<QString, ServiceMessageType> transformTable = buildTable();

// Decodes a payload without ever reporting failure: missing items keep their empty values and the
// caller judges by those. The fields of Payload are reused between kinds; bytes, for instance, is
// the avatar of a group in one kind and profile data in another, so read a field only together
// with the type. The sequence of reads in each case is the wire format and must not be reordered.
Payload readPayload(ServiceMessageType type, const QByteArray& payload) {
    Payload out;
    // The sender's form of an empty payload.
    if (payload.size() == 1 && payload.at(0) == '\0') {
        // processServiceMessage has already replaced this form by an empty array; the test covers
        // callers that pass the received bytes directly.
        return out;
    }
    PayloadStream in(payload);
    switch (type) {
    case ProfileUpdatedV2:
        out.hash = in.value<QByteArray>();
        out.bytes = in.value<QByteArray>();
        out.deviceHash = in.value<qint64>();
        break;
    case ContactListUpdatedV1:
        // Read only to step over it: without this the device hash would be taken from the wrong
        // position.
        in.value<QByteArray>();
        out.deviceHash = in.value<qint64>();
        break;
    case ScreenshotTaken:
        // A server id of 0 means the screenshot was taken in a single chat; otherHash then selects
        // that chat.
        out.idOnServer = in.value<qint64>();
        out.hash = in.value<QByteArray>();
        out.otherHash = in.value<QByteArray>();
        break;
    case MessagesDeleted:
        // The leading number and flag are stepped over. The ids that follow carry no hash of their
        // own, and processServiceMessage attributes them to the sender of the notice, whereas
        // DeleteMessagesV2 names a sender hash per item.
        in.value<qint64>();
        in.value<bool>();
        out.senderMessageIds = in.list<qint64>(out.damaged);
        break;
    case DeleteMessagesV2:
        out.deletedMessages = in.list<DeletedMessage>(out.damaged);
        break;
    case DeleteSingleChatMessagesV1:
        out.hash = in.value<QByteArray>();
        break;
    case UserJoinedMessenger:
        out.hash = in.value<QByteArray>();
        out.bytes = in.value<QByteArray>();
        break;
    case GroupChatCreatedV4:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        readGroupInfo(in, out);
        break;
    case GroupChatUserAddedV2:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        out.otherHash = in.value<QByteArray>();
        out.text = in.utf8();
        break;
    case GroupChatUserExcludedV2:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        out.otherHash = in.value<QByteArray>();
        break;
    case GroupChatYouAreAddedV3:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        readGroupInfo(in, out);
        // An unused number sits between the group block and the first message ids. GroupChatJoined
        // has one at the same place, but there the temporary flag follows directly.
        in.value<qint64>();
        out.firstMessageId = in.value<qint64>();
        out.firstServiceMessageId = in.utf8();
        out.temporary = in.value<bool>();
        break;
    case GroupChatYouAreExcludedV2:
    case GroupChatClosedV2:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        break;
    case GroupChatUserExitV2:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        // Lets the handler tell a leave made on this device from one made on another device of the
        // account.
        out.deviceHash = in.value<qint64>();
        break;
    case GroupChatAdminAssigned:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        out.membersWithRole = in.list<QPair<QByteArray, quint8>>(out.damaged);
        break;
    case GroupChatAdminUnassigned:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        break;
    case GroupChatDeleted:
        out.idOnServer = in.value<qint64>();
        break;
    case GroupChatDeletedByAdmin:
        out.idOnServer = in.value<qint64>();
        in.value<QByteArray>();
        break;
    case GroupChatMuteChanged:
        out.idOnServer = in.value<qint64>();
        out.muted = in.value<bool>();
        break;
    case GroupChatNameChangedV2:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        out.text = in.utf8();
        break;
    case GroupChatAvatarChangedV2:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        out.bytes = in.value<QByteArray>();
        break;
    case Call:
    case ConferenceCallStarted:
        // The whole payload is plain UTF-8 text, not a sequence of streamed items, so the stream
        // built above stays unread for these kinds.
        out.text = QString::fromUtf8(payload);
        break;
    case GroupChatCallEnded:
        out.idOnServer = in.value<qint64>();
        // Four bytes on the wire, unlike the eight-byte numbers elsewhere in these payloads;
        // reading it as qint64 would run past the end and give 0.
        out.duration = in.value<qint32>();
        break;
    case GroupChatJoined:
        out.hash = in.value<QByteArray>();
        out.idOnServer = in.value<qint64>();
        readGroupInfo(in, out);
        in.value<qint64>();
        out.temporary = in.value<bool>();
        break;
    case ImportContactsFromAddressbook:
        // Two items are stepped over to reach the session id, and the list of contact data comes
        // last.
        in.value<QByteArray>();
        in.value<qint64>();
        out.sessionId = in.value<qint64>();
        out.dataList = in.list<QByteArray>(out.damaged);
        break;
    // NewDeviceAuthorized is among these: its fields are read by getMessageNewDeviceInfo from the
    // same bytes.
    default:
        // Kinds without a payload, or whose payload travels on as it is.
        break;
    }
    return out;
}

// Decides by kind whether the sender may cause the effect at all. It needs only the decoded
// payload and facts the caller has worked out, so it changes nothing. Several kinds that pass
// through default, such as profile updates, deletions, leave notices and mute changes, compare the
// sender again in their own case of processServiceMessage.
bool senderMayAct(ServiceMessageType type, const Payload& payload, const QByteArray& sender,
                  bool fromOwnAccount, bool fromDeviceBot) {
    switch (type) {
        case DeleteSingleChatMessagesV1:
            return fromOwnAccount;
        case NewDeviceAuthorized:
            // A login notice comes either from the account itself or from a contact the chat list
            // knows as a device bot; the caller computes the second flag for this kind alone.
            return fromOwnAccount || fromDeviceBot;
        // Users announce only themselves: a notice that names A but was sent by B is refused.
        case UserJoinedMessenger:
            // An empty hash does nothing anyway.
            return payload.hash.isEmpty() || (!sender.isEmpty() && payload.hash == sender);
        default:
            return true;
    }
}

}  // namespace ServiceMessagesInternal

using namespace ServiceMessagesInternal;

namespace {
GroupChatMemberInfo memberInfo(const GroupChatMember& member) {
    GroupChatMemberInfo info;
    info.loginHash = member.hash;
    // The lowest bit is inverted: set gives role 0, clear gives role 1. The next two bits are
    // plain flags. A wire value of 3 becomes role 0, accepted, not muted; 6 becomes role 1,
    // accepted and muted.
    info.role = (member.role & 0x01) ? 0 : 1;
    info.accepted = (member.role & 0x02) != 0;
    info.muted = (member.role & 0x04) != 0;
    info.description = member.description;
    return info;
}

// Collects what a receiver needs to create or fill a group. The creation time is the time of the
// notice, as the payload has none. The server chat id and the creator are not included; they
// travel as separate arguments of the signal.
ChatInfoParams chatInfoParams(const Payload& payload, const QDateTime& date) {
    ChatInfoParams params;
    params.chatName = payload.text;
    params.image = payload.bytes;
    for (const GroupChatMember& member : payload.members) {
        params.members.append(memberInfo(member));
    }
    params.properties = payload.properties;
    params.parentUrl = payload.parentUrl;
    params.referrer = payload.referrer;
    params.creationDateTime = date;
    params.temporary = payload.temporary;
    return params;
}

// Kinds whose payload names the group they are about.
bool namesGroup(ServiceMessageType type) {
    // For the kinds listed, the server id in the payload must equal that of the chat the message
    // came in, or processServiceMessage drops it. A payload cut off before its id reads as 0 and
    // so fails the comparison in a group too. GroupChatMuteChanged also carries an id but is left
    // out: it may arrive in another chat, and its case accepts it from the own account only.
    switch (type) {
    case GroupChatCreatedV4:
    case GroupChatUserAddedV2:
    case GroupChatUserExcludedV2:
    case GroupChatYouAreAddedV3:
    case GroupChatYouAreExcludedV2:
    case GroupChatUserExitV2:
    case GroupChatAdminAssigned:
    case GroupChatAdminUnassigned:
    case GroupChatClosedV2:
    case GroupChatDeleted:
    case GroupChatDeletedByAdmin:
    case GroupChatNameChangedV2:
    case GroupChatAvatarChangedV2:
    case GroupChatCallEnded:
    case GroupChatJoined:
        return true;
    default:
        return false;
    }
}
}  // namespace

// The chat info is resolved with operator->() at each use and tested for null there, not here. The
// model is held by reference and has to outlive this helper.
UserMessagesModelServiceMessageHelper::UserMessagesModelServiceMessageHelper(
    const LazyPtr<ChatInfoInterface>& chatInfo,
    const std::shared_ptr<ContactIdHashConverterInterface>& converter,
    const std::shared_ptr<CoreApi::ApiV2::MessageSendReceiverApiInterface>& api,
    UserMessagesModel& model)
    : chatInfo_(chatInfo), converter_(converter), api_(api), model_(model) {}

UserMessagesModelServiceMessageHelper::~UserMessagesModelServiceMessageHelper() = default;

// Cuts the MIME type at its first zero byte before the lookup, so trailing bytes after the
// terminator don't turn a known kind into Unknown. The match is exact, including letter case.
ServiceMessageType UserMessagesModelServiceMessageHelper::getServiceMessageType(
    const QByteArray& mimeType) {
    const int end = mimeType.indexOf('\0');
    const QString mime = QString::fromLatin1(end < 0 ? mimeType : mimeType.left(end));
    return transformTable.value(mime, Unknown);
}

// Takes the raw payload bytes. The line that processServiceMessage stores for this notice holds
// them in base64, so a stored text has to be decoded before it is passed here.
bool UserMessagesModelServiceMessageHelper::getMessageNewDeviceInfo(
    const QByteArray& payload, CoreApi::MessageNewDeviceInfo* info) {
    if (!info) {
        return false;
    }
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_5_4);
    QByteArray device;
    QByteArray ip;
    QByteArray details;
    qint64 deviceHash = 0;
    in >> device >> ip >> details >> deviceHash;
    info->device = QString::fromUtf8(device);
    info->ipAddress = QString::fromUtf8(ip);
    info->details = QString::fromUtf8(details);
    // The hash is the last item, so a good status here means that all four items were present.
    // Otherwise it is set to 0 instead of whatever a partial read left.
    info->deviceHash = in.status() == QDataStream::Ok ? deviceHash : 0;
    return true;
}

// addLocalMessages permits service lines, announce is handed on to most of them, and emitSignals
// holds back the group changes such as creation, joining, leaving and renaming. Signals like those
// for screenshots, rights, calls, deleted groups and edits go out regardless of emitSignals.
// handled may be null; it starts as true and some group kinds set it to false, even when nothing
// is emitted for them.
void UserMessagesModelServiceMessageHelper::processServiceMessage(DownloadedMessage message,
                                                                  bool* handled,
                                                                  bool addLocalMessages,
                                                                  bool announce,
                                                                  bool emitSignals) {
    const QByteArray senderHash = message.metaInfo.senderHash;
    const QByteArray mime = message.mimeType.left(message.mimeType.indexOf('\0') < 0
                                                      ? message.mimeType.size()
                                                      : message.mimeType.indexOf('\0'));
    // An unset sender hash must not count as the own account, which a plain comparison would do
    // while the own hash is empty as well.
    const QByteArray myHash = converter_->getMyHash();
    const bool fromMe = !senderHash.isEmpty() && senderHash == myHash;
    const CoreApi::MessageType senderType =
        fromMe ? CoreApi::MessageType::OutgoingFromOtherDevice : CoreApi::MessageType::Incoming;
    // The download key divided by 1000 serves as milliseconds since the epoch: 1500000000123456
    // becomes 1500000000123. This time goes into the lines and signals, so a notice fetched late
    // keeps its place in time.
    const QDateTime date =
        QDateTime::fromMSecsSinceEpoch(qint64(message.metaInfo.downloadKey / 1000));
    const QByteArray payloadBytes =
        message.data.size() == 1 && message.data.at(0) == '\0' ? QByteArray() : message.data;
    // Used for the part that runs right now. The callbacks resolve the chat info again, since they
    // may run after this call has returned.
    ChatInfoInterface* chats = chatInfo_.operator->();
    qCDebug(lcUserMessagesModel()).noquote()
        << "UserMessagesModelServiceMessageHelper::processServiceMessage"
        << nuvaro::log::loginHashForLog(senderHash) << mime;
    if (handled) {
        *handled = true;
    }
    auto groupChat = [chats](qint64 idOnServer) -> qint64 {
        return chats ? chats->getGroupChatId(idOnServer) : 0;
    };
    // An empty hash never reaches getSingleChatId and gives chat 0. Whether the lookup created the
    // chat is of no interest here.
    auto singleChat = [chats](const QByteArray& hash) -> qint64 {
        bool created = false;
        return chats && !hash.isEmpty() ? chats->getSingleChatId(hash, created) : 0;
    };

    // Template with the fields common to every line of this notice; it is copied for each line.
    // Without addLocalMessages it keeps its defaults, and the places that store a line test that
    // flag first.
    SeviceMessageData local;
    if (addLocalMessages) {
        local.senderHash = senderHash;
        local.senderMessageId = message.senderMessageId;
        local.serverMessageId = message.serverMessageId;
        local.messageType = CoreApi::MessageType::Service;
        local.localOnly = true;
        local.push = false;
        local.announce = false;
        local.serviceMessageId = message.serviceMessageId;
        const qint64 group = groupChat(message.chatIdOnServer);
        if (chats && chats->isChatHidden(group)) {
            // In a hidden group the line is stored without a server message id.
            local.serverMessageId = 0;
        }
    }
    // Becomes null when the helper is destroyed. Receivers decide when to run the callbacks, so
    // each callback tests this pointer before touching members.
    QPointer<UserMessagesModelServiceMessageHelper> self(this);
    // Fills the prepared line and stores it; nothing without addLocalMessages.
    auto addLine = [self, addLocalMessages, local, date](qint64 chatId, const QString& text,
                                                         const char* lineMime, qint64 contactId,
                                                         bool lineAnnounce) -> qint64 {
        if (!self || !addLocalMessages) {
            return 0;
        }
        // Works on a copy, and the lambda captures by value, because it is itself captured by
        // callbacks that can outlive this call.
        SeviceMessageData data = local;
        data.chatId = chatId;
        data.text = text;
        data.mimeType = QString::fromLatin1(lineMime);
        data.contactId = contactId;
        data.dateTime = date;
        data.announce = lineAnnounce;
        return self->model_.addChatServiceMessage(data);
    };
    // Many lines carry a contact id as their text, so contact 42 is stored as "42" and no name is
    // frozen into the message.
    auto decimal = [](qint64 id) { return QString::fromLatin1(QByteArray::number(id)); };
    // A notice that brings its group in is handled while the group is unknown, so the tail below
    // finds no chat to keep its id for, and each start would fetch it and apply it again. Kept
    // once the group exists, unless a later notice of the group got there first.
    const QString serviceMessageId = message.serviceMessageId;
    const qint64 chatIdOnServer = message.chatIdOnServer;
    auto keepId = [self, serviceMessageId, chatIdOnServer]() {
        ChatInfoInterface* info = self ? self->chatInfo_.operator->() : nullptr;
        if (!info || serviceMessageId.isEmpty()) {
            return;
        }
        const qint64 chatId = info->getGroupChatId(chatIdOnServer);
        // Example: a creation notice N1 is waiting for its group and N2 of the same group is
        // processed meanwhile, so its id is stored. When the callback of N1 runs, the stored id is
        // not empty and N2 stays; writing N1 would move the position back.
        if (chatId != 0 && info->getChatLastServiceMessageId(chatId).isEmpty()) {
            info->setChatLastServiceMessageId(chatId, serviceMessageId);
        }
    };

    const ServiceMessageType type = getServiceMessageType(mime);
    const Payload payload = readPayload(type, payloadBytes);
    // Cleared only by UserJoinedMessenger, which records its id from its callback after the line
    // has been added.
    bool commonTail = true;

    const bool fromDeviceBot = type == NewDeviceAuthorized && chats && !senderHash.isEmpty() &&
                               chats->isDeviceBot(senderHash);
    // A notice naming group 7 that arrives in group 9 is dropped. A screenshot with id 0 concerns
    // a single chat and is exempt. Dropped notices still reach the end of this method, so their id
    // is recorded.
    const bool namesOtherChat =
        (namesGroup(type) && payload.idOnServer != message.chatIdOnServer) ||
        (type == ScreenshotTaken && payload.idOnServer != 0 &&
         payload.idOnServer != message.chatIdOnServer);
    if (namesOtherChat) {
        // A notice about one group that travelled in another chat is not trusted.
        qCWarning(lcUserMessagesModel()).noquote()
            << "UserMessagesModelServiceMessageHelper::processServiceMessage: dropped" << mime
            << "naming server chat" << payload.idOnServer << "received in"
            << message.chatIdOnServer;
    } else if (!senderMayAct(type, payload, senderHash, fromMe, fromDeviceBot)) {
        // Names the type and the sender, never the payload.
        qCWarning(lcUserMessagesModel()).noquote()
            << "UserMessagesModelServiceMessageHelper::processServiceMessage: dropped type"
            << int(type) << "from sender" << senderHash.toHex().left(8);
    } else {
        // There is no default label: a kind added to the enumeration without a case here would do
        // nothing except have its id recorded.
        switch (type) {
        case Unknown:
            qCCritical(lcUserMessagesModel()).noquote()
                << ">>>>>>>>> Unknown service message! mimeType:" << mime;
            break;
        // An update made on this device comes back with its own device hash and is skipped. The
        // hash is streamed as a signed number, hence the cast: -1 on the wire is
        // 18446744073709551615 as quint64.
        case ProfileUpdatedV2:
            // Only the sender's own profile.
            if (payload.hash == senderHash && !senderHash.isEmpty() &&
                quint64(payload.deviceHash) != model_.ownDeviceHash()) {
                converter_->onProfileUpdatedV2(payload.hash, payload.bytes);
            }
            break;
        case ContactListUpdatedV1:
            if (fromMe && quint64(payload.deviceHash) != model_.ownDeviceHash()) {
                converter_->onContactUpdatedOnOtherDevice();
            }
            break;
        case ContactListImportedV1:
            converter_->onContactListImported();
            break;
        case SyncContacts:
        case Edit:
            break;
        case ScreenshotTaken: {
            const qint64 takerId = converter_->getId(payload.hash);
            // The payload names the chat in one of two ways: a group by its server id, or, when
            // that is 0, a single chat by the second hash.
            const qint64 chatId = payload.idOnServer != 0 ? groupChat(payload.idOnServer)
                                                          : singleChat(payload.otherHash);
            addLine(chatId, decimal(takerId), CoreApi::MIMETYPE_SERVICE_SCREENSHOT_TAKEN, takerId,
                    announce);
            qCDebug(lcUserMessagesModel()).noquote()
                << mime << "; user: " << payload.hash.toHex()
                << "server group id: " << payload.idOnServer;
            emit model_.callbackScreenshotTaken(payload.idOnServer, payload.hash,
                                                payload.otherHash, date);
            break;
        }
        case MessagesDeleted:
        case DeleteMessagesV2: {
            // Merges both deletion formats into one list of sender and message id pairs.
            // readPayload fills one of the two sources, so the other adds nothing.
            QList<DeletedMessage> named = payload.deletedMessages;
            for (qint64 id : payload.senderMessageIds) {
                named.append(DeletedMessage{senderHash, id});
            }
            // A sender removes only what he sent; ids grouped by their chat.
            QHash<qint64, QList<qint64>> byChat;
            // QHash has no defined order, so the order in which chats first appear is kept apart.
            // Messages found in chats 5, 3, 5 lead to one removal for chat 5 with two ids and then
            // one for chat 3.
            QList<qint64> chatOrder;
            for (const DeletedMessage& item : named) {
                if (item.senderHash != senderHash || senderHash.isEmpty()) {
                    // Skips this item only; the sender's own messages in the same notice are still
                    // removed.
                    continue;
                }
                const UserMessagesModel::MessagePtr found =
                    model_.getMessageBySenderMessageId(item.senderHash, item.senderMessageId);
                if (!found) {
                    // A voice message still on its way is not stored yet.
                    model_.dropPendingVoiceMessage(item.senderHash, item.senderMessageId);
                    continue;
                }
                if (!byChat.contains(found->chatId)) {
                    chatOrder.append(found->chatId);
                }
                byChat[found->chatId].append(found->id);
            }
            for (qint64 chatId : chatOrder) {
                model_.removeChatMessagesInternal(chatId, byChat.value(chatId), false);
            }
            break;
        }
        case DeleteSingleChatMessagesV1:
            // senderMayAct has already limited this kind to the own account.
            emit model_.callbackSingleChatMessagesDeletedByServiceMessage(payload.hash);
            break;
        case UserJoinedMessenger: {
            // Leaves before commonTail is cleared, so the id of an empty notice is still recorded
            // at the end.
            if (payload.hash.isEmpty()) {
                break;
            }
            commonTail = false;
            // The converter learns of the user before the signal goes out, so receivers and the
            // callback work with the updated contact.
            converter_->onUserJoinedMessenger(payload.hash, payload.bytes);
            const QByteArray joined = payload.hash;
            emit model_.callbackUserJoinedMessengerServiceMessageRecieved(
                joined, [self, addLine, joined, announce, serviceMessageId, chatIdOnServer,
                         decimal]() {
                    if (!self) {
                        return;
                    }
                    // Chat and contact are looked up only now, when the receiver has finished its
                    // part. The id is stored after the line: a stop in between means the notice is
                    // fetched again and not lost.
                    ChatInfoInterface* info = self->chatInfo_.operator->();
                    bool created = false;
                    const qint64 joinedId = self->converter_->getId(joined);
                    addLine(info ? info->getSingleChatId(joined, created) : 0, decimal(joinedId),
                            CoreApi::MIMETYPE_SERVICE_USER_JOINED_MESSENGER, joinedId, announce);
                    if (!serviceMessageId.isEmpty() && info) {
                        info->setChatLastServiceMessageId(info->getGroupChatId(chatIdOnServer),
                                                          serviceMessageId);
                    }
                });
            break;
        }
        case NewDeviceAuthorized: {
            CoreApi::MessageNewDeviceInfo info;
            getMessageNewDeviceInfo(payloadBytes, &info);
            const quint64 myDevice = converter_->getMyDeviceHash();
            // The address and the texts stay out of the log.
            qCDebug(lcUserMessagesModel()).noquote()
                << "NewDeviceAuthorized from device:" << info.device.size()
                << "ip:" << info.ipAddress.size() << info.details.size() << info.deviceHash
                << myDevice << QThread::currentThread()->objectName();
            // This device's own login needs no notice.
            if (quint64(info.deviceHash) == myDevice) {
                break;
            }
            // The payload is binary and the text of a line is a QString; base64 carries it through
            // unchanged, so the details can be decoded later from the stored line.
            const QString text = QString::fromLatin1(payloadBytes.toBase64());
            emit model_.callbackNewDeviceAuthorized(
                senderHash, [self, addLine, senderHash, text]() {
                    if (!self) {
                        return;
                    }
                    ChatInfoInterface* chatInfo = self->chatInfo_.operator->();
                    bool created = false;
                    // Goes into the single chat with the sender and is announced whatever the
                    // announce argument says.
                    addLine(chatInfo ? chatInfo->getSingleChatId(senderHash, created) : 0, text,
                            CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED,
                            self->converter_->getId(senderHash), true);
                });
            break;
        }
        case GroupChatCreatedV4: {
            if (handled) {
                *handled = false;
            }
            // Payload texts stay out of the log; their lengths do not.
            qCDebug(lcUserMessagesModel()).noquote()
                << mime << "; members: " << payload.members.size() << payload.parentUrl.size()
                << payload.referrer.size();
            // Without the signal its callback does not run either, so no creation line is stored
            // in this mode.
            if (!emitSignals) {
                break;
            }
            const qint64 idOnServer = payload.idOnServer;
            const QByteArray creator = payload.hash;
            const QString name = payload.text;
            emit model_.callbackCreatedV2(
                idOnServer, creator, chatInfoParams(payload, date),
                [self, addLine, keepId, idOnServer, creator, name, announce]() {
                    if (!self) {
                        return;
                    }
                    // The receiver of the signal creates the group, so its local id can be asked
                    // for only here. Looking it up before the emit would give no chat for a new
                    // group.
                    ChatInfoInterface* info = self->chatInfo_.operator->();
                    addLine(info ? info->getGroupChatId(idOnServer) : 0, name,
                            CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED,
                            self->converter_->getId(creator), announce);
                    keepId();
                });
            break;
        }
        case GroupChatUserAddedV2: {
            if (handled) {
                *handled = false;
            }
            qCDebug(lcUserMessagesModel()).noquote()
                << mime << "; new user: " << payload.otherHash.toHex() << payload.text.size();
            if (!emitSignals) {
                break;
            }
            const qint64 idOnServer = payload.idOnServer;
            const QByteArray initiator = payload.hash;
            const QByteArray added = payload.otherHash;
            emit model_.callbackUserAdded(
                idOnServer, initiator, added, payload.text, date,
                [self, addLine, idOnServer, initiator, added, announce, decimal]() {
                    if (!self) {
                        return;
                    }
                    ChatInfoInterface* info = self->chatInfo_.operator->();
                    // The contact of the line is the one who acted and the text is the one
                    // affected: when contact 3 adds contact 8, the line has contact 3 and text
                    // "8". The exclusion lines below follow the same scheme.
                    addLine(info ? info->getGroupChatId(idOnServer) : 0,
                            decimal(self->converter_->getId(added)),
                            CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USERADDED,
                            self->converter_->getId(initiator), announce);
                },
                false);
            break;
        }
        case GroupChatUserExcludedV2:
            // The group is already known for this kind, so the line is stored directly and before
            // the signal. It is therefore added even when emitSignals is false, unlike the line
            // for an added user.
            addLine(groupChat(payload.idOnServer), decimal(converter_->getId(payload.otherHash)),
                    CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED,
                    converter_->getId(payload.hash), announce);
            if (emitSignals)
                emit model_.callbackUserRemoved(payload.idOnServer, payload.hash, payload.otherHash,
                                            date);
            break;
        case GroupChatYouAreAddedV3: {
            if (handled) {
                *handled = false;
            }
            if (!emitSignals) {
                break;
            }
            const qint64 idOnServer = payload.idOnServer;
            const qint64 firstMessageId = payload.firstMessageId;
            const QString firstService = payload.firstServiceMessageId;
            emit model_.callbackYouAdded(
                idOnServer, payload.hash, chatInfoParams(payload, date),
                [self, addLocalMessages, keepId, idOnServer, firstMessageId, firstService]() {
                    // Comes before the test of addLocalMessages so that the notice id is kept even
                    // when no local data is wanted; keepId checks the helper itself.
                    keepId();
                    if (!self || !addLocalMessages) {
                        return;
                    }
                    ChatInfoInterface* info = self->chatInfo_.operator->();
                    if (!info) {
                        return;
                    }
                    // Records where the user's view of the group begins. It is keyed by the local
                    // chat id, which exists only once the receiver has created the group.
                    ChatFirstMessagesInfoInt first;
                    first.chatId = info->getGroupChatId(idOnServer);
                    first.firstMessageId = firstMessageId;
                    first.firstServiceMessage = firstService;
                    info->setChatFirstMessages(first);
                });
            break;
        }
        case GroupChatYouAreExcludedV2:
            // Names the own contact as the one affected and is announced regardless of the
            // announce argument.
            addLine(groupChat(payload.idOnServer), decimal(converter_->getMyId()),
                    CoreApi::MIMETYPE_SERVICE_GROUPCHAT_YOUAREEXCLUDED,
                    converter_->getId(payload.hash), true);
            if (emitSignals)
                emit model_.callbackExcluded(payload.idOnServer, payload.hash, date);
            break;
        case GroupChatAccepted:
            // This kind has no payload: the group is the chat the message came in and the new
            // member is its sender.
            addLine(groupChat(message.chatIdOnServer), decimal(converter_->getId(senderHash)),
                    CoreApi::MIMETYPE_SERVICE_GROUPCHAT_ACCEPTED, converter_->getId(senderHash),
                    announce);
            if (emitSignals)
                emit model_.callbackUserJoined(message.chatIdOnServer, senderHash, date);
            break;
        case GroupChatUserExitV2: {
            // A member leaves only by himself.
            if (payload.hash != senderHash || senderHash.isEmpty()) {
                qCWarning(lcUserMessagesModel()).noquote()
                    << "UserMessagesModelServiceMessageHelper::processServiceMessage: leave notice"
                       " not about its sender, dropped";
                break;
            }
            // The own leave adds no line. It is reported only when another device of the account
            // made it, since a leave made here has already been carried out.
            if (payload.hash == myHash) {
                if (emitSignals && quint64(payload.deviceHash) != model_.ownDeviceHash()) {
                    emit model_.callbackLeaved(payload.idOnServer, payload.hash, date);
                }
                break;
            }
            const qint64 leavedId = converter_->getId(payload.hash);
            addLine(groupChat(payload.idOnServer), decimal(leavedId),
                    CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USEREXIT, leavedId, announce);
            if (emitSignals)
                emit model_.callbackLeaved(payload.idOnServer, payload.hash, date);
            break;
        }
        case GroupChatAdminAssigned:
        case GroupChatAdminUnassigned: {
            if (handled) {
                *handled = false;
            }
            const bool assigned = type == GroupChatAdminAssigned;
            const QByteArray member = payload.hash;
            // The callback keeps just this pointer, which stays valid because the MIME constants
            // live as long as the program.
            const char* lineMime = assigned ? CoreApi::MIMETYPE_SERVICE_GROUPCHAT_ADMIN_ASSIGNED
                                            : CoreApi::MIMETYPE_SERVICE_GROUPCHAT_ADMIN_UNASSIGNED;
            // Both directions use one signal, told apart by the role. The line waits in the
            // callback, and the list of members with roles is passed for an assignment only.
            emit model_.callbackSetRights(
                payload.idOnServer, senderHash, member,
                assigned ? CoreApi::ChatMemberRole::Admin : CoreApi::ChatMemberRole::User, date,
                [self, addLine, member, chatIdOnServer, lineMime, announce, decimal]() {
                    if (!self) {
                        return;
                    }
                    ChatInfoInterface* info = self->chatInfo_.operator->();
                    const qint64 memberId = self->converter_->getId(member);
                    // The id of the receiving chat can stand in for the payload's one, as the
                    // check for notices about another group has made sure they are equal. The line
                    // names the member as both contact and text; the sender who changed the rights
                    // goes out with the signal.
                    addLine(info ? info->getGroupChatId(chatIdOnServer) : 0, decimal(memberId),
                            lineMime, memberId, announce);
                },
                assigned ? payload.membersWithRole : QList<QPair<QByteArray, quint8>>());
            break;
        }
        case GroupChatClosedV2:
            if (emitSignals) {
                emit model_.callbackClosed(payload.idOnServer, payload.hash, date);
            }
            break;
        case GroupChatDeleted:
            emit model_.callbackGroupChatDeletedByServiceMessage(payload.idOnServer);
            break;
        case GroupChatDeletedByAdmin:
            qCDebug(lcUserMessagesModel()).noquote() << "chatId:" << payload.idOnServer;
            emit model_.callbackGroupChatDeletedByAdminServiceMessage(payload.idOnServer);
            break;
        case GroupChatMuteChanged:
            // Only the user's own devices tell it.
            if (fromMe) {
                // Passes the local chat id, where the other group signals pass the server id; it
                // is 0 if the group is not known here.
                emit model_.callbackGroupChatMuteChanged(groupChat(payload.idOnServer),
                                                         payload.muted);
            }
            break;
        case GroupChatNameChangedV2:
            // Here the text is the new group name itself, not a contact id.
            addLine(groupChat(payload.idOnServer), payload.text,
                    CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED,
                    converter_->getId(payload.hash), announce);
            if (emitSignals)
                emit model_.callbackNameChanged(payload.idOnServer, payload.hash, payload.text, date);
            break;
        case GroupChatAvatarChangedV2:
            addLine(groupChat(payload.idOnServer), decimal(converter_->getId(payload.hash)),
                    CoreApi::MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED,
                    converter_->getId(payload.hash), announce);
            if (emitSignals)
                emit model_.callbackAvatarChanged(payload.idOnServer, payload.hash, payload.bytes,
                                              date);
            break;
        case Call: {
            // Finds the chat in three steps: a server id means a group; a message of the own
            // account from another device belongs to the chat with its single receiver; anything
            // else belongs to the chat with the sender. Taking the sender in the second case would
            // select a chat with oneself.
            qint64 chatId = 0;
            if (message.chatIdOnServer != 0) {
                chatId = groupChat(message.chatIdOnServer);
            } else if (converter_->getId(senderHash) == converter_->getMyId()) {
                if (message.receivers.size() != 1) {
                    qCWarning(lcUserMessagesModel()).noquote()
                        << "processServiceMessage, single chat message, but "
                           "receiverLogins.size()=="
                        << message.receivers.size();
                    // With no receiver or several of them the single chat can't be determined, so
                    // the call is not reported.
                    break;
                }
                chatId = singleChat(message.receivers.first());
            } else {
                chatId = singleChat(senderHash);
            }
            if (chatId == 0) {
                break;
            }
            // Not built with addLine, which would store the type Service: a call line counts as
            // incoming or outgoing and keeps the MIME type it arrived with.
            SeviceMessageData line = local;
            line.chatId = chatId;
            line.text = payload.text;
            line.messageType = senderType;
            line.mimeType = QString::fromLatin1(mime);
            line.contactId = converter_->getId(senderHash);
            line.dateTime = date;
            line.localOnly = true;
            line.announce = announce;
            // The receiver decides whether a line is stored: it runs the callback, and done gets
            // the new message id, or 0 if storing failed. done is not called at all when the
            // helper is gone or local lines are off, so a receiver must not wait for it.
            emit model_.callbackVoiceCallService(
                chatId, payload.text, date, senderType,
                [self, addLocalMessages, line](std::function<void(qint64)> done) {
                    if (!self || !addLocalMessages) {
                        return;
                    }
                    const qint64 id = self->model_.addChatServiceMessage(line);
                    if (done) {
                        done(id);
                    }
                });
            break;
        }
        case ConferenceCallStarted:
            // Same form of line as for Call, but stored at once, with no signal involved.
            if (addLocalMessages) {
                SeviceMessageData line = local;
                line.chatId = groupChat(message.chatIdOnServer);
                line.text = payload.text;
                line.messageType = senderType;
                line.mimeType = QString::fromLatin1(mime);
                line.contactId = converter_->getId(senderHash);
                line.dateTime = date;
                line.localOnly = true;
                line.announce = announce;
                model_.addChatServiceMessage(line);
            }
            break;
        case GroupChatCallEnded:
            if (handled) {
                *handled = false;
            }
            // The text is the duration as a decimal number, so 65 is stored as "65". Contact id 0
            // stands for the own contact, as the notice names nobody.
            addLine(groupChat(payload.idOnServer), decimal(payload.duration),
                    CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CALL_ENDED, 0, announce);
            break;
        case GroupChatJoined: {
            if (!emitSignals) {
                break;
            }
            const QByteArray parentUrl = payload.parentUrl;
            const QByteArray referrer = payload.referrer;
            // Uses the same signal as a created group, so receivers build the group in the same
            // way. The difference lies in the callback, which keeps the id but adds no service
            // line.
            emit model_.callbackCreatedV2(
                payload.idOnServer, payload.hash, chatInfoParams(payload, date),
                [keepId, parentUrl, referrer]() {
                    keepId();
                    qCDebug(lcUserMessagesModel()).noquote()
                        << "UserMessagesModelServiceMessageHelper::processServiceMessage: "
                           "GroupChatJoined service message successfully processed, parentUrl: "
                        << parentUrl.size() << " referer: " << referrer.size();
                });
            break;
        }
        case ImportContactsFromAddressbook: {
            // Only another device of the account starts an import.
            if (!fromMe) {
                break;
            }
            converter_->onImportContactsFromAddressbookData(
                payload.sessionId, payload.dataList, [self, serviceMessageId, chatIdOnServer]() {
                    if (!self || serviceMessageId.isEmpty()) {
                        return;
                    }
                    if (ChatInfoInterface* info = self->chatInfo_.operator->()) {
                        info->setChatLastServiceMessageId(info->getGroupChatId(chatIdOnServer),
                                                          serviceMessageId);
                    }
                });
            break;
        }
        // The device hash is taken from the metadata of the message, since this payload is not
        // decoded here. Edits by other users and by other devices of the account are passed on as
        // raw bytes together with the sender.
        case EditV2:
            // An edit made on this device is already applied.
            if (fromMe && quint64(message.metaInfo.senderDeviceHash) == model_.ownDeviceHash()) {
                break;
            }
            emit model_.callbackMessageEditedRawData(message.chatIdOnServer, payloadBytes,
                                                     senderHash);
            break;
        }
    }

    // Runs after the switch, so a stop during processing leaves the id unrecorded and the notice
    // is fetched again. Unknown and dropped notices are recorded too; otherwise they would return
    // at each start. For a group that doesn't exist yet this has no chat to write to, which is why
    // keepId does it later.
    if (commonTail && !message.serviceMessageId.isEmpty() && chats) {
        chats->setChatLastServiceMessageId(chats->getGroupChatId(message.chatIdOnServer),
                                           message.serviceMessageId);
    }
}
