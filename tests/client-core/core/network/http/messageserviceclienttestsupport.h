/*
 * Runs a message service client on a pool thread and gathers what it produces where a test can
 * look at it. ClientFixture owns the pool, the client and the recorders; work goes in through call
 * or sync. Results come back as queued signals, which the recorders append to plain lists once the
 * test's event loop runs. Upload reports take another path: they are stored directly on the
 * calling thread, behind a mutex. The free functions at the end help to check JSON bodies.
 */
#pragma once

// The message service client on its own thread against the in-process message service
// stand-in, with a recording errors reports API.

#include <rapidjson/document.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/api/types/errorsreportsapiinterface.h"
#include "core/network/http/messageserviceclient.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"
#include "standin/messageservice/messageservice.h"

namespace messageservicetest {

using CoreApi::MessageServiceRequestResult;
using CoreApi::ApiV2::FileInfo;
using CoreApi::ApiV2::MessageServiceClient;
using nuvaro::standin::MessageService;

// How a report names a reply body it could not read: size and SHA-256, never the bytes.
inline QString bodyDigest(const QByteArray& body) {
    // The digest is 64 lower-case hex digits, so a 5-byte body gives "size: 5 sha256: " followed
    // by those digits.
    return QStringLiteral("size: %1 sha256: %2")
        .arg(body.size())
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
}

// Upload reports as the client makes them, on its thread.
class RecordingErrorsReports : public ErrorsReportsApiInterface {
public:
    // One call of reportUploadError, the only override that stores anything.
    struct Report {
        QString text;
        QByteArray senderHash;
        qulonglong senderMessageId = 0;
        QByteArray receiverHash;
        qlonglong chatId = 0;
    };

    RecordingErrorsReports() : ErrorsReportsApiInterface(false) {}

    void setUserInfo(ErrorsReportsApiInterface::UserInfo) override {}

    void reportLocalStorageSqlError(QByteArray, qulonglong, qulonglong, QByteArray, qlonglong,
                                    QString) override {}
    void reportFieldsValidationError(QByteArray, qulonglong, qulonglong, QByteArray, qlonglong,
                                     QString) override {}
    void reportUploadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                           QByteArray receiverHash, qlonglong chatId) override {
        // The client's thread appends here while the test's thread may be reading, so each access
        // to reports_ takes the lock.
        QMutexLocker locker(&lock_);
        reports_ << Report{errorText, senderHash, senderMessageId, receiverHash, chatId};
    }

    // The other reports are not looked at here.
    void reportError(MessagingErrorInfo) override {}
    void reportGetEncryptionCertsError(QString, QByteArray, QByteArray, qlonglong) override {}
    void reportDownloadError(QString, QByteArray, qulonglong, QByteArray, qlonglong, qulonglong,
                             uint) override {}
    void reportEncryptionError(QString, QByteArray, qulonglong, QByteArray, qlonglong,
                               QString) override {}
    void reportDecryptionError(QString, QByteArray, qulonglong, QByteArray, qlonglong, qulonglong,
                               QString) override {}
    void reportContactsImportRequest(QString, int, int, int) override {}
    void reportContactsImportResult(QString, int, int, int) override {}
    void reportContactsImportError(QString, QString) override {}

    // Returns a copy made under the lock; the caller can walk it while new reports arrive, but
    // must call again to see them.
    QList<Report> reports() {
        QMutexLocker locker(&lock_);
        return reports_;
    }
    // Reports made later still land in the list, so clear it only once the work that came before
    // has finished.
    void clear() {
        QMutexLocker locker(&lock_);
        reports_.clear();
    }

private:
    QMutex lock_;
    QList<Report> reports_;
};

// A default record reads as Success with id 0. Check that the list has an entry before trusting
// its result.
struct SendResult {
    qlonglong senderMessageId = 0;
    MessageServiceRequestResult result = MessageServiceRequestResult::Success;
    qlonglong serverMessageId = 0;
    QDateTime created;
};

// Lives on the test's thread: the client's signals reach it queued, as they reach the message
// transfer layer.
class ResultRecorder : public QObject {
public:
    explicit ResultRecorder(MessageServiceClient* client) {
        // With this as the context object the lambda runs on the recorder's thread, so results
        // needs no lock. Nothing arrives until that thread's event loop runs, so a test has to
        // wait rather than read the list straight after a call.
        connect(
            client, &MessageServiceClient::callbackSendMessageResult, this,
            [this](qlonglong id, MessageServiceRequestResult result, qlonglong serverId,
                   QDateTime created) {
                results << SendResult{id, result, serverId, created};
            },
            Qt::QueuedConnection);
        connect(
            client, &MessageServiceClient::callbackReady, this, [this] { ++ready; },
            Qt::QueuedConnection);
    }
    QList<SendResult> results;
    // Counts the ready signals instead of keeping a flag, so a repeated one shows.
    int ready = 0;
};

// Every result of the transfer and fetching operations, queued to the test's thread.
class TransferRecorder : public QObject {
public:
    struct Prepared {
        qlonglong senderMessageId = 0;
        MessageServiceRequestResult result = MessageServiceRequestResult::Success;
        CoreApi::PrepareFileUploadData data;
    };
    struct Sent {
        qlonglong senderMessageId = 0;
        MessageServiceRequestResult result = MessageServiceRequestResult::Success;
    };
    struct Downloaded {
        qulonglong fileId = 0;
        signed char resizeNumber = 0;
        MessageServiceRequestResult result = MessageServiceRequestResult::Success;
    };
    // Serves both directions: id is the sender message id for an upload and the file id for a
    // download.
    struct Progress {
        qlonglong id = 0;
        qlonglong done = 0;
        qlonglong total = 0;
    };
    struct Header {
        qulonglong serverMessageId = 0;
        MessageServiceRequestResult result = MessageServiceRequestResult::Success;
        QByteArray data;
    };
    struct History {
        qlonglong opaque = 0;
        MessageServiceRequestResult result = MessageServiceRequestResult::Success;
        QList<std::shared_ptr<CoreApi::GetMessagesResultData>> messages;
    };
    struct ServiceMessages {
        MessageServiceRequestResult result = MessageServiceRequestResult::Success;
        QList<std::shared_ptr<CoreApi::GetMessagesResultData>> messages;
        QHash<qint64, QByteArray> readPointers;
    };

    // Connections are made in the constructor, so signals emitted before the recorder exists are
    // not seen. Each list keeps the order in which its signals were emitted.
    explicit TransferRecorder(MessageServiceClient* client) {
        using C = MessageServiceClient;
        const auto q = Qt::QueuedConnection;
        connect(
            client, &C::callbackPrepareFileUploadDataResult, this,
            [this](qlonglong id, MessageServiceRequestResult r, CoreApi::PrepareFileUploadData d) {
                prepared << Prepared{id, r, d};
            },
            q);
        connect(
            client, &C::callbackSendFileResult, this,
            [this](qlonglong id, MessageServiceRequestResult r) {
                sent << Sent{id, r};
            },
            q);
        connect(
            client, &C::callbackUploadProgress, this,
            [this](qlonglong id, qlonglong done, qlonglong total) {
                uploadProgress << Progress{id, done, total};
            },
            q);
        connect(
            client, &C::callbackFileDownloadResult, this,
            [this](qulonglong id, signed char resize, MessageServiceRequestResult r) {
                downloaded << Downloaded{id, resize, r};
            },
            q);
        // The resize number is dropped here, so progress of two sizes of one file shares an id.
        // Only the entries in downloaded tell them apart.
        connect(
            client, &C::callbackDownloadProgress, this,
            [this](qulonglong id, signed char, qlonglong done, qlonglong total) {
                downloadProgress << Progress{qlonglong(id), done, total};
            },
            q);
        connect(
            client, &C::callbackHeaderDownloadResult, this,
            [this](qulonglong id, MessageServiceRequestResult r, QByteArray data) {
                headers << Header{id, r, data};
            },
            q);
        connect(
            client, &C::callbackGetChatMessagesResult, this,
            [this](qlonglong opaque, MessageServiceRequestResult r,
                   QList<std::shared_ptr<CoreApi::GetMessagesResultData>> messages) {
                histories << History{opaque, r, messages};
            },
            q);
        connect(
            client, &C::callbackGetServiceMessagesResult, this,
            [this](MessageServiceRequestResult r,
                   QList<std::shared_ptr<CoreApi::GetMessagesResultData>> messages,
                   QHash<qint64, QByteArray> pointers) {
                serviceMessages << ServiceMessages{r, messages, pointers};
            },
            q);
    }

    QList<Prepared> prepared;
    QList<Sent> sent;
    QList<Progress> uploadProgress;
    QList<Downloaded> downloaded;
    QList<Progress> downloadProgress;
    QList<Header> headers;
    QList<History> histories;
    QList<ServiceMessages> serviceMessages;
};

// A client on MessageServiceClientThread, initialised, with its reports recorded.
class ClientFixture {
public:
    ClientFixture()
        : reports(std::make_shared<RecordingErrorsReports>()),
          client(make_shared_delete_later<MessageServiceClient>(
              pool.thread(CoreThreadPool::MessageServiceClientThread), reports,
              QStringLiteral("device-1"))),
          recorder(client.get()),
          transfers(client.get()) {}
    // The body runs before any member is destroyed, so the client is shut down while its thread
    // pool, reports and recorders still exist.
    ~ClientFixture() { client->deinitialize(); }

    // The way the message transfer layer calls: queued, on the client's thread.
    template <typename Fn>
    void call(Fn fn) {
        // The raw pointer does not keep the client alive, but it is also the context object, so Qt
        // drops the call if the client is destroyed first. fn runs after call has returned:
        // whatever it captures by reference must live until then.
        MessageServiceClient* c = client.get();
        QMetaObject::invokeMethod(
            c, [c, fn]() { fn(c); }, Qt::QueuedConnection);
    }
    // Runs fn on the client's thread and waits for it.
    void sync(std::function<void(MessageServiceClient*)> fn) {
        // Since the caller waits, fn may capture the caller's locals by reference and write to
        // them. Signals emitted by fn are still queued when this returns.
        MessageServiceClient* c = client.get();
        postSyncCall(c, [c, fn]() { fn(c); });
    }
    // Endpoint and token are set in one step on the client's thread, so no other queued call can
    // run between them.
    void makeReady(const QByteArray& baseUrl, const QByteArray& token) {
        sync([baseUrl, token](MessageServiceClient* c) {
            c->setApiEndpointInfo(CoreApi::ApiEndpointInfo(QString::fromUtf8(baseUrl)));
            c->setSmapiAccessToken(token);
        });
    }

    // Members are built in this order and destroyed in reverse. The pool has to come first,
    // because the client takes its thread from it, and the recorders after the client, because
    // they connect to it.
    CoreThreadPool pool;
    std::shared_ptr<RecordingErrorsReports> reports;
    std::shared_ptr<MessageServiceClient> client;
    ResultRecorder recorder;
    TransferRecorder transfers;
};

// Only an object at the top level passes: "[1]" parses but gives false, and so does an empty body.
inline bool parseJson(const QByteArray& body, rapidjson::Document* document) {
    document->Parse(body.constData(), static_cast<size_t>(body.size()));
    return !document->HasParseError() && document->IsObject();
}

// Keeps document order and duplicates: {"b":1,"a":2} gives b, a. A comparison with a list
// therefore checks the order of the fields too. The value must be an object.
inline QStringList keysOf(const rapidjson::Value& object) {
    QStringList keys;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        keys << QString::fromUtf8(it->name.GetString(), int(it->name.GetStringLength()));
    }
    return keys;
}

// Null stands for an absent optional in the JSON stream encoding.
inline bool isAbsent(const rapidjson::Value& object, const char* key) {
    // FindMember copes with a missing name, where operator[] would assert. For {"a":null} both "a"
    // and "b" count as absent, while 0, false and "" are present.
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() || it->value.IsNull();
}

// Taking the explicit length keeps zero bytes inside the string. The value must be a JSON string,
// and the copy outlives the document.
inline QByteArray bytesOf(const rapidjson::Value& value) {
    return QByteArray(value.GetString(), int(value.GetStringLength()));
}

}  // namespace messageservicetest
