// Opens a chat's message list over a real core signed in to the in-process stand-in: a chat of
// 100 000 messages and one of 1 000, written into the encrypted container through the messages
// storage in packs. Each open is a new message list model with a page of 50 and an emptied entry
// cache, timed from setting the chat until the first page's rows are in, against one storage
// page of 50 of the same chat read on the core's thread. Also the heap in use grown by opening
// each chat. Prints the median of the opens and both ratios.
//
//   bench_openchat [opens (20)]

#include <malloc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "entries/messagerepository.h"
#include "historyfixture.h"
#include "models/chatmessagemodel.h"
#include "registry.h"

namespace {

constexpr int kPage = 50;
int g_opens = 20;

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

qint64 heapInUse() {
    return qint64(mallinfo2().uordblks);
}

// Messages one minute apart from the start of 2026, all read.
QList<historytest::Stored> history(int count) {
    QList<historytest::Stored> list;
    list.reserve(count);
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        list.append(
            {start.addSecs(60 * i), true, -1,
             QStringLiteral("message %1 of the benchmark with a few words of text").arg(i)});
    }
    return list;
}

}  // namespace

class BenchOpenChat : public historytest::HistoryFixture {
    Q_OBJECT
private slots:
    void run();
    void cleanupTestCase() { stopClient(); }

private:
    // Milliseconds until the first page's rows are in; the model is left open in model.
    double open(qint64 chatId, std::unique_ptr<ChatMessageModel>& model);
    // Milliseconds of one storage page of the newest messages, on the core's thread.
    double storagePage(qint64 chatId);
};

double BenchOpenChat::open(qint64 chatId, std::unique_ptr<ChatMessageModel>& model) {
    Registry::objectAs<IMessageRepository>()->clearCache();
    model = std::make_unique<ChatMessageModel>();
    model->setFetchPortion(kPage);
    QElapsedTimer timer;
    timer.start();
    model->setChatId(chatId);
    while (model->rowCount() == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return timer.nsecsElapsed() / 1e6;
}

double BenchOpenChat::storagePage(qint64 chatId) {
    double ms = 0;
    int read = 0;
    onCoreThread([&] {
        QList<std::shared_ptr<_Message>> list;
        QElapsedTimer timer;
        timer.start();
        core_->localMessagesStorage_->getChatMessages(
            chatId, QDateTime(QDate(2100, 1, 1), QTime(0, 0)), kPage, list);
        ms = timer.nsecsElapsed() / 1e6;
        read = list.size();
    });
    return read == kPage ? ms : -1;
}

void BenchOpenChat::run() {
    makeClient();
    if (QTest::currentTestFailed()) return;
    QLoggingCategory::setFilterRules(QStringLiteral("c.*=false\napp.*=false"));
    QVERIFY(client_->initialize());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    const Peer big = addPeer(QStringLiteral("carl"), 0xC5);
    const Peer small = addPeer(QStringLiteral("dora"), 0xD5);
    QVERIFY(big.chat > 0 && small.chat > 0);
    QCOMPARE(store(big, history(100000)).size(), 100000);
    QCOMPARE(store(small, history(1000)).size(), 1000);

    // Once each first: statements are prepared on first use.
    std::unique_ptr<ChatMessageModel> model;
    open(big.chat, model);
    open(small.chat, model);
    model.reset();

    QList<double> opens;
    QList<double> pages;
    for (int i = 0; i < g_opens; ++i) {
        opens << open(big.chat, model);
        QCOMPARE(model->rowCount(), kPage + 1);
        model.reset();
        const double page = storagePage(big.chat);
        QVERIFY(page >= 0);
        pages << page;
    }

    // The heap an open chat holds: the rows, the entries and what the core keeps for them.
    QList<double> smallHeap;
    QList<double> bigHeap;
    for (int i = 0; i < 5; ++i) {
        for (const qint64 chat : {small.chat, big.chat}) {
            Registry::objectAs<IMessageRepository>()->clearCache();
            malloc_trim(0);
            const qint64 before = heapInUse();
            open(chat, model);
            const double grown = (heapInUse() - before) / 1024.0;
            (chat == small.chat ? smallHeap : bigHeap) << grown;
            model.reset();
        }
    }

    const double a = median(opens);
    const double b = median(pages);
    const double c = median(smallHeap);
    const double d = median(bigHeap);
    std::printf("open chat: first page %.2f ms, storage page %.2f ms, ratio %.2fx\n", a, b,
                b > 0 ? a / b : 0.0);
    std::printf("open chat heap: 1k %.0f KB, 100k %.0f KB, ratio %.2fx\n", c, d,
                c > 0 ? d / c : 0.0);
}

int main(int argc, char** argv) {
    if (argc > 1) {
        g_opens = std::max(1, std::atoi(argv[1]));
        argc = 1;
    }
    QCoreApplication app(argc, argv);
    BenchOpenChat bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_openchat.moc"
