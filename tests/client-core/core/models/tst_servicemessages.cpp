// Received service messages: the type table, the payload readers and the dispatch into local
// service lines, contact-converter calls and the chats model's signals, over a real messages
// storage on an encrypted container.

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include "../coretesthelpers.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/models/usermessagesmodelservicemessagehelper.h"
#include "messagesmodeltestsupport.h"

using namespace messagesmodeltest;
using ServiceMessagesInternal::ServiceMessageType;
using ServiceMessagesInternal::readPayload;
using ServiceMessagesInternal::transformTable;
using CoreApi::ApiV2::DownloadedMessage;
using Data = LocalMessagesStorageInterface::_MessageData;
using Helper = UserMessagesModelServiceMessageHelper;

Q_DECLARE_METATYPE(ServiceMessagesInternal::ServiceMessageType)

namespace {

// Three accounts run through the tests: this device's user, the peer who shares the single chat,
// and a third member. The line texts expected below show which contact a hash resolves to, "2" for
// kPeer and "5" for kOther, while the user's own message is stored with contact id 1. The hashes
// are two bytes long, so logLinesShortenLoginHashes needs a longer one of its own.
const QByteArray kMe = QByteArrayLiteral("\xbb\x01");
const QByteArray kPeer = QByteArrayLiteral("\xaa\x01");
const QByteArray kOther = QByteArrayLiteral("\xcc\x05");
constexpr qint64 kSingle = 1;
// The group has two ids that must not be mixed up: 3 is the local chat id, under which lines are
// stored, and 900 is the id on the server, which payloads and DownloadedMessage::chatIdOnServer
// carry. ChatInfo translates between them, and a server id of 0 stands for a single chat.
constexpr qint64 kGroup = 3;
constexpr qint64 kGroupServerId = 900;
// Payloads that carry 77 as their device hash speak of this very device; the tests use values such
// as 5, 9 or 12345 for another one.
constexpr quint64 kMyDevice = 77;
// Microseconds, as service messages always carry them.
constexpr quint64 kDownloadKey = 1700000000123456ull;

// A writer of payloads in the senders' stream form.
class Writer {
public:
    // The stream version is pinned so that the bytes do not change with the Qt release the test is
    // built against. There is no header or framing either, so the outputs of two writers can be
    // joined with + and read back as one stream.
    Writer() : out_(&bytes_, QIODevice::WriteOnly) { out_.setVersion(QDataStream::Qt_5_4); }
    // The C++ type of the argument decides the layout: qint64(900) takes eight bytes, a plain 900
    // would take four and shift each field after it. That is why the callers spell out their
    // integer types. Byte arrays and lists get a four-byte length or count in front.
    template <typename T>
    Writer& operator<<(const T& value) {
        out_ << value;
        return *this;
    }
    // Member lists go through groupchatmember::writeList instead of the generic operator.
    // Returning the writer lets the call stand in the middle of a chain.
    Writer& members(const QList<GroupChatMember>& list) {
        groupchatmember::writeList(out_, list);
        return *this;
    }
    // Returns by value, so the bytes outlive the temporary Writer in expressions such as (Writer()
    // << hash).bytes().
    QByteArray bytes() const { return bytes_; }

private:
    // Must stay declared before out_: members are constructed in declaration order, and the stream
    // opens a buffer on this array in its constructor.
    QByteArray bytes_;
    QDataStream out_;
};

// Records the calls that service messages cause on the contact converter, so a test can tell an
// applied notice from a dropped one by the size of a list or a counter.
class Converter : public FakeConverter {
public:
    void onProfileUpdatedV2(const QByteArray& hash, const QByteArray&) override {
        profiles << hash;
    }
    void onContactUpdatedOnOtherDevice() override { ++listUpdates; }
    void onUserJoinedMessenger(const QByteArray& hash, const QByteArray&) override {
        joined << hash;
    }
    void onImportContactsFromAddressbookData(qint64 sessionId, const QList<QByteArray>& data,
                                             std::function<void()> onDone) override {
        imports << qMakePair(sessionId, data);
        // The continuation runs at once, still inside processServiceMessage. ownDeviceNotices
        // relies on this when it counts two recorded service-message ids right after process()
        // returns.
        if (onDone) {
            onDone();
        }
    }
    QList<QByteArray> profiles;
    QList<QByteArray> joined;
    int listUpdates = 0;
    QList<QPair<qint64, QList<QByteArray>>> imports;
};

// Knows one group and one single chat, and keeps each recorded service-message id in a list
// instead of overwriting it, so that tests can check both the latest id and the number of writes.
class ChatInfo : public FakeChatInfo {
public:
    ChatInfo() { serverIds = {{kSingle, 0}, {kGroup, kGroupServerId}}; }
    qint64 getGroupChatId(qint64 chatIdOnServer) override {
        // The conditional binds last, so this reads as (id matches and groupKnown) ? kGroup : 0.
        // With groupKnown off, 900 gives 0 just as the unknown 901 does.
        return chatIdOnServer == kGroupServerId && groupKnown ? kGroup : 0;
    }
    qint64 getSingleChatId(const QByteArray& hash, bool& created) override {
        // The flag is an output and is cleared on each path, since this fake makes no chats. Only
        // kPeer has a single chat; for kOther or kMe the answer is 0.
        created = false;
        return hash == kPeer ? kSingle : 0;
    }
    void setChatLastServiceMessageId(qint64 chatId, const QString& id) override {
        lastServiceIds << qMakePair(chatId, id);
    }
    QString getChatLastServiceMessageId(qint64 chatId) override {
        // Searches from the end, so the last id written for the chat wins. For the entries (3,
        // "svc-2") and then (3, "svc-1") the result would be "svc-1", which is how an overwritten
        // later id shows up in noticeBringingItsGroupKeepsItsId.
        for (int i = lastServiceIds.size() - 1; i >= 0; --i) {
            if (lastServiceIds.at(i).first == chatId) return lastServiceIds.at(i).second;
        }
        return {};
    }
    void setChatFirstMessages(const ChatFirstMessagesInfoInt& info) override { firsts << info; }
    // An empty bot means that there is no device bot. Without the first test an empty hash would
    // compare equal to it and pass for the bot.
    bool isDeviceBot(const QByteArray& hash) override { return !bot.isEmpty() && hash == bot; }
    QByteArray bot;
    // Off: the group is not created yet, as when its creation notice arrives.
    bool groupKnown = true;
    QList<QPair<qint64, QString>> lastServiceIds;
    QList<ChatFirstMessagesInfoInt> firsts;
};

// The model over the storage fixture with recording converter and chat info.
struct ServiceRig {
    // The storage is a member of the fixture, so the shared pointer made for the model gets a
    // deleter that does nothing; the default one would delete an object that was not allocated by
    // itself. The chat info is handed over as a function that reads the chatInfo member through
    // this, which ties the model to the address of the rig, so a rig must not be copied or moved.
    ServiceRig()
        : transfer(std::make_shared<RecordingTransfer>()),
          converter(std::make_shared<Converter>()),
          chatInfo(std::make_shared<ChatInfo>()),
          storage(std::shared_ptr<LocalMessagesStorage>(&store.messages,
                                                        [](LocalMessagesStorage*) {})) {
        model = std::make_shared<UserMessagesModel>(
            nullptr, transfer, storage, nullptr, converter, store.container.container(), nullptr,
            nullptr, LazyPtr<ChatInfoInterface>([this] { return chatInfo; }), nullptr);
        // The chain stops at the first failure, so the model is initialized only after the store,
        // the transfer and the converter are ready. Tests check ready before anything else,
        // because a constructor has no other way here to report the failure.
        ready =
            store.ready && transfer->initialize() && converter->initialize() && model->initialize();
    }
    // Runs before any member is destroyed, so the model shuts down while its storage, transfer and
    // converter still exist.
    ~ServiceRig() { model->deinitialize(); }

    // Passes one message through the dispatcher and returns the flag the helper reports. The flag
    // starts as false, so false also covers a helper that leaves it untouched.
    bool process(const DownloadedMessage& message, bool announce = true) {
        bool handled = false;
        model->serviceMessageHelper()->processServiceMessage(message, &handled, true, announce,
                                                             true);
        return handled;
    }
    // Counts what the storage holds, not what the model has announced, so a line that was only
    // signalled does not count.
    int storedCount(qint64 chatId) {
        QList<std::shared_ptr<_Message>> list;
        store.messages.getChatMessages(chatId, 0, 1000, list);
        return list.size();
    }
    // (MIME type, text) of the chat's stored lines, sorted.
    QList<QPair<QByteArray, QString>> lines(qint64 chatId) {
        QList<std::shared_ptr<_Message>> list;
        store.messages.getChatMessages(chatId, 0, 1000, list);
        QList<QPair<QByteArray, QString>> out;
        for (const auto& message : list) {
            QByteArray mime;
            // The MIME type is asked from the model by message id, while the text comes from the
            // stored message itself.
            model->getMessageMimeType(message->id, mime);
            out << qMakePair(mime, message->text);
        }
        // Pairs compare by MIME type first and by text second, which makes the result independent
        // of the order in which the lines were stored. Expected lists must be written in that
        // sorted order.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Declared first and therefore destroyed last: storage points into it without owning it, and
    // the model uses its container. The model is declared after everything it was built from and
    // is released before it.
    messagestest::Fixture store;
    std::shared_ptr<RecordingTransfer> transfer;
    std::shared_ptr<Converter> converter;
    std::shared_ptr<ChatInfo> chatInfo;
    std::shared_ptr<LocalMessagesStorage> storage;
    std::shared_ptr<UserMessagesModel> model;
    bool ready = false;
};

// Builds a received notice with the envelope that most tests share. The group's server id is the
// default chat; notices of a single chat or of the user's own account pass 0. The device hash of
// the sender is left at its default, and a test that depends on it sets it afterwards, as
// editFromOtherDeviceOnly does.
DownloadedMessage notice(const char* mime, const QByteArray& payload, const QByteArray& sender,
                         qint64 chatIdOnServer = kGroupServerId) {
    DownloadedMessage message;
    message.mimeType = QByteArray(mime);
    message.data = payload;
    message.metaInfo.senderHash = sender;
    message.metaInfo.downloadKey = kDownloadKey;
    message.chatIdOnServer = chatIdOnServer;
    // Every notice has its own sender key.
    static qint64 next = 4000;
    // Counts on across all tests of the run, the first notice getting 4001. A message object that
    // is processed twice keeps its number, as in editFromOtherDeviceOnly and missedCallLine.
    message.senderMessageId = ++next;
    message.serverMessageId = 17;
    // The same id for each notice: the tests look at the chat under which it is recorded and at
    // how often, not at which notice it came from.
    message.serviceMessageId = QStringLiteral("svc-1");
    return message;
}

QDateTime noticeDate() {
    // Service messages count microseconds and QDateTime takes milliseconds, so 1700000000123456
    // becomes 1700000000123 and the last three digits are lost. Expected dates must go through the
    // same division.
    return QDateTime::fromMSecsSinceEpoch(qint64(kDownloadKey / 1000));
}

// The common beginning of many group payloads, an account hash and the group's server id. Fields
// that a type expects after them are simply absent and stay at their defaults.
QByteArray groupPayload(const QByteArray& hash, qint64 idOnServer) {
    return (Writer() << hash << idOnServer).bytes();
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot once for each
// row that the slot of the same name with _data added. Tests that need the model build their own
// ServiceRig, in the data-driven ones once per row, so neither stored lines nor recorded calls
// carry over from one to the next.
class TestServiceMessages : public QObject {
    Q_OBJECT
private slots:
    void typeTable_data();
    void typeTable();
    void payloads_data();
    void payloads();
    void newDeviceInfo();
    void payloadsSurviveDamage();
    void handledFlag_data();
    void handledFlag();
    void linesAndSignals();
    void continuationsAddTheirLines();
    void noticeBringingItsGroupKeepsItsId_data();
    void noticeBringingItsGroupKeepsItsId();
    void editFromOtherDeviceOnly();
    void userLeft_data();
    void userLeft();
    void groupNoticeForAnotherChatDropped_data();
    void groupNoticeForAnotherChatDropped();
    void deletionsTouchOnlyTheSendersMessages();
    void deletionOfAVoiceMessageOnItsWay_data();
    void deletionOfAVoiceMessageOnItsWay();
    void ownDeviceNotices();
    void accountNoticesFromOthersDropped_data();
    void accountNoticesFromOthersDropped();
    void logLinesShortenLoginHashes();
    void missedCallLine();
};

void TestServiceMessages::typeTable_data() {
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<int>("number");
    using namespace CoreApi;
    // The numbers are written out instead of taken from the enum, so that renumbering an
    // enumerator fails here. There is no row for 30: the list runs from 1 to 29 and on from 31 to
    // 33, which makes 32 rows.
    const QList<QPair<const char*, int>> rows = {
        {MIMETYPE_SERVICE_PROFILEUPDATED_V2, 1},
        {MIMETYPE_SERVICE_CONTACTLIST_UPDATED_V1, 2},
        {MIMETYPE_SERVICE_CONTACTLIST_IMPORTED_V1, 3},
        {MIMETYPE_SERVICE_SYNC_CONTACTS, 4},
        {MIMETYPE_SERVICE_SCREENSHOT_TAKEN, 5},
        {MIMETYPE_SERVICE_MESSAGESDELETED, 6},
        {MIMETYPE_SERVICE_DELETEMESSAGES_V2, 7},
        {MIMETYPE_SERVICE_DELETESINGLECHATMESSAGES_V1, 8},
        {MIMETYPE_SERVICE_USER_JOINED_MESSENGER, 9},
        {MIMETYPE_SERVICE_EDIT, 10},
        {MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED, 11},
        {MIMETYPE_SERVICE_GROUPCHAT_CREATED_V4, 12},
        {MIMETYPE_SERVICE_GROUPCHAT_USERADDED_V2, 13},
        {MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED_V2, 14},
        {MIMETYPE_SERVICE_GROUPCHAT_YOUAREADDED_V3, 15},
        {MIMETYPE_SERVICE_GROUPCHAT_YOUAREEXCLUDED_V2, 16},
        {MIMETYPE_SERVICE_GROUPCHAT_ACCEPTED, 17},
        {MIMETYPE_SERVICE_GROUPCHAT_USEREXIT_V2, 18},
        {MIMETYPE_SERVICE_GROUPCHAT_ADMIN_ASSIGNED, 19},
        {MIMETYPE_SERVICE_GROUPCHAT_ADMIN_UNASSIGNED, 20},
        {MIMETYPE_SERVICE_GROUPCHAT_CLOSED_V2, 21},
        {MIMETYPE_SERVICE_GROUPCHAT_DELETED, 22},
        {MIMETYPE_SERVICE_GROUPCHAT_DELETED_BY_ADMIN, 23},
        {MIMETYPE_SERVICE_GROUPCHAT_MUTE_CHANGED, 24},
        {MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED_V2, 25},
        {MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED_V2, 26},
        {MIMETYPE_SERVICE_CALL, 27},
        {MIMETYPE_SERVICE_CONFERENCE_CALL_STARTED, 28},
        {MIMETYPE_SERVICE_GROUPCHAT_CALL_ENDED, 29},
        {MIMETYPE_SERVICE_GROUPCHAT_JOINED, 31},
        {MIMETYPE_SERVICE_IMPORT_CONTACTS_FROM_ADDRESSBOOK, 32},
        {MIMETYPE_SERVICE_EDIT_V2, 33},
    };
    for (const auto& row : rows) {
        QTest::newRow(row.first) << QByteArray(row.first) << row.second;
    }
    // Type 0 is the answer for a name that is not in the table. This row differs from the name of
    // type 33 in two capital letters alone, so the lookup has to respect case.
    QTest::newRow("letter case differs") << QByteArray("com.nuvaro.service.EditMessage.v2") << 0;
    // The name without a version suffix marks the line stored locally when a member leaves, as
    // userLeft shows; the notice that arrives uses the V2 name. A received message must not pass
    // with the local name.
    QTest::newRow("local-only line type") << QByteArray(MIMETYPE_SERVICE_GROUPCHAT_USEREXIT) << 0;
    QTest::newRow("unknown") << QByteArray("com.nuvaro.service.unheardof") << 0;
    QTest::newRow("empty") << QByteArray() << 0;
    // The length is given because the constructor would otherwise stop at the zero byte: 33
    // characters of name, the zero and 7 more bytes make 41. The lookup compares up to the zero
    // byte only, so the name still counts as type 33.
    QTest::newRow("bytes after a zero byte")
        << QByteArray("com.nuvaro.service.editmessage.v2\0garbage", 41) << 33;
    // Here 23 characters stand before the zero byte, and the 10 behind it would complete the name
    // if the zero were skipped. What remains in front of it matches no entry.
    QTest::newRow("zero byte cuts the name")
        << QByteArray("com.nuvaro.service.edit\0message.v2", 34) << 0;
}

void TestServiceMessages::typeTable() {
    QFETCH(QByteArray, mime);
    QFETCH(int, number);
    QCOMPARE(int(Helper::getServiceMessageType(mime)), number);
    // Ties the table to the rows above: an entry added to the table without a row here makes the
    // size differ from 32 and fails each row.
    QCOMPARE(transformTable.size(), 32);
}

void TestServiceMessages::payloads_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("payload");
    // Field name -> expected value; fields not named stay at their defaults.
    QTest::addColumn<QVariantMap>("expected");

    // The role byte is kept as it was sent; payloads() compares it as the number 3. Its meaning is
    // applied later, when the dispatcher fills the chat parameters, see
    // continuationsAddTheirLines.
    const GroupChatMember admin{kPeer, 0x03, QByteArray("boss")};
    const GroupChatMember muted{kOther, 0x04, QByteArray()};
    // The payload of type 12 in its full length: hash, server id, name, bytes, members, then
    // properties, parent and referrer. Types 15 and 31 start with the same fields, so the rows
    // below reuse it and append their own tails.
    const QByteArray created = (Writer() << kPeer << qint64(900) << QStringLiteral("Team")
                                          << QByteArray("AV"))
                                   .members({admin, muted})
                                   .bytes() +
                               (Writer() << qint64(6) << QByteArray("parent")
                                          << QByteArray("ref"))
                                   .bytes();
    QTest::newRow("12 created") << 12 << created
                                << QVariantMap{{"hash", kPeer},
                                               {"idOnServer", 900},
                                               {"text", "Team"},
                                               {"bytes", QByteArray("AV")},
                                               {"members", 2},
                                               {"properties", 6},
                                               {"parentUrl", QByteArray("parent")},
                                               {"referrer", QByteArray("ref")}};
    // The cut leaves "bo" of "boss", in the middle of the first member. The fields before the list
    // are kept, the list comes back empty, and damaged is set. An incomplete list is reported,
    // whereas a missing tail, as in the rows further down, is not.
    QTest::newRow("12 cut inside the members")
        << 12 << created.left(created.indexOf("boss") + 2)
        << QVariantMap{{"hash", kPeer}, {"idOnServer", 900}, {"text", "Team"},
                       {"bytes", QByteArray("AV")}, {"damaged", true}};
    // The tail of type 15 is a number, the first message id 55, the first service message id and
    // the temporary flag. The leading 1 appears in no field that is compared; it is there because
    // fields are found by their position.
    const QByteArray youAdded = created + (Writer() << qint64(1) << qint64(55)
                                                     << QByteArray("first-svc") << true)
                                              .bytes();
    QTest::newRow("15 you are added") << 15 << youAdded
                                      << QVariantMap{{"hash", kPeer},
                                                     {"idOnServer", 900},
                                                     {"text", "Team"},
                                                     {"bytes", QByteArray("AV")},
                                                     {"members", 2},
                                                     {"properties", 6},
                                                     {"parentUrl", QByteArray("parent")},
                                                     {"referrer", QByteArray("ref")},
                                                     {"firstMessageId", 55},
                                                     {"firstServiceMessageId", "first-svc"},
                                                     {"temporary", true}};
    // A payload that ends where type 12 ends is complete enough for type 15: the tail fields stay
    // at 0, empty and false, and damaged stays false.
    QTest::newRow("15 without its tail")
        << 15 << created
        << QVariantMap{{"hash", kPeer},       {"idOnServer", 900},   {"text", "Team"},
                       {"bytes", QByteArray("AV")}, {"members", 2}, {"properties", 6},
                       {"parentUrl", QByteArray("parent")}, {"referrer", QByteArray("ref")}};
    // The tail is shorter than that of type 15, one number and the temporary flag. Reading it with
    // the layout of type 15 would take the 9 for a skipped number and never reach the flag.
    QTest::newRow("31 joined") << 31 << created + (Writer() << qint64(9) << true).bytes()
                               << QVariantMap{{"hash", kPeer},
                                              {"idOnServer", 900},
                                              {"text", "Team"},
                                              {"bytes", QByteArray("AV")},
                                              {"members", 2},
                                              {"properties", 6},
                                              {"parentUrl", QByteArray("parent")},
                                              {"referrer", QByteArray("ref")},
                                              {"temporary", true}};
    // The description is sent as a byte array in UTF-8 and read into a string, so the five bytes
    // become four characters. The name in the payload of type 12 is sent as a QString instead.
    const QByteArray added = (Writer() << kPeer << qint64(900) << kOther
                                        << QByteArray("caf\xc3\xa9"))
                                 .bytes();
    QTest::newRow("13 user added") << 13 << added
                                   << QVariantMap{{"hash", kPeer},
                                                  {"idOnServer", 900},
                                                  {"otherHash", kOther},
                                                  {"text", QStringLiteral("caf\u00e9")}};
    // The length in front still says 5 while 4 bytes follow. The text stays empty instead of
    // ending in half a character, and the fields before it are kept.
    QTest::newRow("13 cut in the description")
        << 13 << added.left(added.size() - 1)
        << QVariantMap{{"hash", kPeer}, {"idOnServer", 900}, {"otherHash", kOther}};
    // One byte is too short even for the four-byte length of the first field, so nothing is read.
    // That counts as a short payload and not as a damaged one.
    QTest::newRow("13 only a zero byte") << 13 << QByteArray(1, '\0') << QVariantMap{};
    QTest::newRow("22 only a zero byte") << 22 << QByteArray(1, '\0') << QVariantMap{};
    QTest::newRow("22 empty") << 22 << QByteArray() << QVariantMap{};
    QTest::newRow("1 profile") << 1 << (Writer() << kPeer << QByteArray("vc") << qint64(5)).bytes()
                               << QVariantMap{{"hash", kPeer},
                                              {"bytes", QByteArray("vc")},
                                              {"deviceHash", 5}};
    // The leading bytes are passed over: hash is expected to stay empty, and only the device hash
    // behind them is reported.
    QTest::newRow("2 contact list") << 2 << (Writer() << QByteArray("x") << qint64(8)).bytes()
                                    << QVariantMap{{"deviceHash", 8}};
    QTest::newRow("5 screenshot") << 5 << (Writer() << qint64(0) << kPeer << kOther).bytes()
                                  << QVariantMap{{"hash", kPeer}, {"otherHash", kOther}};
    QTest::newRow("6 old deletion")
        << 6 << (Writer() << qint64(1) << true << QList<qint64>{7, 8}).bytes()
        << QVariantMap{{"senderMessageIds", 2}};
    // The count claims 2147483647 ids, about 16 GiB at eight bytes each, while the bytes for one
    // follow. The reader has to measure the count against what is left before it makes room, and
    // then it returns no ids at all, not the one that is there.
    QTest::newRow("6 count larger than the bytes")
        << 6 << (Writer() << qint64(1) << true << quint32(0x7fffffff) << qint64(7)).bytes()
        << QVariantMap{{"damaged", true}};
    QTest::newRow("7 deletion")
        << 7 << (Writer() << quint32(2) << kPeer << qint64(7) << kOther << qint64(8)).bytes()
        << QVariantMap{{"deletedMessages", 2}};
    // The first pair is complete, yet the expected count is 0: a deletion list is taken whole or
    // not at all, so a cut message cannot delete a part of what it names.
    QTest::newRow("7 cut in the second item")
        << 7 << (Writer() << quint32(2) << kPeer << qint64(7) << kOther).bytes()
        << QVariantMap{{"damaged", true}};
    QTest::newRow("18 user left")
        << 18 << (Writer() << kPeer << qint64(900) << qint64(3)).bytes()
        << QVariantMap{{"hash", kPeer}, {"idOnServer", 900}, {"deviceHash", 3}};
    QTest::newRow("19 admin assigned")
        << 19
        << (Writer() << kPeer << qint64(900) << quint32(1) << kOther << quint8(3)).bytes()
        << QVariantMap{{"hash", kPeer}, {"idOnServer", 900}, {"membersWithRole", 1}};
    QTest::newRow("23 deleted by admin")
        << 23 << (Writer() << qint64(900) << QByteArray("n")).bytes()
        << QVariantMap{{"idOnServer", 900}};
    QTest::newRow("24 mute") << 24 << (Writer() << qint64(900) << true).bytes()
                             << QVariantMap{{"idOnServer", 900}, {"muted", true}};
    QTest::newRow("25 name") << 25 << (Writer() << kPeer << qint64(900) << QByteArray("N")).bytes()
                             << QVariantMap{{"hash", kPeer}, {"idOnServer", 900}, {"text", "N"}};
    // This type has no stream form; the whole payload is UTF-8 text, without a length in front.
    QTest::newRow("27 call text") << 27 << QByteArray("call:\xc3\xa9")
                                  << QVariantMap{{"text", QStringLiteral("call:\u00e9")}};
    QTest::newRow("29 call ended") << 29 << (Writer() << qint64(900) << qint32(61)).bytes()
                                   << QVariantMap{{"idOnServer", 900}, {"duration", 61}};
    // The missing duration reads as 0 and the payload is not marked as damaged, since the field
    // stands outside any list.
    QTest::newRow("29 duration missing") << 29 << (Writer() << qint64(900)).bytes()
                                         << QVariantMap{{"idOnServer", 900}};
    // The session id is the third field. The 1 before it must not turn up as the device hash,
    // which is expected to stay 0.
    QTest::newRow("32 import")
        << 32
        << (Writer() << QByteArray("x") << qint64(1) << qint64(12)
                      << QList<QByteArray>{"a", "b", "c"})
               .bytes()
        << QVariantMap{{"sessionId", 12}, {"dataList", 3}};
}

// Reads one payload and compares all the fields listed below, not just those the row names. A row
// thus also proves that its type leaves the other fields alone.
void TestServiceMessages::payloads() {
    QFETCH(int, type);
    QFETCH(QByteArray, payload);
    QFETCH(QVariantMap, expected);
    const ServiceMessagesInternal::Payload read =
        readPayload(ServiceMessageType(type), payload);
    // Lists are compared by their size. Their contents are looked at for type 12 alone, at the end
    // of this test.
    const QVariantMap actual{
        {"hash", read.hash},
        {"otherHash", read.otherHash},
        {"idOnServer", read.idOnServer},
        {"text", read.text},
        {"bytes", read.bytes},
        {"members", read.members.size()},
        {"properties", read.properties},
        {"parentUrl", read.parentUrl},
        {"referrer", read.referrer},
        {"firstMessageId", read.firstMessageId},
        {"firstServiceMessageId", read.firstServiceMessageId},
        {"temporary", read.temporary},
        {"deviceHash", read.deviceHash},
        {"muted", read.muted},
        {"duration", read.duration},
        {"sessionId", read.sessionId},
        {"senderMessageIds", read.senderMessageIds.size()},
        {"deletedMessages", read.deletedMessages.size()},
        {"membersWithRole", read.membersWithRole.size()},
        {"dataList", read.dataList.size()},
        {"damaged", read.damaged},
    };
    const ServiceMessagesInternal::Payload none;
    // The loop below walks the keys of this map. A field added to the payload has to be entered
    // both here and in the map above: left out here it is not compared, left out there it fails,
    // since an absent value reads as empty text.
    const QVariantMap defaults{
        {"hash", none.hash}, {"otherHash", none.otherHash}, {"idOnServer", qint64(0)},
        {"text", QString()}, {"bytes", QByteArray()}, {"members", 0},
        {"properties", qint64(0)}, {"parentUrl", QByteArray()}, {"referrer", QByteArray()},
        {"firstMessageId", qint64(0)}, {"firstServiceMessageId", QString()},
        {"temporary", false}, {"deviceHash", qint64(0)}, {"muted", false}, {"duration", 0},
        {"sessionId", qint64(0)}, {"senderMessageIds", 0}, {"deletedMessages", 0},
        {"membersWithRole", 0}, {"dataList", 0}, {"damaged", false},
    };
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const QVariant want = expected.value(it.key(), it.value());
        const QVariant got = actual.value(it.key());
        // Both forms are needed. As text, bytes that are not valid UTF-8 are replaced, so kPeer
        // (aa 01) and kMe (bb 01) would look the same; as byte arrays they differ. Comparing
        // converted values also lets a row write 900 as a plain int although the field is a 64-bit
        // one.
        if (want.toString() != got.toString() || want.toByteArray() != got.toByteArray()) {
            QFAIL(qPrintable(QStringLiteral("%1: got %2, want %3")
                                 .arg(it.key(), got.toString(), want.toString())));
        }
    }
    // The row that is cut inside the members also has type 12 but no members, so the size check
    // keeps it from reaching an element that does not exist.
    if (type == 12 && read.members.size() == 2) {
        QCOMPARE(read.members.at(0).hash, kPeer);
        QCOMPARE(int(read.members.at(0).role), 3);
        QCOMPARE(read.members.at(0).description, QByteArray("boss"));
    }
}

void TestServiceMessages::newDeviceInfo() {
    // A null result pointer is refused with false before the payload matters.
    QVERIFY(!Helper::getMessageNewDeviceInfo(QByteArray("x"), nullptr));
    CoreApi::MessageNewDeviceInfo info;
    // The hash is negative on purpose: it is a signed 64-bit value and has to come back with its
    // sign.
    const QByteArray payload = (Writer() << QByteArray("Laptop \xc3\xa9") << QByteArray("10.0.0.1")
                                          << QByteArray("Berlin") << qint64(-5))
                                   .bytes();
    QVERIFY(Helper::getMessageNewDeviceInfo(payload, &info));
    QCOMPARE(info.device, QStringLiteral("Laptop \u00e9"));
    QCOMPARE(info.ipAddress, QStringLiteral("10.0.0.1"));
    QCOMPARE(info.details, QStringLiteral("Berlin"));
    QCOMPARE(info.deviceHash, qint64(-5));
    CoreApi::MessageNewDeviceInfo cut;
    // Without the last three bytes, five of the eight bytes of the device hash are left. The call
    // still succeeds, the texts in front are kept and the hash is 0, so a caller cannot tell a cut
    // payload by the return value.
    QVERIFY(Helper::getMessageNewDeviceInfo(payload.left(payload.size() - 3), &cut));
    QCOMPARE(cut.details, QStringLiteral("Berlin"));
    QCOMPARE(cut.deviceHash, qint64(0));
}

// The first part runs the payload reader alone. The second sends damaged payloads through the
// dispatcher with storage and chat info behind it, where reaching the end is the whole check.
void TestServiceMessages::payloadsSurviveDamage() {
    // Every truncation and a few thousand mutations of well-formed payloads: nothing crashes,
    // no list holds more items than the bytes could carry.
    const QByteArray created =
        (Writer() << kPeer << qint64(900) << QStringLiteral("Team") << QByteArray("AV"))
            .members({{kPeer, 1, "d"}, {kOther, 2, ""}})
            .bytes() +
        (Writer() << qint64(6) << QByteArray("p") << QByteArray("r") << qint64(1) << qint64(2)
                   << QByteArray("s") << true)
            .bytes();
    // These are the types whose payloads contain a list, and with it a count that damage can
    // inflate. The creation payload serves three of them because they share its beginning.
    const QList<QPair<int, QByteArray>> seeds = {
        {12, created},
        {15, created},
        {31, created},
        {6, (Writer() << qint64(1) << true << QList<qint64>{1, 2, 3}).bytes()},
        {7, (Writer() << quint32(2) << kPeer << qint64(7) << kOther << qint64(8)).bytes()},
        {19, (Writer() << kPeer << qint64(9) << quint32(2) << kPeer << quint8(1) << kOther
                        << quint8(2))
                 .bytes()},
        {32, (Writer() << QByteArray("x") << qint64(1) << qint64(2)
                        << QList<QByteArray>{"a", "bb"})
                 .bytes()},
    };
    auto check = [](int type, const QByteArray& bytes) {
        const ServiceMessagesInternal::Payload read = readPayload(ServiceMessageType(type), bytes);
        // An entry that holds a byte array takes at least the four bytes of its length, so a
        // quarter of the payload size bounds any honest count; the extra one allows for the
        // rounding. The import seed has 36 bytes, which allows 10 entries where it holds 2.
        const int limit = bytes.size() / 4 + 1;
        return read.members.size() <= limit && read.senderMessageIds.size() <= limit &&
               read.deletedMessages.size() <= limit && read.membersWithRole.size() <= limit &&
               read.dataList.size() <= limit;
    };
    // A fixed seed repeats the same mutations on each run, so a failure can be reproduced.
    QRandomGenerator random(44);
    for (const auto& seed : seeds) {
        // Runs from the empty payload up to and including the full one, so the undamaged form is
        // checked against the limit as well.
        for (int cut = 0; cut <= seed.second.size(); ++cut) {
            QVERIFY2(check(seed.first, seed.second.left(cut)), qPrintable(QString::number(cut)));
        }
        for (int round = 0; round < 600; ++round) {
            QByteArray bytes = seed.second;
            // One to four bytes are overwritten. The same position can come up twice and a new
            // value can equal the old one, so a few rounds may change less than planned. With 7
            // seeds this makes 4200 mutations.
            const int flips = 1 + int(random.bounded(4));
            for (int i = 0; i < flips; ++i) {
                bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            }
            QVERIFY(check(seed.first, bytes));
        }
    }
    // The whole dispatcher over damaged group payloads.
    ServiceRig rig;
    QVERIFY(rig.ready);
    for (int round = 0; round < 100; ++round) {
        QByteArray bytes = created;
        bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
        rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED_V4, bytes, kPeer));
        // The bytes of a creation payload are sent as a name change, so the reader meets a cut and
        // fields of the wrong shape at the same time. The length stays below the full size, and 0
        // is possible. The one rig serves all rounds, so whatever a damaged notice stored is
        // present for the next.
        rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED_V2,
                           bytes.left(int(random.bounded(bytes.size()))), kPeer));
    }
}

void TestServiceMessages::handledFlag_data() {
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("handled");
    // The server id must be the one the notice arrives in, or the notice would be dropped as in
    // groupNoticeForAnotherChatDropped.
    const QByteArray group = groupPayload(kPeer, kGroupServerId);
    using namespace CoreApi;
    // False is expected for the first six rows. For 12, 13 and 15 the signal hands out a
    // continuation, as continuationsAddTheirLines shows, so the work is not over when the
    // dispatcher returns. An unknown type counts as handled, like the kinds that need nothing
    // more.
    QTest::newRow("12") << QByteArray(MIMETYPE_SERVICE_GROUPCHAT_CREATED_V4) << group << false;
    QTest::newRow("13") << QByteArray(MIMETYPE_SERVICE_GROUPCHAT_USERADDED_V2) << group << false;
    QTest::newRow("15") << QByteArray(MIMETYPE_SERVICE_GROUPCHAT_YOUAREADDED_V3) << group << false;
    QTest::newRow("19") << QByteArray(MIMETYPE_SERVICE_GROUPCHAT_ADMIN_ASSIGNED) << group << false;
    QTest::newRow("20") << QByteArray(MIMETYPE_SERVICE_GROUPCHAT_ADMIN_UNASSIGNED) << group
                        << false;
    QTest::newRow("29") << QByteArray(MIMETYPE_SERVICE_GROUPCHAT_CALL_ENDED)
                        << (Writer() << kGroupServerId << qint32(5)).bytes() << false;
    QTest::newRow("14") << QByteArray(MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED_V2) << group << true;
    QTest::newRow("21") << QByteArray(MIMETYPE_SERVICE_GROUPCHAT_CLOSED_V2) << group << true;
    QTest::newRow("4") << QByteArray(MIMETYPE_SERVICE_SYNC_CONTACTS) << QByteArray() << true;
    QTest::newRow("unknown") << QByteArray("com.nuvaro.service.unheardof") << QByteArray() << true;
}

void TestServiceMessages::handledFlag() {
    QFETCH(QByteArray, mime);
    QFETCH(QByteArray, payload);
    QFETCH(bool, handled);
    ServiceRig rig;
    QVERIFY(rig.ready);
    QCOMPARE(rig.process(notice(mime.constData(), payload, kPeer)), handled);
    // Every kind moves the chat's service-message pointer.
    QCOMPARE(rig.chatInfo->lastServiceIds,
             (QList<QPair<qint64, QString>>{{kGroup, QStringLiteral("svc-1")}}));
}

// Follows single notices all the way: the signal with its arguments, then the line that stays in
// the storage. The steps share one rig, so the lists of lines grow with the steps.
void TestServiceMessages::linesAndSignals() {
    ServiceRig rig;
    QVERIFY(rig.ready);
    QSignalSpy removed(rig.model.get(), &ChatsServiceMessagesInterface::callbackUserRemoved);
    QSignalSpy renamed(rig.model.get(), &ChatsServiceMessagesInterface::callbackNameChanged);
    QSignalSpy screenshot(rig.model.get(),
                          &ChatsServiceMessagesInterface::callbackScreenshotTaken);
    QSignalSpy deleted(rig.model.get(),
                       &ChatsServiceMessagesInterface::callbackGroupChatDeletedByServiceMessage);
    QSignalSpy muted(rig.model.get(), &ChatsServiceMessagesInterface::callbackGroupChatMuteChanged);

    // The payload names the one who excludes first and the excluded member last. The signal
    // carries the excluded hash as its third argument and the date from the download key as its
    // fourth, and it uses the id on the server.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED_V2,
                       (Writer() << kPeer << kGroupServerId << kOther).bytes(), kPeer));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.at(0).at(0).toLongLong(), kGroupServerId);
    QCOMPARE(removed.at(0).at(2).toByteArray(), kOther);
    QCOMPARE(removed.at(0).at(3).toDateTime(), noticeDate());

    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED_V2,
                       (Writer() << kPeer << kGroupServerId << QByteArray("New \xc3\xa9")).bytes(),
                       kPeer));
    QCOMPARE(renamed.count(), 1);
    QCOMPARE(renamed.at(0).at(2).toString(), QStringLiteral("New \u00e9"));
    // The stored types are the names without a version, not those of the notices that came in. The
    // exclusion was stored first but sorts second; its text "5" is the contact of the excluded
    // kOther.
    QCOMPARE(rig.lines(kGroup),
             (QList<QPair<QByteArray, QString>>{
                 {CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED, QStringLiteral("New \u00e9")},
                 {CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USEREXCLUDED, QStringLiteral("5")}}));

    // A screenshot in a single chat is filed with the named peer.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_SCREENSHOT_TAKEN,
                       (Writer() << qint64(0) << kPeer << kPeer).bytes(), kPeer, 0));
    // The payload's group id is 0 and so is the chat the notice came in, so the local chat is
    // found through the peer's hash. The line's text is the contact "2".
    QCOMPARE(screenshot.count(), 1);
    QCOMPARE(rig.lines(kSingle),
             (QList<QPair<QByteArray, QString>>{
                 {CoreApi::MIMETYPE_SERVICE_SCREENSHOT_TAKEN, QStringLiteral("2")}}));

    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_DELETED,
                       (Writer() << kGroupServerId).bytes(), kPeer));
    QCOMPARE(deleted.count(), 1);

    // Mute state comes only from the user's own devices, as a single message to himself.
    const QByteArray mute = (Writer() << kGroupServerId << true).bytes();
    // The peer's attempt uses the same payload as the user's own, so the sender alone makes the
    // difference.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_MUTE_CHANGED, mute, kPeer, 0));
    QCOMPARE(muted.count(), 0);
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_MUTE_CHANGED, mute, kMe, 0));
    QCOMPARE(muted.count(), 1);
    // This signal carries the local chat id 3, although the payload names 900. The removal signal
    // above passes the server id on, so receivers must not treat the two arguments alike.
    QCOMPARE(muted.at(0).at(0).toLongLong(), kGroup);
    QCOMPARE(muted.at(0).at(1).toBool(), true);
}

// Some signals hand the receiver a function to call once it has accepted the change, and the line
// is added only then. The test keeps these functions, checks that nothing is stored yet, and calls
// them.
void TestServiceMessages::continuationsAddTheirLines() {
    ServiceRig rig;
    QVERIFY(rig.ready);
    std::function<void()> onCreated;
    std::function<void()> onAdded;
    std::function<void()> onYouAdded;
    std::function<void()> onNewDevice;
    ChatInfoParams params;
    // A connection to a lambda without a context object is direct: the lambda runs inside
    // process(), so the function and the parameters are in place when that returns.
    connect(rig.model.get(), &ChatsServiceMessagesInterface::callbackCreatedV2,
            [&](qint64, QByteArray, ChatInfoParams p, std::function<void()> f) {
                params = p;
                onCreated = f;
            });
    connect(rig.model.get(), &ChatsServiceMessagesInterface::callbackUserAdded,
            [&](qint64, QByteArray, QByteArray, QString, QDateTime, std::function<void()> f,
                bool) { onAdded = f; });
    connect(rig.model.get(), &ChatsServiceMessagesInterface::callbackYouAdded,
            [&](qint64, QByteArray, ChatInfoParams, std::function<void()> f) { onYouAdded = f; });
    connect(rig.model.get(), &ChatsServiceMessagesInterface::callbackNewDeviceAuthorized,
            [&](QByteArray, std::function<void()> f) { onNewDevice = f; });

    // The role bytes 0x07 and 0x00 stand at two extremes. The first becomes role 0, accepted and
    // muted, the second role 1, so the lower role number belongs to the byte with bits set.
    const QByteArray created = (Writer() << kPeer << kGroupServerId << QStringLiteral("Team")
                                          << QByteArray())
                                   .members({{kPeer, 0x07, "d"}, {kOther, 0x00, ""}})
                                   .bytes();
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED_V4, created, kPeer));
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USERADDED_V2,
                       (Writer() << kPeer << kGroupServerId << kOther << QByteArray()).bytes(),
                       kPeer));
    // Properties, parent and referrer are empty but must be written, since the tail behind them is
    // found by position. The final temporary flag is left out and stays false.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_YOUAREADDED_V3,
                       created + (Writer() << qint64(0) << QByteArray() << QByteArray()
                                            << qint64(1) << qint64(31) << QByteArray("fs"))
                                     .bytes(),
                       kPeer));
    // Calling an empty std::function throws, so the test stops here if a signal did not arrive.
    // The parameters checked next come from the creation signal; the lambda for the you-are-added
    // signal ignores its own.
    QVERIFY(onCreated && onAdded && onYouAdded);
    QCOMPARE(params.chatName, QStringLiteral("Team"));
    QCOMPARE(params.members.size(), 2);
    QCOMPARE(params.members.at(0).role, 0);
    QVERIFY(params.members.at(0).accepted && params.members.at(0).muted);
    QCOMPARE(params.members.at(1).role, 1);
    QCOMPARE(params.creationDateTime, noticeDate());
    // Nothing is stored until the chats model confirms.
    QVERIFY(rig.lines(kGroup).isEmpty());
    onCreated();
    onAdded();
    // Adds no line of its own, as the list below shows. What it does is pass the first message id
    // 31 and the first service message id "fs" to the chat info, filed under the local chat id.
    onYouAdded();
    QCOMPARE(rig.lines(kGroup),
             (QList<QPair<QByteArray, QString>>{
                 {CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED, QStringLiteral("Team")},
                 {CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USERADDED, QStringLiteral("5")}}));
    QCOMPARE(rig.chatInfo->firsts.size(), 1);
    QCOMPARE(rig.chatInfo->firsts.first().chatId, kGroup);
    QCOMPARE(rig.chatInfo->firsts.first().firstMessageId, qint64(31));
    QCOMPARE(rig.chatInfo->firsts.first().firstServiceMessage, QStringLiteral("fs"));

    // A new-device notice of the device bot about this device is ignored; about another one
    // its line carries the payload in Base64.
    rig.chatInfo->bot = kPeer;
    const QByteArray own = (Writer() << QByteArray("d") << QByteArray("ip") << QByteArray("x")
                                      << qint64(kMyDevice))
                               .bytes();
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED, own, kPeer, 0));
    QVERIFY(!onNewDevice);
    const QByteArray other = (Writer() << QByteArray("d") << QByteArray("ip") << QByteArray("x")
                                        << qint64(12345))
                                 .bytes();
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED, other, kPeer, 0));
    QVERIFY(onNewDevice);
    onNewDevice();
    // The payload is binary with zero bytes in it, so it cannot be kept as text directly. The line
    // lands in the single chat with the bot, which here is the peer's.
    QCOMPARE(rig.lines(kSingle),
             (QList<QPair<QByteArray, QString>>{{CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED,
                                                 QString::fromLatin1(other.toBase64())}}));
}

// A notice that brings its group in is handled before the group exists; its id is kept for the
// group once the chats model made it, so that the next start does not fetch it again, but never
// over the id of a later notice kept meanwhile.
void TestServiceMessages::noticeBringingItsGroupKeepsItsId_data() {
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<QString>("keptMeanwhile");
    QTest::addColumn<QString>("kept");
    const QByteArray created = CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED_V4;
    QTest::newRow("created") << created << QString() << QStringLiteral("svc-1");
    QTest::newRow("you are added") << QByteArray(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_YOUAREADDED_V3)
                                   << QString() << QStringLiteral("svc-1");
    QTest::newRow("joined") << QByteArray(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_JOINED) << QString()
                            << QStringLiteral("svc-1");
    QTest::newRow("later notice kept first")
        << created << QStringLiteral("svc-2") << QStringLiteral("svc-2");
}

void TestServiceMessages::noticeBringingItsGroupKeepsItsId() {
    QFETCH(QByteArray, mime);
    QFETCH(QString, keptMeanwhile);
    QFETCH(QString, kept);
    ServiceRig rig;
    QVERIFY(rig.ready);
    // One variable serves both signals, so the test does not depend on which of them the joined
    // notice uses.
    std::function<void()> onSuccess;
    connect(rig.model.get(), &ChatsServiceMessagesInterface::callbackCreatedV2,
            [&](qint64, QByteArray, ChatInfoParams, std::function<void()> f) { onSuccess = f; });
    connect(rig.model.get(), &ChatsServiceMessagesInterface::callbackYouAdded,
            [&](qint64, QByteArray, ChatInfoParams, std::function<void()> f) { onSuccess = f; });

    // From here the server id 900 resolves to no local chat, the state in which these notices
    // really arrive. It is switched back on before the continuation, as if the chats model had
    // made the group in between.
    rig.chatInfo->groupKnown = false;
    const QByteArray payload =
        (Writer() << kPeer << kGroupServerId << QStringLiteral("Team") << QByteArray())
            .members({{kPeer, 0x07, ""}, {kMe, 0x00, ""}})
            .bytes();
    rig.process(notice(mime.constData(), payload, kPeer));
    QVERIFY(onSuccess);
    // While the group is unknown nothing may be recorded for it. The id has to travel with the
    // continuation instead.
    QVERIFY(rig.chatInfo->getChatLastServiceMessageId(kGroup).isEmpty());

    rig.chatInfo->groupKnown = true;
    if (!keptMeanwhile.isEmpty()) rig.chatInfo->setChatLastServiceMessageId(kGroup, keptMeanwhile);
    onSuccess();
    QCOMPARE(rig.chatInfo->getChatLastServiceMessageId(kGroup), kept);
}

// Edits pass on as raw data with the chat's server id and the sender. The user's own edits are
// accepted from another device and ignored when they come back to the device that made them.
void TestServiceMessages::editFromOtherDeviceOnly() {
    ServiceRig rig;
    QVERIFY(rig.ready);
    QSignalSpy edited(rig.model.get(),
                      &ChatsServiceMessagesInterface::callbackMessageEditedRawData);
    DownloadedMessage message =
        notice(CoreApi::MIMETYPE_SERVICE_EDIT_V2, QByteArray("edit-record"), kMe);
    // The device is taken from the message's envelope here, not from the payload as in the contact
    // list or profile notices. The same message is sent twice and differs in this value alone.
    message.metaInfo.senderDeviceHash = qint64(kMyDevice);
    rig.process(message);
    QCOMPARE(edited.count(), 0);
    message.metaInfo.senderDeviceHash = 5;
    rig.process(message);
    QCOMPARE(edited.count(), 1);
    QCOMPARE(edited.at(0).at(0).toLongLong(), kGroupServerId);
    QCOMPARE(edited.at(0).at(1).toByteArray(), QByteArray("edit-record"));
    QCOMPARE(edited.at(0).at(2).toByteArray(), kMe);
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_EDIT_V2, QByteArray("peer"), kPeer));
    QCOMPARE(edited.count(), 2);
    QCOMPARE(edited.at(1).at(2).toByteArray(), kPeer);
    // The old form changes nothing.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_EDIT, QByteArray("old"), kPeer));
    QCOMPARE(edited.count(), 2);
}

void TestServiceMessages::userLeft_data() {
    QTest::addColumn<QByteArray>("leaver");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<qint64>("device");
    QTest::addColumn<bool>("signal");
    QTest::addColumn<bool>("line");
    // Leaving from this device was already done here, so neither signal nor line follows. From
    // another device the chats model has to be told, but the user gets no line about himself.
    // Another member causes both, and a payload that names someone other than its sender causes
    // nothing.
    QTest::newRow("me, from this device") << kMe << kMe << qint64(kMyDevice) << false << false;
    QTest::newRow("me, from another device") << kMe << kMe << qint64(9) << true << false;
    QTest::newRow("another member") << kPeer << kPeer << qint64(9) << true << true;
    QTest::newRow("about someone else than the sender") << kMe << kPeer << qint64(9) << false
                                                        << false;
}

void TestServiceMessages::userLeft() {
    QFETCH(QByteArray, leaver);
    QFETCH(QByteArray, sender);
    QFETCH(qint64, device);
    QFETCH(bool, signal);
    QFETCH(bool, line);
    ServiceRig rig;
    QVERIFY(rig.ready);
    QSignalSpy left(rig.model.get(), &ChatsServiceMessagesInterface::callbackLeaved);
    // The device hash is the last field of the payload, and it matters when the one who leaves is
    // the user himself.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USEREXIT_V2,
                       (Writer() << leaver << kGroupServerId << device).bytes(), sender));
    QCOMPARE(left.count(), signal ? 1 : 0);
    QCOMPARE(rig.lines(kGroup).size(), line ? 1 : 0);
    if (line) {
        QCOMPARE(rig.lines(kGroup).first().first,
                 QByteArray(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USEREXIT));
        // The text is the contact of the member who left, "2" for the peer.
        QCOMPARE(rig.lines(kGroup).first().second, QStringLiteral("2"));
    }
}

// The payloads name group 900 in each row; only the chat the notice arrived in changes. A member
// of some other chat must not be able to rename, close or delete this group.
void TestServiceMessages::groupNoticeForAnotherChatDropped_data() {
    QTest::addColumn<qint64>("receivedIn");
    QTest::newRow("its own chat") << kGroupServerId;
    QTest::newRow("another group") << qint64(901);
    QTest::newRow("a single chat") << qint64(0);
}

void TestServiceMessages::groupNoticeForAnotherChatDropped() {
    QFETCH(qint64, receivedIn);
    const bool applies = receivedIn == kGroupServerId;
    ServiceRig rig;
    QVERIFY(rig.ready);
    QSignalSpy deleted(rig.model.get(),
                       &ChatsServiceMessagesInterface::callbackGroupChatDeletedByServiceMessage);
    QSignalSpy renamed(rig.model.get(), &ChatsServiceMessagesInterface::callbackNameChanged);
    QSignalSpy closed(rig.model.get(), &ChatsServiceMessagesInterface::callbackClosed);
    QSignalSpy screenshot(rig.model.get(),
                          &ChatsServiceMessagesInterface::callbackScreenshotTaken);
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_SCREENSHOT_TAKEN,
                       (Writer() << kGroupServerId << kPeer << QByteArray()).bytes(), kPeer,
                       receivedIn));
    // The deletion comes before the rename and the closing, and those still apply in the first
    // row: ChatInfo goes on resolving 900, since the fake removes no chats.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_DELETED,
                       (Writer() << kGroupServerId).bytes(), kPeer, receivedIn));
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED_V2,
                       (Writer() << kPeer << kGroupServerId << QByteArray("X")).bytes(), kPeer,
                       receivedIn));
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CLOSED_V2,
                       groupPayload(kPeer, kGroupServerId), kPeer, receivedIn));
    QCOMPARE(deleted.count(), applies ? 1 : 0);
    QCOMPARE(renamed.count(), applies ? 1 : 0);
    QCOMPARE(closed.count(), applies ? 1 : 0);
    QCOMPARE(screenshot.count(), applies ? 1 : 0);
    // Four notices apply but two lines are stored, so an accepted notice does not necessarily
    // leave a line.
    QCOMPARE(rig.lines(kGroup).size(), applies ? 2 : 0);
}

void TestServiceMessages::deletionsTouchOnlyTheSendersMessages() {
    ServiceRig rig;
    QVERIFY(rig.ready);
    const Data peers = messagestest::message(700, QStringLiteral("peer's"));
    // The helper's message serves as the peer's as it stands. To become the user's own it needs
    // contact, sender hash and direction changed together, or the lookups by sender would see a
    // mixture.
    Data mine = messagestest::message(701, QStringLiteral("mine"));
    mine.contactId = 1;
    mine.senderHash = kMe;
    mine.type = CoreApi::MessageType::Outgoing;
    QVERIFY(messagestest::add(rig.store.messages, peers) > 0);
    QVERIFY(messagestest::add(rig.store.messages, mine) > 0);
    QCOMPARE(rig.storedCount(kSingle), 2);

    // A forged new-form deletion naming the user's message, sent by the peer.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_DELETEMESSAGES_V2,
                       (Writer() << quint32(1) << kMe << qint64(701)).bytes(), kPeer, 0));
    QCOMPARE(rig.storedCount(kSingle), 2);
    // The old form looks ids up among the sender's messages only.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_MESSAGESDELETED,
                       (Writer() << qint64(0) << false << QList<qint64>{701, 999}).bytes(),
                       kPeer, 0));
    QCOMPARE(rig.storedCount(kSingle), 2);
    // The id 999 exists nowhere. It must not keep the valid entry beside it from being deleted, so
    // the count goes from 2 to 1.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_DELETEMESSAGES_V2,
                       (Writer() << quint32(2) << kPeer << qint64(700) << kPeer << qint64(999))
                           .bytes(),
                       kPeer, 0));
    QCOMPARE(rig.storedCount(kSingle), 1);
    // The count alone would not tell which of the two messages is left.
    QVERIFY(rig.model->getMessageBySenderMessageId(kMe, 701));
}

void TestServiceMessages::deletionOfAVoiceMessageOnItsWay_data() {
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("old form") << QByteArray(CoreApi::MIMETYPE_SERVICE_MESSAGESDELETED)
                              << (Writer() << qint64(0) << false << QList<qint64>{702}).bytes();
    QTest::newRow("new form") << QByteArray(CoreApi::MIMETYPE_SERVICE_DELETEMESSAGES_V2)
                              << (Writer() << quint32(1) << kPeer << qint64(702)).bytes();
}

// The peer deletes a voice message whose content this device still fetches: it is not stored
// yet, and neither the stop's answer nor the content store it afterwards.
void TestServiceMessages::deletionOfAVoiceMessageOnItsWay() {
    QFETCH(QByteArray, mime);
    QFETCH(QByteArray, payload);
    ServiceRig rig;
    QVERIFY(rig.ready);
    DownloadedMessage voice;
    voice.mimeType = CoreApi::MIMETYPE_VOICE;
    voice.senderMessageId = 702;
    voice.serverMessageId = 1702;
    voice.metaInfo.senderHash = kPeer;
    voice.metaInfo.senderMessageId = 702;
    voice.metaInfo.downloadKey = kDownloadKey + 702;
    voice.receiversCopy = {kMe};
    // The body is not decrypted yet, so the model holds the message as pending under its sender
    // message id 702 instead of storing it.
    rig.model->onMessageReceivedNotify(1702, voice, false);
    QVERIFY(rig.model->hasPendingVoiceMessage(702));

    rig.process(notice(mime.constData(), payload, kPeer, 0));
    QVERIFY(!rig.model->hasPendingVoiceMessage(702));
    // The deletion has to undo the download as well: one stop goes to the transfer and one block
    // is removed. Dropping just the pending entry would leave the transfer running.
    QCOMPARE(rig.transfer->downloadStops, QList<qint8>{-1});
    QCOMPARE(rig.transfer->removedBlocks.size(), 1);
    // Plays the answer to the stop, and after it the content that was already on its way. Both
    // arrive when the pending entry is gone, and either could bring the message back if the model
    // took it for a new one.
    rig.model->onErrorOccurred(MessageSendReceiverApiInterface::Download, 702,
                               MessageSendReceiverApiInterface::Stopped, kPeer);
    voice.bodyDecrypted = true;
    rig.model->onMessageReceivedNotify(1702, voice, false);
    QVERIFY(!rig.model->getMessageBySenderMessageId(kPeer, 702));
    QCOMPARE(rig.storedCount(kSingle), 0);
}

// Notices by which the user's devices inform each other. They have to come from the user's own
// account, and an echo of what this device sent itself must have no effect.
void TestServiceMessages::ownDeviceNotices() {
    ServiceRig rig;
    QVERIFY(rig.ready);
    const QByteArray otherDevice = (Writer() << QByteArray() << qint64(9)).bytes();
    const QByteArray thisDevice = (Writer() << QByteArray() << qint64(kMyDevice)).bytes();
    // Each of the first two notices fails one condition: the right sender with this device's hash,
    // then another device's hash from the wrong sender. The third meets both and is the one that
    // counts.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_CONTACTLIST_UPDATED_V1, thisDevice, kMe, 0));
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_CONTACTLIST_UPDATED_V1, otherDevice, kPeer, 0));
    QCOMPARE(rig.converter->listUpdates, 0);
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_CONTACTLIST_UPDATED_V1, otherDevice, kMe, 0));
    QCOMPARE(rig.converter->listUpdates, 1);

    // A profile update applies to its sender only, and not when this device sent it.
    auto profile = [](const QByteArray& hash, qint64 device) {
        return (Writer() << hash << QByteArray("vcard") << device).bytes();
    };
    // The first notice names the user but comes from the peer, the second is the user's own from
    // this device. Both are dropped, so the list stays empty until the peer speaks about himself.
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_PROFILEUPDATED_V2, profile(kMe, 9), kPeer, 0));
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_PROFILEUPDATED_V2,
                       profile(kMe, qint64(kMyDevice)), kMe, 0));
    QVERIFY(rig.converter->profiles.isEmpty());
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_PROFILEUPDATED_V2, profile(kPeer, 9), kPeer, 0));
    QCOMPARE(rig.converter->profiles, QList<QByteArray>{kPeer});

    const QByteArray import = (Writer() << QByteArray() << qint64(0) << qint64(71)
                                         << QList<QByteArray>{"v1", "v2"})
                                  .bytes();
    rig.process(notice(CoreApi::MIMETYPE_SERVICE_IMPORT_CONTACTS_FROM_ADDRESSBOOK, import, kPeer,
                       0));
    QVERIFY(rig.converter->imports.isEmpty());
    // The notices before this may have recorded ids too, so the list is emptied to make the count
    // below speak of the import alone.
    rig.chatInfo->lastServiceIds.clear();
    rig.process(
        notice(CoreApi::MIMETYPE_SERVICE_IMPORT_CONTACTS_FROM_ADDRESSBOOK, import, kMe, 0));
    QCOMPARE(rig.converter->imports.size(), 1);
    QCOMPARE(rig.converter->imports.first().first, qint64(71));
    QCOMPARE(rig.converter->imports.first().second, (QList<QByteArray>{"v1", "v2"}));
    // Once from the continuation, once from the common tail.
    QCOMPARE(rig.chatInfo->lastServiceIds.size(), 2);
}

void TestServiceMessages::accountNoticesFromOthersDropped_data() {
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("bot");
    QTest::addColumn<bool>("applies");
    const QByteArray third = (Writer() << kOther).bytes();
    const QByteArray deleted = CoreApi::MIMETYPE_SERVICE_DELETESINGLECHATMESSAGES_V1;
    // Three rules are at work. A deletion of a single chat counts only from the user's own
    // account, whomever it names. A joined notice must name its own sender. A new-device notice
    // must come from the user's account or from the device bot.
    QTest::newRow("8 from a peer") << deleted << third << kPeer << QByteArray() << false;
    QTest::newRow("8 from the user's other device")
        << deleted << third << kMe << QByteArray() << true;
    const QByteArray joined = CoreApi::MIMETYPE_SERVICE_USER_JOINED_MESSENGER;
    const QByteArray card("card");
    QTest::newRow("9 naming a third")
        << joined << (Writer() << kOther << card).bytes() << kPeer << QByteArray() << false;
    QTest::newRow("9 naming the user")
        << joined << (Writer() << kMe << card).bytes() << kPeer << QByteArray() << false;
    QTest::newRow("9 naming its sender")
        << joined << (Writer() << kPeer << card).bytes() << kPeer << QByteArray() << true;
    const QByteArray device = CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED;
    const QByteArray info =
        (Writer() << QByteArray("Evil") << QByteArray("6.6.6.6") << QByteArray() << qint64(12345))
            .bytes();
    QTest::newRow("11 from a peer") << device << info << kPeer << QByteArray() << false;
    // A bot is configured here but it is not the sender, so the hash has to be compared; that a
    // bot exists is not enough.
    QTest::newRow("11 from a peer, another is the bot")
        << device << info << kPeer << kOther << false;
    QTest::newRow("11 from the user's account") << device << info << kMe << QByteArray() << true;
    QTest::newRow("11 from the device bot") << device << info << kOther << kOther << true;
}

void TestServiceMessages::accountNoticesFromOthersDropped() {
    QFETCH(QByteArray, mime);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, sender);
    QFETCH(QByteArray, bot);
    QFETCH(bool, applies);
    ServiceRig rig;
    QVERIFY(rig.ready);
    rig.chatInfo->bot = bot;
    QList<QByteArray> named;
    std::function<void()> onSuccess;
    // Each lambda notes the hash it was given, so one list shows for all three types whether the
    // notice got through. The type 8 signal has no continuation, so onSuccess stays empty for it.
    connect(rig.model.get(),
            &ChatsServiceMessagesInterface::callbackSingleChatMessagesDeletedByServiceMessage,
            [&](QByteArray hash) { named << hash; });
    connect(rig.model.get(),
            &ChatsServiceMessagesInterface::callbackUserJoinedMessengerServiceMessageRecieved,
            [&](QByteArray hash, std::function<void()> f) {
                named << hash;
                onSuccess = f;
            });
    connect(rig.model.get(), &ChatsServiceMessagesInterface::callbackNewDeviceAuthorized,
            [&](QByteArray hash, std::function<void()> f) {
                named << hash;
                onSuccess = f;
            });
    QByteArray log;
    {
        // The capture lives in this block only, so its text is copied out before the block ends.
        coretest::LogCapture capture;
        rig.process(notice(mime.constData(), payload, sender, 0));
        log = capture.all().toUtf8();
    }
    QCOMPARE(named.size(), applies ? 1 : 0);
    QCOMPARE(rig.converter->joined.size(),
             applies && mime == CoreApi::MIMETYPE_SERVICE_USER_JOINED_MESSENGER ? 1 : 0);
    // Runs the continuation of an accepted notice too, so that path is covered. For a dropped
    // notice no function was stored and there is nothing to call.
    if (onSuccess) {
        onSuccess();
    }
    if (!applies) {
        // The warning names the type and the sender, never what the payload says.
        QVERIFY(log.contains("dropped type " +
                             QByteArray::number(int(Helper::getServiceMessageType(mime)))));
        // The test hashes are two bytes long, so the shortened form in the log is the whole hash,
        // "aa01" for the peer.
        QVERIFY(log.contains(sender.toHex()));
        QVERIFY(!log.contains("Evil") && !log.contains("6.6.6.6"));
        QVERIFY(rig.lines(kSingle).isEmpty());
    }
}

// Debug and warning lines name a sender by the first 8 hex digits of the login hash only.
void TestServiceMessages::logLinesShortenLoginHashes() {
    ServiceRig rig;
    QVERIFY(rig.ready);
    // A hash of 32 bytes, since the shortening cannot be seen on the two-byte ones. The sender is
    // neither the user nor the peer, so the deletion notice is dropped and logged.
    const QByteArray sender = QCryptographicHash::hash("mallory", QCryptographicHash::Sha256);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=true"));
    QString log;
    {
        coretest::LogCapture capture;
        rig.process(notice(CoreApi::MIMETYPE_SERVICE_DELETESINGLECHATMESSAGES_V1,
                           (Writer() << kOther).bytes(), sender, 0));
        log = capture.all();
    }
    // Filter rules hold for the whole process. They are reset before the checks, because a failing
    // check returns from the test at once and would leave debug output on for the tests after it.
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(log.contains(QString::fromLatin1(sender.left(4).toHex())));
    // Four bytes make the 8 allowed digits. If five bytes, 10 digits, are not found, no longer
    // form is in the log either, because it would contain them.
    QVERIFY(!log.contains(QString::fromLatin1(sender.left(5).toHex())));
}

void TestServiceMessages::missedCallLine() {
    ServiceRig rig;
    QVERIFY(rig.ready);
    QList<QVariantList> calls;
    std::function<void(std::function<void(qint64)>)> addLine;
    // The signal hands out a function that adds the line and then reports the new id to a callback
    // of its own. The variable keeps the function of the latest call only.
    connect(rig.model.get(), &ChatsServiceMessagesInterface::callbackVoiceCallService,
            [&](qint64 chatId, QString data, QDateTime date, CoreApi::MessageType type,
                std::function<void(std::function<void(qint64)>)> add) {
                calls << QVariantList{chatId, data, date, int(type)};
                addLine = add;
            });
    // Sent by the user from another device to more than one receiver: nothing.
    DownloadedMessage own = notice(CoreApi::MIMETYPE_SERVICE_CALL, QByteArray("c"), kMe, 0);
    own.receivers = {kPeer, kOther};
    rig.process(own);
    QVERIFY(calls.isEmpty());
    // With a single receiver the chat can be told from that receiver, as the sender is the user
    // himself. The call lands in the peer's chat, marked as outgoing from another device.
    own.receivers = {kPeer};
    rig.process(own);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).at(0).toLongLong(), kSingle);
    QCOMPARE(calls.at(0).at(3).toInt(), int(CoreApi::MessageType::OutgoingFromOtherDevice));

    rig.process(notice(CoreApi::MIMETYPE_SERVICE_CALL, QByteArray("missed \xc3\xa9"), kPeer, 0));
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(1).at(1).toString(), QStringLiteral("missed \u00e9"));
    QCOMPARE(calls.at(1).at(2).toDateTime(), noticeDate());
    QCOMPARE(calls.at(1).at(3).toInt(), int(CoreApi::MessageType::Incoming));
    qint64 added = 0;
    // The id arrives in the callback before addLine returns, so it can be checked on the next
    // line.
    addLine([&](qint64 id) { added = id; });
    QVERIFY(added > 0);
    // Starts with a value that is not expected, so a lookup that left it untouched would fail the
    // comparison.
    CoreApi::MessageType type = CoreApi::MessageType::Service;
    QCOMPARE(rig.model->getMessageType(added, type), UserMessagesModelInterface::Success);
    QCOMPARE(type, CoreApi::MessageType::Incoming);
    // Only the incoming call has a line: the function that came with the outgoing one was replaced
    // without being called.
    QCOMPARE(rig.lines(kSingle),
             (QList<QPair<QByteArray, QString>>{
                 {CoreApi::MIMETYPE_SERVICE_CALL, QStringLiteral("missed \u00e9")}}));
}

// Starts the tests with a core application and no GUI. The moc output is included below it because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServiceMessages)
#include "tst_servicemessages.moc"
