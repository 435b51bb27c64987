// Writes and reads a chat-history reply of 1000 messages through the service API records (JSON
// stream encoding), and the same bytes with rapidjson's own writer and document reader into
// plain structs, and prints how much slower the records are.
//
//   bench_smapirecords [rounds (200)] [messages (1000)]

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "serialization/jsonstreamdeserializer.h"
#include "serialization/jsonstreamserializer.h"
#include "smapi/getchatmessagesbyoffsetresponsedata.h"

namespace {

// Has no member for the metaData that plainEncode writes, since that is an empty list for each
// file.
struct PlainFile {
    QByteArray fileId;
    QByteArray url;
    qint64 size = 0;
};

// hasFiles tells a message without a file list, written as null, from one whose list is empty,
// written as an object with a count of 0.
struct PlainMessage {
    qint64 messageId = 0;
    qint64 senderMessageId = 0;
    QByteArray senderId;
    qint64 created = 0;
    QByteArray message;
    bool encrypted = false;
    bool hasFiles = false;
    std::vector<PlainFile> files;
    qint64 changed = 0;
};

// Every fifth message carries a file, as a chat with some attachments does.
std::vector<PlainMessage> plainHistory(int count) {
    std::vector<PlainMessage> messages;
    messages.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        PlainMessage m;
        m.messageId = 1000 + i;
        m.senderMessageId = 5000000 + i;
        // Seven senders take turns, so ids repeat through the history as they would in a group
        // chat.
        m.senderId = QByteArray("5e4d11902107") + QByteArray::number(i % 7);
        m.created = 1700000000000 + qint64(i) * 1000;
        // Texts are 120 to 179 bytes of one repeated letter: message 65 is 125 times 'n'.
        m.message = QByteArray(120 + i % 60, char('a' + i % 26));
        m.encrypted = true;
        if (i % 5 == 0) {
            m.hasFiles = true;
            // The id is the message number in hex, so message 255 gets file "ff" of 4351 bytes.
            m.files.push_back({QByteArray::number(i, 16),
                               "https://files.invalid/blob/" + QByteArray::number(i, 16),
                               4096 + i});
        }
        m.changed = m.created;
        messages.push_back(m);
    }
    return messages;
}

// Copies the plain messages field by field, so both writers start from the same values. A field
// added to one side has to be added to the other, or the byte comparison in main fails.
Messenger::GetChatMessagesByOffsetResponseData_v1 recordHistory(
    const std::vector<PlainMessage>& plain) {
    Messenger::GetChatMessagesByOffsetResponseData_v1 reply;
    QList<Messenger::SerializedChatMessageData_v2> messages;
    for (const PlainMessage& p : plain) {
        Messenger::SerializedChatMessageData_v2 m;
        m.messageId = p.messageId;
        m.senderMessageId = p.senderMessageId;
        m.senderId = p.senderId;
        m.created = p.created;
        m.message = p.message;
        m.encrypted = p.encrypted;
        if (p.hasFiles) {
            QList<Messenger::FileData_v1> files;
            for (const PlainFile& f : p.files) {
                Messenger::FileData_v1 file;
                file.fileId = f.fileId;
                file.url = f.url;
                file.size = f.size;
                files.append(file);
            }
            // Assigned only for a message with files. Left unset otherwise, it has to come out as
            // the null that plainEncode writes.
            m.fileList = files;
        }
        m.changed = p.changed;
        messages.append(m);
    }
    reply.serializedMessages = messages;
    // plainEncode writes this 1 as a constant, so change them together.
    reply.haveMore = 1;
    return reply;
}

// Sets up a new serializer for each reply, and that cost is part of the time. The bytes are copied
// into the result because the serializer ends with this function.
QByteArray recordsEncode(const Messenger::GetChatMessagesByOffsetResponseData_v1& reply) {
    Messenger::JsonStreamSerializer serializer;
    serializer.initialize();
    reply.serialize(&serializer, nullptr);
    return QByteArray(reinterpret_cast<const char*>(serializer.data()),
                      static_cast<int>(serializer.size()));
}

// Reads straight from the caller's bytes, which must stay alive during the call. When it returns
// false, main stops and does not use out.
bool recordsDecode(const QByteArray& bytes,
                   Messenger::GetChatMessagesByOffsetResponseData_v1* out) {
    Messenger::JsonStreamDeserializer reader;
    reader.initialize(reinterpret_cast<const unsigned char*>(bytes.constData()),
                      static_cast<unsigned long>(bytes.size()));
    return out->deserialize(&reader, nullptr);
}

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Passes the length along, so a value may hold zero bytes and is not scanned for its end.
void writeBytes(Writer& w, const char* key, const QByteArray& value) {
    w.Key(key);
    w.String(value.constData(), static_cast<rapidjson::SizeType>(value.size()));
}

// Spells out by hand the layout that the records produce. The order of the keys matters as much as
// their values, since main compares the two results byte by byte.
QByteArray plainEncode(const std::vector<PlainMessage>& messages) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    w.Key("__data_version__");
    w.Uint(1);
    // recordHistory leaves the reply's result untouched, so these constants must equal what the
    // record writes for it by default.
    w.Key("result");
    w.StartObject();
    w.Key("category");
    w.Uint(0);
    w.Key("code");
    w.Uint(0);
    writeBytes(w, "string", QByteArray());
    w.EndObject();
    // A list is an object with its length under "count" and its items under their index as text.
    // Two messages give {"count":2,"0":{...},"1":{...}}, and plainDecode relies on the same form.
    w.Key("serializedMessages");
    w.StartObject();
    w.Key("count");
    w.Uint(static_cast<unsigned>(messages.size()));
    for (size_t i = 0; i < messages.size(); ++i) {
        const PlainMessage& m = messages[i];
        const QByteArray key = QByteArray::number(static_cast<qulonglong>(i));
        w.Key(key.constData());
        w.StartObject();
        w.Key("__data_version__");
        // The number follows the record type: 2 for the _v2 messages, 1 for the _v1 reply and
        // files.
        w.Uint(2);
        w.Key("messageId");
        w.Int64(m.messageId);
        w.Key("senderMessageId");
        w.Int64(m.senderMessageId);
        writeBytes(w, "senderId", m.senderId);
        w.Key("created");
        w.Int64(m.created);
        writeBytes(w, "message", m.message);
        w.Key("encrypted");
        w.Bool(m.encrypted);
        w.Key("fileList");
        if (!m.hasFiles) {
            w.Null();
        } else {
            w.StartObject();
            w.Key("count");
            w.Uint(static_cast<unsigned>(m.files.size()));
            for (size_t f = 0; f < m.files.size(); ++f) {
                const QByteArray fileKey = QByteArray::number(static_cast<qulonglong>(f));
                w.Key(fileKey.constData());
                w.StartObject();
                w.Key("__data_version__");
                w.Uint(1);
                writeBytes(w, "fileId", m.files[f].fileId);
                writeBytes(w, "url", m.files[f].url);
                w.Key("size");
                w.Int64(m.files[f].size);
                // recordHistory sets no metadata on a file, so the matching output is a list with
                // a count of 0.
                w.Key("metaData");
                w.StartObject();
                w.Key("count");
                w.Uint(0);
                w.EndObject();
                w.EndObject();
            }
            w.EndObject();
        }
        w.Key("changed");
        w.Int64(m.changed);
        w.EndObject();
    }
    w.EndObject();
    w.Key("haveMore");
    w.Uint(1);
    w.EndObject();
    // Copies the text out, since the buffer is a local of this function.
    return QByteArray(buffer.GetString(), static_cast<int>(buffer.GetSize()));
}

// Makes a copy with the stored length, so the value outlives the document it came from. The value
// must be a string.
QByteArray bytesOf(const rapidjson::Value& v) {
    return QByteArray(v.GetString(), static_cast<int>(v.GetStringLength()));
}

// Returns false only for bytes that do not parse. Beyond that it expects the exact layout of
// plainEncode, with its members present and of the right type; main has compared the two writers
// before it comes to this.
bool plainDecode(const QByteArray& bytes, std::vector<PlainMessage>* out) {
    rapidjson::Document document;
    document.Parse(bytes.constData(), static_cast<size_t>(bytes.size()));
    if (document.HasParseError()) {
        return false;
    }
    const rapidjson::Value& list = document["serializedMessages"];
    const unsigned count = list["count"].GetUint();
    out->clear();
    out->reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const QByteArray key = QByteArray::number(i);
        // rapidjson by default finds a member by going through them in order, so item i is reached
        // after "count" and the i items before it. That search is part of the baseline's time.
        const rapidjson::Value& v = list[key.constData()];
        PlainMessage m;
        m.messageId = v["messageId"].GetInt64();
        m.senderMessageId = v["senderMessageId"].GetInt64();
        m.senderId = bytesOf(v["senderId"]);
        m.created = v["created"].GetInt64();
        m.message = bytesOf(v["message"]);
        m.encrypted = v["encrypted"].GetBool();
        const rapidjson::Value& files = v["fileList"];
        // Null leaves hasFiles false, so the difference between no list and an empty one survives
        // the round trip.
        if (!files.IsNull()) {
            m.hasFiles = true;
            const unsigned fileCount = files["count"].GetUint();
            for (unsigned f = 0; f < fileCount; ++f) {
                const QByteArray fileKey = QByteArray::number(f);
                const rapidjson::Value& file = files[fileKey.constData()];
                m.files.push_back(
                    {bytesOf(file["fileId"]), bytesOf(file["url"]), file["size"].GetInt64()});
            }
        }
        m.changed = v["changed"].GetInt64();
        out->push_back(std::move(m));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
    // The messages and the reply are built once, ahead of the timer; the rounds below only read
    // them.
    const std::vector<PlainMessage> plain = plainHistory(count);
    const Messenger::GetChatMessagesByOffsetResponseData_v1 reply = recordHistory(plain);

    // Both sides must produce and read the very same bytes.
    const QByteArray recordBytes = recordsEncode(reply);
    const QByteArray plainBytes = plainEncode(plain);
    // The ratio means something only if both sides do the same work, so a single differing byte
    // ends the run before anything is timed.
    if (recordBytes != plainBytes) {
        std::fprintf(stderr, "the two writers disagree (%d and %d bytes)\n",
                     int(recordBytes.size()), int(plainBytes.size()));
        return 1;
    }

    QElapsedTimer timer;
    // Adds up the messages read and is printed at the end, so the decoded results are used and the
    // compiler cannot drop the work. 200 rounds of 1000 messages on both sides make 400000.
    qint64 sink = 0;

    timer.start();
    for (int r = 0; r < rounds; ++r) {
        const QByteArray bytes = recordsEncode(reply);
        // A new reply each round, so building and destroying the decoded objects is timed as well;
        // the plain loop does the same with its vector.
        Messenger::GetChatMessagesByOffsetResponseData_v1 back;
        if (!recordsDecode(bytes, &back)) {
            std::fprintf(stderr, "records failed to read their own bytes\n");
            return 1;
        }
        sink += back.serializedMessages.value->size();
    }
    const double recordsMs = timer.nsecsElapsed() / 1e6;

    // The same timer serves both loops, so the first total has to be taken before this restart.
    timer.restart();
    for (int r = 0; r < rounds; ++r) {
        const QByteArray bytes = plainEncode(plain);
        std::vector<PlainMessage> back;
        if (!plainDecode(bytes, &back)) {
            std::fprintf(stderr, "rapidjson failed to read the bytes\n");
            return 1;
        }
        sink += static_cast<qint64>(back.size());
    }
    const double plainMs = timer.nsecsElapsed() / 1e6;

    std::printf("history reply: %d messages, %d bytes, %d rounds (%lld messages read)\n", count,
                int(recordBytes.size()), rounds, static_cast<long long>(sink));
    // The time per reply covers one write and one read: 500 ms over 200 rounds is 2.5 ms.
    std::printf("records (JSON stream):   %9.2f ms  (%.3f ms per reply)\n", recordsMs,
                recordsMs / rounds);
    std::printf("rapidjson writer+reader: %9.2f ms  (%.3f ms per reply)\n", plainMs,
                plainMs / rounds);
    std::printf("ratio records / rapidjson: %.2f\n", plainMs > 0 ? recordsMs / plainMs : 0.0);
    return 0;
}
