#pragma once

// The record readers of the three encodings, fuzzed with the chat-info record: it nests lists,
// optional lists, records of two versions, file records, metadata items and Uuids.
//
// Property: whatever a reader accepts, written again and read again, gives the same record, so
// write(read(x)) is a fixed point of the writer.

#include <memory>

#include "fuzzsupport.h"
#include "serialization/chatuserinfodata.h"
#include "serialization/datadeserializer.h"
#include "serialization/dataserializer.h"

namespace fuzz {

using Messenger::ChatUserInfoData_v1;
using Messenger::ChatUserInfoData_v2;
using Messenger::DataSerializer;

template <class R>
QByteArray writeRecord(DataSerializer::Type type, const R& record) {
    std::unique_ptr<DataSerializer> writer(DataSerializer::create(type));
    if (!writer->initialize() || !record.serialize(writer.get(), nullptr)) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(writer->data()), int(writer->size()));
}

// Whether the reader accepted the bytes; error is its isError() afterwards.
inline bool readRecord(DataSerializer::Type type, const QByteArray& bytes,
                       ChatUserInfoData_v2* record, bool* error) {
    std::unique_ptr<Messenger::DataDeserializer> reader(Messenger::DataDeserializer::create(type));
    const bool ok = reader->initialize(reinterpret_cast<const unsigned char*>(bytes.constData()),
                                       static_cast<unsigned long>(bytes.size())) &&
                    record->deserialize(reader.get(), nullptr);
    *error = reader->isError();
    return ok;
}

inline void fuzzRecord(DataSerializer::Type type, const uint8_t* data, size_t size) {
    quietLogs();
    ChatUserInfoData_v2 first;
    bool error = false;
    if (!readRecord(type, bytes(data, size), &first, &error)) {
        return;
    }
    const QByteArray written = writeRecord(type, first);
    FUZZ_CHECK(!written.isEmpty(), "an accepted record cannot be written");
    ChatUserInfoData_v2 second;
    FUZZ_CHECK(readRecord(type, written, &second, &error) && !error,
               "a written record does not read back");
    FUZZ_CHECK(writeRecord(type, second) == written, "a record changed on its way round");
}

// Records as the service sends them: empty, full, an older version, absent and empty lists.
inline QList<QByteArray> recordSeeds(DataSerializer::Type type) {
    using Messenger::FileData_v1;
    using Messenger::SerializedChatMessageData_v2;
    QList<QByteArray> seeds;
    ChatUserInfoData_v2 info;
    seeds << writeRecord(type, info);

    info.chatId = 42;
    info.changed = 1700000000000;
    info.unreadMessageCount = 3;
    SerializedChatMessageData_v2 message;
    message.messageId = 7;
    message.senderMessageId = -1;
    message.senderId = "sender";
    message.created = 1700000000001;
    message.message = QByteArray("body\x00\xff\"\\\n", 9);
    message.encrypted = true;
    message.changed = 1700000000002;
    FileData_v1 file;
    file.fileId = "F";
    file.url = "https://files.example/F";
    file.size = 1234;
    file.metaData->append(Messenger::MetaDataItem{"name", "text/plain", "a.txt"});
    message.fileList = QList<FileData_v1>{file, FileData_v1()};
    SerializedChatMessageData_v2 plain;
    plain.messageId = 8;
    plain.fileList = QList<FileData_v1>();
    info.lastMessages = QList<SerializedChatMessageData_v2>{message, plain};
    info.firstMessageId = 1;
    info.firstServiceMessageId = Messenger::Uuid(1, 2);
    info.lastServiceMessageId = Messenger::Uuid(~quint64(0), 0x8000000000000000u);
    info.lastReadMessageId = 6;
    info.maxReadMessageId = 7;
    info.maxReadMessageUserId = "peer";
    info.muted = true;
    seeds << writeRecord(type, info);

    ChatUserInfoData_v1 older;
    older.chatId = -5;
    older.lastMessages = QList<SerializedChatMessageData_v2>();
    older.maxReadMessageUserId = QByteArray("");
    seeds << writeRecord(type, older);
    return seeds;
}

}  // namespace fuzz
