/*
 * Keeps the message service's state in memory and answers its endpoints with a status and, on
 * success, mostly a JSON body. A method that posts a message parses the request first, then takes
 * mutex_, checks access(), changes the state and ends in announce(), which releases the lock,
 * persists and calls the listener. Callbacks are copied under the lock and called without it.
 * Methods with Locked in their name expect the caller to hold the mutex. File bytes go to disk
 * outside the lock, and files_ holds their records.
 */
#include "standin/messageservice/messagestore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>

#include "standin/groupnotices.h"
#include "standin/messageservice/wirejson.h"

namespace nuvaro {
namespace standin {

namespace {

using rapidjson::Value;

constexpr int kOk = 200;
constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kPayloadTooLarge = 413;
constexpr int kInternalServerError = 500;
// Larger files than this are refused at preparation.
constexpr qint64 kMaxFileSize = Q_INT64_C(1) << 31;
constexpr qint64 kUploadLifetimeMs = 3600 * 1000;
const QByteArray kJsonStream = QByteArrayLiteral("application/json+stream");
const QByteArray kEditNotice = QByteArrayLiteral("com.nuvaro.service.editmessage.v2");

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

MessageStore::Answer refuse(int status) {
    MessageStore::Answer answer;
    answer.status = status;
    return answer;
}

MessageStore::Answer json(const WireWriter& writer) {
    MessageStore::Answer answer;
    answer.status = kOk;
    answer.body = writer.text();
    answer.contentType = kJsonStream;
    return answer;
}

// The zero codes and empty text under "result" are the success form that the JSON answers here
// share; a refusal has a bare HTTP status instead.
void writeSuccess(WireWriter& w) {
    w.error("result", 0, 0, QByteArray());
}

// Gives two characters per byte: 32 bytes make a token of 64 characters, 16 make a file id of 32.
// The bytes come from the system generator, as knowing a token or a file id is what grants access.
QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, '\0');
    for (char& b : raw) {
        b = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return raw.toHex();
}

// A parsed request body: one object with its data version.
struct Body {
    // The Value pointers that the wire helpers return point into this document, so it must live as
    // long as they are used.
    rapidjson::Document document;
    quint32 version = 0;
};

// Tests IsObject() before looking up a member, as a valid JSON text can also be a plain number or
// a list. A missing version and a version of 0 both fail, and the callers answer 400.
bool parseBody(const QByteArray& bytes, Body* body) {
    return wire::parse(bytes, &body->document) && body->document.IsObject() &&
           wire::readUint32(body->document, "__data_version__", &body->version) &&
           body->version >= 1;
}

// Keeps three cases apart: an absent or null list succeeds with hasFiles false, an empty list
// succeeds with hasFiles true, and a malformed one returns false. In the last case files may hold
// the items read so far, so a caller must drop the result.
bool readFiles(const Value& object, const char* key, bool* hasFiles,
               QList<MessageStore::File>* files) {
    files->clear();
    *hasFiles = false;
    const Value* list = wire::member(object, key);
    if (!list || list->IsNull()) {
        return true;
    }
    QList<const Value*> items;
    if (!wire::readListItems(*list, &items)) {
        return false;
    }
    for (const Value* item : items) {
        MessageStore::File file;
        QList<const Value*> meta;
        if (!wire::readBytes(*item, "fileId", &file.fileId) ||
            !wire::readBytes(*item, "url", &file.url) ||
            !wire::readInt64(*item, "size", &file.size) ||
            !wire::readList(*item, "metaData", &meta)) {
            return false;
        }
        for (const Value* m : meta) {
            MessageStore::MetaItem entry;
            if (!wire::readBytes(*m, "key", &entry.key) ||
                !wire::readBytes(*m, "mimeType", &entry.mimeType) ||
                !wire::readBytes(*m, "value", &entry.value)) {
                return false;
            }
            file.metaData.append(entry);
        }
        files->append(file);
    }
    *hasFiles = true;
    return true;
}

// Absent in an older data version: an empty list.
bool readMentions(const Value& object, QList<QByteArray>* mentions) {
    mentions->clear();
    const Value* list = wire::member(object, "mentionList");
    if (!list) {
        return true;
    }
    QList<const Value*> items;
    if (!wire::readListItems(*list, &items)) {
        return false;
    }
    for (const Value* item : items) {
        if (!item->IsString()) {
            return false;
        }
        mentions->append(QByteArray(item->GetString(), static_cast<int>(item->GetStringLength())));
    }
    return true;
}

// The counterpart of readFiles(): no list becomes null and an empty list stays a list, so a client
// gets back the form that was sent.
void writeFiles(WireWriter& w, const char* key, bool hasFiles,
                const QList<MessageStore::File>& files) {
    if (!hasFiles) {
        w.null(key);
        return;
    }
    w.beginList(key, files.size());
    for (int i = 0; i < files.size(); ++i) {
        const MessageStore::File& file = files.at(i);
        // A list on the wire is written with the positions "0", "1" and so on as keys, like an
        // object, and beginList() is closed by endObject().
        w.beginObject(QByteArray::number(i).constData());
        w.uint32("__data_version__", 1);
        w.bytes("fileId", file.fileId);
        w.bytes("url", file.url);
        w.int64("size", file.size);
        w.beginList("metaData", file.metaData.size());
        for (int m = 0; m < file.metaData.size(); ++m) {
            w.beginObject(QByteArray::number(m).constData());
            w.bytes("key", file.metaData.at(m).key);
            w.bytes("mimeType", file.metaData.at(m).mimeType);
            w.bytes("value", file.metaData.at(m).value);
            w.endObject();
        }
        w.endObject();
        w.endObject();
    }
    w.endObject();
}

// Text that is no number or does not fit into 64 bits makes toLongLong() report failure, which the
// callers turn into 400.
bool parseInt64(const QByteArray& text, qint64* value) {
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

// Checks the digits first because QByteArray::fromHex() skips characters it does not know, so
// "0g1f" would otherwise pass as some other value. "0aff" gives the two bytes 0A and FF, "abc" is
// refused for its odd length, and an empty text gives an empty array.
bool parseHex(const QByteArray& text, QByteArray* bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    for (char ch : text) {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            return false;
        }
    }
    *bytes = QByteArray::fromHex(text);
    return true;
}

// For new chat messages; an edit is announced through addNoticeLocked() instead. The fields are
// copied because the listener runs after the lock is released, when the stored message may have
// changed.
MessageStore::AcceptedMessage accepted(qint64 chatId, const MessageStore::ChatMessage& message,
                                       const QList<QByteArray>& recipients,
                                       const QByteArray& senderToken) {
    MessageStore::AcceptedMessage a;
    a.chatId = chatId;
    a.senderId = message.senderId;
    a.senderToken = senderToken;
    a.recipients = recipients;
    a.messageId = message.messageId;
    a.senderMessageId = message.senderMessageId;
    a.created = message.created;
    a.message = message.message;
    a.encrypted = message.encrypted;
    a.hasFiles = message.hasFiles;
    a.files = message.files;
    return a;
}

}  // namespace

MessageStore::MessageStore() = default;

MessageStore::~MessageStore() = default;

bool MessageStore::setBlobDirectory(const QString& directory) {
    if (!QDir().mkpath(directory)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    blobDirectory_ = directory;
    return true;
}

// The caller holds mutex_. An unknown id gives an empty path, and putBlob() relies on that to
// recognise it.
QString MessageStore::blobPathLocked(const QByteArray& fileId) const {
    // Ids are minted here as hexadecimal text, so the name stays inside the folder.
    if (!files_.contains(fileId)) {
        return QString();
    }
    // Made on first use only: a stand-in given its own folder and then killed, as tests stop
    // it, would leave an empty temporary folder behind every time.
    if (blobDirectory_.isEmpty()) {
        // Held as a member because a QTemporaryDir removes its folder, blobs included, when it is
        // destroyed.
        temporaryBlobs_ = std::make_unique<QTemporaryDir>();
        blobDirectory_ = temporaryBlobs_->path();
    }
    return QDir(blobDirectory_).filePath(QString::fromLatin1(fileId));
}

QString MessageStore::blobPath(const QByteArray& fileId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blobPathLocked(fileId);
}

// A user can hold several tokens, as the map is keyed by token and earlier ones stay. persist() is
// called after the lock's scope has ended, as in addChat() and announce().
QByteArray MessageStore::mintToken(const QByteArray& userId) {
    const QByteArray token = randomHex(32);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tokens_.insert(token, userId);
    }
    persist();
    return token;
}

QByteArray MessageStore::userForToken(const QByteArray& token) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tokens_.value(token);
}

void MessageStore::addChat(qint64 chatId, const QList<QByteArray>& members) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Finds the chat or creates it. For an existing one the member set is replaced and the
        // messages stay, so calling again changes who may use the chat without losing its history.
        Chat& chat = chats_[chatId];
        chat.members = QSet<QByteArray>(members.begin(), members.end());
    }
    persist();
}

// Returns 0 when the user may use the chat, or else the HTTP status to refuse with, so a caller
// can test and keep it in one condition. The caller must hold mutex_. An unknown chat gives 404, a
// chat without the user 403.
int MessageStore::access(const QByteArray& user, qint64 chatId) const {
    const auto it = chats_.constFind(chatId);
    if (it == chats_.constEnd()) {
        return kNotFound;
    }
    return it->members.contains(user) ? 0 : kForbidden;
}

MessageStore::ServiceMessageId MessageStore::nextServiceMessageId() {
    // Seconds in the leading text group and a sequence in the last two keep the word order and
    // the text order the same; the version nibble says 1.
    ServiceMessageId id;
    const quint64 seconds = static_cast<quint64>(nowMs() / 1000) & 0xFFFFFFFFu;
    id.t = (Q_UINT64_C(0x1000) << 48) | seconds;
    // The set top bit is the UUID variant. The sequence separates ids made within the same second:
    // t is then equal and the later id has the greater c.
    id.c = Q_UINT64_C(0x8000000000000000) | ++serviceMessageSequence_;
    return id;
}

// announce() copies the listener and calls it on the thread that made the change, without mutex_
// held, so it may call back into the store. A new listener replaces the old one.
void MessageStore::setAcceptedListener(std::function<void(const AcceptedMessage&)> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    acceptedListener_ = std::move(listener);
}

void MessageStore::setOwnDevicesChat(std::function<qint64(const QByteArray&)> chatOf) {
    std::lock_guard<std::mutex> lock(mutex_);
    ownDevicesChat_ = std::move(chatOf);
}

void MessageStore::setDeviceOfToken(
    std::function<std::optional<quint64>(const QByteArray&)> deviceOf) {
    std::lock_guard<std::mutex> lock(mutex_);
    deviceOfToken_ = std::move(deviceOf);
}

// Takes mutex_ itself, so it must be called before the caller locks, as addServiceNotice() and
// getChatServiceMessages() do; a std::mutex must not be locked twice by one thread. An empty token
// or a missing callback gives no device.
std::optional<quint64> MessageStore::deviceOfToken(const QByteArray& token) const {
    if (token.isEmpty()) {
        return std::nullopt;
    }
    std::function<std::optional<quint64>(const QByteArray&)> deviceOf;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deviceOf = deviceOfToken_;
    }
    return deviceOf ? deviceOf(token) : std::nullopt;
}

void MessageStore::setStaleCertificates(StaleCertificates check) {
    std::lock_guard<std::mutex> lock(mutex_);
    staleCertificates_ = std::move(check);
}

// Lets the next count sent times after a fresh one repeat it. Disarming makes the next call take
// that fresh time first, so the time of an earlier message is not the one repeated. A negative
// count acts as 0.
void MessageStore::repeatSentTime(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    repeatSentTimes_ = std::max(0, count);
    repeatArmed_ = false;
}

// Without repeats the times strictly increase, even when two messages fall into one millisecond or
// the clock steps back. After repeatSentTime(2), a first call that yields 1000 arms the repeat,
// the next two return 1000 as well, and the fourth returns at least 1001.
qint64 MessageStore::nextSentTimeLocked() {
    if (repeatSentTimes_ > 0 && repeatArmed_) {
        --repeatSentTimes_;
        return lastSentTime_;
    }
    lastSentTime_ = std::max(nowMs(), lastSentTime_ + 1);
    repeatArmed_ = repeatSentTimes_ > 0;
    return lastSentTime_;
}

// Sorted because the iteration order of a QSet is not fixed; the same members thus come in the
// same order. An unknown chat gives an empty list.
QList<QByteArray> MessageStore::recipientsLocked(qint64 chatId, const QByteArray& sender) const {
    QList<QByteArray> recipients;
    const auto it = chats_.constFind(chatId);
    if (it == chats_.constEnd()) {
        return recipients;
    }
    for (const QByteArray& member : it->members) {
        if (member != sender) {
            recipients.append(member);
        }
    }
    std::sort(recipients.begin(), recipients.end());
    return recipients;
}

// Must come last in a change: it takes the held lock and releases it, after which references into
// chats_ must not be used. The listener is copied while the lock is still held, as
// setAcceptedListener() may replace it at any moment.
void MessageStore::announce(std::unique_lock<std::mutex>& lock, const AcceptedMessage& message) {
    const auto listener = acceptedListener_;
    lock.unlock();
    // Kept before anyone hears of it: a restart never loses what a device was told of.
    persist();
    if (listener) {
        listener(message);
    }
}

// Writes the 8-4-4-4-12 form, taking the low half of t first. With the seconds 0x65000000 and
// sequence 1 from nextServiceMessageId() the text is "65000000-0000-1000-8000-000000000001", so
// sorting such texts sorts by time and then by sequence.
QByteArray MessageStore::serviceMessageIdText(const ServiceMessageId& id) {
    unsigned char b[16];
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<unsigned char>(id.t >> (24 - 8 * i));
    }
    b[4] = static_cast<unsigned char>(id.t >> 40);
    b[5] = static_cast<unsigned char>(id.t >> 32);
    b[6] = static_cast<unsigned char>(id.t >> 56);
    b[7] = static_cast<unsigned char>(id.t >> 48);
    for (int i = 0; i < 8; ++i) {
        b[8 + i] = static_cast<unsigned char>(id.c >> (56 - 8 * i));
    }
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(b), 16).toHex();
    return hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-' +
           hex.mid(20, 12);
}

// Adds a plain message, or replaces one when editMessageId is given. The whole body is checked
// before the lock is taken, so a malformed request gets 400 even for a chat the user may not use.
// The refusals all come before the first change to the chat.
MessageStore::Answer MessageStore::postChatMessage(const QByteArray& user, const QByteArray& bytes,
                                                   const QByteArray& senderToken) {
    Body body;
    qint64 chatId = 0;
    ChatMessage message;
    bool hasEdit = false;
    qint64 editId = 0;
    if (!parseBody(bytes, &body) || !wire::readInt64(body.document, "chatId", &chatId) ||
        !wire::readInt64(body.document, "senderMessageId", &message.senderMessageId) ||
        !wire::readBytes(body.document, "data", &message.message) ||
        !readFiles(body.document, "fileList", &message.hasFiles, &message.files) ||
        !wire::readOptionalInt64(body.document, "editMessageId", &hasEdit, &editId) ||
        !readMentions(body.document, &message.mentions)) {
        return refuse(kBadRequest);
    }

    std::unique_lock<std::mutex> lock(mutex_);
    if (const int refused = access(user, chatId)) {
        return refuse(refused);
    }
    QList<ChatMessage>& messages = chats_[chatId].messages;
    // An edit is stamped with the plain clock and leaves the sent time sequence to its notice,
    // which draws the next value in addNoticeLocked().
    const qint64 now = hasEdit ? nowMs() : nextSentTimeLocked();
    qint64 messageId = 0;
    if (hasEdit) {
        // An edit replaces the content of the sender's own message.
        if (editId < 1 || editId > messages.size()) {
            return refuse(kNotFound);
        }
        // A new message gets the id size() + 1, so ids start at 1 and id 5 lies at index 4.
        ChatMessage& target = messages[static_cast<int>(editId - 1)];
        if (target.senderId != user) {
            return refuse(kForbidden);
        }
        // The id, senderMessageId and created time of the original stay; the content and the
        // changed time are replaced. The encrypted flag follows the endpoint used for the edit.
        target.message = message.message;
        target.encrypted = false;
        target.hasFiles = message.hasFiles;
        target.files = message.files;
        target.mentions = message.mentions;
        target.changed = now;
        messageId = editId;
    } else {
        message.messageId = messages.size() + 1;
        message.senderId = user;
        message.created = now;
        message.changed = now;
        message.encrypted = false;
        messages.append(message);
        messageId = message.messageId;
    }
    // Comes before either announcement, since both release the lock under which messages may be
    // read.
    recordMessageLocked(chatId, messages.at(static_cast<int>(messageId - 1)));
    if (hasEdit) {
        announceEditLocked(lock, chatId, messages.at(static_cast<int>(editId - 1)), senderToken);
    } else {
        announce(lock, accepted(chatId, message, recipientsLocked(chatId, user), senderToken));
    }

    WireWriter w;
    w.beginObject();
    w.uint32("__data_version__", 2);
    writeSuccess(w);
    w.int64("senderMessageId", message.senderMessageId);
    w.int64("messageId", messageId);
    w.int64("created", now);
    w.endObject();
    return json(w);
}

// Works like postChatMessage(), with two additions: the message can be refused with the
// recipients' current certificates, and an encryption header can come with it to be kept for
// getEncryptHeader(). Parsing, the certificate callback, access and storing follow in that order.
MessageStore::Answer MessageStore::postEncryptedChatMessage(
    const QByteArray& user, const QByteArray& bytes, const QList<QByteArray>* currentCertificates,
    const QByteArray& senderToken) {
    Body body;
    qint64 chatId = 0;
    qint64 certificateListHash = 0;
    ChatMessage message;
    bool hasEdit = false;
    qint64 editId = 0;
    if (!parseBody(bytes, &body) || !wire::readInt64(body.document, "chatId", &chatId) ||
        !wire::readInt64(body.document, "senderMessageId", &message.senderMessageId) ||
        !wire::readBytes(body.document, "encryptedData", &message.message) ||
        !wire::readInt64(body.document, "certificateListHash", &certificateListHash) ||
        !readFiles(body.document, "fileList", &message.hasFiles, &message.files) ||
        !wire::readOptionalInt64(body.document, "editMessageId", &hasEdit, &editId) ||
        !readMentions(body.document, &message.mentions)) {
        return refuse(kBadRequest);
    }
    bool hasHeader = false;
    QByteArray headerHash;
    bool hasHeaderData = false;
    QByteArray headerData;
    if (const Value* header = wire::member(body.document, "encryptHeader")) {
        if (!header->IsNull()) {
            if (!wire::readBytes(*header, "hash", &headerHash) ||
                !wire::readOptionalBytes(*header, "data", &hasHeaderData, &headerData)) {
                return refuse(kBadRequest);
            }
            hasHeader = true;
        }
    }

    // Declared out here because currentCertificates may point into it until the answer is written.
    // A list passed by the caller takes precedence, and the registered check is then not asked.
    std::optional<QList<QByteArray>> stale;
    if (!currentCertificates) {
        StaleCertificates check;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            check = staleCertificates_;
        }
        if (check) {
            // Runs without mutex_, so the callback may use the store. The hash is read as signed
            // and passed on as the same 64 bits unsigned: -1 becomes 18446744073709551615.
            stale = check(chatId, user, quint64(certificateListHash));
        }
        if (stale) {
            currentCertificates = &*stale;
        }
    }

    std::unique_lock<std::mutex> lock(mutex_);
    if (const int refused = access(user, chatId)) {
        return refuse(refused);
    }
    // Decided by the pointer, so an empty list refuses the message too. It follows the access
    // check, so someone outside the chat gets a refusal instead of the certificates.
    if (currentCertificates) {
        WireWriter w;
        w.beginObject();
        w.uint32("__data_version__", 1);
        writeSuccess(w);
        w.int64("senderMessageId", message.senderMessageId);
        w.null("messageId");
        w.beginList("certificates", currentCertificates->size());
        for (int i = 0; i < currentCertificates->size(); ++i) {
            w.bytes(QByteArray::number(i).constData(), currentCertificates->at(i));
        }
        w.endObject();
        w.null("created");
        w.endObject();
        return json(w);
    }
    QList<ChatMessage>& messages = chats_[chatId].messages;
    const qint64 now = hasEdit ? nowMs() : nextSentTimeLocked();
    qint64 messageId = 0;
    if (hasEdit) {
        if (editId < 1 || editId > messages.size()) {
            return refuse(kNotFound);
        }
        ChatMessage& target = messages[static_cast<int>(editId - 1)];
        if (target.senderId != user) {
            return refuse(kForbidden);
        }
        target.message = message.message;
        target.encrypted = true;
        target.hasFiles = message.hasFiles;
        target.files = message.files;
        target.mentions = message.mentions;
        target.changed = now;
        messageId = editId;
    } else {
        message.messageId = messages.size() + 1;
        message.senderId = user;
        message.created = now;
        message.changed = now;
        message.encrypted = true;
        messages.append(message);
        messageId = message.messageId;
    }
    recordMessageLocked(chatId, messages.at(static_cast<int>(messageId - 1)));
    // Reached after the checks on an edit, so a refused one leaves no header behind. A header
    // without data is kept as a null array, which getEncryptHeader() answers with null, as opposed
    // to 404 for a hash it does not know.
    if (hasHeader) {
        headers_.insert(qMakePair(chatId, headerHash), hasHeaderData ? headerData : QByteArray());
    }
    if (hasEdit) {
        announceEditLocked(lock, chatId, messages.at(static_cast<int>(editId - 1)), senderToken);
    } else {
        announce(lock, accepted(chatId, message, recipientsLocked(chatId, user), senderToken));
    }

    WireWriter w;
    w.beginObject();
    w.uint32("__data_version__", 1);
    writeSuccess(w);
    w.int64("senderMessageId", message.senderMessageId);
    w.int64("messageId", messageId);
    w.null("certificates");
    w.int64("created", now);
    w.endObject();
    return json(w);
}

// Stores a service message, which has a UUID instead of a number and lives in a map ordered by
// that id. Chat 0 is first replaced by the sender's own chat, and access() then checks the result
// like a chat named in the request.
MessageStore::Answer MessageStore::postChatServiceMessage(const QByteArray& user,
                                                          const QByteArray& bytes,
                                                          const QByteArray& senderToken) {
    Body body;
    qint64 chatId = 0;
    ServiceMessage message;
    if (!parseBody(bytes, &body) || !wire::readInt64(body.document, "chatId", &chatId) ||
        !wire::readInt64(body.document, "senderMessageId", &message.senderMessageId) ||
        !wire::readBool(body.document, "encrypted", &message.encrypted) ||
        !wire::readBytes(body.document, "message", &message.message) ||
        !wire::readBytes(body.document, "serviceData", &message.serviceData) ||
        !wire::readBool(body.document, "silent", &message.silent) ||
        !readFiles(body.document, "fileList", &message.hasFiles, &message.files) ||
        !readMentions(body.document, &message.mentions)) {
        return refuse(kBadRequest);
    }
    // No chat: the message is for the sender's other devices, which alone share his own chat.
    if (chatId == 0) {
        std::function<qint64(const QByteArray&)> chatOf;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            chatOf = ownDevicesChat_;
        }
        if (!chatOf) {
            return refuse(kNotFound);
        }
        // Called without the lock, so the callback may use the store, for example to create the
        // chat through addChat().
        chatId = chatOf(user);
    }

    std::unique_lock<std::mutex> lock(mutex_);
    if (const int refused = access(user, chatId)) {
        return refuse(refused);
    }
    message.id = nextServiceMessageId();
    message.senderId = user;
    message.created = nextSentTimeLocked();
    chats_[chatId].serviceMessages.insert(message.id, message);
    {
        AcceptedMessage a;
        a.chatId = chatId;
        a.senderId = user;
        a.senderToken = senderToken;
        a.recipients = recipientsLocked(chatId, user);
        a.senderMessageId = message.senderMessageId;
        a.created = message.created;
        a.message = message.message;
        a.encrypted = message.encrypted;
        a.serviceMessageId = serviceMessageIdText(message.id);
        a.hasFiles = message.hasFiles;
        a.files = message.files;
        announce(lock, a);
    }

    WireWriter w;
    w.beginObject();
    w.uint32("__data_version__", 1);
    writeSuccess(w);
    w.int64("senderMessageId", message.senderMessageId);
    w.null("messageId");
    w.uuid("serviceMessageId", message.id.t, message.id.c);
    w.uint32("haveMore", 0);
    w.endObject();
    return json(w);
}

// Adds a notice for every member but senderId, who need not be a member himself. No token is
// passed on, so the announcement does not say which device caused it.
bool MessageStore::addServiceNotice(qint64 chatId, const QByteArray& senderId,
                                    const QByteArray& bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!chats_.contains(chatId)) {
        return false;
    }
    addNoticeLocked(lock, chatId, senderId, bytes, QByteArray());
    return true;
}

// Expects the lock held and leaves it released, because it ends in announce(). The stored message
// names no recipients, which getChatServiceMessages() reads as addressed to every member.
void MessageStore::addNoticeLocked(std::unique_lock<std::mutex>& lock, qint64 chatId,
                                   const QByteArray& senderId, const QByteArray& bytes,
                                   const QByteArray& senderToken, const ChatMessage* edited) {
    ServiceMessage message;
    message.id = nextServiceMessageId();
    message.senderId = senderId;
    message.created = nextSentTimeLocked();
    message.message = bytes;
    chats_[chatId].serviceMessages.insert(message.id, message);
    AcceptedMessage a;
    a.chatId = chatId;
    a.senderId = senderId;
    a.senderToken = senderToken;
    a.recipients = recipientsLocked(chatId, senderId);
    a.created = message.created;
    a.message = message.message;
    a.serviceMessageId = serviceMessageIdText(message.id);
    // edited points into chats_ when it comes from an edit, so its values are copied here, before
    // announce() gives up the lock.
    if (edited) {
        a.editedMessageId = edited->messageId;
        a.editedMessage = edited->message;
        a.editedEncrypted = edited->encrypted;
    }
    announce(lock, a);
}

// The members learn of an edit from a notice that carries the whole edited record; the
// editing device has it already.
void MessageStore::announceEditLocked(std::unique_lock<std::mutex>& lock, qint64 chatId,
                                      const ChatMessage& edited, const QByteArray& senderToken) {
    ChatMessageRecord record;
    record.messageId = edited.messageId;
    record.senderMessageId = edited.senderMessageId;
    record.senderId = edited.senderId;
    record.created = edited.created;
    record.message = edited.message;
    record.encrypted = edited.encrypted;
    if (edited.hasFiles) {
        record.files = toMessageFiles(edited.files);
    }
    record.changed = edited.changed;
    // The sender of the message is also its editor, since both post methods refuse an edit by
    // anyone else.
    addNoticeLocked(lock, chatId, edited.senderId,
                    inlineServiceMessage(kEditNotice, edited.senderId,
                                         writeChatMessageRecord(record), chatId),
                    senderToken, &edited);
}

bool MessageStore::addServiceNotice(qint64 chatId, const QByteArray& senderId,
                                    const QByteArray& bytes, const QList<QByteArray>& recipients,
                                    const QByteArray& senderToken) {
    const std::optional<quint64> madeOn = deviceOfToken(senderToken);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!chats_.contains(chatId)) {
        return false;
    }
    // Named outright: the sender too, when the notice is for his own devices.
    QList<QByteArray> to = recipients;
    // std::unique() removes equal neighbours only, hence the sort: b, a, b becomes a, b.
    std::sort(to.begin(), to.end());
    to.erase(std::unique(to.begin(), to.end()), to.end());
    // Refused because a stored message without recipients counts as addressed to every member.
    if (to.isEmpty()) {
        return false;
    }
    ServiceMessage message;
    message.id = nextServiceMessageId();
    message.senderId = senderId;
    message.created = nextSentTimeLocked();
    message.message = bytes;
    message.recipients = to;
    // Told to the sender's other devices, it is theirs to read back too, when they were away.
    if (madeOn) {
        // The sender is added to the stored list, while the announced list stays as asked. On
        // reading, getChatServiceMessages() uses madeOnDevice to skip the device that made the
        // change, so his other devices still get it. Without a known device nothing is added.
        message.madeOnDevice = madeOn;
        if (!message.recipients.contains(senderId)) {
            message.recipients.append(senderId);
            std::sort(message.recipients.begin(), message.recipients.end());
        }
    }
    chats_[chatId].serviceMessages.insert(message.id, message);
    AcceptedMessage a;
    a.chatId = chatId;
    a.senderId = senderId;
    a.senderToken = senderToken;
    a.recipients = to;
    a.created = message.created;
    a.message = message.message;
    a.serviceMessageId = serviceMessageIdText(message.id);
    a.addressed = true;
    announce(lock, a);
    return true;
}

// Registers the file's hash, type and size under a new id; putBlob() later compares the bytes with
// them. A size of 0 is accepted, a negative one gives 400.
MessageStore::Answer MessageStore::postPrepareFileUpload(const QByteArray&, const QByteArray& bytes,
                                                         const QByteArray& baseUrl) {
    Body body;
    PreparedFile file;
    if (!parseBody(bytes, &body) || !wire::readBytes(body.document, "hash", &file.hash) ||
        !wire::readBytes(body.document, "hashType", &file.hashType) ||
        !wire::readBytes(body.document, "contentType", &file.contentType) ||
        !wire::readInt64(body.document, "size", &file.size) || file.size < 0) {
        return refuse(kBadRequest);
    }
    if (file.size > kMaxFileSize) {
        return refuse(kPayloadTooLarge);
    }
    const QByteArray fileId = randomHex(16);
    // Upload and download share one address; route() tells them apart by PUT and GET.
    const QByteArray url = baseUrl + "/blob/" + fileId;
    const qint64 expires = nowMs() + kUploadLifetimeMs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        files_.insert(fileId, file);
    }

    WireWriter w;
    w.beginObject();
    w.uint32("__data_version__", 1);
    writeSuccess(w);
    w.bytes("fileId", fileId);
    w.bytes("uploadUrl", url);
    w.bytes("downloadUrl", url);
    w.beginList("httpHeaders", 1);
    w.beginObject("0");
    w.bytes("name", "Content-Type");
    w.bytes("value", "application/octet-stream");
    w.endObject();
    w.endObject();
    w.int64("startFrom", 0);
    // As large as the file, so one chunk covers it. The cast keeps the value because a negative
    // size was refused above.
    w.uint64("chunkSize", static_cast<quint64>(file.size));
    w.int64("uploadExpire", expires);
    w.endObject();
    return json(w);
}

MessageStore::Answer MessageStore::postAmplitudeStatisticsEvent(const QByteArray&,
                                                                const QByteArray& bytes) {
    Body body;
    QByteArray event;
    if (!parseBody(bytes, &body) || !wire::readBytes(body.document, "jsonString", &event)) {
        return refuse(kBadRequest);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        analyticsEvents_.append(event);
    }
    WireWriter w;
    w.beginObject();
    w.uint32("__data_version__", 1);
    writeSuccess(w);
    w.endObject();
    return json(w);
}

// The segments are the chat id and the header's hash in hexadecimal. The hash is decoded because
// headers_ is keyed by the raw bytes that came with the message.
MessageStore::Answer MessageStore::getEncryptHeader(const QByteArray& user,
                                                    const QList<QByteArray>& segments) {
    qint64 chatId = 0;
    QByteArray hash;
    if (segments.size() != 2 || !parseInt64(segments.at(0), &chatId) ||
        !parseHex(segments.at(1), &hash)) {
        return refuse(kBadRequest);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int refused = access(user, chatId)) {
        return refuse(refused);
    }
    const auto it = headers_.constFind(qMakePair(chatId, hash));
    if (it == headers_.constEnd()) {
        return refuse(kNotFound);
    }
    WireWriter w;
    w.beginObject();
    w.uint32("__data_version__", 1);
    writeSuccess(w);
    if (it->isNull()) {
        w.null("encryptHeader");
    } else {
        w.bytes("encryptHeader", *it);
    }
    w.endObject();
    return json(w);
}

// The segments are, in order, chat id, fromMessageId, count, offset and horizon. The messages are
// filtered by the horizon, the window is placed and cut to what exists, and the rest is written
// oldest first.
MessageStore::Answer MessageStore::getChatMessagesByOffset(const QByteArray& user,
                                                           const QList<QByteArray>& segments) {
    qint64 chatId = 0;
    qint64 fromMessageId = 0;
    qint64 horizon = 0;
    bool countOk = false;
    bool offsetOk = false;
    if (segments.size() != 5 || !parseInt64(segments.at(0), &chatId) ||
        !parseInt64(segments.at(1), &fromMessageId) || !parseInt64(segments.at(4), &horizon)) {
        return refuse(kBadRequest);
    }
    const quint32 count = segments.at(2).toUInt(&countOk);
    const qint32 offset = segments.at(3).toInt(&offsetOk);
    if (!countOk || !offsetOk) {
        return refuse(kBadRequest);
    }

    std::lock_guard<std::mutex> lock(mutex_);
    if (const int refused = access(user, chatId)) {
        return refuse(refused);
    }
    // Messages before the horizon are not the user's to see. The window starts offset
    // messages from the first message at or after fromMessageId (past the newest when there is
    // none); negative offsets go back in time.
    QList<ChatMessage> visible;
    for (const ChatMessage& m : chats_.value(chatId).messages) {
        if (m.messageId >= horizon) {
            visible.append(m);
        }
    }
    // With ids 1 to 10 and horizon 3, ids 3 to 10 are visible and total is 8. A fromMessageId of 8
    // gives anchor 5; offset -2 and count 4 give start 3 and end 7, hence ids 6 to 9.
    const qint64 total = visible.size();
    qint64 anchor = 0;
    while (anchor < total && visible.at(static_cast<int>(anchor)).messageId < fromMessageId) {
        ++anchor;
    }
    // The window is cut at the edges, not moved. With anchor 5, offset -6 and count 4 it runs from
    // -1 to 3 and is cut to 0 to 3, three messages. The lower bound start keeps end from falling
    // below it, and the 64-bit sums leave room for a large count.
    const qint64 start = std::clamp<qint64>(anchor + offset, 0, total);
    const qint64 end =
        std::clamp<qint64>(anchor + offset + static_cast<qint64>(count), start, total);

    WireWriter w;
    w.beginObject();
    w.uint32("__data_version__", 1);
    writeSuccess(w);
    w.beginList("serializedMessages", static_cast<int>(end - start));
    for (qint64 i = start; i < end; ++i) {
        const ChatMessage& m = visible.at(static_cast<int>(i));
        w.beginObject(QByteArray::number(i - start).constData());
        w.uint32("__data_version__", 2);
        w.int64("messageId", m.messageId);
        w.int64("senderMessageId", m.senderMessageId);
        w.bytes("senderId", m.senderId);
        w.int64("created", m.created);
        w.bytes("message", m.message);
        w.boolean("encrypted", m.encrypted);
        writeFiles(w, "fileList", m.hasFiles, m.files);
        w.int64("changed", m.changed);
        w.endObject();
    }
    w.endObject();
    // Older messages remain before the window.
    w.uint32("haveMore", start > 0 ? 1 : 0);
    w.endObject();
    return json(w);
}

// Answers for several chats at once: the first segment is a JSON list of chats with the id to read
// on from, the second the limit per chat. A malformed item fails the whole request with 400, while
// a chat that is unknown is left out.
MessageStore::Answer MessageStore::getChatServiceMessages(const QByteArray& user,
                                                          const QList<QByteArray>& segments,
                                                          const QByteArray& token) {
    bool countOk = false;
    if (segments.size() != 2) {
        return refuse(kBadRequest);
    }
    // 0: no limit per chat.
    const quint32 count = segments.at(1).toUInt(&countOk);
    rapidjson::Document query;
    QList<const Value*> items;
    if (!countOk || !wire::parse(segments.at(0), &query) || !wire::readListItems(query, &items)) {
        return refuse(kBadRequest);
    }
    struct Item {
        qint64 chatId = 0;
        ServiceMessageId from;
    };
    QList<Item> parsed;
    for (const Value* v : items) {
        Item item;
        quint32 version = 0;
        if (!wire::readUint32(*v, "__data_version__", &version) ||
            !wire::readInt64(*v, "chatId", &item.chatId) ||
            !wire::readUuid(*v, "fromMessageId", &item.from.t, &item.from.c)) {
            return refuse(kBadRequest);
        }
        parsed.append(item);
    }

    const std::optional<quint64> device = deviceOfToken(token);
    std::lock_guard<std::mutex> lock(mutex_);
    // A chat the user may not read is left out of the answer rather than failing the batch. One
    // he is no member of any more still gives him the notices addressed to him by name (his
    // exclusion, the chat deleted for all): his devices that were away learn of it from them.
    QList<Item> allowed;
    QSet<qint64> former;
    for (const Item& item : parsed) {
        // Three outcomes: 0 reads normally, 403 is kept but noted in former, which limits the chat
        // to notices that name the user, and 404 drops the item.
        const int access = this->access(user, item.chatId);
        if (access == kForbidden) {
            former.insert(item.chatId);
        }
        if (access == 0 || access == kForbidden) {
            allowed.append(item);
        }
    }
    QList<QPair<qint64, QList<ServiceMessage>>> answered;
    for (const Item& item : qAsConst(allowed)) {
        const QMap<ServiceMessageId, ServiceMessage>& all = chats_[item.chatId].serviceMessages;
        QList<ServiceMessage> after;
        // upperBound() starts after the given id, so a client that passes the last id it has does
        // not get it again. The map's order puts the lowest id first.
        for (auto it = all.upperBound(item.from); it != all.constEnd(); ++it) {
            // Counts the messages taken, not those passed over, so notices hidden from this user
            // do not use up the limit.
            if (count > 0 && static_cast<quint32>(after.size()) >= count) {
                break;
            }
            // A notice addressed to others is not this user's to read, nor one to every member
            // once he is none.
            if (!it->recipients.isEmpty() ? !it->recipients.contains(user)
                                          : former.contains(item.chatId)) {
                continue;
            }
            // Nor a change to the device that made it.
            if (it->madeOnDevice && device == it->madeOnDevice && it->senderId == user) {
                continue;
            }
            after.append(*it);
        }
        // A chat he is no member of stays out unless something in it is addressed to him.
        if (!after.isEmpty() || !former.contains(item.chatId)) {
            answered.append({item.chatId, after});
        }
    }
    WireWriter w;
    w.beginObject();
    w.uint32("__data_version__", 1);
    writeSuccess(w);
    w.beginList("messagesByChat", answered.size());
    for (int i = 0; i < answered.size(); ++i) {
        const qint64 chatId = answered.at(i).first;
        const QList<ServiceMessage>& after = answered.at(i).second;
        w.beginObject(QByteArray::number(i).constData());
        w.uint32("__data_version__", 1);
        w.int64("chatId", chatId);
        w.beginList("messages", after.size());
        for (int m = 0; m < after.size(); ++m) {
            const ServiceMessage& s = after.at(m);
            w.beginObject(QByteArray::number(m).constData());
            w.uint32("__data_version__", 1);
            w.uuid("messageId", s.id.t, s.id.c);
            w.int64("textMessageId", 0);
            w.bytes("senderId", s.senderId);
            w.int64("senderMessageId", s.senderMessageId);
            w.int64("created", s.created);
            w.bytes("message", s.message);
            w.boolean("encrypted", s.encrypted);
            writeFiles(w, "fileList", s.hasFiles, s.files);
            w.endObject();
        }
        w.endObject();
        w.endObject();
    }
    w.endObject();
    w.endObject();
    return json(w);
}

// Copies the record and path under the lock, then receives the body without it, so a slow upload
// does not block the store. The verdict follows the reading: 404 for an unknown id, 400 or 413 for
// a body that does not match, 500 for disk trouble.
MessageStore::Answer MessageStore::putBlob(const QByteArray& fileId, const BodyReader& read) {
    PreparedFile prepared;
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = files_.constFind(fileId);
        if (it != files_.constEnd()) {
            prepared = *it;
            path = blobPathLocked(fileId);
        }
    }
    // Written beside the file and renamed over it only when whole.
    QSaveFile file(path);
    const bool known = !path.isEmpty();
    bool writeFailed = known && !file.open(QIODevice::WriteOnly);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    // The body is read to its end in every case, so the connection can carry the answer.
    const bool whole = read([&](const char* data, size_t length) {
        received += static_cast<qint64>(length);
        // Writing stops at the piece that exceeds the prepared size, but counting goes on. For a
        // prepared size of 100, pieces of 60 and 60 bring received to 120 and lead to 413, while a
        // single 60 leads to 400.
        if (known && !writeFailed && received <= prepared.size) {
            hash.addData(data, static_cast<int>(length));
            writeFailed =
                file.write(data, static_cast<qint64>(length)) != static_cast<qint64>(length);
        }
        return true;
    });
    if (!known) {
        return refuse(kNotFound);
    }
    // whole is false when the reader broke off, as closeAfterRequestBytes makes it do. The hash is
    // compared as raw bytes and for hashType "sha256"; with another type the size alone decides.
    if (!whole || received != prepared.size ||
        (prepared.hashType == "sha256" && hash.result() != prepared.hash)) {
        // Nothing is renamed, so a file from an earlier successful upload stays as it was.
        file.cancelWriting();
        return refuse(received > prepared.size ? kPayloadTooLarge : kBadRequest);
    }
    if (writeFailed || !file.commit()) {
        return refuse(kInternalServerError);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Looked up again because the lock was released during the upload and the earlier iterator may
    // no longer be valid. The flag is set after commit(), so a first upload is not offered by
    // getBlob() before it is in place.
    const auto it = files_.find(fileId);
    if (it != files_.end()) {
        it->uploaded = true;
    }
    return refuse(kOk);
}

// A prepared file that has not been uploaded gets 404 like an unknown one. The lock covers the
// lookup and the read runs without it; putBlob() renames finished files into place, so a read does
// not meet a half written one.
MessageStore::Answer MessageStore::getBlob(const QByteArray& fileId) {
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = files_.constFind(fileId);
        if (it == files_.constEnd() || !it->uploaded) {
            return refuse(kNotFound);
        }
        path = blobPathLocked(fileId);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return refuse(kInternalServerError);
    }
    Answer answer;
    answer.body = file.readAll();
    answer.contentType = QByteArrayLiteral("application/octet-stream");
    return answer;
}

QList<MessageStore::ChatMessage> MessageStore::chatMessages(qint64 chatId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chats_.value(chatId).messages;
}

QList<MessageStore::ServiceMessage> MessageStore::serviceMessages(qint64 chatId) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chats_.value(chatId).serviceMessages.values();
}

// False means that the hash is unknown for this chat, and the output is then left alone. True with
// a null array means that the header was sent without data.
bool MessageStore::encryptedHeader(qint64 chatId, const QByteArray& hash, QByteArray* data) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = headers_.constFind(qMakePair(chatId, hash));
    if (it == headers_.constEnd()) {
        return false;
    }
    *data = *it;
    return true;
}

QList<QByteArray> MessageStore::analyticsEvents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return analyticsEvents_;
}

// The record is copied under the lock and the bytes are read from disk after it. content stays
// empty before the upload, and also when the stored file cannot be opened; the result is true in
// both cases.
bool MessageStore::preparedFile(const QByteArray& fileId, PreparedFile* file) const {
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = files_.constFind(fileId);
        if (it == files_.constEnd()) {
            return false;
        }
        *file = *it;
        path = blobPathLocked(fileId);
    }
    file->content.clear();
    QFile stored(path);
    if (file->uploaded && stored.open(QIODevice::ReadOnly)) {
        file->content = stored.readAll();
    }
    return true;
}

// Converts the stored form field by field, keeping the order of files and metadata, for the record
// that an edit notice carries.
QList<MessageFile> toMessageFiles(const QList<MessageStore::File>& files) {
    QList<MessageFile> out;
    for (const MessageStore::File& stored : files) {
        MessageFile file;
        file.fileId = stored.fileId;
        file.url = stored.url;
        file.size = stored.size;
        for (const MessageStore::MetaItem& item : stored.metaData)
            file.metaData.append(MessageFileMeta{item.key, item.mimeType, item.value});
        out.append(file);
    }
    return out;
}

}  // namespace standin
}  // namespace nuvaro
