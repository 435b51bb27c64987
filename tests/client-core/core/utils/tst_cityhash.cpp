#include <QtTest>
#include <random>
#include <vector>

#include "core/utils/cityhash.h"

// Debian's libfarmhash exports these; its "cc" variant is CityHash 1.1 under another name, and
// "na" keeps CityHash 1.1's code for 64-bit hashes of up to 32 bytes. No header of the library
// declares them, so they are declared here by their exported symbols.
namespace farmhashcc {
std::pair<uint64_t, uint64_t> Fingerprint128(const char* s, size_t len);
uint32_t Hash32(const char* s, size_t len);
}  // namespace farmhashcc
namespace farmhashna {
uint64_t Hash64(const char* s, size_t len);
}  // namespace farmhashna

class TestCityHash : public QObject {
    Q_OBJECT
private slots:
    void emptyInput();
    void matchesFarmhashOnRandomInputs();
    void matchesFarmhashAtEveryLengthBoundary_data();
    void matchesFarmhashAtEveryLengthBoundary();
    void shortHash64MatchesFarmhash();
    void hash64KnownAnswers_data();
    void hash64KnownAnswers();
    void hash128to64();
};

void TestCityHash::emptyInput() {
    QCOMPARE(city::CityHash64("", 0), Q_UINT64_C(0x9ae16a3b2f90404f));
    QCOMPARE(city::CityHash64(nullptr, 0), Q_UINT64_C(0x9ae16a3b2f90404f));
    const city::uint128 h = city::CityHash128("", 0);
    QCOMPARE(h, farmhashcc::Fingerprint128("", 0));
    QCOMPARE(city::CityHash32("", 0), farmhashcc::Hash32("", 0));
}

// Random lengths up to 20000 and random misalignment of the start.
void TestCityHash::matchesFarmhashOnRandomInputs() {
    std::mt19937_64 rng(20240611);
    std::vector<char> pool(1 << 16);
    for (char& c : pool) {
        c = static_cast<char>(rng());
    }
    for (int i = 0; i < 3000; ++i) {
        const size_t len = (i < 600) ? size_t(i) : size_t(rng() % 20000);
        const size_t offset = rng() % 8;
        const char* s = pool.data() + offset;
        const city::uint128 ours = city::CityHash128(s, len);
        const city::uint128 theirs = farmhashcc::Fingerprint128(s, len);
        if (ours != theirs || city::CityHash32(s, len) != farmhashcc::Hash32(s, len)) {
            QFAIL(
                qPrintable(QStringLiteral("mismatch at length %1 offset %2").arg(len).arg(offset)));
        }
    }
}

// Each branch of the three functions begins and ends at one of these lengths; all-0xff bytes
// check that sign extension of the 32-bit short path is exactly the published one.
void TestCityHash::matchesFarmhashAtEveryLengthBoundary_data() {
    QTest::addColumn<QByteArray>("data");
    const int lengths[] = {1,  3,  4,  5,  8,   12,  13,  15,  16,  17,  24,  25,  31,  32,   33,
                           48, 63, 64, 65, 127, 128, 129, 143, 144, 145, 255, 256, 257, 4080, 4096};
    for (int len : lengths) {
        QByteArray ramp(len, Qt::Uninitialized);
        for (int i = 0; i < len; ++i) {
            ramp[i] = static_cast<char>(i * 37 + len);
        }
        QTest::addRow("ramp %d", len) << ramp;
        QTest::addRow("ff %d", len) << QByteArray(len, char(0xff));
        QTest::addRow("zero %d", len) << QByteArray(len, '\0');
    }
}

void TestCityHash::matchesFarmhashAtEveryLengthBoundary() {
    QFETCH(QByteArray, data);
    QCOMPARE(city::CityHash128(data.constData(), size_t(data.size())),
             farmhashcc::Fingerprint128(data.constData(), size_t(data.size())));
    QCOMPARE(city::CityHash32(data.constData(), size_t(data.size())),
             farmhashcc::Hash32(data.constData(), size_t(data.size())));
}

void TestCityHash::shortHash64MatchesFarmhash() {
    std::mt19937 rng(7);
    for (int len = 0; len <= 32; ++len) {
        for (int round = 0; round < 20; ++round) {
            QByteArray data(len, Qt::Uninitialized);
            for (char& c : data) {
                c = static_cast<char>(rng());
            }
            QCOMPARE(city::CityHash64(data.constData(), size_t(len)),
                     farmhashna::Hash64(data.constData(), size_t(len)));
        }
    }
}

// Past 32 bytes no library on the system computes CityHash64 1.1; the certificate-list hash is
// stored, so these pin the values this implementation gives (its paths for 33..64 and over 64
// bytes) against accidental change.
void TestCityHash::hash64KnownAnswers_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("33") << 33 << Q_UINT64_C(0x034c4aeba32d89d7);
    QTest::newRow("64") << 64 << Q_UINT64_C(0xedbba44f727e4e92);
    QTest::newRow("65") << 65 << Q_UINT64_C(0x7c65f10ea4de26f6);
    QTest::newRow("200") << 200 << Q_UINT64_C(0xaddab7306124d881);
}

void TestCityHash::hash64KnownAnswers() {
    QFETCH(int, length);
    QFETCH(quint64, expected);
    QByteArray data(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        data[i] = static_cast<char>((i * 131 + length * 7 + 13) & 0xff);
    }
    QCOMPARE(city::CityHash64(data.constData(), size_t(length)), expected);
}

void TestCityHash::hash128to64() {
    // The fold is Murmur's; a zero pair folds to zero, and the words are not symmetric.
    QCOMPARE(city::Hash128to64(city::uint128(0, 0)), Q_UINT64_C(0));
    QVERIFY(city::Hash128to64(city::uint128(1, 2)) != city::Hash128to64(city::uint128(2, 1)));
}

QTEST_APPLESS_MAIN(TestCityHash)
#include "tst_cityhash.moc"
