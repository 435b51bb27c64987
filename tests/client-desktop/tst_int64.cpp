/*
 * Checks that Int64 keeps a 64-bit value exact through text, through QVariant and in lists, and
 * that input it cannot read becomes 0 instead of an error. The meta-type is registered once in
 * initTestCase(), ahead of the tests that look it up or convert through it.
 */
#include <QtTest>

#include "int64.h"

// The 64-bit id value type: exact through its decimal text and through QVariant conversions.

class TestInt64 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Int64::registerMetaType(); }

    void textRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("back");
        QTest::newRow("max") << "9223372036854775807" << std::numeric_limits<qint64>::max()
                             << "9223372036854775807";
        QTest::newRow("min") << "-9223372036854775808" << std::numeric_limits<qint64>::min()
                             << "-9223372036854775808";
        // Not a double: 2^53 + 1 would round.
        QTest::newRow("beyond 2^53")
            << "-9007199254740993" << Q_INT64_C(-9007199254740993) << "-9007199254740993";
        QTest::newRow("zero") << "0" << qint64(0) << "0";
        // Text counts as a whole or not at all: 12ab is not read as 12, 0x10 is not 16, and one
        // past the maximum neither wraps nor stops at the limit.
        QTest::newRow("letters after digits") << "12ab" << qint64(0) << "0";
        QTest::newRow("empty") << "" << qint64(0) << "0";
        QTest::newRow("overflow") << "9223372036854775808" << qint64(0) << "0";
        QTest::newRow("hexadecimal") << "0x10" << qint64(0) << "0";
    }
    void textRoundTrip() {
        QFETCH(QString, text);
        QFETCH(qint64, value);
        QFETCH(QString, back);
        QCOMPARE(qint64(Int64::fromString(text)), value);
        QCOMPARE(Int64::fromString(text).toString(), back);
        // The same through the meta-type's conversions.
        QVariant variant(text);
        // convert() works from the conversions registered for the type and returns false when
        // there is none, so this covers the registration as well as the parsing.
        QVERIFY(variant.convert(qMetaTypeId<Int64>()));
        QCOMPARE(qint64(variant.value<Int64>()), value);
        QCOMPARE(QVariant::fromValue(Int64(value)).toString(), back);
    }

    void metaType() {
        QCOMPARE(QMetaType::type("Int64"), qMetaTypeId<Int64>());
        // The flag lets Qt's containers relocate values by copying their bytes.
        QVERIFY(QMetaType::typeFlags(qMetaTypeId<Int64>()) & QMetaType::MovableType);
        QVariant fromInt(42);
        QVERIFY(fromInt.convert(qMetaTypeId<Int64>()));
        QCOMPARE(qint64(fromInt.value<Int64>()), qint64(42));
    }

    void fromVariantList() {
        const QVariantList list = {QVariant::fromValue(Int64(Q_INT64_C(9007199254740993))),
                                   QStringLiteral("-9007199254740993"),
                                   7,
                                   qlonglong(-3),
                                   QStringLiteral("12ab"),
                                   QVariant::fromValue(QPoint(1, 2)),
                                   QVariant()};
        // The result has one entry per input, in the same order: the bad text, the point and the
        // empty variant keep their places as 0.
        QCOMPARE(Int64::fromVariantList(list),
                 (QList<qint64>{Q_INT64_C(9007199254740993), Q_INT64_C(-9007199254740993), 7, -3, 0,
                                0, 0}));
    }
};

// No application object is made, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestInt64)
#include "tst_int64.moc"
