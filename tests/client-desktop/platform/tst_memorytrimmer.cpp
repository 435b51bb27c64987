#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <vector>

#include "platform/memorytrimmer.h"
#include "sanitizerbuild.h"

namespace {

// VmRSS of this process in kB.
qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

}  // namespace

// A burst of activity followed by quiet gives the heap's free pages back once; a trickle of
// activity earns a trim only when it adds up to a burst.
class TestMemoryTrimmer : public QObject {
    Q_OBJECT
private slots:
    void quietAfterBurstGivesFreedPagesBack() {
#ifndef __GLIBC__
        QSKIP("only glibc keeps freed pages this way");
#endif
#if defined(NUVARO_ADDRESS_SANITIZER) || defined(NUVARO_THREAD_SANITIZER)
        QSKIP("the sanitizer's allocator holds the heap, not glibc's");
#endif
        // 64 MiB in blocks below the allocator's mmap threshold, all freed but the last one,
        // which keeps the heap from shrinking at its top on its own.
        constexpr int kBlocks = 64 * 1024;
        std::vector<std::unique_ptr<char[]>> blocks(kBlocks);
        for (std::unique_ptr<char[]>& block : blocks) {
            block.reset(new char[1024]);
            memset(block.get(), 1, 1024);
        }
        for (int i = 0; i + 1 < kBlocks; ++i) blocks[i].reset();
        const qint64 before = residentKb();

        MemoryTrimmer trimmer;
        QSignalSpy trimmed(&trimmer, &MemoryTrimmer::trimmed);
        for (int i = 0; i < MemoryTrimmer::kActivityPerTrim; ++i) trimmer.activity();
        QVERIFY(trimmed.wait());
        QCOMPARE(trimmed.count(), 1);
        QCOMPARE(trimmed.first().first().toBool(), true);
        const qint64 after = residentKb();
        QVERIFY2(before - after > 32 * 1024,
                 qPrintable(
                     QStringLiteral("%1 kB resident before, %2 kB after").arg(before).arg(after)));
        // Nothing happened since: no second trim.
        QVERIFY(!trimmed.wait(4 * MemoryTrimmer::kQuietMs));
    }

    void trickleAddsUpToOneTrim() {
        MemoryTrimmer trimmer;
        QSignalSpy trimmed(&trimmer, &MemoryTrimmer::trimmed);
        // A few activities between quiet periods, as a blinking cursor gives.
        for (int i = 0; i + 1 < MemoryTrimmer::kActivityPerTrim; i += 10) {
            for (int j = i; j < i + 10 && j + 1 < MemoryTrimmer::kActivityPerTrim; ++j)
                trimmer.activity();
            QVERIFY(!trimmed.wait(2 * MemoryTrimmer::kQuietMs));
        }
        trimmer.activity();
        QVERIFY(trimmed.wait());
        QCOMPARE(trimmed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestMemoryTrimmer)
#include "tst_memorytrimmer.moc"
