/*
 * Feeds byte streams to `readVariant`, `readList`, `readMap` and `readOrKeep` and checks both
 * sides of their contract: values written by Qt come back equal, and damaged or oversized input is
 * refused with the target left empty, invalid or unchanged. Some streams are written by
 * `QDataStream` here, others are spelled out in hex so that they can claim what no honest writer
 * would. Streams that carry variants are pinned to one `QDataStream` version on both ends, because
 * the byte layout depends on it. The test slots share no state, so they can run alone or in any
 * order.
 */
#include "core/utils/boundedstream.h"

#include <QBuffer>
#include <QDateTime>
#include <QTimeZone>
#include <QStringList>
#include <QTest>
#include <QVariant>

using namespace nuvaro::stream;

class TestBoundedStream : public QObject {
    Q_OBJECT

private:
    // Must use the same stream version as the slots that read these bytes back.
    static QByteArray write(const QVariant& v) {
        QByteArray raw;
        QDataStream out(&raw, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << v;
        return raw;
    }

private slots:
    void variantRoundTrip_data() {
        QTest::addColumn<QVariant>("value");
        QVariantMap inner{{"a", 1}, {"b", QStringList{"x", "y"}}};
        QTest::newRow("int") << QVariant(7);
        QTest::newRow("string") << QVariant(QStringLiteral("text"));
        QTest::newRow("null") << QVariant();
        QTest::newRow("list") << QVariant(QVariantList{1, "two", 3.5});
        QTest::newRow("nested map") << QVariant(QVariantMap{{"m", inner}, {"l", QVariantList{inner}}});
        QTest::newRow("hash") << QVariant(QVariantHash{{"k", QByteArray("v")}});
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2024, 5, 17), QTime(9, 30), Qt::UTC));
        const QVariant held = QVariantList{1, "x"};
        // Built from a type id and a pointer, since passing `held` directly would just copy it and
        // lose the extra level of wrapping.
        QTest::newRow("variant in a variant") << QVariant(QMetaType::QVariant, &held);
        QTest::newRow("bytearray list") << QVariant::fromValue(QByteArrayList{"a", "bc"});
    }
    void variantRoundTrip() {
        QFETCH(QVariant, value);
        QByteArray raw = write(value);
        QDataStream in(raw);
        in.setVersion(QDataStream::Qt_5_4);
        QVariant read;
        QVERIFY(readVariant(in, read));
        QCOMPARE(read, value);
        // Equality alone would miss a reader that stops short or leaves bytes behind; whatever
        // field follows in a real stream would then start at the wrong place.
        QVERIFY(in.atEnd());
    }

    // Counts that cannot fit in the bytes left are refused before anything is reserved.
    void hugeCounts_data() {
        QTest::addColumn<QByteArray>("raw");
        // Picks the reader in `hugeCounts`: 0 reads a list of byte arrays, 1 a variant, 2 a vector
        // of `qint64`, 3 a map.
        QTest::addColumn<int>("kind");
        // A list of byte arrays claiming 0x10000000 items in four bytes.
        QTest::newRow("bytearray list") << QByteArray::fromHex("10000000") << 0;
        // A QVariantList of 0x7fffffff items in nine bytes.
        QTest::newRow("variant list") << QByteArray::fromHex("00000009007fffffff") << 1;
        QTest::newRow("string list in variant") << QByteArray::fromHex("0000000b00ffffffff") << 1;
        // The outer list honestly holds one item, and only that item lies about its count, so the
        // check has to apply at each level.
        QTest::newRow("nested list") << QByteArray::fromHex("00000009000000000100000009007fffffff") << 1;
        // Qt drops the top bits of a type id, and resolves a user type by its name.
        QTest::newRow("list inside a variant")
            << QByteArray::fromHex("00000029" "00" "00000009" "00" "7fffffff") << 1;
        QTest::newRow("flagged list type") << QByteArray::fromHex("80000009007fffffff") << 1;
        QTest::newRow("flagged map type") << QByteArray::fromHex("40000008007fffffff") << 1;
        QTest::newRow("list named as a user type")
            << QByteArray::fromHex("0000040000" "0000000c") + QByteArray("QVariantList") +
                   QByteArray::fromHex("7fffffff")
            << 1;
        QTest::newRow("string list named by its template")
            << QByteArray::fromHex("0000040000" "0000000e") + QByteArray("QList<QString>") +
                   QByteArray::fromHex("7fffffff")
            << 1;
        // Types values are never written with go nowhere near Qt's readers: a polygon claiming
        // 2^28 points crashes it, a bitmap without a GUI application aborts it.
        QTest::newRow("polygon") << QByteArray::fromHex("000000470010000000") << 1;
        QTest::newRow("bitmap") << QByteArray::fromHex("000000490000000000") << 1;
        QTest::newRow("polygon in a list")
            << QByteArray::fromHex("0000000900" "00000001" "000000470010000000") << 1;
        // The length 7 covers the six letters of the name and the zero byte after it, whereas the
        // two list names above are sent without a terminator.
        QTest::newRow("image named as a user type")
            << QByteArray::fromHex("0000040000" "00000007") + QByteArray("QImage") +
                   QByteArray::fromHex("00")
            << 1;
        // A small count can be too large as well: two `qint64` need 16 bytes and only 8 follow.
        QTest::newRow("qint64 vector") << QByteArray::fromHex("00000002") + QByteArray(8, 0) << 2;
        QTest::newRow("map") << QByteArray::fromHex("00100000") << 3;
    }
    void hugeCounts() {
        QFETCH(QByteArray, raw);
        QFETCH(int, kind);
        QDataStream in(raw);
        in.setVersion(QDataStream::Qt_5_4);
        // Starts as true so that a row with an unhandled kind fails at the end instead of passing
        // unread.
        bool ok = true;
        switch (kind) {
        case 0: {
            QList<QByteArray> list;
            ok = readList(in, list);
            QVERIFY(list.isEmpty());
            break;
        }
        case 1: {
            QVariant v;
            ok = readVariant(in, v);
            QVERIFY(!v.isValid());
            break;
        }
        case 2: {
            QVector<qint64> v;
            ok = readList(in, v);
            QVERIFY(v.isEmpty());
            break;
        }
        case 3: {
            QMap<QString, QList<int>> m;
            ok = readMap(in, m);
            QVERIFY(m.isEmpty());
            break;
        }
        }
        QVERIFY(!ok);
        // The stream itself has to be marked as failed, not just the return value, so that later
        // reads on it stop too.
        QVERIFY(in.status() != QDataStream::Ok);
    }

    void nestedListsRead() {
        // The empty list in the middle checks that a count of zero does not shift the items after
        // it.
        QList<QList<QByteArray>> value{{"a"}, {}, {"b", "c"}};
        QByteArray raw;
        {
            QDataStream out(&raw, QIODevice::WriteOnly);
            out << value;
        }
        QDataStream in(raw);
        QList<QList<QByteArray>> read;
        QVERIFY(readList(in, read));
        QCOMPARE(read, value);
        // Every cut of the bytes fails cleanly.
        for (int cut = 0; cut < raw.size(); ++cut) {
            QDataStream part(raw.left(cut));
            QVERIFY(!readList(part, read));
            // Before the first cut `read` still holds the full value, so this also proves that a
            // failed read clears its target.
            QVERIFY(read.isEmpty());
        }
    }

    // A stream that failed reads nothing more, so later fields keep their values.
    void readOrKeepStopsAtTheFirstFailure() {
        QByteArray raw;
        {
            QDataStream out(&raw, QIODevice::WriteOnly);
            out << qint32(7) << QByteArray("abc");
        }
        // Six bytes hold the whole `qint32` and two of the four length bytes of the byte array, so
        // the second read breaks off inside the length.
        QDataStream in(raw.left(6));
        qint32 first = -1;
        QByteArray second = "kept";
        qint8 third = -1;
        QVERIFY(readOrKeep(in, first));
        QCOMPARE(first, 7);
        QVERIFY(!readOrKeep(in, second));
        QCOMPARE(second, QByteArray("kept"));
        QVERIFY(!readOrKeep(in, third));
        QCOMPARE(third, qint8(-1));
    }

    // Qt reads a date-time with a damaged zone as one it cannot write back without crashing.
    void damagedTimeZoneRefused() {
        const QByteArray raw =
            QByteArray::fromHex("00000010" "00" "000020696e707574" "606e0065" "ff" "ffffffff");
        QDataStream in(raw);
        in.setVersion(QDataStream::Qt_5_4);
        QVariant v;
        QVERIFY(!readVariant(in, v));
        QVERIFY(!v.isValid());

        // The counterpart: a date-time with a valid zone, here inside a list, must still be
        // accepted. The zone has to be known to the system running the test.
        const QDateTime zoned(QDate(2024, 5, 17), QTime(12, 0), QTimeZone("Europe/Berlin"));
        QByteArray good = write(QVariantList{zoned});
        QDataStream goodIn(good);
        goodIn.setVersion(QDataStream::Qt_5_4);
        QVERIFY(readVariant(goodIn, v));
        QCOMPARE(v.toList().value(0).toDateTime(), zoned);
    }

    // Each piece is a list with one item, the next piece, and its count is truthful. Checks on
    // counts therefore find nothing wrong, and the refusal has to come from a limit on depth,
    // without which input like this could exhaust the stack.
    void deepNestingRefused() {
        QByteArray raw;
        for (int i = 0; i < 200; ++i)
            raw += QByteArray::fromHex("000000090000000001");
        // The innermost list is empty, which makes the stream complete: it cannot be refused for
        // running out of bytes.
        raw += QByteArray::fromHex("000000090000000000");
        QDataStream in(raw);
        in.setVersion(QDataStream::Qt_5_4);
        QVariant v;
        QVERIFY(!readVariant(in, v));
    }
};

// Runs without a GUI application, the condition under which the bitmap row matters.
QTEST_GUILESS_MAIN(TestBoundedStream)
#include "tst_boundedstream.moc"
