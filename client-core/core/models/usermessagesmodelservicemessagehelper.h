#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>

#include "core/api/messages/downloadedmessage.h"
#include "core/models/types/groupchatmember.h"
#include "core/models/types/messagenewdeviceinfo.h"
#include "core/network/deletedmessage.h"
#include "core/utils/lazyptr.h"

class ChatInfoInterface;
class ContactIdHashConverterInterface;
class UserMessagesModel;
namespace CoreApi {
namespace ApiV2 {
class MessageSendReceiverApiInterface;
}
}  // namespace CoreApi

namespace ServiceMessagesInternal {

// The number of a service message's kind; 0 for a MIME type not in the table. 30 is unused.
enum ServiceMessageType : int {
    Unknown = 0,
    ProfileUpdatedV2 = 1,
    ContactListUpdatedV1 = 2,
    ContactListImportedV1 = 3,
    SyncContacts = 4,
    ScreenshotTaken = 5,
    MessagesDeleted = 6,
    DeleteMessagesV2 = 7,
    DeleteSingleChatMessagesV1 = 8,
    UserJoinedMessenger = 9,
    Edit = 10,
    NewDeviceAuthorized = 11,
    GroupChatCreatedV4 = 12,
    GroupChatUserAddedV2 = 13,
    GroupChatUserExcludedV2 = 14,
    GroupChatYouAreAddedV3 = 15,
    GroupChatYouAreExcludedV2 = 16,
    GroupChatAccepted = 17,
    GroupChatUserExitV2 = 18,
    GroupChatAdminAssigned = 19,
    GroupChatAdminUnassigned = 20,
    GroupChatClosedV2 = 21,
    GroupChatDeleted = 22,
    GroupChatDeletedByAdmin = 23,
    GroupChatMuteChanged = 24,
    GroupChatNameChangedV2 = 25,
    GroupChatAvatarChangedV2 = 26,
    Call = 27,
    ConferenceCallStarted = 28,
    GroupChatCallEnded = 29,
    GroupChatJoined = 31,
    ImportContactsFromAddressbook = 32,
    EditV2 = 33,
};

// MIME type -> number; built once before main.
extern const QHash<QString, ServiceMessageType> transformTable;

// Every item a service payload can carry; a kind fills only its own. Items missing at the end
// of the payload stay empty or 0.
struct Payload {
    // The first hash of the payload: login, initiator, creator, adder, joiner, member, taker or
    // contact hash, by kind.
    QByteArray hash;
    // The second hash: added, removed or peer hash.
    QByteArray otherHash;
    qint64 idOnServer = 0;
    // Names and descriptions (UTF-8 or from a stream string).
    QString text;
    // vCard, avatar or the address-book parts' carrier, by kind.
    QByteArray bytes;
    QList<GroupChatMember> members;
    qint64 properties = 0;
    QByteArray parentUrl;
    QByteArray referrer;
    qint64 firstMessageId = 0;
    QString firstServiceMessageId;
    bool temporary = false;
    qint64 deviceHash = 0;
    bool muted = false;
    qint32 duration = 0;
    qint64 sessionId = 0;
    QList<qint64> senderMessageIds;
    QList<DeletedMessage> deletedMessages;
    QList<QPair<QByteArray, quint8>> membersWithRole;
    QList<QByteArray> dataList;
    // A list's count did not fit the bytes left: that list and every later item stay empty.
    bool damaged = false;
};

// Reads the payload of a kind (a single 0x00 byte is an empty payload).
Payload readPayload(ServiceMessageType type, const QByteArray& payload);

// Whether a notice about the user's account may act for its server-given sender: clearing a
// single chat (8) only from the user's own account, a new device (11) also from the account's
// device bot, a joined user (9) only for the sender himself. Other types answer true here.
bool senderMayAct(ServiceMessageType type, const Payload& payload, const QByteArray& sender,
                  bool fromOwnAccount, bool fromDeviceBot);

}  // namespace ServiceMessagesInternal

// Turns received service messages into their changes: contact updates, deletions, local
// service lines and the chats model's signals. Owned by the messages model; runs on its thread.
class UserMessagesModelServiceMessageHelper : public QObject {
public:
    UserMessagesModelServiceMessageHelper(
        const LazyPtr<ChatInfoInterface>& chatInfo,
        const std::shared_ptr<ContactIdHashConverterInterface>& converter,
        const std::shared_ptr<CoreApi::ApiV2::MessageSendReceiverApiInterface>& api,
        UserMessagesModel& model);
    ~UserMessagesModelServiceMessageHelper() override;

    // Case-sensitive; the MIME bytes count up to the first 0x00.
    static ServiceMessagesInternal::ServiceMessageType getServiceMessageType(
        const QByteArray& mimeType);
    // Three UTF-8 texts, then the device hash; false only when info is null.
    static bool getMessageNewDeviceInfo(const QByteArray& payload,
                                        CoreApi::MessageNewDeviceInfo* info);

    // handled turns false for the kinds the chats model finishes (12, 13, 15, 19, 20, 29).
    void processServiceMessage(CoreApi::ApiV2::DownloadedMessage message, bool* handled,
                               bool addLocalMessages, bool announce, bool emitSignals);

private:
    LazyPtr<ChatInfoInterface> chatInfo_;
    std::shared_ptr<ContactIdHashConverterInterface> converter_;
    std::shared_ptr<CoreApi::ApiV2::MessageSendReceiverApiInterface> api_;
    UserMessagesModel& model_;
};
