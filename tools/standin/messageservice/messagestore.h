#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>

#include "standin/messagingpayloads.h"

class QTemporaryDir;

namespace nuvaro {
namespace standin {

class StateFile;

// The message service's state and the meaning of its endpoints, apart from HTTP. Thread-safe:
// every request of the server's worker threads and every control call takes the one lock.
// Uploaded block files are kept on disk, one file per id, in the blob folder.
class MessageStore {
public:
    struct MetaItem {
        QByteArray key;
        QByteArray mimeType;
        QByteArray value;
    };
    struct File {
        QByteArray fileId;
        QByteArray url;
        qint64 size = 0;
        QList<MetaItem> metaData;
    };
    struct ChatMessage {
        // Consecutive per chat, from 1.
        qint64 messageId = 0;
        qint64 senderMessageId = 0;
        QByteArray senderId;
        // Milliseconds since 1970-01-01 UTC.
        qint64 created = 0;
        qint64 changed = 0;
        QByteArray message;
        bool encrypted = false;
        bool hasFiles = false;
        QList<File> files;
        QList<QByteArray> mentions;
    };
    // A service message id: ordered by t, then c, and its text form sorts the same way.
    struct ServiceMessageId {
        quint64 t = 0;
        quint64 c = 0;
        bool operator<(const ServiceMessageId& o) const { return t != o.t ? t < o.t : c < o.c; }
    };
    struct ServiceMessage {
        ServiceMessageId id;
        QByteArray senderId;
        qint64 senderMessageId = 0;
        qint64 created = 0;
        QByteArray message;
        QByteArray serviceData;
        bool encrypted = false;
        bool silent = false;
        bool hasFiles = false;
        QList<File> files;
        QList<QByteArray> mentions;
        // A notice for some accounts only (possibly no longer members); empty: every member.
        QList<QByteArray> recipients;
        // The sender's device that made the change it tells of, which alone of his devices
        // does not read it back.
        std::optional<quint64> madeOnDevice;
    };
    struct PreparedFile {
        QByteArray hash;
        QByteArray hashType;
        QByteArray contentType;
        qint64 size = 0;
        bool uploaded = false;
        // The uploaded bytes as read back from disk by preparedFile().
        QByteArray content;
    };

    // An answer: HTTP status and, for 2xx, the JSON body.
    struct Answer {
        int status = 200;
        QByteArray body;
        QByteArray contentType;
    };

    // Hands each piece of a request body to the receiver until it returns false; false when
    // the body did not come whole (the connection is gone).
    using BodyReader = std::function<bool(const std::function<bool(const char*, size_t)>&)>;

    MessageStore();
    ~MessageStore();
    MessageStore(const MessageStore&) = delete;
    MessageStore& operator=(const MessageStore&) = delete;

    // Where block files are kept; until set, a temporary folder removed with the store. Files
    // already uploaded stay where they were.
    bool setBlobDirectory(const QString& directory);
    // The file of an id this store prepared; empty for any other id.
    QString blobPath(const QByteArray& fileId) const;

    QByteArray mintToken(const QByteArray& userId);
    // The user a token was minted for; empty for a token this service never issued.
    QByteArray userForToken(const QByteArray& token) const;
    // Creates the chat or replaces its members.
    void addChat(qint64 chatId, const QList<QByteArray>& members);

    // Endpoints of the service API; user is the token's owner, baseUrl the service's own. The
    // token a message came with tells the front end which device sent it.
    Answer postChatMessage(const QByteArray& user, const QByteArray& body,
                           const QByteArray& senderToken = QByteArray());
    // With currentCertificates the message is refused for them instead of stored.
    Answer postEncryptedChatMessage(const QByteArray& user, const QByteArray& body,
                                    const QList<QByteArray>* currentCertificates = nullptr,
                                    const QByteArray& senderToken = QByteArray());
    Answer postChatServiceMessage(const QByteArray& user, const QByteArray& body,
                                  const QByteArray& senderToken = QByteArray());
    // A service message the service itself writes into the chat in the sender's name (an
    // unencrypted inline message); announced to the other members. False for an unknown chat.
    bool addServiceNotice(qint64 chatId, const QByteArray& senderId, const QByteArray& message);
    // The same for the recipients alone (the sender too when named): only they are told of it
    // and read it back. False for an unknown chat or no recipient. With a senderToken the
    // sender's devices but the one of that token are told as well, and read it back.
    bool addServiceNotice(qint64 chatId, const QByteArray& senderId, const QByteArray& message,
                          const QList<QByteArray>& recipients,
                          const QByteArray& senderToken = QByteArray());
    Answer postPrepareFileUpload(const QByteArray& user, const QByteArray& body,
                                 const QByteArray& baseUrl);
    Answer postAmplitudeStatisticsEvent(const QByteArray& user, const QByteArray& body);
    Answer getEncryptHeader(const QByteArray& user, const QList<QByteArray>& segments);
    Answer getChatMessagesByOffset(const QByteArray& user, const QList<QByteArray>& segments);
    // token: the asking session's, whose device may be one a notice is not for.
    Answer getChatServiceMessages(const QByteArray& user, const QList<QByteArray>& segments,
                                  const QByteArray& token = QByteArray());
    // The block files handed out by prepare: no token, the file id is the capability. A PUT
    // must bring exactly the prepared size and, for "sha256", bytes of the prepared hash; only
    // a whole and matching body replaces what the id held.
    Answer putBlob(const QByteArray& fileId, const BodyReader& read);
    Answer getBlob(const QByteArray& fileId);

    // Reads for tests and for the front-end stand-in.
    QList<ChatMessage> chatMessages(qint64 chatId) const;
    QList<ServiceMessage> serviceMessages(qint64 chatId) const;
    bool encryptedHeader(qint64 chatId, const QByteArray& hash, QByteArray* data) const;
    QList<QByteArray> analyticsEvents() const;
    bool preparedFile(const QByteArray& fileId, PreparedFile* file) const;

    static QByteArray serviceMessageIdText(const ServiceMessageId& id);

    // A message the service has just stored, for the front end to push to the chat's devices.
    // An edit is announced as a service notice that carries the edited record.
    struct AcceptedMessage {
        qint64 chatId = 0;
        QByteArray senderId;
        // The service token of the request that sent it; empty when the caller gave none.
        QByteArray senderToken;
        // The chat's other members, sorted.
        QList<QByteArray> recipients;
        // 0 for a service message.
        qint64 messageId = 0;
        qint64 senderMessageId = 0;
        qint64 created = 0;
        QByteArray message;
        bool encrypted = false;
        // The text form, for a service message only.
        QByteArray serviceMessageId;
        bool hasFiles = false;
        QList<File> files;
        // A notice for its recipients alone: not echoed to the sender's devices.
        bool addressed = false;
        // The notice of an edit: the message whose content it replaced, as it now is.
        qint64 editedMessageId = 0;
        QByteArray editedMessage;
        bool editedEncrypted = false;
    };
    // Called on the request's thread after the lock is released; empty stops it.
    void setAcceptedListener(std::function<void(const AcceptedMessage&)> listener);
    // The chat that holds a user's service messages to his own devices: a client posts those to
    // no chat (id 0). Without it they are refused as for an unknown chat. Called without the
    // store's lock held, so it may add the chat.
    void setOwnDevicesChat(std::function<qint64(const QByteArray& user)> chatOf);
    // The device of a session's service token, when the front end knows it. Called without the
    // store's lock held.
    void setDeviceOfToken(std::function<std::optional<quint64>(const QByteArray& token)> deviceOf);
    // The certificates an encrypted message of user to the chat must be encrypted for, given the
    // hash of those it was encrypted for: nothing while they are those, else the current ones,
    // with which the message is refused as the service refuses a stale list. Called without the
    // store's lock held.
    using StaleCertificates = std::function<std::optional<QList<QByteArray>>(
        qint64 chatId, const QByteArray& user, quint64 certificateListHash)>;
    void setStaleCertificates(StaleCertificates check);
    // Sent times are unique to the millisecond across the store; after this call the next
    // message gets a time of its own and the `count` messages after it repeat that time.
    void repeatSentTime(int count);

    // The state outlives the program: what was saved under the file's name is read back now,
    // and every later change is saved there before it is answered or announced.
    bool attachState(std::shared_ptr<StateFile> file);
    // Saves the state when one is attached; changes made outside the store's own calls (the
    // service's requests) call it themselves.
    void persist();

private:
    // Every state but the chats' messages, which are kept as records as they come or change:
    // writing them all again for each message slowed long runs down.
    QByteArray snapshotLocked() const;
    bool restoreLocked(const QByteArray& bytes);
    qint64 nextSentTimeLocked();
    void announce(std::unique_lock<std::mutex>& lock, const AcceptedMessage& message);
    // Stores a notice in the sender's name for the chat's other members and announces it.
    void addNoticeLocked(std::unique_lock<std::mutex>& lock, qint64 chatId,
                         const QByteArray& senderId, const QByteArray& bytes,
                         const QByteArray& senderToken, const ChatMessage* edited = nullptr);
    void announceEditLocked(std::unique_lock<std::mutex>& lock, qint64 chatId,
                            const ChatMessage& edited, const QByteArray& senderToken);
    QList<QByteArray> recipientsLocked(qint64 chatId, const QByteArray& sender) const;
    // Without the lock held.
    std::optional<quint64> deviceOfToken(const QByteArray& token) const;

    struct Chat {
        QSet<QByteArray> members;
        QList<ChatMessage> messages;
        QMap<ServiceMessageId, ServiceMessage> serviceMessages;
    };

    // Keeps the chat's message as it now is.
    void recordMessageLocked(qint64 chatId, const ChatMessage& message);
    // Puts the recorded message in its place in its chat; false when the record is damaged.
    static bool applyMessageRecord(const QByteArray& record, QHash<qint64, Chat>& chats);

    // 0 when the user may use the chat, else the HTTP status that refuses it.
    int access(const QByteArray& user, qint64 chatId) const;
    QString blobPathLocked(const QByteArray& fileId) const;
    ServiceMessageId nextServiceMessageId();

    mutable std::mutex mutex_;
    QHash<QByteArray, QByteArray> tokens_;
    QHash<qint64, Chat> chats_;
    QHash<QPair<qint64, QByteArray>, QByteArray> headers_;
    QHash<QByteArray, PreparedFile> files_;
    QList<QByteArray> analyticsEvents_;
    quint64 serviceMessageSequence_ = 0;
    std::function<void(const AcceptedMessage&)> acceptedListener_;
    std::function<qint64(const QByteArray&)> ownDevicesChat_;
    std::function<std::optional<quint64>(const QByteArray&)> deviceOfToken_;
    StaleCertificates staleCertificates_;
    qint64 lastSentTime_ = 0;
    int repeatSentTimes_ = 0;
    bool repeatArmed_ = false;
    mutable std::unique_ptr<QTemporaryDir> temporaryBlobs_;
    mutable QString blobDirectory_;
    // Taken before mutex_: snapshots reach the file in the order they were taken.
    std::mutex persistMutex_;
    std::shared_ptr<StateFile> stateFile_;
};

// The stored files as the front end's payloads carry them.
QList<MessageFile> toMessageFiles(const QList<MessageStore::File>& files);

}  // namespace standin
}  // namespace nuvaro
