/*
 * Checks the chat property word both ways: initChatWithProperties decodes it into type, hidden
 * mark and flags, then packChatPropertiesIntoBits must rebuild it. Each data row runs through the
 * one test function.
 */
#include "core/models/types/chat.h"

#include <QtTest>

#include <memory>

class TestChat : public QObject {
    Q_OBJECT
private slots:
    void fromPropertyWord_data();
    void fromPropertyWord();
};

void TestChat::fromPropertyWord_data() {
    QTest::addColumn<qint64>("word");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<QList<int>>("flags");
    QTest::newRow("hidden mark only")
        << qint64(0x800) << int(CoreApi::ChatType::Group) << true << QList<int>{};
    QTest::newRow("single") << qint64(0x200) << int(CoreApi::ChatType::Single) << false
                            << QList<int>{9};
    QTest::newRow("private") << qint64(0x600) << int(CoreApi::ChatType::Private) << false
                             << QList<int>{9, 10};
    // 0x1203 has bits 0, 1, 9 and 12 set. Bit 11 is the hidden mark, so bit 12 lands in flag 11.
    QTest::newRow("device bot channel")
        << qint64(0x1203) << int(CoreApi::ChatType::Channel) << false << QList<int>{0, 1, 9, 11};
}

void TestChat::fromPropertyWord() {
    QFETCH(qint64, word);
    QFETCH(int, type);
    QFETCH(bool, hidden);
    QFETCH(QList<int>, flags);
    auto chat = std::make_shared<_Chat>(5, CoreApi::ChatType::Single);
    QVERIFY(chat->creationDate.isValid());
    initChatWithProperties(chat, word);
    QCOMPARE(int(chat->type), type);
    QCOMPARE(chat->hidden, hidden);
    for (int flag = 0; flag < CoreApi::ChatTypeProperties::kFlagCount; ++flag) {
        QCOMPARE(chat->properties.flags[size_t(flag)], flags.contains(flag));
    }
    // The hidden mark lives outside properties, so packing leaves it out: 0x800 comes back as 0,
    // 0x1203 unchanged.
    QCOMPARE(packChatPropertiesIntoBits(chat->properties), word & ~qint64(0x800));
}

QTEST_GUILESS_MAIN(TestChat)
#include "tst_chat.moc"
