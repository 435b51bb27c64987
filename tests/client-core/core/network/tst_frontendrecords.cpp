/*
 * Pins the stream forms of the front end's record types, plus the JSON and debug text of
 * MessagingErrorInfo. wire writes fields one by one in the form used on the wire, and readBack
 * runs a record's own reader over such bytes, optionally into a prefilled record. Most tests
 * compare a record's output with a hand-written field list or check each member after reading. The
 * last test feeds cut and altered bytes to eight readers, chosen by an index in the data rows that
 * must match the order of its reader list.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QtTest>
#include <functional>

#include "../storages/storagetestsupport.h"
#include "core/api/types/chatfirstmessagesinfo.h"
#include "core/network/_cmessagestatus.h"
#include "core/network/changedchatinforawresult.h"
#include "core/network/changedchatinforawresultv2.h"
#include "core/network/chatmessage.h"
#include "core/network/contactlistrecord.h"
#include "core/network/deletedmessage.h"
#include "core/network/deviceinfo.h"
#include "core/network/filefordevice.h"
#include "core/network/getchatmessagesrawresult.h"
#include "core/network/groupchatmemberwithrole.h"
#include "core/api/types/messagingerrorinfo.h"
#include "core/network/modifiedchatsinfov5item.h"
#include "core/network/modifiedchatsinfov6item.h"
#include "core/network/nonsecretchatmessage.h"
#include "core/network/readpointerdata.h"
#include "core/utils/boundedstream.h"

namespace {

// Payload fields in the front end's stream form.
template <typename... Fields>
QByteArray wire(const Fields&... fields) {
    // Nothing marks the fields in the result, so it equals a record's own output only if types,
    // widths and order all agree. An int passed where the record has a qint64 would give four
    // bytes instead of eight.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    (out << ... << fields);
    return bytes;
}

// The start value shows which members a reader leaves alone: they come back as they went in. The
// stream status is not looked at, so cut input also returns a record, holding whatever the reader
// made of it.
template <typename T>
T readBack(const QByteArray& bytes, T start = T()) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    in >> start;
    return start;
}

// Each member differs from its default, so a lost one shows up in the comparison. Some values
// probe the encoding: a hash with a leading zero byte, a time with milliseconds, a negative id,
// ids wider than 32 bits and a text beyond ASCII.
MessagingErrorInfo fullReport() {
    MessagingErrorInfo info;
    info.senderHash = QByteArray::fromHex("00ff10");
    info.recieverHash = QByteArray::fromHex("abcdef");
    info.dateTime = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 250), Qt::UTC);
    info.gchatId = -12;
    info.fileId = 1LL << 40;
    info.fname = 77;
    info.senderMessageId = 1234567;
    info.senderDevHash = 0x7ffffffffffLL;
    info.errorText = QStringLiteral("could not decrypt block ß");
    info.debugDataJson = QStringLiteral("{\"k\":1}");
    info.type = MessagingErrorInfo::DownloadError;
    info.blockIndex = 3;
    info.login = QStringLiteral("carol");
    info.devId = 99;
    info.devName = QStringLiteral("laptop");
    info.platform = QStringLiteral("Linux");
    info.architecture = QStringLiteral("x86_64");
    return info;
}

// Version 1 of the report: the fields up to senderMessageId.
QByteArray versionOneReport(const MessagingErrorInfo& i) {
    // The leading 1 is the version. The type is cast to qint32, its form on the wire, while the
    // other fields go out in the width of their members. login, devId, devName, platform and
    // architecture are left out.
    return wire(qint32(1), qint32(i.type), i.fname, i.blockIndex, i.fileId, i.gchatId, i.dateTime,
                i.errorText, i.senderHash, i.recieverHash, i.debugDataJson, i.senderDevHash,
                i.senderMessageId);
}

}  // namespace

// Qt Test runs the private slots in this order and repeats a slot that has a _data partner for
// each of its rows.
class TestFrontendRecords : public QObject {
    Q_OBJECT
private slots:
    void errorReportRoundTrip();
    void errorReportVersions_data();
    void errorReportVersions();
    void errorReportJson();
    void errorReportJsonOfEmptyRecord();
    void errorReportDebugForm();
    void errorTypeNames();
    void contactFlagsKeepTheOtherBits();
    void contactRecordStreamForm();
    void horizonServiceMessageIdForms();
    void deviceListKeepsEveryMember();
    void writerFieldOrders();
    void readersLeaveWhatTheyDoNotRead();
    void modifiedChatsItems();
    void readersSurviveDamage_data();
    void readersSurviveDamage();
};

void TestFrontendRecords::errorReportRoundTrip() {
    const MessagingErrorInfo info = fullReport();
    const QByteArray bytes = wire(info);
    // The first four bytes are the format version, 2 as a big-endian 32-bit number. Checking them
    // apart from the round trip matters because a reader and writer that changed together would
    // still agree with each other.
    QCOMPARE(bytes.left(4), QByteArray::fromHex("00000002"));
    QCOMPARE(readBack<MessagingErrorInfo>(bytes), info);
}

void TestFrontendRecords::errorReportVersions_data() {
    QTest::addColumn<QByteArray>("bytes");
    // True where the reader has to refuse the version, log it and leave the record as it was.
    QTest::addColumn<bool>("unchanged");
    const MessagingErrorInfo info = fullReport();
    QTest::newRow("version 1") << versionOneReport(info) << false;
    QByteArray three = wire(info);
    // Index 3 is the low byte of the big-endian version, so 00000002 becomes 00000003 and the rest
    // stays a complete version 2 report.
    three[3] = 3;
    QTest::newRow("version 3") << three << true;
    // mid(4) drops the real version and four zero bytes take its place.
    QTest::newRow("version 0") << QByteArray(4, '\0') + wire(info).mid(4) << true;
}

void TestFrontendRecords::errorReportVersions() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, unchanged);
    MessagingErrorInfo start;
    // These values differ from both the defaults and fullReport, so the checks below can tell a
    // member that was kept from one that was read or reset.
    start.errorText = QStringLiteral("before");
    start.login = QStringLiteral("kept?");
    start.devId = 5;
    storagetest::LogCapture log;
    const MessagingErrorInfo read = readBack(bytes, start);
    const bool logged = log.contains(QStringLiteral("operator>> Error: unsupported version: "));
    if (unchanged) {
        QCOMPARE(read, start);
        QVERIFY(logged);
        return;
    }
    QVERIFY(!logged);
    const MessagingErrorInfo info = fullReport();
    QCOMPARE(read.errorText, info.errorText);
    QCOMPARE(read.senderMessageId, info.senderMessageId);
    QCOMPARE(read.dateTime, info.dateTime);
    // Version 1 has no reporter: those members keep what they held.
    QCOMPARE(read.login, start.login);
    QCOMPARE(read.devId, start.devId);
    // The same bytes read into a fresh record: the members missing from version 1 stay at their
    // defaults, an empty text or 0.
    QVERIFY(readBack<MessagingErrorInfo>(bytes).login.isEmpty());
    QCOMPARE(readBack<MessagingErrorInfo>(bytes).devId, 0);
    QVERIFY(readBack<MessagingErrorInfo>(bytes).architecture.isEmpty());
}

void TestFrontendRecords::errorReportJson() {
    MessagingErrorInfo info = fullReport();
    // 200 does not fit a signed 8-bit number. The JSON carries it as 200 - 256 = -56, and both the
    // parsed value and the raw text below pin that.
    info.blockIndex = 200;
    const QByteArray json = info.toJsonData();
    // The report is one line of compact JSON: the only line break is the one that ends it.
    QVERIFY(json.endsWith("}\n"));
    QCOMPARE(json.count('\n'), 1);
    const QJsonObject message = QJsonDocument::fromJson(json).object().value("message").toObject();
    QCOMPARE(message.value("blockIndex").toInt(), -56);
    QCOMPARE(message.value("type").toString(), QStringLiteral("DownloadError"));
    QCOMPARE(message.value("senderHash").toString(), QStringLiteral("00ff10"));
    QCOMPARE(message.value("recieverHash").toString(), QStringLiteral("abcdef"));
    // The text form of the date has no milliseconds, so the expected value is built with the same
    // format and not from the parsed time.
    QCOMPARE(message.value("dateTime").toString(), info.dateTime.toString(Qt::TextDate));
    // JSON numbers are read as doubles. 2^40 is below 2^53, so the comparison is exact.
    QCOMPARE(message.value("fileId").toDouble(), double(1LL << 40));
    QCOMPARE(message.value("gchatId").toDouble(), -12.0);
    QCOMPARE(message.value("errorText").toString(), info.errorText);
    QCOMPARE(message.value("login").toString(), QStringLiteral("carol"));
    QCOMPARE(message.value("devId").toInt(), 99);
    QVERIFY(json.contains(R"("blockIndex":-56,)"));
}

void TestFrontendRecords::errorReportJsonOfEmptyRecord() {
    const QByteArray json = MessagingErrorInfo().toJsonData();
    // Checked on the raw bytes, since parsing would hide spaces and the order of the keys.
    QVERIFY(json.startsWith(R"({"message":{"architecture":"",)"));
    QVERIFY(json.endsWith("}}\n"));
    const QJsonObject message = QJsonDocument::fromJson(json).object().value("message").toObject();
    // QJsonObject returns its keys sorted, so this list is alphabetical and says which keys exist,
    // not in which order they were set. A default record still writes all of them.
    QCOMPARE(message.keys(),
             (QStringList{"architecture", "blockIndex", "dateTime", "debugDataJson", "devId",
                          "devName", "errorInfoVersion", "errorText", "fileId", "fname", "gchatId",
                          "login", "platform", "recieverHash", "senderDevHash", "senderHash",
                          "senderMessageId", "type"}));
    QCOMPARE(message.value("type").toString(), QStringLiteral("EncryptionError"));
    QCOMPARE(message.value("errorInfoVersion").toInt(), 2);
    // An unset date becomes an empty string. QString comparison treats null and empty as equal, so
    // either form passes.
    QCOMPARE(message.value("dateTime").toString(), QString());
}

void TestFrontendRecords::errorReportDebugForm() {
    MessagingErrorInfo info = fullReport();
    // Placeholders inside a value stay as they are.
    info.errorText = QStringLiteral("bad %7 and %9");
    QString text;
    // The temporary QDebug ends with this statement, so the text is complete before it is
    // compared. noquote keeps quotation marks away from the string values.
    QDebug(&text).noquote() << info;
    // QDebug ends with its separator.
    QCOMPARE(text.trimmed(),
             QStringLiteral("Message Error info, type: 4, fname: 77, fileId: 1099511627776, "
                            "gchatId: -12, dateTime: ") +
                 info.dateTime.toString(Qt::TextDate) +
                 QStringLiteral(", errorText: bad %7 and %9, senderHash: 00ff10,"
                                "senderDevHash: 8796093022207, senderMessageId: 1234567"));
}

void TestFrontendRecords::errorTypeNames() {
    QCOMPARE(MessagingErrorInfo::errorTypeToString(MessagingErrorInfo::EncryptionError),
             QStringLiteral("EncryptionError"));
    QCOMPARE(MessagingErrorInfo::errorTypeToString(MessagingErrorInfo::ContactsImportError),
             QStringLiteral("ContactsImportError"));
    // Values on either side of the known types give an empty name and must not index past a table
    // or pick a neighbour.
    QVERIFY(MessagingErrorInfo::errorTypeToString(MessagingErrorInfo::ErrorType(11)).isEmpty());
    QVERIFY(MessagingErrorInfo::errorTypeToString(MessagingErrorInfo::ErrorType(-1)).isEmpty());
}

// The checks fix bit 0 as removed, bit 1 as local and bit 2 as synced contact. 0x0005 is therefore
// removed and synced; setting local gives 0x0007, and clearing removed then gives 0x0006.
void TestFrontendRecords::contactFlagsKeepTheOtherBits() {
    ContactListRecord record;
    record.flags = 0x0005;
    QVERIFY(record.isRemoved());
    QVERIFY(!record.isLocal());
    QVERIFY(record.isSyncedContact());
    record.setLocal(true);
    QCOMPARE(record.flags, quint16(0x0007));
    record.setRemoved(false);
    QCOMPARE(record.flags, quint16(0x0006));
    // All bits but the lowest three are set. Synced adds 0x0004 for 0xFFFC, then local goes on and
    // off again, and the upper thirteen bits have to come through unchanged.
    record.flags = 0xFFF8;
    record.setSyncedContact(true);
    record.setLocal(true);
    record.setLocal(false);
    QCOMPARE(record.flags, quint16(0xFFFC));
}

void TestFrontendRecords::contactRecordStreamForm() {
    ContactListRecord record;
    record.loginHash = "h";
    record.updateTimestamp = 9;
    record.flags = 0x8001;
    const QByteArray bytes = wire(record);
    QCOMPARE(bytes,
             QByteArray::fromHex("0000000168") + wire(qint64(9)) + QByteArray::fromHex("8001"));
    const ContactListRecord read = readBack<ContactListRecord>(bytes);
    QCOMPARE(read.flags, quint16(0x8001));
    QVERIFY(read.isRemoved());
}

void TestFrontendRecords::horizonServiceMessageIdForms() {
    // An empty string and a null one differ on the wire: the first is length 0, the second the
    // marker ffffffff. The writer has to keep that difference, so QLatin1String("") and QString()
    // are not interchangeable here.
    ChatFirstMessagesInfo info{7, 8, QLatin1String("")};
    QCOMPARE(wire(info), wire(qint64(7), qint64(8)) + QByteArray::fromHex("00000000"));
    info.firstServiceMessageId = QString();
    QCOMPARE(wire(info), wire(qint64(7), qint64(8)) + QByteArray::fromHex("ffffffff"));
    info.firstServiceMessageId = QStringLiteral("e3b0c442");
    const ChatFirstMessagesInfo read = readBack<ChatFirstMessagesInfo>(wire(info));
    QCOMPARE(read.chatId, 7);
    QCOMPARE(read.firstMessageId, 8);
    QCOMPARE(read.firstServiceMessageId, info.firstServiceMessageId);
}

// Each member gets its own value, so one that is dropped or read into the wrong place fails its
// own check.
void TestFrontendRecords::deviceListKeepsEveryMember() {
    DeviceInfo device;
    device.serverValue = -3;
    device.deviceHash = 0x1a2b;
    device.name = "laptop";
    device.registered = QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), Qt::UTC);
    device.ip = "10.0.0.5";
    device.os = 2;
    const QList<DeviceInfo> list = readBack<QList<DeviceInfo>>(wire(QList<DeviceInfo>{device}));
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).serverValue, -3);
    QCOMPARE(list.at(0).deviceHash, 0x1a2b);
    QCOMPARE(list.at(0).name, QByteArray("laptop"));
    QCOMPARE(list.at(0).registered, device.registered);
    QCOMPARE(list.at(0).ip, QByteArray("10.0.0.5"));
    QCOMPARE(list.at(0).os, qint8(2));
}

// The expected bytes are listed by hand because a round trip also passes when the writer and
// reader swap the same two fields. The order on the wire is not the order of the member numbers.
void TestFrontendRecords::writerFieldOrders() {
    NonSecretChatMessage message;
    message.field1 = 1;
    message.field2 = "2";
    message.field3 = 3;
    message.field4 = "4";
    message.field5 = "5";
    message.field6 = "6";
    message.field7 = "7";
    message.field8 = "8";
    message.field9 = true;
    message.field10 = "10";
    // Members go out as 1, 2, 9, 10, 3, 5, 4, 7, 8, 6.
    QCOMPARE(wire(message),
             wire(qint64(1), QByteArray("2"), true, QByteArray("10"), qint64(3), QByteArray("5"),
                  QByteArray("4"), QByteArray("7"), QByteArray("8"), QByteArray("6")));

    ChatMessage chat;
    chat.value1 = 1;
    chat.value2 = 2;
    chat.value3 = true;
    chat.value4 = "a";
    chat.value5 = "b";
    chat.value6 = "c";
    chat.value7 = "d";
    chat.value8 = "e";
    chat.value9 = "f";
    chat.value10 = 10;
    // Only value5 and value6 trade places: "c" comes before "b".
    QCOMPARE(wire(chat),
             wire(qint64(1), qint64(2), true, QByteArray("a"), QByteArray("c"), QByteArray("b"),
                  QByteArray("d"), QByteArray("e"), QByteArray("f"), qint64(10)));

    QCOMPARE(wire(DeletedMessage{"s", 5}), wire(QByteArray("s"), qint64(5)));
    QCOMPARE(readBack<DeletedMessage>(wire(QByteArray("s"), qint64(5))), (DeletedMessage{"s", 5}));
    GroupChatMemberWithRole member{"m", 1, true};
    const GroupChatMemberWithRole read = readBack<GroupChatMemberWithRole>(wire(member));
    // The middle value takes four bytes; the reader is checked member by member against the same
    // record.
    QCOMPARE(wire(member), wire(QByteArray("m"), qint32(1), true));
    QCOMPARE(read.value1, QByteArray("m"));
    QCOMPARE(read.value2, 1);
    QVERIFY(read.value3);
}

// Some members are not part of the stream and belong to the caller. The readers have to assign
// only what they read; replacing the whole record would wipe the values set beforehand.
void TestFrontendRecords::readersLeaveWhatTheyDoNotRead() {
    ReadPointerData start;
    start.localChatId = 4;
    start.messageDateTime = QDateTime::fromMSecsSinceEpoch(5, Qt::UTC);
    start.pointerType = ReadPointerData::PeerReading;
    const ReadPointerData pointer =
        readBack(wire(qint64(10), QByteArray("reader"), qint64(11)), start);
    QCOMPARE(pointer.chatIdOnServer, 10);
    QCOMPARE(pointer.readerLoginHash, QByteArray("reader"));
    QCOMPARE(pointer.lastReadMessageId, 11);
    QCOMPARE(pointer.localChatId, 4);
    QCOMPARE(pointer.messageDateTime, start.messageDateTime);
    QCOMPARE(pointer.pointerType, ReadPointerData::PeerReading);

    const QDateTime sent = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    GetChatMessagesRawResult::MessageData start2;
    start2.isSecret = true;
    start2.serviceMessageId = "kept";
    const auto message = readBack(
        wire(qint64(1), QByteArray("sender"), QByteArray("body"), sent, true, qint64(2)), start2);
    QCOMPARE(message.messageId, 1);
    QCOMPARE(message.senderHash, QByteArray("sender"));
    QCOMPARE(message.serializedMessageData, QByteArray("body"));
    QCOMPARE(message.timestamp, sent);
    QVERIFY(message.flag);
    QCOMPARE(message.senderMessageId, 2);
    QVERIFY(message.isSecret);
    QCOMPARE(message.serviceMessageId, QByteArray("kept"));
}

void TestFrontendRecords::modifiedChatsItems() {
    const QDateTime changed = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    // Neighbouring fields of the same type hold different values, so a reader that is one field
    // out of step fails. The qint32 2 near the end is the mention count; the list after it brings
    // its own 32-bit count.
    const QByteArray v6 =
        wire(qint64(1), qint64(2), qint32(3), true, false, qint64(4), QByteArray("text"),
             QByteArray("svc"), qint64(5), QByteArray("body"), changed, true, QByteArray("sender"),
             qint64(6), QByteArray("files"), qint32(2), QList<qint64>{7, 8});
    const ModifiedChatsInfoV6Item item = readBack<ModifiedChatsInfoV6Item>(v6);
    QCOMPARE(item.chatId, 1);
    QCOMPARE(item.lastReadMessageId, 2);
    QCOMPARE(item.unreadMessageCount, 3);
    QVERIFY(item.unnamedFlag1);
    QVERIFY(!item.unnamedFlag2);
    QCOMPARE(item.firstMessageId, 4);
    QCOMPARE(item.unnamedText, QByteArray("text"));
    QCOMPARE(item.firstServiceMessageId, QByteArray("svc"));
    QCOMPARE(item.lastMessageId, 5);
    QCOMPARE(item.lastMessageData, QByteArray("body"));
    QCOMPARE(item.modifiedTimestamp, changed);
    QVERIFY(item.lastMessageIsSecret);
    QCOMPARE(item.lastMessageSenderHash, QByteArray("sender"));
    QCOMPARE(item.lastMessageSenderMessageId, 6);
    QCOMPARE(item.lastMessageFiles, QByteArray("files"));
    QCOMPARE(item.unreadMentionCount, 2);
    QCOMPARE(item.unreadMentionMessageIds, (QList<qint64>{7, 8}));

    // Version 5 has no first service message id.
    const QByteArray v5 =
        wire(qint64(1), qint64(2), qint32(3), true, false, qint64(4), QByteArray("text"), qint64(5),
             QByteArray("body"), changed, true, QByteArray("sender"), qint64(6),
             QByteArray("files"), qint32(2), QList<qint64>{7, 8});
    const ModifiedChatsInfoV5Item old = readBack<ModifiedChatsInfoV5Item>(v5);
    QCOMPARE(old.lastMessageId, 5);
    QCOMPARE(old.lastMessageSenderMessageId, 6);
    QCOMPARE(old.unreadMentionMessageIds, (QList<qint64>{7, 8}));

    // A mention count from the wire reserves nothing beyond the bytes that follow it.
    QByteArray huge = v6;
    // Removes the list, a 4-byte count and two 8-byte ids, but leaves the separate mention count.
    // In its place come a count of 4294967295 and a single id. Room for that many ids would take
    // about 32 GiB, so the reader has to give up and leave the list empty.
    huge.chop(4 + 2 * 8);
    huge += QByteArray::fromHex("ffffffff") + wire(qint64(7));
    QVERIFY(readBack<ModifiedChatsInfoV6Item>(huge).unreadMentionMessageIds.isEmpty());
}

void TestFrontendRecords::readersSurviveDamage_data() {
    QTest::addColumn<QByteArray>("valid");
    // The position in the reader list of readersSurviveDamage; a new row needs an entry at the
    // same position there.
    QTest::addColumn<int>("reader");
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    const QByteArray v6 =
        wire(qint64(1), qint64(2), qint32(3), true, false, qint64(4), QByteArray("text"),
             QByteArray("svc"), qint64(5), QByteArray("body"), time, true, QByteArray("sender"),
             qint64(6), QByteArray("files"), qint32(2), QList<qint64>{7, 8});
    QTest::newRow("modified chats v6") << v6 << 0;
    // The version 5 reader gets version 6 bytes on purpose. It does not expect "svc", so its
    // message id is read from 00000003 73766300, the text's length, its letters and one byte of
    // the next field, and everything after that is shifted too.
    QTest::newRow("modified chats v5") << v6 << 1;
    QTest::newRow("error report") << wire(fullReport()) << 2;
    // quint32(2) is the count of a list written out by hand, followed by two elements of six
    // fields each: id, two byte arrays, time, id and flag.
    QTest::newRow("changed chat v2")
        << wire(qint64(1), qint64(2), qint64(3), qint64(4), qint64(5), qint64(6), QByteArray("x"),
                true, time, quint32(2), qint64(1), QByteArray("a"), QByteArray("b"), time,
                qint64(2), false, qint64(3), QByteArray("c"), QByteArray("d"), time, qint64(4),
                true)
        << 3;
    QTest::newRow("changed chat") << wire(qint64(1), qint64(2), QByteArray("s"), QByteArray("m"),
                                          time, true, qint64(3), qint64(4), qint64(5), qint64(6),
                                          QByteArray("x"))
                                  << 4;
    // The second device is a default one, so an unset date and empty byte arrays are damaged as
    // well.
    QTest::newRow("device list") << wire(QList<DeviceInfo>{DeviceInfo{1, 2, "n", time, "ip", 3},
                                                           DeviceInfo{}})
                                 << 5;
    QTest::newRow("file for device")
        << wire(qint64(1), qint64(2), qint64(3), qint64(4), QByteArray("a"), qint32(5),
                QByteArray("b"), qint64(6), qint64(7), QByteArray("c"), qint64(8))
        << 6;
    QTest::newRow("message status") << wire(qint64(1), qint64(2), qint64(3), qint64(4), qint64(5),
                                            qint32(6), time, qint64(7), qint64(8))
                                    << 7;
}

void TestFrontendRecords::readersSurviveDamage() {
    QFETCH(QByteArray, valid);
    QFETCH(int, reader);
    // The order is fixed by the reader column: 0 is version 6 of the modified chats and 7 the
    // message status. Each entry reads into a new local record, so no state passes from one input
    // to the next.
    const QList<std::function<void(QDataStream&)>> readers = {
        [](QDataStream& in) {
            ModifiedChatsInfoV6Item v;
            in >> v;
        },
        [](QDataStream& in) {
            ModifiedChatsInfoV5Item v;
            in >> v;
        },
        [](QDataStream& in) {
            MessagingErrorInfo v;
            in >> v;
        },
        [](QDataStream& in) {
            ChangedChatInfoRawResultV2 v;
            in >> v;
        },
        [](QDataStream& in) {
            ChangedChatInfoRawResult v;
            in >> v;
        },
        [](QDataStream& in) {
            QList<DeviceInfo> v;
            // Calls the bounded list reader directly, so damaged element counts reach it.
            nuvaro::stream::readList(in, v);
        },
        [](QDataStream& in) {
            FileForDevice v;
            in >> v;
        },
        [](QDataStream& in) {
            _CMessageStatus v;
            in >> v;
        },
    };
    const auto run = [&](const QByteArray& bytes) {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_4);
        readers.at(reader)(in);
    };
    // Damaged reports can carry an unsupported version, which is logged; the rule keeps thousands
    // of such lines out of the output. The empty rule string at the end lifts it again.
    QLoggingCategory::setFilterRules(QStringLiteral("c.front.nt.critical=false"));
    // Runs up to and including the full size, so the intact bytes pass through the reader too.
    // Nothing is compared: the check is that every call returns.
    for (int length = 0; length <= valid.size(); ++length) {
        run(valid.left(length));
    }
    // The seed depends on the reader, so each row gets its own sequence, the same in every run.
    QRandomGenerator random(quint32(20240606 + reader));
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = valid;
        // One to six bytes are replaced. A position can be hit twice or receive the value it had,
        // so some rounds change less.
        const int changes = 1 + int(random.bounded(6));
        for (int i = 0; i < changes; ++i) {
            damaged[int(random.bounded(damaged.size()))] = char(random.bounded(256));
        }
        // Every fourth round, 750 of the 3000, is also cut at a random length below the full size.
        run(round % 4 == 0 ? damaged.left(int(random.bounded(damaged.size()))) : damaged);
    }
    QLoggingCategory::setFilterRules(QString());
}

QTEST_GUILESS_MAIN(TestFrontendRecords)
#include "tst_frontendrecords.moc"
