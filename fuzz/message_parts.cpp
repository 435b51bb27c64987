// Readers of the parts of a received message. The first input byte picks the reader:
//  0: the download queue's byte form of an incoming message (version 1 and 2 records);
//  1: the attribute fields of a decrypted encrypted header, and the byte array that keeps a
//     cut-short tail (bit 3: with a truncation flag);
//  2: the encrypted header carried by a push, decrypted with a fixed cached key (bit 3: the tag
//     check may be skipped for a cut-short block);
//  3: a chat message record in its binary form, as edits deliver it;
//  4: a public header file (bit 3: checked against a hash it does not have).
//
// Properties: the byte form of whatever the queue's reader makes is a fixed point; no attribute
// holds more bytes or items than the input has; a cut-short byte array keeps exactly the bytes
// that came and says it was cut; a verified push block no longer verifies once
// changed behind its header hash; an accepted record gives its chat and no more files than
// bytes, and a refused one leaves the caller's result alone; a public header of another hash is
// refused as such, a refused one is removed, and an accepted one hands on parts of itself.

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messagedecryptor.h"
#include "core/api/messages/messageencryptor.h"
#include "core/api/messages/types/cachedpublicheaderinfo.h"
#include "core/api/messages/types/messagedownloadattributes.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/network/http/messageserviceclient.h"
#include "fuzzsupport.h"
#include "serialization/filedata.h"
#include "serialization/qdatastreamserializer.h"
#include "serialization/serializedchatmessagedata.h"

namespace {

using CoreApi::ApiV2::CachedPublicHeaderInfo;
using CoreApi::ApiV2::FileForDeviceExInternal2;
using CoreApi::ApiV2::HeaderProcessor;
using CoreApi::ApiV2::MessageDownloadAttributes;

bool sizesWithin(const MessageDownloadAttributes& a, int limit) {
    for (const QByteArray* field : {&a.fileName, &a.mimeType, &a.senderDisplayName, &a.thumbnail,
                                    &a.data, &a.previewId, &a.previewData}) {
        if (field->size() > limit) {
            return false;
        }
    }
    return a.receivers.size() <= limit;
}

CachedPublicHeaderInfo cachedInfo() {
    CachedPublicHeaderInfo info;
    info.headerHash = QByteArray(32, 'h');
    info.key =
        QByteArray::fromHex("8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677");
    info.aad = QByteArray(16, 'a');
    info.timeStamp = 1700000000000LL;
    return info;
}

CoreApi::ApiV2::PendingUpload upload(int size) {
    CoreApi::ApiV2::PendingUpload u;
    u.attributes.fileName = "f.txt";
    u.attributes.mimeType = "com.nuvaro.textmessage";
    u.attributes.senderDisplayName = "Alice";
    u.destination.receivers = {"bob", "carol"};
    u.attributes.thumbnail = QByteArray(size / 2, 't');
    u.attributes.data = QByteArray(size, 'x');
    u.attributes.attributes = 1;
    u.attributes.previewId = "p";
    u.attributes.previewData = "pd";
    return u;
}

// A push block as the sender's writer makes it with the cached key.
QByteArray pushBlock(const CoreApi::ApiV2::PendingUpload& u) {
    const CachedPublicHeaderInfo info = cachedInfo();
    CoreApi::ApiV2::MessageEncryptor encryptor;
    encryptor.setEncryptionParams(CoreApi::ApiV2::EncryptionParams{info.key, info.aad});
    const QByteArray ciphertext = HeaderProcessor::createEncryptedHeader(encryptor, u);
    return info.headerHash + encryptor.iv() + ciphertext + encryptor.tag();
}

// Push blocks as the writer makes them: each run draws its own IV.
QList<QByteArray> writtenBlocks() {
    return {pushBlock(upload(0)), pushBlock(upload(300))};
}

QByteArray attributeFields(const QByteArray& thumbnail, const QByteArray& text) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << qint16(1) << QByteArray("name.txt") << QByteArray("text/plain") << QByteArray("Bob")
        << QList<QByteArray>{"r1", "r2"} << thumbnail << text << qint64(5) << QByteArray("pid")
        << QByteArray("pdata");
    return bytes;
}

QByteArray chatRecord(bool withFiles) {
    Messenger::SerializedChatMessageData_v2 record;
    record.messageId = 17;
    record.senderMessageId = 4;
    record.senderId = "bob";
    record.created = 1700000000123;
    record.changed = 1700000000456;
    record.message = QByteArray("edited \x00 body", 13);
    if (withFiles) {
        Messenger::FileData_v1 file;
        file.fileId = "f";
        file.url = "https://files.example/f";
        file.size = 99;
        record.fileList = QList<Messenger::FileData_v1>{file, file};
    }
    Messenger::QDataStreamSerializer writer;
    writer.initialize();
    record.serialize(&writer, nullptr);
    return QByteArray(reinterpret_cast<const char*>(writer.data()), int(writer.size()));
}

FileForDeviceExInternal2 queuedMessage() {
    FileForDeviceExInternal2 m;
    m.serverMessageId = 11;
    m.serverChatId = 12;
    m.downloadId = 13;
    m.fileSize = 4096;
    m.extraData = "extra";
    m.senderHash = QByteArray(32, 's');
    m.senderDeviceHash = 14;
    m.senderMessageId = 15;
    m.storageAddress = QHostAddress(QStringLiteral("127.0.0.1"));
    m.headerHash = QByteArray(32, 'H');
    m.dataBlockCount = 3;
    m.extraBytes = "bytes";
    m.announcedBlockCount = 3;
    m.blockDir = QStringLiteral("/downloads/13");
    m.resizeNumber = 2;
    m.hasBody = true;
    m.downloadUrl = QStringLiteral("https://files.example/13");
    m.chatId = 16;
    m.downloadedBlocks.insert(2, 1);
    m.downloadedBlocks.insert(3, 0);
    return m;
}

CoreApi::ApiV2::MessageServiceClient& serviceClient() {
    static CoreApi::ApiV2::MessageServiceClient* client =
        new CoreApi::ApiV2::MessageServiceClient(nullptr, nullptr, QStringLiteral("fuzz"));
    return *client;
}

void readQueuedMessage(const QByteArray& bytes) {
    const auto first = FileForDeviceExInternal2::fromByteArray(1, bytes);
    FUZZ_CHECK(first != nullptr, "the queue's reader gave no record");
    const QByteArray written = first->toByteArray();
    const auto second = FileForDeviceExInternal2::fromByteArray(1, written);
    FUZZ_CHECK(second != nullptr && second->toByteArray() == written,
               "a queued message changed on its way round");
}

void readAttributes(const QByteArray& bytes, bool flag) {
    MessageDownloadAttributes a;
    bool truncated = false;
    HeaderProcessor::fillAttributes(bytes, a, flag ? &truncated : nullptr);
    FUZZ_CHECK(sizesWithin(a, bytes.size()), "an attribute holds more than the input");

    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    QByteArray target;
    const bool cut = HeaderProcessor::readBrokenQByteArray(in, target);
    FUZZ_CHECK(target == bytes.mid(4, target.size()), "a byte array holds other bytes than came");
    const quint32 length = bytes.size() < 4 ? 0 : qFromBigEndian<quint32>(bytes.constData());
    const bool whole =
        bytes.size() >= 4 && (length == 0xFFFFFFFFu || qint64(length) <= bytes.size() - 4);
    FUZZ_CHECK(cut != whole, "a byte array cut short is not told apart from a whole one");
}

void readPush(const QByteArray& block, bool skipTagCheck) {
    MessageDownloadAttributes a;
    bool truncated = false;
    const bool filled =
        HeaderProcessor::decryptPushMessage(block, skipTagCheck, cachedInfo(), a, &truncated);
    FUZZ_CHECK(sizesWithin(a, block.size()), "an attribute holds more than the block");
    if (filled && !truncated) {
        // Verified: any change behind the header hash must fail the check.
        QByteArray forged = block;
        const int at = 32 + int(qHash(block) % uint(block.size() - 32));
        forged[at] = char(forged.at(at) ^ 0x01);
        MessageDownloadAttributes b;
        bool cut = false;
        FUZZ_CHECK(!HeaderProcessor::decryptPushMessage(forged, false, cachedInfo(), b, &cut),
                   "a changed push still verified");
    }
    if (!filled) {
        FUZZ_CHECK(a.mimeType.isNull(), "a refused push left attributes behind");
    }
}

void readChatRecord(const QByteArray& raw) {
    auto sentinel = std::make_shared<CoreApi::GetMessagesResultData>();
    std::shared_ptr<CoreApi::GetMessagesResultData> out = sentinel;
    if (!serviceClient().getMessageDataFromRawData(9, raw, &out)) {
        FUZZ_CHECK(out == sentinel, "a refused record changed the result");
        return;
    }
    FUZZ_CHECK(out != nullptr && out != sentinel, "an accepted record gave no result");
    FUZZ_CHECK(out->chatId == 9, "a record changed its chat");
    FUZZ_CHECK(out->files.size() <= raw.size(), "more files than the record has bytes");
}

// This device's one key: its identifier is all the header reader looks at.
const QByteArray kOwnKeyId(20, '\x5A');

void readPublicHeader(const QByteArray& bytes, bool wrongHash) {
    static QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("0"));
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(),
               "cannot write the header file");
    file.close();
    QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    if (wrongHash) {
        hash[0] = char(hash.at(0) ^ 1);
    }
    CoreApi::ApiV2::MessageDecryptor decryptor;
    QByteArray report;
    const int result = HeaderProcessor::parsePublicHeader(
        path, hash, decryptor, {{kOwnKeyId, QByteArray("own key")}}, report);
    if (wrongHash) {
        FUZZ_CHECK(result == HeaderProcessor::PublicHeaderHashFailed,
                   "a header of another hash was not refused as such");
    }
    if (result != HeaderProcessor::PublicHeaderOk) {
        FUZZ_CHECK(!QFile::exists(path), "a refused header file was kept");
        FUZZ_CHECK(!report.isEmpty(), "a refused header gave no report");
        return;
    }
    FUZZ_CHECK(decryptor.ownPrivateKey == "own key", "an accepted header named no own key");
    FUZZ_CHECK(bytes.contains(decryptor.wrappedKey) && bytes.contains(decryptor.ephemeralPublicKey),
               "an accepted header handed on bytes it does not hold");
    QFile::remove(path);
}

// A public header naming a stranger's key and this device's, with its key section.
QByteArray publicHeader(bool keySection) {
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out << quint16(2 | (keySection ? 0x8000 : 0));
    out.writeRawData(QByteArray(20, '\x11').constData(), 20);
    out.writeRawData(kOwnKeyId.constData(), 20);
    if (keySection) {
        const QByteArray ephemeral(65, '\x04');
        out << quint8(ephemeral.size());
        out.writeRawData(ephemeral.constData(), ephemeral.size());
        out << quint8(48);
        out.writeRawData(QByteArray(48, '\x01').constData(), 48);
        out.writeRawData(QByteArray(48, '\x02').constData(), 48);
    }
    return header;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const uint8_t mode = input.byte();
    const QByteArray bytes = input.rest();
    switch (mode & 7) {
        case 0: readQueuedMessage(bytes); break;
        case 1: readAttributes(bytes, mode & 8); break;
        case 2: readPush(bytes, mode & 8); break;
        case 3: readChatRecord(bytes); break;
        default: readPublicHeader(bytes, mode & 8); break;
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    const QByteArray queued = queuedMessage().toByteArray();
    seeds << QByteArray(1, '\0') + queued << QByteArray(1, '\0') + queued.left(queued.size() / 2);
    const QByteArray fields = attributeFields(QByteArray(50, 'T'), QByteArray(100, 'X'));
    seeds << QByteArray(1, '\1') + fields << QByteArray(1, '\x09') + fields.left(90);
    for (const QByteArray& block : writtenBlocks()) {
        seeds << QByteArray(1, '\2') + block
              << QByteArray(1, '\x0A') + block.left(block.size() / 2);
    }
    seeds << QByteArray(1, '\3') + chatRecord(true) << QByteArray(1, '\3') + chatRecord(false);
    seeds << QByteArray(1, '\4') + publicHeader(true) << QByteArray(1, '\4') + publicHeader(false)
          << QByteArray(1, '\x0C') + publicHeader(true);
    return seeds;
}
