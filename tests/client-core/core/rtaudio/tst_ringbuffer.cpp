#include <QtTest>
#include <atomic>
#include <thread>

#include "core/rtaudio/ringbuffer.h"
#include "core/rtaudio/ringbufferthreadsafe.h"

using CoreApi::RingBuffer;
using CoreApi::RingBufferThreadSafe;

namespace {

QByteArray pattern(int from, int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char((from + i) % 251);
    return bytes;
}

struct Parts {
    char* first = nullptr;
    int firstLength = -1;
    char* second = nullptr;
    int secondLength = -1;
    QByteArray joined() const {
        QByteArray bytes;
        if (first) bytes.append(first, firstLength);
        if (second) bytes.append(second, secondLength);
        return bytes;
    }
};

Parts take(RingBuffer& ring, int size) {
    Parts p;
    ring.get(size, &p.first, &p.firstLength, &p.second, &p.secondLength);
    return p;
}

Parts take(RingBufferThreadSafe& ring, int size, int* countAfter = nullptr) {
    Parts p;
    const int count = ring.get(size, &p.first, &p.firstLength, &p.second, &p.secondLength);
    if (countAfter) *countAfter = count;
    return p;
}

void put(RingBuffer& ring, const QByteArray& bytes) {
    QByteArray copy = bytes;
    ring.put(copy.data(), copy.size());
}

}  // namespace

class TestRingBuffer : public QObject {
    Q_OBJECT
private slots:
    void putAndGetAcrossTheEnd();
    void getOfMoreThanTheCountTakesNothing();
    void resetEmptiesTheRing();
    void putDroppingOldestKeepsTheNewest_data();
    void putDroppingOldestKeepsTheNewest();
    void firstReadSkipsToTheNewest();
    void preBufferHoldsBackTheFirstRead();
    void producerAndConsumerThreads();
};

void TestRingBuffer::putAndGetAcrossTheEnd() {
    RingBuffer ring(1000);
    put(ring, pattern(0, 900));
    QCOMPARE(take(ring, 900).joined(), pattern(0, 900));

    // 100 bytes fit before the end, 200 go to the start.
    put(ring, pattern(900, 300));
    QCOMPARE(ring.getBytesInBuffer(), 300);
    const Parts parts = take(ring, 300);
    QCOMPARE(parts.firstLength, 100);
    QCOMPARE(parts.secondLength, 200);
    QCOMPARE(parts.firstLength + parts.secondLength, 300);
    QCOMPARE(parts.joined(), pattern(900, 300));
    QCOMPARE(ring.getBytesInBuffer(), 0);

    // The write position is now 200: the next bytes continue there, in one part.
    put(ring, pattern(1200, 50));
    const Parts next = take(ring, 50);
    QCOMPARE(next.secondLength, 0);
    QVERIFY(next.second == nullptr);
    QCOMPARE(next.joined(), pattern(1200, 50));
    QCOMPARE(next.first, parts.second + 200);
}

void TestRingBuffer::getOfMoreThanTheCountTakesNothing() {
    RingBuffer ring(640);
    put(ring, pattern(0, 320));
    const Parts none = take(ring, 321);
    QVERIFY(none.first == nullptr && none.second == nullptr);
    QCOMPARE(none.firstLength + none.secondLength, 0);
    QCOMPARE(ring.getBytesInBuffer(), 320);
    QCOMPARE(take(ring, 320).joined(), pattern(0, 320));
    QCOMPARE(ring.getBytesInBuffer(), 0);

    RingBufferThreadSafe safe(640, 0);
    QByteArray bytes = pattern(0, 320);
    QCOMPARE(safe.put(bytes.data(), bytes.size()), 320);
    int count = -1;
    const Parts nothing = take(safe, 321, &count);
    QVERIFY(nothing.first == nullptr);
    QCOMPARE(count, 320);
    QCOMPARE(take(safe, 320, &count).joined(), pattern(0, 320));
    QCOMPARE(count, 0);
}

void TestRingBuffer::resetEmptiesTheRing() {
    RingBuffer ring(100);
    put(ring, pattern(0, 70));
    ring.reset();
    QCOMPARE(ring.getBytesInBuffer(), 0);
    put(ring, pattern(5, 60));
    const Parts parts = take(ring, 60);
    QCOMPARE(parts.secondLength, 0);
    QCOMPARE(parts.joined(), pattern(5, 60));
}

void TestRingBuffer::putDroppingOldestKeepsTheNewest_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("incoming");
    QTest::addColumn<int>("kept");

    QTest::newRow("fits") << 300 << 200 << 500;
    QTest::newRow("fills exactly") << 700 << 300 << 1000;
    QTest::newRow("oldest go") << 900 << 300 << 1000;
    QTest::newRow("larger than the ring") << 400 << 2500 << 1000;
}

void TestRingBuffer::putDroppingOldestKeepsTheNewest() {
    QFETCH(int, stored);
    QFETCH(int, incoming);
    QFETCH(int, kept);

    RingBuffer ring(1000);
    // Start away from position 0 so the kept bytes wrap.
    put(ring, pattern(0, 650));
    take(ring, 650);
    const QByteArray all = pattern(0, stored + incoming);
    ring.putDroppingOldest(all.constData(), stored);
    ring.putDroppingOldest(all.constData() + stored, incoming);
    QCOMPARE(ring.getBytesInBuffer(), kept);
    QCOMPARE(take(ring, kept).joined(), all.right(kept));
}

void TestRingBuffer::firstReadSkipsToTheNewest() {
    RingBufferThreadSafe ring(2000, 0);
    QByteArray bytes = pattern(0, 1000);
    ring.put(bytes.data(), bytes.size());
    int count = -1;
    QCOMPARE(take(ring, 320, &count).joined(), pattern(680, 320));
    QCOMPARE(count, 0);

    // Later reads take the bytes in order.
    QByteArray more = pattern(1000, 700);
    QCOMPARE(ring.put(more.data(), more.size()), 700);
    QCOMPARE(take(ring, 320, &count).joined(), pattern(1000, 320));
    QCOMPARE(count, 380);
    QCOMPARE(take(ring, 380, &count).joined(), pattern(1320, 380));

    // A reset starts skipping again.
    ring.reset();
    QByteArray again = pattern(0, 900);
    ring.put(again.data(), again.size());
    QCOMPARE(take(ring, 100).joined(), pattern(800, 100));
}

void TestRingBuffer::preBufferHoldsBackTheFirstRead() {
    RingBufferThreadSafe ring(4000, 640);
    int count = -1;
    for (int stored = 320; stored < 960; stored += 320) {
        QByteArray bytes = pattern(stored - 320, 320);
        ring.put(bytes.data(), bytes.size());
        QVERIFY(take(ring, 320, &count).first == nullptr);
        QCOMPARE(count, stored);
    }
    QByteArray bytes = pattern(640, 320);
    QCOMPARE(ring.put(bytes.data(), bytes.size()), 960);
    // The newest 960 bytes stay: 320 now, the pre-buffer after them.
    QCOMPARE(take(ring, 320, &count).joined(), pattern(0, 320));
    QCOMPARE(count, 640);
    QCOMPARE(take(ring, 640, &count).joined(), pattern(320, 640));
}

void TestRingBuffer::producerAndConsumerThreads() {
    constexpr int kTotal = 10 * 1024 * 1024;
    constexpr int kCapacity = 25600;
    constexpr int kLargestRead = 647;
    RingBufferThreadSafe ring(kCapacity, 0);
    // The first read skips to the newest bytes: take it before the threads start.
    QByteArray head = pattern(0, 1);
    ring.put(head.data(), 1);
    QCOMPARE(take(ring, 1).joined(), pattern(0, 1));

    std::thread producer([&ring, kLargestRead] {
        QByteArray chunk;
        int sent = 1;
        int size = 1;
        while (sent < kTotal) {
            size = qMin(size % 997 + 13, kTotal - sent);
            chunk = pattern(sent, size);
            // The consumer copies its last read after get() returned: leave those bytes alone.
            while (ring.freeSpace() < size + kLargestRead) std::this_thread::yield();
            ring.put(chunk.data(), size);
            sent += size;
        }
    });
    int received = 1;
    int mismatches = 0;
    int size = 1;
    while (received < kTotal) {
        size = qMin(size % 641 + 7, kTotal - received);
        Parts parts = take(ring, size);
        if (!parts.first) {
            std::this_thread::yield();
            continue;
        }
        if (parts.firstLength + parts.secondLength != size ||
            parts.joined() != pattern(received, size)) {
            ++mismatches;
        }
        received += size;
    }
    producer.join();
    QCOMPARE(mismatches, 0);
    QCOMPARE(received, kTotal);
    QVERIFY(take(ring, 1).first == nullptr);
}

QTEST_GUILESS_MAIN(TestRingBuffer)
#include "tst_ringbuffer.moc"
