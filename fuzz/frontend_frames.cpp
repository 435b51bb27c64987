// The front-end connection's frame reader: the bytes a server sends, cut into frames and each
// handed to its reader (session, account, chat and message answers and pushes; chunked pushes
// are joined first). A connection that was never started reads them from a buffer, with no
// socket. The first input byte picks the mode:
//  - even: the rest is a byte stream from the server; bits 1-2 pick the login the connection
//    waits for (none, password, certificate) and the next byte seeds the sizes of the pieces it
//    arrives in.
//  - odd: the rest gives the fields of a message notification that the stand-in's writer
//    encodes, as one plain frame (bit 1 clear) or as chunk frames of a split push.
//
// Properties: the frames read, the signals they raise and their arguments do not depend on the
// pieces the bytes arrive in; every complete frame is taken and nothing of an incomplete one
// but its header; a notification reads as the fields it was written from, whatever its chunks.

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QtEndian>
#include <cstring>
#include <limits>

#include "core/network/frontendconnection.h"
#include "core/network/getchatmessagesrawresult.h"
#include "fuzzsupport.h"
#include "standin/framecodec.h"
#include "standin/frontendcodes.h"
#include "standin/messagingpayloads.h"
#include "standin/multipart.h"

namespace {

namespace sa = nuvaro::standin;

constexpr int kHeaderSize = 4;

void ensureApplication() {
    static int argc = 1;
    static char name[] = "fuzz_frontend_frames";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)application;
}

// A connection that reads from the bytes it is given instead of from its socket.
class FeedConnection : public FrontendConnection {
public:
    FeedConnection() : FrontendConnection(nullptr, nullptr, nullptr, nullptr) {
        device_.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // The bytes arrive; every frame complete by now is read.
    void arrive(const QByteArray& bytes) {
        device_.append(bytes);
        readFrames(device_);
    }
    qint64 unread() const { return device_.bytesAvailable(); }

private:
    // A sequential device whose bytes arrive in pieces, as a socket's do.
    class Pipe : public QIODevice {
    public:
        void append(const QByteArray& bytes) { data_.append(bytes); }
        bool isSequential() const override { return true; }
        qint64 bytesAvailable() const override {
            return data_.size() + QIODevice::bytesAvailable();
        }

    protected:
        qint64 readData(char* out, qint64 max) override {
            const int n = int(qMin<qint64>(max, data_.size()));
            // A read of nothing may come with no buffer at all.
            if (n <= 0) return 0;
            memcpy(out, data_.constData(), size_t(n));
            data_.remove(0, n);
            return n;
        }
        qint64 writeData(const char*, qint64) override { return -1; }

    private:
        QByteArray data_;
    };

    Pipe device_;
};

// What a connection raised: every signal with the arguments that can be written, and apart the
// dates among them, which may be counted back from the reading's own clock.
struct Raised {
    QByteArray log;
    QList<qint64> dates;
};

// Writes down every signal a connection raises.
class SignalLog : public QObject {
public:
    SignalLog(QObject* sender, Raised* raised) : raised_(raised) {
        const QMetaObject* meta = sender->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Signal) {
                // Every signal comes to the first method past QObject's own: qt_metacall below.
                QMetaObject::connect(sender, i, this, QObject::staticMetaObject.methodCount(),
                                     Qt::DirectConnection);
            }
        }
    }

    int qt_metacall(QMetaObject::Call call, int id, void** arguments) override {
        id = QObject::qt_metacall(call, id, arguments);
        if (id < 0 || call != QMetaObject::InvokeMetaMethod) {
            return id;
        }
        const int signal = senderSignalIndex();
        const QMetaMethod method = sender()->metaObject()->method(signal);
        QDataStream out(&raised_->log, QIODevice::Append);
        out << method.methodSignature();
        for (int i = 0; i < method.parameterCount(); ++i) {
            if (method.parameterType(i) == QMetaType::QDateTime) {
                const auto* date = static_cast<const QDateTime*>(arguments[i + 1]);
                raised_->dates << (date->isValid() ? date->toMSecsSinceEpoch()
                                                   : std::numeric_limits<qint64>::min());
                continue;
            }
            QMetaType::save(out, method.parameterType(i), arguments[i + 1]);
        }
        return -1;
    }

private:
    Raised* raised_;
};

// The dates of two readings agree when equal, or when both count back from the clock and lie
// no further apart than the time the readings took.
bool sameDates(const QList<qint64>& a, const QList<qint64>& b, qint64 toleranceMs) {
    if (a.size() != b.size()) {
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        const bool invalid = a[i] == std::numeric_limits<qint64>::min() ||
                             b[i] == std::numeric_limits<qint64>::min();
        if (a[i] != b[i] && (invalid || qAbs(a[i] - b[i]) > toleranceMs)) {
            return false;
        }
    }
    return true;
}

// The bytes of a stream that a reader leaves unread once it took every whole frame: all of an
// incomplete frame but its header, which the reader has taken.
int unreadBytes(const QByteArray& stream) {
    int position = 0;
    for (;;) {
        const int left = stream.size() - position;
        if (left < kHeaderSize) {
            return left;
        }
        const int length = qFromBigEndian<quint16>(stream.constData() + position + 2);
        if (left - kHeaderSize < length) {
            return left - kHeaderSize;
        }
        position += kHeaderSize + length;
    }
}

Raised readStream(int login, const QList<QByteArray>& pieces, qint64* unread) {
    Raised log;
    FeedConnection connection;
    connection.setCommandAfterConnect(FrontendConnectionInterface::CommandAfterConnect(login));
    SignalLog signalLog(&connection, &log);
    for (const QByteArray& piece : pieces) {
        connection.arrive(piece);
    }
    *unread = connection.unread();
    return log;
}

void checkStream(fuzz::Input& input, int login) {
    quint32 state = input.byte() | 0x100u;
    const QByteArray stream = input.rest();
    QList<QByteArray> pieces;
    for (int position = 0; position < stream.size();) {
        state = state * 1103515245u + 12345u;
        const int size = 1 + int((state >> 16) % 97);
        pieces << stream.mid(position, size);
        position += size;
    }
    qint64 unreadWhole = 0;
    qint64 unreadPieces = 0;
    QElapsedTimer clock;
    clock.start();
    const Raised whole = readStream(login, {stream}, &unreadWhole);
    const Raised split = readStream(login, pieces, &unreadPieces);
    const qint64 tookMs = clock.elapsed() + 1;
    const int expectedUnread = unreadBytes(stream);
    FUZZ_CHECK(unreadWhole == expectedUnread, "the reader took other bytes than whole frames");
    FUZZ_CHECK(unreadPieces == expectedUnread, "bytes in pieces left other bytes unread");
    FUZZ_CHECK(whole.log == split.log && sameDates(whole.dates, split.dates, tookMs),
               "bytes in pieces raised other signals than the same bytes whole");
}

QByteArray takeBytes(fuzz::Input& input) {
    return input.take(input.byte() % 40);
}

sa::MessagePush messageFrom(fuzz::Input& input) {
    sa::MessagePush message;
    message.chatId = qint64(quint64(input.u32()) << 32 | input.u32());
    message.messageId = qint64(input.u32());
    // Within the years QDateTime reads back.
    message.timestamp = QDateTime::fromMSecsSinceEpoch(qint64(input.u32()) * 997, Qt::UTC);
    message.serializedMessageData = takeBytes(input);
    message.senderHash = takeBytes(input);
    message.senderMessageId = qint64(input.u32()) - 0x7FFFFFFF;
    message.isSecret = input.byte() & 1;
    message.serviceMessageId = takeBytes(input);
    const int files = input.byte() % 5;
    if (files > 0) {
        message.files = QList<sa::MessageFile>();
        for (int i = 1; i < files; ++i) {
            sa::MessageFile file;
            file.fileId = takeBytes(input);
            file.url = takeBytes(input);
            file.size = qint64(input.u32());
            for (int m = input.byte() % 3; m > 0; --m) {
                file.metaData << sa::MessageFileMeta{takeBytes(input), "int", takeBytes(input)};
            }
            message.files->append(file);
        }
    }
    return message;
}

GetChatMessagesRawResult::MessageData expectedData(const sa::MessagePush& message) {
    GetChatMessagesRawResult::MessageData data;
    data.messageId = message.messageId;
    data.senderHash = message.senderHash;
    data.serializedMessageData = message.serializedMessageData;
    data.timestamp = message.timestamp;
    data.senderMessageId = message.senderMessageId;
    data.isSecret = message.isSecret;
    data.serviceMessageId = message.serviceMessageId;
    if (message.files) {
        // The newest file first, as the notification reader lists them.
        for (const sa::MessageFile& file : *message.files) {
            data.files.prepend(DownloadFileInfo{file.url, file.size});
        }
    }
    return data;
}

// The chunk frames of one push, cut where the input says.
QByteArray chunkFrames(quint64 opaque, const QByteArray& payload, fuzz::Input& input) {
    QByteArray frames;
    int position = 0;
    for (qint8 part = 0;; ++part) {
        const int size = 1 + input.byte() % 200;
        const bool last = position + size >= payload.size() || part == 125;
        const sa::Chunk chunk{opaque, last ? qint8(127) : part,
                              last ? payload.mid(position) : payload.mid(position, size)};
        position += size;
        frames += sa::encodeFrame(sa::cmd::kMessageNotificationV2, sa::writeChunk(chunk));
        if (last) {
            return frames;
        }
    }
}

void checkNotification(fuzz::Input& input, bool chunked) {
    const quint64 opaque = input.u32();
    const sa::MessagePush message = messageFrom(input);
    const QByteArray payload = sa::writeMessageNotification(message);
    const QByteArray frames = chunked
                                  ? chunkFrames(opaque, payload, input)
                                  : sa::encodeFrame(sa::cmd::kMessageNotification, payload);
    FUZZ_CHECK(!frames.isEmpty(), "a notification of this size must fit");

    FeedConnection connection;
    QList<QPair<qint64, GetChatMessagesRawResult::MessageData>> received;
    QObject::connect(&connection, &FrontendConnectionInterface::callbackChatMessageNotification,
                     [&received](qlonglong chatId, GetChatMessagesRawResult::MessageData data) {
                         received.append({chatId, data});
                     });
    connection.arrive(frames);
    FUZZ_CHECK(received.size() == 1, "a notification did not come out once");
    FUZZ_CHECK(received.first().first == message.chatId, "a notification changed its chat");
    FUZZ_CHECK(received.first().second == expectedData(message),
               "a notification reads other than it was written");
}

QByteArray withMode(char mode, const QByteArray& rest) {
    return QByteArray(1, mode) + rest;
}

QByteArray u64(quint64 value) {
    QByteArray bytes(8, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    ensureApplication();
    fuzz::Input input(data, size);
    const uint8_t mode = input.byte();
    if (mode & 1) {
        checkNotification(input, mode & 2);
    } else {
        checkStream(input, (mode >> 1) % 3);
    }
    // The readers release their timers later; nothing runs the event loop here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    namespace fe = sa::cmd;
    QList<QByteArray> seeds;

    sa::MessagePush message;
    message.chatId = 42;
    message.messageId = 7;
    message.timestamp = QDateTime::fromMSecsSinceEpoch(1600000000000LL, Qt::UTC);
    message.serializedMessageData = "body";
    message.senderHash = QByteArray(32, 'h');
    message.senderMessageId = 3;
    message.serviceMessageId = "svc";
    message.files = QList<sa::MessageFile>{
        {"F1", "https://files.example/1", 10, {{"w", "int", "640"}}},
        {"F2", "https://files.example/2", 20, {}},
    };
    const QByteArray notification = sa::writeMessageNotification(message);
    QByteArray split;
    for (const QByteArray& chunk : sa::splitIntoChunks(9, notification)) {
        split += sa::encodeFrame(fe::kMessageNotificationV2, chunk);
    }
    // A push cut in three chunks, with a read-pointer push between them.
    QByteArray interleaved;
    const int third = notification.size() / 3;
    for (int part : {0, 1, 127}) {
        const int from = part == 0 ? 0 : part == 1 ? third : 2 * third;
        const int length = part == 127 ? -1 : third;
        interleaved += sa::encodeFrame(
            fe::kMessageNotificationV2,
            sa::writeChunk({5, qint8(part), notification.mid(from, length)}));
        interleaved += sa::encodeFrame(fe::kChatReadPtrNotification,
                                       sa::writeReadPointerNotification(42, "reader", 6));
    }

    QByteArray answers;
    answers += sa::encodeFrame(fe::kMessageNotification, notification);
    answers += sa::encodeFrame(0x8856, sa::writeResult(1, 0));
    answers += sa::encodeFrame(0x8857, sa::writeUnreadCountResult(2, 0, 12));
    answers += sa::encodeFrame(0x886A, sa::writeChatsWithUnreadServiceMessagesResult(3, 0, {4, 5}));
    answers += sa::encodeFrame(0x886B, sa::writeResult(4, 0));
    answers += sa::encodeFrame(0x8A14, sa::writeResult(5, 0x4000000500000001ULL));
    answers += sa::encodeFrame(0x8A15, sa::writeResult(6, 0));
    answers += sa::encodeFrame(0x8C09, sa::writeResult(7, 0));
    answers += sa::encodeFrame(0x8B5A, sa::writeResult(8, 0) + QByteArray(4, '\0'));
    answers += sa::encodeFrame(fe::kKeepAliveAnswer, QByteArray());
    answers += sa::encodeFrame(0x7777, "unknown");

    // A session: the nonce, a good login and one that the server refuses.
    QByteArray session;
    session += sa::encodeFrame(fe::kNonce, QByteArray::fromHex("00000004") + "nonc");
    session += sa::encodeFrame(fe::kLoginResult,
                               u64(FrontendConnection::kLoginOpaque) + u64(0) +
                                   QByteArray::fromHex("00000003") + "tok" + QByteArray(1, '\0') +
                                   QByteArray(1, '\2') + u64(1600000000000ULL) +
                                   QByteArray::fromHex("ffffffff"));
    session += sa::encodeFrame(fe::kLoginResult, u64(FrontendConnection::kLoginOpaque) +
                                                     u64(FrontendConnection::kLoginBadPassword));

    for (const QByteArray& stream : {answers, split, interleaved, session}) {
        seeds << withMode(0, "\x11" + stream) << withMode(2, "\x22" + stream)
              << withMode(4, "\x33" + stream);
        // Cut short: the last frame never completes.
        seeds << withMode(0, "\x44" + stream.left(stream.size() - 3));
    }

    // Notifications from fields: every byte 0x21 gives short fields and two files.
    seeds << withMode(1, QByteArray(200, '\x21')) << withMode(3, QByteArray(300, '\x21'))
          << withMode(3, QByteArray(300, '\x02'));
    return seeds;
}
