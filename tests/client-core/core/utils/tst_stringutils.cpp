#include <QtTest>

#include "core/utils/chattypeproperties.h"
#include "core/utils/cityhash.h"
#include "core/utils/hashutils.h"
#include "core/utils/stringutils.h"

namespace {

// The fields of the chats model's chat record that the property word fills.
enum class FakeChatType { Single = 0, Group = 1, Private = 2, Channel = 3 };
// The member names matter: initChatWithProperties is given a pointer to this type and fills these
// fields.
struct FakeChat {
    CoreApi::ChatTypeProperties properties;
    FakeChatType type = FakeChatType::Single;
    bool hidden = false;
};

// Sets the flags at the given indices, 0 to 11 in these tests, and leaves the others at their
// default.
CoreApi::ChatTypeProperties withFlags(std::initializer_list<int> flags) {
    CoreApi::ChatTypeProperties properties;
    for (int flag : flags) {
        properties.flags[size_t(flag)] = true;
    }
    return properties;
}

}  // namespace

class TestStringUtils : public QObject {
    Q_OBJECT
private slots:
    void nextSuitableName_data();
    void nextSuitableName();
    void appendPostfix_data();
    void appendPostfix();
    void removeWhitespace_data();
    void removeWhitespace();
    void smallHelpers();
    void randString();

    void positiveCityHash();

    void packsChatProperties();
    void initChatFromPropertyWord_data();
    void initChatFromPropertyWord();
};

// The counter goes before the first dot of the file name, so archive.tar.gz becomes
// archive(1).tar.gz. An existing number in brackets is raised as a number, 9 to 10, while brackets
// holding something else are kept as part of the name and followed by a new (1). A bare name comes
// back with "./" in front.
void TestStringUtils::nextSuitableName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first copy") << "dir/photo.jpg"
                                << "dir/photo(1).jpg";
    QTest::newRow("next copy") << "dir/photo(1).jpg"
                               << "dir/photo(2).jpg";
    QTest::newRow("ten") << "dir/photo(9).jpg"
                         << "dir/photo(10).jpg";
    QTest::newRow("not a number") << "dir/photo(x).jpg"
                                  << "dir/photo(x)(1).jpg";
    QTest::newRow("double suffix") << "dir/archive.tar.gz"
                                   << "dir/archive(1).tar.gz";
    QTest::newRow("bare name") << "photo.jpg"
                               << "./photo(1).jpg";
    QTest::newRow("no suffix") << "/tmp/notes"
                               << "/tmp/notes(1)";
    QTest::newRow("root") << "/photo.jpg"
                          << "/photo(1).jpg";
    QTest::newRow("closing only") << "dir/photo).jpg"
                                  << "dir/photo)(1).jpg";
}

void TestStringUtils::nextSuitableName() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(stringutils::nextSuitableNameForFile(path), expected);
}

void TestStringUtils::appendPostfix_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The dots in the directory names must not be taken for the start of the suffix; the search is
    // limited to the last path component.
    QTest::newRow("with suffix") << "/.chats/5/.resizes/image.jpg"
                                 << "/.chats/5/.resizes/images.jpg";
    QTest::newRow("double suffix") << "dir/a.tar.gz"
                                   << "dir/as.tar.gz";
    QTest::newRow("no suffix") << "dir/image"
                               << "dir/images";
}

void TestStringUtils::appendPostfix() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(stringutils::appendPostfix(path, 's'), expected);
}

void TestStringUtils::removeWhitespace_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Leading and inner blanks stay: only the end of the text is stripped.
    QTest::newRow("trailing only") << " a b \t\r\n"
                                   << " a b";
    QTest::newRow("NEL and NBSP") << QString("x") + QChar(0x85) + QChar(0xa0) << "x";
    QTest::newRow("ideographic space") << QString("x") + QChar(0x3000) << "x";
    QTest::newRow("all white") << " \t "
                               << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestStringUtils::removeWhitespace() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(stringutils::removeWhitespace(text), expected);
}

void TestStringUtils::smallHelpers() {
    QCOMPARE(stringutils::reverse(QStringLiteral("abc")), QStringLiteral("cba"));
    // Digits alone count, leading zeros included. An empty text, a sign or a letter makes it
    // false.
    QVERIFY(stringutils::isNumber("0123"));
    QVERIFY(!stringutils::isNumber(""));
    QVERIFY(!stringutils::isNumber("12a"));
    QVERIFY(!stringutils::isNumber("-1"));

    // Unlike removeWhitespace, trim works in place and strips both ends, and a text of blanks ends
    // up empty.
    std::string text = " \t hello world \n";
    stringutils::trim(text);
    QCOMPARE(QByteArray::fromStdString(text), QByteArray("hello world"));
    std::string white = " \t\n ";
    stringutils::trim(white);
    QVERIFY(white.empty());
}

void TestStringUtils::randString() {
    QVERIFY(stringutils::randString(0).isEmpty());
    // The odd length 5 must come out exact, although two hex digits make up one byte.
    for (int n : {1, 5, 32}) {
        const QString s = stringutils::randString(n);
        QCOMPARE(s.size(), n);
        for (QChar c : s) {
            QVERIFY((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                    (c >= QLatin1Char('A') && c <= QLatin1Char('F')));
        }
    }
    // 32 hex digits are 128 bits, so two equal results by chance are not a practical concern.
    QVERIFY(stringutils::randString(32) != stringutils::randString(32));
}

void TestStringUtils::positiveCityHash() {
    // CityHash64("") is 0x9ae16a3b2f90404f; with the top bit cleared:
    QCOMPARE(hashutils::positiveCityHash(QByteArray()), qint64(0x1ae16a3b2f90404fLL));
    // The 100-byte input takes CityHash64 through its branch for more than 64 bytes, which the
    // short ones do not reach.
    for (const QByteArray& data : {QByteArray("device-1"), QByteArray(100, 'x'), QByteArray("a")}) {
        const qint64 hash = hashutils::positiveCityHash(data);
        QVERIFY(hash >= 0);
        QCOMPARE(quint64(hash),
                 city::CityHash64(data.constData(), size_t(data.size())) & 0x7fffffffffffffffULL);
    }
}

// Flags 0 to 10 occupy the bits of the same number, and flag 11 moves up to bit 12, because bit 11
// (0x800) is the hidden mark and no flag. All twelve together give 0x7ff + 0x1000 = 0x17ff; flags
// 0, 1, 9 and 11 give 1 + 2 + 0x200 + 0x1000 = 0x1203.
void TestStringUtils::packsChatProperties() {
    CoreApi::ChatTypeProperties all;
    all.flags.fill(true);
    QCOMPARE(packChatPropertiesIntoBits(all), qint64(0x17ff));
    QCOMPARE(packChatPropertiesIntoBits(withFlags({11})), qint64(0x1000));
    QCOMPARE(packChatPropertiesIntoBits(withFlags({0, 1, 9, 11})), qint64(0x1203));

    // Starts with all flags set, so the check shows that unpacking clears flags as well as setting
    // them. The lone 0x800 sets none.
    CoreApi::ChatTypeProperties unpacked = all;
    unpackChatPropertiesFromBits(unpacked, 0x800);
    QCOMPARE(unpacked, CoreApi::ChatTypeProperties());
    // Bits 13 and up are ignored.
    unpackChatPropertiesFromBits(unpacked, ~0LL);
    QCOMPARE(unpacked, all);
    // One flag at a time, so that two flags swapped in both directions of the conversion cannot
    // hide behind a full word.
    for (int flag = 0; flag < 12; ++flag) {
        CoreApi::ChatTypeProperties back;
        unpackChatPropertiesFromBits(back, packChatPropertiesIntoBits(withFlags({flag})));
        QCOMPARE(back, withFlags({flag}));
    }
}

// The type follows from the first bit found in the order 1 (channel), 10 (private), 9 (single);
// with none of them set it is a group. The word 0x1203 has bits 1 and 9, so it yields channel, 3.
// Bit 11 sets hidden and has no influence on the type.
void TestStringUtils::initChatFromPropertyWord_data() {
    QTest::addColumn<qlonglong>("bits");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("hidden only") << qlonglong(0x800) << 1 << true;
    QTest::newRow("channel beats private") << qlonglong((1 << 1) | (1 << 10)) << 3 << false;
    QTest::newRow("private beats single") << qlonglong((1 << 10) | (1 << 9)) << 2 << false;
    QTest::newRow("single") << qlonglong(1 << 9) << 0 << false;
    QTest::newRow("device bot, hidden") << qlonglong(0x1203 | 0x800) << 3 << true;
    // The record starts as Single, 0, so the expected 1 also proves that the type is written when
    // no bit is set.
    QTest::newRow("none") << qlonglong(0) << 1 << false;
}

void TestStringUtils::initChatFromPropertyWord() {
    QFETCH(qlonglong, bits);
    QFETCH(int, type);
    QFETCH(bool, hidden);
    auto chat = std::make_shared<FakeChat>();
    initChatWithProperties(chat, bits);
    QCOMPARE(int(chat->type), type);
    QCOMPARE(chat->hidden, hidden);
    // Packing the stored flags gives back the input word without bit 11, since the hidden mark is
    // kept in its own field.
    QCOMPARE(packChatPropertiesIntoBits(chat->properties), qint64(bits & ~0x800LL));
    // A null chat must be accepted and left alone.
    initChatWithProperties(std::shared_ptr<FakeChat>(), bits);
}

// Runs without an application object, as nothing here posts events.
QTEST_APPLESS_MAIN(TestStringUtils)
#include "tst_stringutils.moc"
