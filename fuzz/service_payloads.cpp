// Payloads of received service messages and the service type lookup (stream version 16).
// The first input byte picks the kind, the rest is the payload; the whole input is also tried
// as a MIME type and as a new-device notice.
//
// Properties: no list holds more items than the payload has bytes; once a list is refused every
// later item is empty; a payload's texts are never longer than the payload; the type lookup
// answers a table number (never 30) and looks only at the bytes before the first zero byte; a
// foreign sender's single-chat clearing (8) or new-device notice (11) never acts, and a joined
// notice (9) acts only for its own sender.

#include <QDataStream>

#include "core/api/messages/types/mimetypes.h"
#include "core/models/usermessagesmodelservicemessagehelper.h"
#include "fuzzsupport.h"

using namespace ServiceMessagesInternal;
using Helper = UserMessagesModelServiceMessageHelper;

namespace {
class Writer {
public:
    Writer() : out_(&bytes_, QIODevice::WriteOnly) { out_.setVersion(QDataStream::Qt_5_4); }
    template <typename T>
    Writer& operator<<(const T& value) {
        out_ << value;
        return *this;
    }
    Writer& members(const QList<GroupChatMember>& list) {
        groupchatmember::writeList(out_, list);
        return *this;
    }
    QByteArray bytes() const { return bytes_; }

private:
    QByteArray bytes_;
    QDataStream out_;
};

QByteArray seed(ServiceMessageType type, const QByteArray& payload) {
    return QByteArray(1, char(type)) + payload;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QByteArray input = fuzz::bytes(data, size);
    if (input.isEmpty()) {
        return 0;
    }
    const ServiceMessageType type = ServiceMessageType(quint8(input.at(0)) % 34);
    const QByteArray payload = input.mid(1);
    const Payload read = readPayload(type, payload);
    const int bytes = payload.size();
    FUZZ_CHECK(read.members.size() <= bytes / 9 && read.senderMessageIds.size() <= bytes / 8 &&
                   read.deletedMessages.size() <= bytes / 12 &&
                   read.membersWithRole.size() <= bytes / 5 && read.dataList.size() <= bytes / 4,
               "a list holds more items than bytes");
    FUZZ_CHECK(read.text.size() <= bytes && read.firstServiceMessageId.size() <= bytes,
               "a text longer than the payload");
    if (read.damaged) {
        // The contact import's session id comes before its list, so it is read either way.
        const bool sessionIdBeforeList = type == ImportContactsFromAddressbook;
        FUZZ_CHECK(read.properties == 0 && read.parentUrl.isEmpty() && read.referrer.isEmpty() &&
                       read.firstMessageId == 0 && !read.temporary &&
                       (sessionIdBeforeList || read.sessionId == 0),
                   "items after a refused list were read");
    }

    const ServiceMessageType looked = Helper::getServiceMessageType(input);
    FUZZ_CHECK(int(looked) >= 0 && int(looked) <= 33 && int(looked) != 30,
               "a number outside the table");
    const int zero = input.indexOf('\0');
    if (zero >= 0) {
        FUZZ_CHECK(Helper::getServiceMessageType(input.left(zero)) == looked,
                   "bytes after the zero byte changed the type");
    }

    // A notice from another person: the account's own notices never act for him, and a joined
    // notice acts only for its sender.
    const QByteArray foreign(32, 'f');
    const bool acts = senderMayAct(type, read, foreign, false, false);
    if (type == DeleteSingleChatMessagesV1 || type == NewDeviceAuthorized) {
        FUZZ_CHECK(!acts, "an account notice acts for a foreign sender");
        FUZZ_CHECK(senderMayAct(type, read, foreign, true, false),
                   "an account notice refused from the user's own account");
    }
    if (type == UserJoinedMessenger && acts) {
        FUZZ_CHECK(read.hash.isEmpty() || read.hash == foreign,
                   "a joined notice acts for someone else than its sender");
    }

    CoreApi::MessageNewDeviceInfo info;
    FUZZ_CHECK(Helper::getMessageNewDeviceInfo(input, &info), "a new-device notice refused");
    FUZZ_CHECK(info.device.size() + info.ipAddress.size() + info.details.size() <= input.size(),
               "new-device texts longer than the input");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    const QByteArray hash(32, 'h');
    const QByteArray group =
        (Writer() << hash << qint64(900) << QStringLiteral("Team") << QByteArray("AV"))
            .members({{hash, 1, "admin"}, {QByteArray(32, 'm'), 6, ""}})
            .bytes() +
        (Writer() << qint64(6) << QByteArray("parent") << QByteArray("ref")).bytes();
    QList<QByteArray> seeds;
    seeds << seed(GroupChatCreatedV4, group);
    seeds << seed(GroupChatYouAreAddedV3, group + (Writer() << qint64(0) << qint64(55)
                                                           << QByteArray("svc") << true)
                                                      .bytes());
    seeds << seed(GroupChatJoined, group + (Writer() << qint64(0) << true).bytes());
    seeds << seed(GroupChatUserAddedV2,
                  (Writer() << hash << qint64(900) << hash << QByteArray("d")).bytes());
    seeds << seed(MessagesDeleted, (Writer() << qint64(0) << false << QList<qint64>{1, 2}).bytes());
    seeds << seed(DeleteMessagesV2, (Writer() << quint32(1) << hash << qint64(7)).bytes());
    seeds << seed(GroupChatAdminAssigned,
                  (Writer() << hash << qint64(900) << quint32(1) << hash << quint8(1)).bytes());
    seeds << seed(ImportContactsFromAddressbook,
                  (Writer() << QByteArray() << qint64(0) << qint64(3)
                            << QList<QByteArray>{"a", "b"})
                      .bytes());
    seeds << seed(ProfileUpdatedV2, (Writer() << hash << QByteArray("vc") << qint64(5)).bytes());
    seeds << seed(GroupChatCallEnded, (Writer() << qint64(900) << qint32(60)).bytes());
    seeds << seed(GroupChatDeleted, QByteArray(1, '\0'));
    // Notices about the account, as another person would forge them.
    seeds << seed(DeleteSingleChatMessagesV1, (Writer() << hash).bytes());
    seeds << seed(UserJoinedMessenger, (Writer() << hash << QByteArray("card")).bytes());
    seeds << seed(UserJoinedMessenger, (Writer() << QByteArray(32, 'f') << QByteArray()).bytes());
    seeds << seed(NewDeviceAuthorized, (Writer() << QByteArray("Laptop") << QByteArray("10.0.0.1")
                                                 << QByteArray("x") << qint64(5))
                                           .bytes());
    seeds << (Writer() << QByteArray("Laptop") << QByteArray("10.0.0.1") << QByteArray("x")
                       << qint64(5))
                 .bytes();
    seeds << QByteArray(CoreApi::MIMETYPE_SERVICE_EDIT_V2) + QByteArray(1, '\0') + "tail";
    return seeds;
}
