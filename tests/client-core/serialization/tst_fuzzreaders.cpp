/*
 * Feeds damaged and random bytes to the record readers in three formats, and to the QDataStream
 * operators that read lists from frames. One sample record is encoded and then cut at every length
 * or altered at random; other inputs are built from nothing. The random tests derive their
 * generators from seed_, which initTestCase sets before they run, so a run can be repeated from
 * one number. An altered message may still read, so those tests mostly check that reading ends and
 * leaves usable values.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "serialization/chatuserinfodata.h"
#include "serialization/filedata.h"
#include "serialization/qdatastreamserializer.h"
#include "testrecords.h"

// Random, truncated and mutated input for every reader of untrusted bytes. Nothing may crash,
// hang or read outside its input; a truncated message must never read as complete.

using Messenger::ChatUserInfoData_v2;
using Messenger::DataSerializer;
using Messenger::FileData_v1;
using Messenger::MetaDataItem;
using Messenger::SerializedChatMessageData_v2;
using testrecords::decode;
using testrecords::encode;

// Needed for addColumn and QFETCH to carry the enum.
Q_DECLARE_METATYPE(Messenger::DataSerializer::Type)

namespace {

using ChatInfoList = std::experimental::optional<QList<ChatUserInfoData_v2>>;

// Fills lists inside lists, from record to messages to files to metadata, so that a cut or a
// changed byte can land at several depths.
ChatUserInfoData_v2 sampleChatInfo() {
    ChatUserInfoData_v2 info;
    info.chatId = 42;
    info.changed = 1700000000000;
    SerializedChatMessageData_v2 m;
    m.messageId = 7;
    m.senderId = "sender";
    // The length is explicit because of the zero byte: four letters, 0x00 and 0xFF make 6, while a
    // plain C string would end after 4.
    m.message = QByteArray("body\x00\xff", 6);
    FileData_v1 file;
    file.fileId = "F";
    file.size = 1234;
    file.metaData->append(MetaDataItem{"name", "text/plain", "a.txt"});
    m.fileList = QList<FileData_v1>{file};
    info.lastMessages = QList<SerializedChatMessageData_v2>{m, m};
    info.firstServiceMessageId = Messenger::Uuid(1, 2);
    info.maxReadMessageUserId = "peer";
    info.muted = true;
    return info;
}

// Works on its own copy, so the caller's message stays whole for the next round. The result can
// equal the input, for instance when a replacement draws the byte already there.
QByteArray mutated(QByteArray bytes, QRandomGenerator& random) {
    const int changes = 1 + int(random.bounded(4));
    // Removals can use up a short message, and an empty one has no index to draw.
    for (int i = 0; i < changes && !bytes.isEmpty(); ++i) {
        const int at = int(random.bounded(bytes.size()));
        switch (random.bounded(4)) {
            case 0:
                bytes[at] = char(random.bounded(256));
                break;
            case 1:
                bytes[at] = char(bytes.at(at) ^ (1 << random.bounded(8)));
                break;
            case 2:
                // remove() stops at the end of the array: 8 bytes from index 10 of 12 takes 2, so
                // this case also cuts tails.
                bytes.remove(at, 1 + int(random.bounded(8)));
                break;
            default:
                bytes.insert(at, char(random.bounded(256)));
                break;
        }
    }
    return bytes;
}

// Bytes drawn from JSON's own tokens and the record's names, so that the parse gets deep.
QByteArray jsonish(QRandomGenerator& random) {
    static const char* const tokens[] = {"{",
                                         "}",
                                         "[",
                                         "]",
                                         ":",
                                         ",",
                                         "\"",
                                         "null",
                                         "true",
                                         "false",
                                         "0",
                                         "-1",
                                         "1.5",
                                         "300",
                                         "18446744073709551615",
                                         "\"__data_version__\"",
                                         "\"count\"",
                                         "\"0\"",
                                         "\"1\"",
                                         "\"lastMessages\"",
                                         "\"fileList\"",
                                         "\"metaData\"",
                                         "\"t\"",
                                         "\"c\"",
                                         "\"muted\"",
                                         "\"chatId\"",
                                         "\\u0000",
                                         " ",
                                         "\x00",
                                         "\xff"};
    QByteArray text;
    const int count = int(random.bounded(60));
    for (int i = 0; i < count; ++i) {
        const int pick = int(random.bounded(int(sizeof tokens / sizeof *tokens)));
        // The zero-byte token looks like an empty C string and would add nothing, so it is told by
        // its first character and added with length 1.
        text += (tokens[pick][0] == '\0') ? QByteArray(1, '\0') : QByteArray(tokens[pick]);
    }
    return text;
}

QByteArray randomBytes(QRandomGenerator& random) {
    QByteArray bytes(int(random.bounded(200)), '\0');
    for (char& b : bytes) {
        b = char(random.bounded(256));
    }
    return bytes;
}

}  // namespace

class TestFuzzReaders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void truncatedRecords_data();
    void truncatedRecords();
    void mutatedRecords_data();
    void mutatedRecords();
    void randomInput_data();
    void randomInput();
    void frameReaders();

private:
    quint32 seed_ = 0;
};

void TestFuzzReaders::initTestCase() {
    // A variable that is set but does not parse as an int gives 0, which then becomes the seed.
    seed_ = qEnvironmentVariableIsSet("NUVARO_FUZZ_SEED")
                ? quint32(qEnvironmentVariableIntValue("NUVARO_FUZZ_SEED"))
                : 20240517u;
    qInfo("seed %u (set NUVARO_FUZZ_SEED to repeat another run)", seed_);
}

// The other two _data slots call this one, so a format added here reaches all three tests.
void TestFuzzReaders::truncatedRecords_data() {
    QTest::addColumn<DataSerializer::Type>("type");
    QTest::newRow("binary") << DataSerializer::QDataStream;
    QTest::newRow("json") << DataSerializer::Json;
    QTest::newRow("json stream") << DataSerializer::JsonStream;
}

void TestFuzzReaders::truncatedRecords() {
    QFETCH(DataSerializer::Type, type);
    const QByteArray whole = encode(type, sampleChatInfo());
    // A failed or tiny encoding would leave the loop few cuts or none, and the test would prove
    // nothing.
    QVERIFY(whole.size() > 100);
    for (int length = 0; length < whole.size(); ++length) {
        // A fresh copy of exactly that length, so reading past it would be noticed by tools.
        const QByteArray cut(whole.constData(), length);
        ChatUserInfoData_v2 out;
        bool error = false;
        const bool ok = decode(type, cut, &out, &error);
        // Either signal is enough: a reader may return true once it has its values and report
        // trouble only through the flag.
        if (ok && !error) {
            QFAIL(qPrintable(QStringLiteral("a message cut to %1 of %2 bytes read as complete")
                                 .arg(length)
                                 .arg(whole.size())));
        }
    }
    ChatUserInfoData_v2 out;
    // Starts as true, so the check below also shows that decode clears it.
    bool error = true;
    QVERIFY(decode(type, whole, &out, &error));
    QVERIFY(!error);
}

void TestFuzzReaders::mutatedRecords_data() {
    truncatedRecords_data();
}

void TestFuzzReaders::mutatedRecords() {
    QFETCH(DataSerializer::Type, type);
    // The start value depends on the format, so a row draws the same sequence whether it runs
    // alone or with the others.
    QRandomGenerator random(seed_ + quint32(type));
    const QByteArray whole = encode(type, sampleChatInfo());
    int failed = 0;
    for (int i = 0; i < 10000; ++i) {
        ChatUserInfoData_v2 out;
        if (!decode(type, mutated(whole, random), &out)) {
            ++failed;
            continue;
        }
        // Whatever was read can be written again.
        QVERIFY(!encode(type, out).isEmpty());
    }
    // Some changes only alter a text or a number and still read, so no single round has to fail,
    // but 10000 rounds without one refusal would mean that damage goes unnoticed.
    QVERIFY(failed > 0);
}

void TestFuzzReaders::randomInput_data() {
    truncatedRecords_data();
}

void TestFuzzReaders::randomInput() {
    QFETCH(DataSerializer::Type, type);
    QRandomGenerator random(seed_ ^ 0x5EED0000u ^ quint32(type));
    for (int i = 0; i < 10000; ++i) {
        // Both kinds go to every format, so the binary reader meets JSON text and the JSON readers
        // meet raw bytes.
        const QByteArray input = (i % 2) ? randomBytes(random) : jsonish(random);
        ChatUserInfoData_v2 record;
        // The result is ignored, since random input may by chance be readable.
        decode(type, input, &record);
        ChatInfoList list;
        testrecords::read(type, input, [&](Messenger::DataDeserializer* d) {
            return Messenger::deserialize_wrapper(d, "lastMessages", &list);
        });
    }
}

void TestFuzzReaders::frameReaders() {
    QRandomGenerator random(seed_ ^ 0xF4A3Eu);
    QByteArray fileFrame;
    {
        QDataStream out(&fileFrame, QIODevice::WriteOnly);
        const QByteArray record =
            encode(DataSerializer::QDataStream,
                   sampleChatInfo().lastMessages.value->at(0).fileList.value->at(0));
        // A file frame is a count followed by that many byte arrays, each preceded by the 32-bit
        // length that QDataStream writes.
        out << quint32(2) << record << record;
    }
    QByteArray infoFrame;
    {
        Messenger::QDataStreamSerializer writer;
        writer.initialize();
        const ChatInfoList present = QList<ChatUserInfoData_v2>{sampleChatInfo()};
        QVERIFY(Messenger::serialize_wrapper(&writer, nullptr, present));
        QDataStream out(&infoFrame, QIODevice::WriteOnly);
        // The info frame is a single length-prefixed byte array with the whole optional list
        // inside.
        out << QByteArray(reinterpret_cast<const char*>(writer.data()), int(writer.size()));
    }

    // A cut in the first 4 bytes breaks the length, a later one the body; both must show as
    // ReadPastEnd on the stream.
    for (int length = 0; length < infoFrame.size(); ++length) {
        QDataStream stream(QByteArray(infoFrame.constData(), length));
        ChatInfoList list;
        stream >> list;
        QCOMPARE(stream.status(), QDataStream::ReadPastEnd);
    }
    for (int length = 0; length < fileFrame.size(); ++length) {
        QDataStream stream(QByteArray(fileFrame.constData(), length));
        QList<FileData_v1> list;
        stream >> list;
        // A cut inside the second record must drop the first one too, or a partial list would pass
        // for a complete shorter one.
        QVERIFY(list.isEmpty());
    }
    for (int i = 0; i < 10000; ++i) {
        // Parity picks the reader and i % 3 the input, so in 6 rounds each reader gets random
        // bytes once and mutated frames twice.
        const bool useFiles = i % 2;
        QByteArray input =
            (i % 3 == 0) ? randomBytes(random) : mutated(useFiles ? fileFrame : infoFrame, random);
        QDataStream stream(input);
        if (useFiles) {
            QList<FileData_v1> list;
            stream >> list;
            // Each item takes at least its 4-byte length, so 40 bytes of input can give at most 10
            // items. Believing a damaged count and padding the list would break this bound.
            QVERIFY(list.size() <= input.size() / 4);
        } else {
            ChatInfoList list;
            stream >> list;
        }
    }
}

QTEST_GUILESS_MAIN(TestFuzzReaders)
#include "tst_fuzzreaders.moc"
