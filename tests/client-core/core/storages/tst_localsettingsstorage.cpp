#include <QtTest>

#include "core/storages/local_settings_storage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"

using namespace encryptedstoragetest;

namespace {

const QString kName = QStringLiteral("LocalSettingsStorage");
const QString kSection = QStringLiteral("accounts");

class Fixture {
public:
    // Older rows can be laid down before the storage initialises.
    explicit Fixture(const QStringList& before = {}) : storage(nullptr, container.db()) {
        ready_ = container.isReady() && runAll(db(), before) && storage.initialize();
    }

    bool isReady() const { return ready_; }
    QSqlDatabase db() const { return container.db(); }
    QVariant value(const QString& sql) const { return scalar(db(), sql); }
    QStringList rows() const {
        return column(db(), QStringLiteral("SELECT section || '/' || key || '=' || "
                                           "ifnull(value, 'NULL') FROM Settings ORDER BY "
                                           "section, key"));
    }
    // Lays down a value with a chosen write second.
    bool put(const QString& section, const QString& key, const QString& date,
             const QString& isTemp) {
        return runAll(db(), {QStringLiteral("INSERT INTO Settings(section, key, value, date, "
                                            "isTemp) VALUES('%1', '%2', 'v', %3, %4)")
                                 .arg(section, key, date, isTemp)});
    }

    Container container;
    LocalSettingsStorage storage;

private:
    bool ready_ = false;
};

}  // namespace

class TestLocalSettingsStorage : public QObject {
    Q_OBJECT
private slots:
    void freshTable();
    void valuesReadBackAsStored_data();
    void valuesReadBackAsStored();
    void rewriteReplacesTheRow();
    void incrementCounts_data();
    void incrementCounts();
    void failedIncrementChangesNothing();
    void clearSection();
    void clearSectionOlderThan();
    void writeSecondIsKeptForTheSameSecond();
    void invokableByName();
    void migratesAnUnversionedTable();
    void migrate();
    void neverLogsTheDatabaseName();
};

void TestLocalSettingsStorage::freshTable() {
    Fixture f;
    QVERIFY(f.isReady());
    QCOMPARE(versionOf(f.db(), kName).toInt(), 1);
    QCOMPARE(
        columnsOf(f.db(), QStringLiteral("Settings")),
        (QStringList{QStringLiteral("date"), QStringLiteral("id"), QStringLiteral("isTemp"),
                     QStringLiteral("key"), QStringLiteral("section"), QStringLiteral("value")}));
    const QVariant missing = f.storage.getValue(kSection, QStringLiteral("never"));
    QVERIFY(!missing.isValid());
}

void TestLocalSettingsStorage::valuesReadBackAsStored_data() {
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");

    QTest::newRow("int") << QVariant(5) << QVariant(QStringLiteral("5"));
    QTest::newRow("int64") << QVariant(qint64(1) << 40)
                           << QVariant(QStringLiteral("1099511627776"));
    QTest::newRow("bool") << QVariant(true) << QVariant(QStringLiteral("1"));
    QTest::newRow("real") << QVariant(2.5) << QVariant(QStringLiteral("2.5"));
    QTest::newRow("text") << QVariant(QStringLiteral("h\u00e9llo"))
                          << QVariant(QStringLiteral("h\u00e9llo"));
    QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\xff", 3))
                           << QVariant(QByteArray("\x00\x01\xff", 3));
    QTest::newRow("null") << QVariant() << QVariant();
}

void TestLocalSettingsStorage::valuesReadBackAsStored() {
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);

    Fixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.storage.setValue(kSection, QStringLiteral("k"), written));
    const QVariant value = f.storage.getValue(kSection, QStringLiteral("k"));
    QCOMPARE(value.isNull(), read.isNull());
    if (!read.isNull()) {
        QCOMPARE(value.userType(), read.userType());
        QCOMPARE(value, read);
    }
    QCOMPARE(f.value(QStringLiteral("SELECT isTemp FROM Settings")).toInt(), 0);
}

void TestLocalSettingsStorage::rewriteReplacesTheRow() {
    Fixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.storage.setValue(kSection, QStringLiteral("k"), QStringLiteral("first"), false));
    QVERIFY(runAll(f.db(), {QStringLiteral("UPDATE Settings SET date = 1")}));
    const qint64 before = QDateTime::currentMSecsSinceEpoch() / 1000;
    QVERIFY(f.storage.setValue(kSection, QStringLiteral("k"), QStringLiteral("second"), true));
    const qint64 after = QDateTime::currentMSecsSinceEpoch() / 1000;

    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM Settings")).toInt(), 1);
    QCOMPARE(f.value(QStringLiteral("SELECT value FROM Settings")).toString(),
             QStringLiteral("second"));
    QCOMPARE(f.value(QStringLiteral("SELECT isTemp FROM Settings")).toInt(), 1);
    const qint64 date = f.value(QStringLiteral("SELECT date FROM Settings")).toLongLong();
    QVERIFY(date >= before && date <= after);

    // Same key in another section is another value.
    QVERIFY(f.storage.setValue(QStringLiteral("other"), QStringLiteral("k"), 1));
    QCOMPARE(f.storage.getValue(kSection, QStringLiteral("k")).toString(),
             QStringLiteral("second"));
}

void TestLocalSettingsStorage::incrementCounts_data() {
    QTest::addColumn<QString>("stored");  // SQL literal; empty: no row
    QTest::addColumn<qint64>("count");

    QTest::newRow("missing") << QString() << qint64(1);
    QTest::newRow("numeric text") << QStringLiteral("'41'") << qint64(42);
    QTest::newRow("integer") << QStringLiteral("9000000000") << qint64(9000000001LL);
    QTest::newRow("negative") << QStringLiteral("'-3'") << qint64(-2);
    QTest::newRow("not a number") << QStringLiteral("'abc'") << qint64(1);
    QTest::newRow("null") << QStringLiteral("NULL") << qint64(1);
}

void TestLocalSettingsStorage::incrementCounts() {
    QFETCH(QString, stored);
    QFETCH(qint64, count);

    Fixture f;
    QVERIFY(f.isReady());
    if (!stored.isEmpty()) {
        // Written as a temporary value: the increment makes it lasting.
        QVERIFY(runAll(f.db(), {QStringLiteral("INSERT INTO Settings(section, key, value, date, "
                                               "isTemp) VALUES('%1', 'n', %2, 1, 1)")
                                    .arg(kSection, stored)}));
    }
    qint64 result = -100;
    QVERIFY(f.storage.increment(kSection, QStringLiteral("n"), result));
    QCOMPARE(result, count);
    QCOMPARE(f.storage.getValue(kSection, QStringLiteral("n")).toString(), QString::number(count));
    QCOMPARE(f.value(QStringLiteral("SELECT isTemp FROM Settings")).toInt(), 0);
    QVERIFY(f.value(QStringLiteral("SELECT date FROM Settings")).toLongLong() > 1);
    QVERIFY(noTransactionOpen(f.db()));

    QVERIFY(f.storage.increment(kSection, QStringLiteral("n"), result));
    QCOMPARE(result, count + 1);
}

void TestLocalSettingsStorage::failedIncrementChangesNothing() {
    Fixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.storage.setValue(kSection, QStringLiteral("n"), QStringLiteral("7"), true));
    QVERIFY(runAll(f.db(), {QStringLiteral("CREATE TRIGGER refuseWrite BEFORE INSERT ON Settings "
                                           "WHEN NEW.key = 'n' BEGIN SELECT RAISE(ABORT, "
                                           "'refused'); END")}));
    qint64 count = -1;
    QVERIFY(!f.storage.increment(kSection, QStringLiteral("n"), count));
    QCOMPARE(f.rows(), QStringList{kSection + QStringLiteral("/n=7")});
    QCOMPARE(f.value(QStringLiteral("SELECT isTemp FROM Settings")).toInt(), 1);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalSettingsStorage::clearSection() {
    Fixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.storage.setValue(kSection, QStringLiteral("a"), 1));
    QVERIFY(f.storage.setValue(kSection, QStringLiteral("b"), 2, true));
    QVERIFY(f.storage.setValue(QStringLiteral("calls"), QStringLiteral("a"), 3));
    f.storage.clearSection(kSection);
    QCOMPARE(f.rows(), QStringList{QStringLiteral("calls/a=3")});
}

void TestLocalSettingsStorage::clearSectionOlderThan() {
    Fixture f;
    QVERIFY(f.isReady());
    const QString second = QStringLiteral("1700000000");
    const QString before = QStringLiteral("1699999999");
    QVERIFY(f.put(kSection, QStringLiteral("temp-before"), before, QStringLiteral("1")));
    QVERIFY(f.put(kSection, QStringLiteral("temp-same-second"), second, QStringLiteral("1")));
    QVERIFY(f.put(kSection, QStringLiteral("lasting-before"), before, QStringLiteral("0")));
    QVERIFY(
        f.put(kSection, QStringLiteral("no-date"), QStringLiteral("NULL"), QStringLiteral("NULL")));
    QVERIFY(
        f.put(QStringLiteral("other"), QStringLiteral("temp-before"), before, QStringLiteral("1")));

    // Half a second into 1700000000.
    f.storage.clearSectionOlderThan(kSection, QDateTime::fromMSecsSinceEpoch(1700000000500LL));
    QCOMPARE(f.rows(), (QStringList{kSection + QStringLiteral("/lasting-before=v"),
                                    kSection + QStringLiteral("/no-date=v"),
                                    kSection + QStringLiteral("/temp-same-second=v"),
                                    QStringLiteral("other/temp-before=v")}));
}

void TestLocalSettingsStorage::writeSecondIsKeptForTheSameSecond() {
    Fixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.storage.setValue(kSection, QStringLiteral("t"), 1, true));
    const qint64 written = f.value(QStringLiteral("SELECT date FROM Settings")).toLongLong();
    f.storage.clearSectionOlderThan(kSection, QDateTime::fromMSecsSinceEpoch(written * 1000 + 999));
    QCOMPARE(f.rows().size(), 1);
    f.storage.clearSectionOlderThan(kSection, QDateTime::fromMSecsSinceEpoch((written + 1) * 1000));
    QVERIFY(f.rows().isEmpty());
}

void TestLocalSettingsStorage::invokableByName() {
    Fixture f;
    QVERIFY(f.isReady());
    QObject* object = &f.storage;
    bool ok = false;
    QVERIFY(QMetaObject::invokeMethod(object, "setValue", Q_RETURN_ARG(bool, ok),
                                      Q_ARG(QString, kSection), Q_ARG(QString, QStringLiteral("a")),
                                      Q_ARG(QVariant, QVariant(1))));
    QVERIFY(ok);
    QVERIFY(QMetaObject::invokeMethod(object, "setValue", Q_RETURN_ARG(bool, ok),
                                      Q_ARG(QString, kSection), Q_ARG(QString, QStringLiteral("b")),
                                      Q_ARG(QVariant, QVariant(2)), Q_ARG(bool, true)));
    QVERIFY(ok);
    QCOMPARE(column(f.db(), QStringLiteral("SELECT key || isTemp FROM Settings ORDER BY key")),
             (QStringList{QStringLiteral("a0"), QStringLiteral("b1")}));

    QVariant read;
    QVERIFY(QMetaObject::invokeMethod(object, "getValue", Q_RETURN_ARG(QVariant, read),
                                      Q_ARG(QString, kSection),
                                      Q_ARG(QString, QStringLiteral("b"))));
    QCOMPARE(read.toString(), QStringLiteral("2"));

    const QMetaObject* meta = object->metaObject();
    const QMetaMethod setValue =
        meta->method(meta->indexOfMethod("setValue(QString,QString,QVariant,bool)"));
    QCOMPARE(setValue.parameterNames(), (QList<QByteArray>{"section", "key", "value", "isTemp"}));
    const QMetaMethod older =
        meta->method(meta->indexOfMethod("clearSectionOlderThan(QString,QDateTime)"));
    QCOMPARE(older.parameterNames(), (QList<QByteArray>{"section", "date"}));
}

void TestLocalSettingsStorage::migratesAnUnversionedTable() {
    // The table as it was before the write time and the temporary mark.
    Fixture f({QStringLiteral("CREATE TABLE Settings(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
                              "NULL, section TEXT NOT NULL, key TEXT NOT NULL, value TEXT, "
                              "UNIQUE(section,key))"),
               QStringLiteral("INSERT INTO Settings(section, key, value) VALUES('accounts', "
                              "'old', 'kept')")});
    QVERIFY(f.isReady());
    QCOMPARE(versionOf(f.db(), kName).toInt(), 1);
    QVERIFY(columnsOf(f.db(), QStringLiteral("Settings")).contains(QStringLiteral("isTemp")));
    QCOMPARE(f.value(QStringLiteral("SELECT ifnull(date, 'NULL') || ifnull(isTemp, 'NULL') FROM "
                                    "Settings"))
                 .toString(),
             QStringLiteral("NULLNULL"));
    // Rows without a date are never old.
    f.storage.clearSectionOlderThan(kSection, QDateTime::currentDateTime());
    QCOMPARE(f.storage.getValue(kSection, QStringLiteral("old")).toString(),
             QStringLiteral("kept"));
}

void TestLocalSettingsStorage::migrate() {
    Fixture f;
    QVERIFY(f.isReady());
    const QStringList columns = columnsOf(f.db(), QStringLiteral("Settings"));
    QVERIFY(f.storage.migrate(1));
    QVERIFY(f.storage.migrate(7));

    storagetest::LogCapture log;
    QVERIFY(!f.storage.migrate(0));
    QVERIFY(log.contains(QStringLiteral("duplicate column name: date")));
    QCOMPARE(columnsOf(f.db(), QStringLiteral("Settings")), columns);
}

void TestLocalSettingsStorage::neverLogsTheDatabaseName() {
    Container container;
    QVERIFY(container.isReady());
    QVERIFY(container.db().databaseName().contains(Container::password()));

    storagetest::LogCapture log;
    {
        LocalSettingsStorage storage(nullptr, container.db());
        QVERIFY(storage.initialize());
        QVERIFY(storage.setValue(kSection, QStringLiteral("k"), 1));
        // A failing statement is logged with its error.
        QVERIFY(runAll(container.db(), {QStringLiteral("DROP TABLE Settings")}));
        QVERIFY(!storage.setValue(kSection, QStringLiteral("k"), 2));
    }
    QVERIFY(log.contains(QStringLiteral("LocalSettingsStorage")));
    const QStringList lines = log.lines();
    for (const QString& line : lines) {
        QVERIFY2(!line.contains(Container::password()), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("sfs_pass")), qPrintable(line));
    }
}

QTEST_GUILESS_MAIN(TestLocalSettingsStorage)
#include "tst_localsettingsstorage.moc"
