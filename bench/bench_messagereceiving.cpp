// Stores decrypted messages through the messages model's receive path on the encrypted
// container, once announced in packs (haveMore set, the last one clear) and once one by one
// (haveMore clear), the two modes taking turns on fresh containers, and prints how much slower
// one by one is. Only the deliveries are timed.
//
//   bench_messagereceiving [messages (1000)] [rounds (1)]
//
// One by one, every message is a transaction of its own and its commit reaches the disk: a
// round of 1000 takes tens of seconds on a slow disk.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/api/messages/types/mimetypes.h"
#include "models/messagesmodeltestsupport.h"

using CoreApi::ApiV2::DownloadedMessage;

namespace {

const QByteArray kMe = QByteArrayLiteral("\xbb\x01");
const QByteArray kPeer = QByteArrayLiteral("\xaa\x01");

// Chat 1 is the single chat with the peer.
class ChatInfo : public messagesmodeltest::FakeChatInfo {
public:
    qint64 getSingleChatId(const QByteArray& hash, bool& created) override {
        created = false;
        return hash == kPeer ? 1 : 0;
    }
    qint64 getSingleChatIdIfExists(const QByteArray& hash) override {
        return hash == kPeer ? 1 : 0;
    }
};

DownloadedMessage received(qint64 n) {
    DownloadedMessage m;
    m.mimeType = CoreApi::MIMETYPE_TEXT;
    m.data = "message number " + QByteArray::number(n) + ", a line of ordinary length";
    m.senderMessageId = n;
    m.serverMessageId = 1000 + n;
    m.metaInfo.senderHash = kPeer;
    m.metaInfo.senderMessageId = n;
    m.metaInfo.serverMessageId = 1000 + n;
    m.metaInfo.downloadKey = 1700000000000ULL + quint64(n);
    m.receiversCopy = {kMe};
    return m;
}

// Milliseconds to deliver the messages; < 0 when the rig failed or not all were stored.
double deliver(int messages, bool inPacks) {
    messagesmodeltest::Rig rig;
    rig.chatInfo = std::make_shared<ChatInfo>();
    if (!rig.ready) {
        std::fprintf(stderr, "the messages model did not initialise\n");
        return -1;
    }
    QList<DownloadedMessage> all;
    for (int n = 1; n <= messages; ++n) all << received(n);
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < messages; ++n) {
        const bool haveMore = inPacks && n + 1 < messages;
        rig.model->onMessageReceivedNotify(qulonglong(all.at(n).serverMessageId), all.at(n),
                                           haveMore);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (rig.storedCount(1) != messages) {
        std::fprintf(stderr, "%d of %d messages stored\n", rig.storedCount(1), messages);
        return -1;
    }
    return ms;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nc.*.info=false"));
    const int messages = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;

    QList<double> packs;
    QList<double> single;
    for (int round = 0; round < rounds; ++round) {
        const double p = deliver(messages, true);
        const double s = deliver(messages, false);
        if (p < 0 || s < 0) return 1;
        packs << p;
        single << s;
    }
    const double p = median(packs);
    const double s = median(single);
    std::printf("%d messages, median of %d rounds\n", messages, rounds);
    std::printf("in packs (haveMore set): %10.1f ms\n", p);
    std::printf("one by one (haveMore clear): %10.1f ms\n", s);
    std::printf("one by one / packs: %.2f\n", p > 0 ? s / p : 0.0);
    return 0;
}
