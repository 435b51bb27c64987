// Sends a file through the whole upload pipeline of the message transfer component (recipient
// certificates, encryption into block files from the encrypted container, prepare, PUT and the
// message post) to the in-process stand-in, and the same bytes as one plain prepared PUT through
// the message service client, and prints how much slower the pipeline is.
//
//   bench_uploadpipeline [megabytes (100)]

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "core/api/messages/types/mimetypes.h"
#include "messagetransferfixture.h"

using namespace transfertest;
using CoreApi::MessageServiceRequestResult;
using CoreApi::PrepareFileUploadData;
using CoreApi::ApiV2::MessageDestinationInfo;
using CoreApi::ApiV2::MessageServiceClient;
using CoreApi::ApiV2::MessageUploadAttributes;

namespace {

constexpr qint64 kServerChat = 501;
constexpr int kWaitMs = 30 * 60 * 1000;

// Runs the event loop until the flag is set, as the program's own loop does: the container of
// the rig lives on this thread, and a polling wait that sleeps between rounds held every read of
// the split for up to 10 ms.
class Waiter {
public:
    // The flag is set before the loop is told to quit, so wait() reads it as true once exec()
    // returns. If no loop is running yet, quit() does nothing and the flag alone carries the news.
    void set(bool& flag) {
        flag = true;
        loop_.quit();
    }
    bool wait(const bool& flag) {
        // A result that arrived before the wait began must skip the loop, since nothing would come
        // later to end it.
        if (!flag) {
            QTimer::singleShot(kWaitMs, &loop_, &QEventLoop::quit);
            loop_.exec();
        }
        // False here means that the time ran out, because the other way out of the loop sets the
        // flag first.
        return flag;
    }

private:
    QEventLoop loop_;
};

// A xorshift generator with a fixed start, so each run sends the same bytes. The start must not be
// zero, as shifts and xors would then give zero forever. The size has to fit an int, which main's
// limit of 1024 MiB ensures: 1,073,741,824 is below 2,147,483,647.
QByteArray pattern(qint64 size) {
    QByteArray bytes(int(size), Qt::Uninitialized);
    quint32 x = 0x9E3779B9u;
    for (int i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return bytes;
}

// One prepare and one PUT of the plain file; milliseconds, or -1 on failure.
qint64 plainPut(TransferRig& rig, const QString& path, qint64 size, const QByteArray& hash) {
    MessageServiceClient* client = rig.serviceClient.get();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return -1;
    bool prepared = false, sent = false, ok = true;
    PrepareFileUploadData data;
    Waiter waiter;
    // The lambdas below hold references to the locals above. This object is declared after them
    // and so destroyed before them, which cuts the connections while the references still hold. It
    // also makes the lambdas run on this thread.
    QObject context;
    QObject::connect(client, &MessageServiceClient::callbackPrepareFileUploadDataResult, &context,
                     [&](qlonglong, MessageServiceRequestResult result, PrepareFileUploadData d) {
                         // A failure still sets the flag, so the wait ends at once and the check
                         // of ok after it turns the failure into -1.
                         ok = ok && result == MessageServiceRequestResult::Success;
                         data = d;
                         waiter.set(prepared);
                     });
    QObject::connect(client, &MessageServiceClient::callbackSendFileResult, &context,
                     [&](qlonglong, MessageServiceRequestResult result) {
                         ok = ok && result == MessageServiceRequestResult::Success;
                         waiter.set(sent);
                     });
    QElapsedTimer timer;
    timer.start();
    // Hash and size are captured by value, so the posted call doesn't depend on this function's
    // parameters.
    postCall(client, [client, size, hash] { client->sendPrepareFileUploadData(77, hash, size); });
    if (!waiter.wait(prepared) || !ok) return -1;
    // The call gets a bare pointer, so the file has to stay open and in scope while the upload
    // reads it.
    QIODevice* device = &file;
    postCall(client, [client, data, device] { client->beginFileUpload(77, data, device); });
    if (!waiter.wait(sent) || !ok) return -1;
    return timer.elapsed();
}

// The file message from request to completion; milliseconds, or -1 on failure.
qint64 pipeline(TransferRig& rig, const QString& containerPath) {
    MessageUploadAttributes a;
    a.mimeType = CoreApi::MIMETYPE_DATA;
    a.data = "bench";
    a.fileName = "bench.bin";
    a.senderMessageId = 424242;
    a.chatId = 3;
    a.chatIdOnServer = kServerChat;
    MessageDestinationInfo d;
    // The sender has to be the account the rig signed in with, and both logins are the members
    // main gave to the chat.
    d.senderHash = loginHashOf(QStringLiteral("bench-a"));
    d.receivers = {loginHashOf(QStringLiteral("bench-b"))};
    // Here done means that the request has ended either way, and failed tells which way.
    bool done = false, failed = false;
    Waiter waiter;
    QObject context;
    QObject::connect(rig.api.get(), &MessageSendReceiverApiInterface::callbackUploadingComplete,
                     &context, [&](qulonglong, QDateTime) { waiter.set(done); });
    QObject::connect(rig.api.get(), &MessageSendReceiverApiInterface::callbackErrorOccurred,
                     &context, [&](auto, qulonglong, auto, QByteArray) {
                         // Set before the waiter is released, so that a failed transfer is not
                         // timed as a finished one.
                         failed = true;
                         waiter.set(done);
                     });
    QElapsedTimer timer;
    timer.start();
    rig.api->requestSendFileMessage(a, d, containerPath, false);
    if (!waiter.wait(done) || failed) return -1;
    return timer.elapsed();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false\n*.warning=false"));
    // Text that is not a number gives 0, which the range check below turns into the usage message.
    const qint64 megabytes = argc > 1 ? std::atoll(argv[1]) : 100;
    if (megabytes <= 0 || megabytes > 1024) {
        std::fprintf(stderr, "usage: bench_uploadpipeline [megabytes (1..1024)]\n");
        return 2;
    }
    const qint64 size = megabytes * 1024 * 1024;

    TransferStandin server;
    if (!server.isReady()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    // The keys of the sending account are kept because the rig signs in with them. The second
    // account is just the receiver.
    const DeviceKeys alice = server.addAccount(QStringLiteral("bench-a"), 0x71);
    server.addAccount(QStringLiteral("bench-b"), 0x72);
    server.service.addChat(kServerChat, {loginHashOf(QStringLiteral("bench-a")),
                                         loginHashOf(QStringLiteral("bench-b"))});
    TransferRig rig(server, QStringLiteral("bench-a"), alice, 30000);
    if (!rig.ready || !rig.signIn()) {
        std::fprintf(stderr, "the component did not get ready\n");
        return 1;
    }

    const QByteArray bytes = pattern(size);
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(QStringLiteral("plain.bin"));
    {
        // The block closes the file, and so flushes it, before plainPut opens it for reading.
        QFile plain(plainPath);
        if (!plain.open(QIODevice::WriteOnly) || plain.write(bytes) != bytes.size()) return 1;
    }
    const QString containerPath = QStringLiteral("/bench.bin");
    {
        // The conditions run from left to right and stop at the first failure, so nothing is
        // written to a file that did not open.
        auto file = rig.container.container()->getFileDescriptor(containerPath);
        if (!file || file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok ||
            file->write(bytes) != CoreApi::FileResult::Ok ||
            file->close() != CoreApi::FileResult::Ok) {
            std::fprintf(stderr, "the container file could not be written\n");
            return 1;
        }
    }

    // The hash is computed as an argument, before plainPut starts its timer, so hashing is not
    // part of the plain time.
    const qint64 plainMs = plainPut(
        rig, plainPath, size, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
    const qint64 pipelineMs = pipeline(rig, containerPath);
    // The pipeline runs even after a failed plain PUT, so the message can show both results, with
    // -1 for the side that failed.
    if (plainMs < 0 || pipelineMs < 0) {
        std::fprintf(stderr, "a transfer failed (plain %lld ms, pipeline %lld ms)\n",
                     static_cast<long long>(plainMs), static_cast<long long>(pipelineMs));
        return 1;
    }
    // With 400 ms for the plain PUT and 600 ms for the pipeline the ratio is 1.50. The divisor is
    // at least 1, because a small file can take less than a whole millisecond.
    std::printf("%lld MiB: plain PUT %lld ms, upload pipeline %lld ms, ratio %.2f\n",
                static_cast<long long>(megabytes), static_cast<long long>(plainMs),
                static_cast<long long>(pipelineMs),
                double(pipelineMs) / double(qMax<qint64>(1, plainMs)));
    rig.signOut();
    return 0;
}
